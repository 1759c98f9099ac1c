// The update source of the agents: GET over the HTTP client (libcurl), with
// its proxies, CA certificates, limits and stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "http_client.h"
#include "update_check.h"
#include "update_settings.h"

// The HTTP client's limits for the checks and downloads: its own, or
// RAZUVIZ_UPDATE_TIMEOUT's for the whole exchange (and its connection) when set.
ExchangeLimits updateLimits(const UpdateSettings& settings);

class HTTPUpdateSource : public UpdateSource {
 public:
  // `client` must outlive the source.
  explicit HTTPUpdateSource(HTTPClient& client) : client_(client) {}

  Status get(const ParsedURL& url, int64_t maxBytes,
             const std::function<Status(std::string_view)>& sink) override;

 private:
  HTTPClient& client_;
};

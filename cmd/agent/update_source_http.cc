/*
 * Fetches update data through the HTTP client, under limits derived from the settings.
 */
#include "update_source_http.h"

#include <algorithm>

ExchangeLimits updateLimits(const UpdateSettings& settings) {
  ExchangeLimits limits;
  if (settings.timeout) {
    limits.exchangeTimeout = *settings.timeout;
    // Only ever lowered: a limit of 3s cuts a longer connection timeout to 3s and leaves a shorter
    // one.
    limits.connectTimeout = std::min(limits.connectTimeout, *settings.timeout);
  }
  return limits;
}

Status HTTPUpdateSource::get(const ParsedURL& url, int64_t maxBytes,
                             const std::function<Status(std::string_view)>& sink) {
  return client_.get(url, maxBytes, sink);
}

// The HTTP exchange of an upload, over libcurl: one POST, its redirects and
// the final reply, on a connection pool shared by the whole process.
#pragma once

#include <string>

#include "duration.h"
#include "error.h"

// The time limits of one exchange. libcurl has no limit of its own for the
// TLS handshake: connectTimeout covers TCP, a proxy's CONNECT and TLS together.
struct ExchangeLimits {
  Duration connectTimeout = 30 * kSecond;
  Duration exchangeTimeout = 120 * kSecond;  // for a whole call, redirects included
};

struct HTTPReply {
  long status = 0;
  std::string body;  // decompressed; what arrived before a failure while reading it
};

// POSTs `body` to `endpoint` and follows redirects (at most 10): after 301,
// 302 and 303 with a GET, after 307 and 308 with the POST again. Fails with
// `parse "<url>": ...` for a malformed endpoint, and with
// `Post "<url of the failing step>": <cause>` when the exchange fails; a
// password in either URL shows as "***".
Result<HTTPReply> postForm(const std::string& endpoint, const std::string& contentType,
                           const std::string& body, const ExchangeLimits& limits);

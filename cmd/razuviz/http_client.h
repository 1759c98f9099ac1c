// The HTTP exchange of an upload, over libcurl: one POST, its redirects and
// the final reply, on a connection pool shared by the whole process.
#pragma once

#include <string>

#include "duration.h"
#include "error.h"

// Program-wide limits; tests may shorten them. libcurl has no limit of its
// own for the TLS handshake: connectTimeout covers TCP and TLS together.
extern Duration connectTimeout;         // 30s
extern long maxIdleConnections;         // 100
extern Duration idleConnectionTimeout;  // 90s
extern Duration tcpKeepAlive;           // 30s
extern Duration exchangeTimeout;        // 120s, for a whole call, redirects included

struct HttpReply {
  long status = 0;
  std::string body;  // decompressed; what arrived before a failure while reading it
};

// POSTs `body` to `endpoint` and follows redirects (at most 10): after 301,
// 302 and 303 with a GET, after 307 and 308 with the POST again. Fails with
// `parse "<url>": ...` for a malformed endpoint, and with
// `Post "<url of the failing step>": <cause>` when the exchange fails; a
// password in either URL shows as "***".
Result<HttpReply> postForm(const std::string& endpoint, const std::string& contentType,
                           const std::string& body);

// The HTTP exchanges over libcurl, on a connection pool that lives as long as
// its client: an upload's POST, its redirects and the final reply; a
// download's GET, its redirects and the body handed on as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "duration.h"
#include "env.h"
#include "error.h"
#include "stop_signal.h"
#include "url.h"

// The time limits of one exchange. libcurl has no limit of its own for the
// TLS handshake: connectTimeout covers TCP, a proxy's CONNECT and TLS together.
struct ExchangeLimits {
  Duration connectTimeout = 30 * kSecond;
  Duration exchangeTimeout = 120 * kSecond;  // for a whole call, redirects included
};

// A request body that the exchange reads piece by piece as it sends, from the
// start again for a redirect or a resend.
class RequestBody {
 public:
  virtual ~RequestBody() = default;
  virtual int64_t size() const = 0;
  // Moves to `offset`, 0 to size().
  virtual void seek(int64_t offset) = 0;
  // The next bytes, at most `size` of them; fewer only at the end of the body.
  // An error abandons the exchange before the body is complete.
  virtual Result<size_t> read(char* buf, size_t size) = 0;
};

// The most of a decompressed reply body that an exchange takes.
inline constexpr size_t kMaxReplyBody = size_t{16} << 20;

struct HTTPReply {
  long status = 0;
  std::string reason;    // the status line's reason phrase; empty in HTTP/2
  std::string body;      // decompressed; what arrived before a failure while reading it
  std::string location;  // the Location header, empty without one
};

// Sends requests over one libcurl handle whose connection pool keeps
// connections open from one call to the next, so that the batches of a pass
// and the passes of a watching process share them. One client serves the
// process: one thread, one call after another.
class HTTPClient {
 public:
  // Proxies and CA certificates are chosen from `env` for every request. A request to
  // `stop` abandons the exchange in progress within a second ("Post ...: Callback aborted").
  explicit HTTPClient(EnvLookup env, ExchangeLimits limits = {}, const StopSignal* stop = nullptr);
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // POSTs `body` to `endpoint` and follows redirects (at most 10): after 301,
  // 302 and 303 with a GET, after 307 and 308 with the same body again. Fails
  // with the body's own error when reading it fails, and with `Post "<url of
  // the failing step>": <cause>` when the exchange fails (a reply body past
  // kMaxReplyBody among them); a password in the URL shows as "***".
  Result<HTTPReply> postForm(const ParsedURL& endpoint, const std::string& contentType,
                             RequestBody& body);

  // GETs `url` and follows redirects as postForm does, with a GET throughout,
  // and asks for the body as served (no compression): the final 200 reply's
  // body goes to `sink` piece by piece as it arrives, and nothing of any other
  // reply does. Fails with `Get "<url of the failing step>": <cause>`, a
  // password in the URL shown as "***": a status other than 200 ("404 Not
  // Found"), a body past maxBytes ("more than N bytes": reading stops there), a
  // body cut short, the sink's error, the limits, a stop.
  Status get(const ParsedURL& url, int64_t maxBytes,
             const std::function<Status(std::string_view)>& sink);

 private:
  class Transfer;  // libcurl's handles and the requests made on them
  std::unique_ptr<Transfer> transfer_;
};

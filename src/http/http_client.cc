#include "http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "ascii.h"
#include "base64.h"
#include "ca_store.h"
#include "format.h"
#include "platform.h"
#include "proxy.h"
#include "redirect_policy.h"
#include "trim.h"
#include "url.h"

namespace {

constexpr long kMaxIdleConnections = 100;
constexpr Duration kIdleConnectionTimeout = 90 * kSecond;
constexpr Duration kTCPKeepAlive = 30 * kSecond;

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReplyBodyTooLarge = "reply body larger than 16 MiB";
static_assert(kMaxReplyBody == size_t{16} << 20, "the message names the limit");
constexpr std::string_view kReplyHeadersTooLarge =
    "reply headers too large (libcurl's limit: 100 KiB a line, 300 KiB in all)";

std::string userAgent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(HeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  HeaderList& operator=(HeaderList&&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  void add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
  curl_slist* list() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

using BodySink = std::function<Status(std::string_view)>;

// One postForm or get call: what each of its requests shares.
struct Call {
  const ParsedURL& endpoint;
  const std::string& contentType;  // empty for a GET call
  RequestBody* body;               // null for a GET call
  const BodySink* sink;            // a GET call's receiver of the final body; null for a POST
  int64_t maxBytes;                // the most of it the sink gets
  Clock::time_point deadline;
};

// What a request takes from the environment.
struct Route {
  std::string proxy;               // "" for none
  std::optional<CAStore> caStore;  // none found, and none needed
};

// What one request's callbacks share with it.
struct Received {
  CURL* handle = nullptr;
  std::string body{};
  std::string reason{};         // the status line's reason phrase
  bool headersDone = false;     // the final reply's header block is complete
  RequestBody* sent = nullptr;  // the request body, or null for a GET
  Status callbackStatus{};      // failed when a callback abandoned the exchange
  Status bodyReadStatus{};      // failed when reading the request body failed
  const StopSignal* stop = nullptr;
  const BodySink* sink = nullptr;  // a GET call's: the body goes there, not into `body`
  int64_t maxBytes = 0;
  int64_t delivered = 0;   // how much of the body the sink has had
  bool discarded = false;  // the body of a reply other than 200 was cut off: not the resource
};

// No exception may unwind through libcurl's C frames: each callback catches
// everything and abandons the exchange instead. The texts are short enough
// to need no allocation.
Error callbackFailure() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return Error("out of memory");
  } catch (...) {
    return Error("callback failed");
  }
}

long responseCode(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// A GET call's piece of body: the resource's, to the sink, when the reply is a
// 200. Any other reply's body (a redirect's, an error page) is not read on:
// the exchange ends there, with the reply as it is.
size_t deliver(Received& received, std::string_view piece) {
  if (responseCode(received.handle) != 200) {
    received.discarded = true;
    return 0;
  }
  if (static_cast<int64_t>(piece.size()) > received.maxBytes - received.delivered) {
    received.callbackStatus = errorf("more than %d bytes", received.maxBytes);
    return 0;
  }
  received.delivered += static_cast<int64_t>(piece.size());
  if (Status taken = (*received.sink)(piece); !taken) {
    received.callbackStatus = taken.error();
    return 0;
  }
  return piece.size();
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) noexcept {
  auto* received = static_cast<Received*>(userdata);
  size_t n = size * count;
  try {
    if (received->sink) return deliver(*received, std::string_view(data, n));
    if (n > kMaxReplyBody - received->body.size()) {
      received->callbackStatus = Error(std::string(kReplyBodyTooLarge));
      return 0;
    }
    received->body.append(data, n);
  } catch (...) {
    received->callbackStatus = callbackFailure();
    return 0;
  }
  return n;
}

// "Not Found" of "HTTP/1.1 404 Not Found\r\n"; HTTP/2's status line has none.
// The server's text goes into a log line: one that is long or not plain
// printable ASCII is left out.
std::string reasonPhrase(std::string_view statusLine) {
  constexpr size_t kMaxReason = 64;
  size_t code = statusLine.find(' ');
  size_t at = code == std::string_view::npos ? code : statusLine.find(' ', code + 1);
  if (at == std::string_view::npos) return "";
  std::string_view reason = trimSpace(statusLine.substr(at + 1));
  bool plain =
      std::all_of(reason.begin(), reason.end(), [](char c) { return c >= ' ' && c <= '~'; });
  return plain && reason.size() <= kMaxReason ? std::string(reason) : "";
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) noexcept {
  auto* received = static_cast<Received*>(userdata);
  try {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      received->headersDone = false;
      received->reason = reasonPhrase(line);
    } else if (line == "\r\n" || line == "\n") {
      // A 1xx reply is followed by the real one.
      received->headersDone = responseCode(received->handle) >= 200;
    }
  } catch (...) {
    received->callbackStatus = callbackFailure();
    return 0;
  }
  return size * count;
}

// Hands libcurl the next bytes of the request body, straight into its upload
// buffer. A failure aborts the exchange: the service never gets the whole body.
size_t onSend(char* buf, size_t size, size_t count, void* userdata) noexcept {
  auto* received = static_cast<Received*>(userdata);
  try {
    Result<size_t> n = received->sent->read(buf, size * count);
    if (n.ok()) return *n;
    received->bodyReadStatus = n.error();
  } catch (...) {
    received->callbackStatus = callbackFailure();
  }
  return CURL_READFUNC_ABORT;
}

// libcurl starts the body again when it sends the request once more on a new
// connection.
int onSeek(void* userdata, curl_off_t offset, int origin) noexcept {
  auto* received = static_cast<Received*>(userdata);
  try {
    if (origin != SEEK_SET || offset < 0 || offset > received->sent->size()) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    received->sent->seek(offset);
  } catch (...) {
    received->callbackStatus = callbackFailure();
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// libcurl asks at least once a second, and after every piece sent or received: a request to
// stop abandons the exchange there.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  const auto* received = static_cast<const Received*>(userdata);
  return received->stop && received->stop->requested() ? 1 : 0;
}

// libcurl reports a header line past its limit as out of memory (7.x) or as
// CURLE_TOO_LARGE (from 8.6), and too many header bytes in all as a receive
// error that only its text tells apart.
bool isHeaderOverflow(CURLcode rc, std::string_view text) {
#if LIBCURL_VERSION_NUM >= 0x080600
  if (rc == CURLE_TOO_LARGE) return true;
#endif
  return rc == CURLE_OUT_OF_MEMORY ||
         (rc == CURLE_RECV_ERROR && text.starts_with("Too large response headers"));
}

long millis(Duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

long wholeSeconds(Duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

long millisUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<long>(left.count());
}

// Exactly the store chosen: what libcurl has compiled in differs between builds
// (Debian's names its own bundle, the static build's none).
void setCAStore(CURL* curl, const CAStore& store) {
  const char* file = store.file.empty() ? nullptr : store.file.c_str();
  const char* dir = store.dir.empty() ? nullptr : store.dir.c_str();
  curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, file);
  curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, dir);
}

// The request's headers. libcurl writes Host first and then these in list
// order, so the list holds everything else, each header where the wire wants
// it. The empty ones stop libcurl from adding its own.
HeaderList requestHeaders(const RequestStep& step, const Call& call) {
  HeaderList headers;
  headers.add("User-Agent: " + userAgent());
  if (step.post) headers.add(format("Content-Length: %d", call.body->size()));
  if (std::optional<Credentials> credentials = credentialsFor(step.url, call.endpoint)) {
    headers.add("Authorization: Basic " + base64(credentials->user + ":" + credentials->password));
  }
  if (!call.contentType.empty()) headers.add("Content-Type: " + call.contentType);
  if (!step.referer.empty()) headers.add("Referer: " + step.referer);
  // A GET call's body is handed on as served: its size and digest are the server's.
  headers.add(call.sink ? "Accept-Encoding: identity" : "Accept-Encoding: gzip");
  headers.add("Accept:");
  headers.add("Expect:");
  headers.add("Proxy-Connection:");
  return headers;
}

// What is sent where, and how: libcurl only carries the request; redirects,
// the proxy and the headers are this client's.
void setRequest(CURL* curl, const ParsedURL& url, const HeaderList& headers, bool decode,
                char* errorText) {
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_URL, requestTarget(url).c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
  if (decode) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list());
}

void setTLS(CURL* curl, const std::optional<CAStore>& caStore) {
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Schannel would refuse a certificate whose revocation status cannot be
  // fetched (a private CA has no revocation list); a revoked one still fails.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  if (caStore) setCAStore(curl, *caStore);
}

void setConnection(CURL* curl, const std::string& proxy, const ExchangeLimits& limits,
                   long remainingMs, bool fresh) {
  // "" keeps libcurl from its own reading of the environment, which differs.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, wholeSeconds(kIdleConnectionTimeout));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, wholeSeconds(kTCPKeepAlive));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, wholeSeconds(kTCPKeepAlive));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, millis(limits.connectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remainingMs);
}

// The callbacks, and for a POST the body from its start.
void setBody(CURL* curl, RequestBody* sent, Received& received) {
  if (sent) {
    sent->seek(0);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent->size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, onSend);
    curl_easy_setopt(curl, CURLOPT_READDATA, &received);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, onSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &received);
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &received);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// The reply of a finished request, or the cause of its failure.
Result<HTTPReply> readReply(CURL* curl, CURLcode rc, const char* errorText, Received& received) {
  std::string cause = redactPassword(errorText[0] ? errorText : curl_easy_strerror(rc));
  HTTPReply reply;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.reason = std::move(received.reason);
  reply.body = std::move(received.body);
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
    reply.location = header->value;
  }
  if (!received.callbackStatus.ok()) return received.callbackStatus.error();
  if (rc != CURLE_OK && !received.headersDone && isHeaderOverflow(rc, errorText)) {
    return Error(std::string(kReplyHeadersTooLarge));
  }
  // Once the reply's headers are in, a failure while its body arrives only
  // ends the body.
  if (rc != CURLE_OK && !received.headersDone) return Error(cause);
  // A GET call's body is the resource itself: one cut short is no body at all.
  if (rc != CURLE_OK && received.sink && !received.discarded) return Error(cause);
  return reply;
}

// "404 Not Found": the status and the server's reason, else the usual one.
std::string statusText(const HTTPReply& reply) {
  static constexpr std::pair<long, std::string_view> kUsual[] = {{400, "Bad Request"},
                                                                 {401, "Unauthorized"},
                                                                 {403, "Forbidden"},
                                                                 {404, "Not Found"},
                                                                 {410, "Gone"},
                                                                 {429, "Too Many Requests"},
                                                                 {500, "Internal Server Error"},
                                                                 {502, "Bad Gateway"},
                                                                 {503, "Service Unavailable"},
                                                                 {504, "Gateway Timeout"}};
  std::string_view reason = reply.reason;
  for (const auto& [status, usual] : kUsual) {
    if (reason.empty() && status == reply.status) reason = usual;
  }
  if (reason.empty()) return format("%d", reply.status);
  return format("%d %s", reply.status, reason);
}

// Chosen for every request: a redirect may lead to another scheme or host.
Result<Route> routeFor(const ParsedURL& url, const EnvLookup& env) {
  Route route{proxyForRequest(url.scheme, url.host, url.port, env), std::nullopt};
  Result<CAStore> caStore = chooseCAStore(env, platform::caBundlePaths());
  if (caStore.ok()) {
    route.caStore = std::move(*caStore);
  } else if (url.scheme == "https" || toLowerASCII(route.proxy).starts_with("https:")) {
    return caStore.error();
  }
  return route;
}

}  // namespace

// The client's libcurl transfer and the multi handle that drives it; the
// multi handle's connection cache is the pool that every call shares.
class HTTPClient::Transfer {
 public:
  Transfer(EnvLookup env, ExchangeLimits limits, const StopSignal* stop);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Result<HTTPReply> postForm(const ParsedURL& endpoint, const std::string& contentType,
                             RequestBody& body);
  Status get(const ParsedURL& url, int64_t maxBytes, const BodySink& sink);

 private:
  Result<HTTPReply> follow(RequestStep step, const Call& call);
  Result<HTTPReply> send(const RequestStep& step, const Call& call);
  CURLcode perform(curl_off_t bodySize);
  bool needsFreshConnection(const ParsedURL& url);

  EnvLookup env_;
  ExchangeLimits limits_;
  const StopSignal* stop_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  // The hosts and ports (as "host:port") this client has made TLS connections to.
  std::set<std::string> tlsOrigins_;
};

HTTPClient::Transfer::Transfer(EnvLookup env, ExchangeLimits limits, const StopSignal* stop)
    : env_(std::move(env)), limits_(limits), stop_(stop) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
}

HTTPClient::Transfer::~Transfer() {
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);  // closes the pool's connections
  curl_global_cleanup();
}

Result<HTTPReply> HTTPClient::Transfer::postForm(const ParsedURL& endpoint,
                                                 const std::string& contentType,
                                                 RequestBody& body) {
  const Call call{endpoint, contentType, &body, nullptr, 0, Clock::now() + limits_.exchangeTimeout};
  return follow(firstRequest(endpoint), call);
}

Status HTTPClient::Transfer::get(const ParsedURL& url, int64_t maxBytes, const BodySink& sink) {
  static const std::string kNoContentType;
  const Call call{url,   kNoContentType, nullptr,
                  &sink, maxBytes,       Clock::now() + limits_.exchangeTimeout};
  Result<HTTPReply> reply = follow(firstGetRequest(url), call);
  if (!reply.ok()) return reply.error();
  return Status();
}

// The call's requests, from `step` to the reply that is not a followed redirect.
Result<HTTPReply> HTTPClient::Transfer::follow(RequestStep step, const Call& call) {
  if (!easy_ || !multi_) {
    return failedStep(step.url, Error(curl_easy_strerror(CURLE_FAILED_INIT)), step.call);
  }
  for (;;) {
    Result<HTTPReply> reply = send(step, call);
    if (!reply.ok() || !isFollowedRedirect(reply->status, reply->location)) return reply;
    Result<RequestStep> next = redirectedRequest(step, reply->status, reply->location);
    if (!next.ok()) return next.error();
    step = std::move(next.value());
  }
}

// Sends one request and reads its reply. A failure is the request body's own
// error, or the client's as the cause of a failed step.
Result<HTTPReply> HTTPClient::Transfer::send(const RequestStep& step, const Call& call) {
  const ParsedURL& url = step.url;
  if (Status usable = checkTarget(url); !usable) return failedStep(url, usable.error(), step.call);
  long remainingMs = millisUntil(call.deadline);
  if (remainingMs <= 0) {
    return failedStep(url, Error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)), step.call);
  }
  Result<Route> route = routeFor(url, env_);
  if (!route.ok()) return failedStep(url, route.error(), step.call);

  curl_easy_reset(easy_);
  char errorText[CURL_ERROR_SIZE] = "";
  Received received{.handle = easy_,
                    .sent = step.post ? call.body : nullptr,
                    .stop = stop_,
                    .sink = call.sink,
                    .maxBytes = call.maxBytes};
  received.body.reserve(512);
  HeaderList headers = requestHeaders(step, call);
  setRequest(easy_, url, headers, call.sink == nullptr, errorText);
  setTLS(easy_, route->caStore);
  setConnection(easy_, route->proxy, limits_, remainingMs, needsFreshConnection(url));
  setBody(easy_, received.sent, received);
  CURLcode rc = perform(step.post ? static_cast<curl_off_t>(call.body->size()) : 0);
  Result<HTTPReply> reply = readReply(easy_, rc, errorText, received);
  // The handle must not keep pointers into this call's buffers and lists.
  curl_easy_reset(easy_);

  if (!received.bodyReadStatus.ok()) return received.bodyReadStatus.error();
  if (!reply.ok()) return failedStep(url, reply.error(), step.call);
  // A GET call wants the resource: any answer but 200 is its failure.
  if (call.sink && reply->status != 200 && !isFollowedRedirect(reply->status, reply->location)) {
    return failedStep(url, Error(statusText(*reply)), step.call);
  }
  return reply;
}

// Runs the transfer's request to its end, as curl_easy_perform would, except
// for how long it waits while the request body is on its way. A socket that
// took only part of a write says when it has room again; some socket layers
// (wine's among them) never do, and curl_easy_perform then sits out up to a
// second for every send buffer's worth of body. While body bytes remain, the
// wait is kept short; waiting for the reply, it is as long as libcurl likes.
CURLcode HTTPClient::Transfer::perform(curl_off_t bodySize) {
  constexpr int kSendingWaitMs = 10;
  constexpr int kReplyWaitMs = 1000;
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (int running = 1; running;) {
    CURLMcode status = curl_multi_perform(multi_, &running);
    if (status == CURLM_OK && running) {
      curl_off_t sent = 0;
      curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
      int waitMs = sent < bodySize ? kSendingWaitMs : kReplyWaitMs;
      status = curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
    if (status != CURLM_OK) {
      result = status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      result = message->data.result;
    }
  }
  curl_multi_remove_handle(multi_, easy_);
  return result;
}

// libcurl 8 carries a plain http:// request on a pooled TLS connection to the
// same host and port (both speak HTTP), so a redirect from https to http on
// one port would never reach the plain-text service it names. A plain
// request to where this client has spoken TLS starts a connection of its own.
bool HTTPClient::Transfer::needsFreshConnection(const ParsedURL& url) {
  constexpr size_t kMaxTLSOrigins = 64;
  std::string origin = toLowerASCII(url.host) + ":" + effectivePort(url);
  if (url.scheme == "https") {
    if (tlsOrigins_.size() < kMaxTLSOrigins) tlsOrigins_.insert(std::move(origin));
    return false;
  }
  // Past the bound, any plain request may meet such a connection.
  return tlsOrigins_.size() >= kMaxTLSOrigins || tlsOrigins_.contains(origin);
}

HTTPClient::HTTPClient(EnvLookup env, ExchangeLimits limits, const StopSignal* stop)
    : transfer_(std::make_unique<Transfer>(std::move(env), limits, stop)) {}

HTTPClient::~HTTPClient() = default;

Result<HTTPReply> HTTPClient::postForm(const ParsedURL& endpoint, const std::string& contentType,
                                       RequestBody& body) {
  return transfer_->postForm(endpoint, contentType, body);
}

Status HTTPClient::get(const ParsedURL& url, int64_t maxBytes,
                       const std::function<Status(std::string_view)>& sink) {
  return transfer_->get(url, maxBytes, sink);
}

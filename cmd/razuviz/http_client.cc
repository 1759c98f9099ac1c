#include "http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "ascii.h"
#include "format.h"
#include "platform.h"
#include "proxy.h"
#include "url.h"

namespace {

constexpr int kMaxRedirects = 10;
constexpr long kMaxIdleConnections = 100;
constexpr Duration kIdleConnectionTimeout = 90 * kSecond;
constexpr Duration kTCPKeepAlive = 30 * kSecond;

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReplyBodyTooLarge = "reply body larger than 16 MiB";
static_assert(kMaxReplyBody == size_t{16} << 20, "the message names the limit");
constexpr std::string_view kReplyHeadersTooLarge =
    "reply headers too large (libcurl's limit: 100 KiB a line, 300 KiB in all)";

// The one transfer of the process and the multi handle that drives it. The
// multi handle's connection cache is the pool that all uploads share, so both
// live as long as the process. Uploads run on one thread, one after another.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

const Transfer& sharedTransfer() {
  static const Transfer kTransfer = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Transfer t{curl_easy_init(), curl_multi_init()};
    if (t.multi) curl_multi_setopt(t.multi, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
    return t;
  }();
  return kTransfer;
}

std::string userAgent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

std::string base64(std::string_view in) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto byte = [&](size_t at) { return uint32_t{static_cast<uint8_t>(in[at])}; };
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t n = byte(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// One request of the exchange.
struct Step {
  const ParsedURL* url;
  bool post;
  const ParsedURL* credentials;  // whose user info goes as Authorization, or null
  std::string referer;           // empty for none
};

// What one request's callbacks share with it.
struct Received {
  CURL* handle = nullptr;
  std::string body{};
  bool headersDone = false;            // the final reply's header block is complete
  RequestBody* sent = nullptr;         // the request body, or null for a GET
  std::optional<Error> failure{};      // why a callback abandoned the exchange
  std::optional<Error> sendFailure{};  // why reading the request body failed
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

size_t onBody(char* data, size_t size, size_t count, void* userdata) noexcept {
  auto* received = static_cast<Received*>(userdata);
  size_t n = size * count;
  try {
    if (n > kMaxReplyBody - received->body.size()) {
      received->failure = Error(std::string(kReplyBodyTooLarge));
      return 0;
    }
    received->body.append(data, n);
  } catch (...) {
    received->failure = callbackFailure();
    return 0;
  }
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) noexcept {
  auto* received = static_cast<Received*>(userdata);
  try {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      received->headersDone = false;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(received->handle, CURLINFO_RESPONSE_CODE, &code);
      received->headersDone = code >= 200;  // a 1xx reply is followed by the real one
    }
  } catch (...) {
    received->failure = callbackFailure();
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
    received->sendFailure = n.error();
  } catch (...) {
    received->failure = callbackFailure();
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
    received->failure = callbackFailure();
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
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

long millis(Duration d) { return static_cast<long>(d / kMillisecond); }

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

// Runs the transfer's request to its end, as curl_easy_perform would, except
// for how long it waits while the request body is on its way. A socket that
// took only part of a write says when it has room again; some socket layers
// (wine's among them) never do, and curl_easy_perform then sits out up to a
// second for every send buffer's worth of body. While body bytes remain, the
// wait is kept short; waiting for the reply, it is as long as libcurl likes.
CURLcode perform(const Transfer& transfer, curl_off_t bodySize) {
  constexpr int kSendingWaitMs = 10;
  constexpr int kReplyWaitMs = 1000;
  if (curl_multi_add_handle(transfer.multi, transfer.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (int running = 1; running;) {
    CURLMcode status = curl_multi_perform(transfer.multi, &running);
    if (status == CURLM_OK && running) {
      curl_off_t sent = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      int waitMs = sent < bodySize ? kSendingWaitMs : kReplyWaitMs;
      status = curl_multi_poll(transfer.multi, nullptr, 0, waitMs, nullptr);
    }
    if (status != CURLM_OK) {
      result = status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(transfer.multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy) {
      result = message->data.result;
    }
  }
  curl_multi_remove_handle(transfer.multi, transfer.easy);
  return result;
}

// Sends one request; the error is the client's cause alone, or, in
// *sendFailure, the request body's own.
Result<HTTPReply> exchange(const Transfer& transfer, const Step& step,
                           const std::string& contentType, RequestBody& body,
                           Duration connectTimeout, Clock::time_point deadline,
                           std::string* location, std::optional<Error>* sendFailure) {
  CURL* curl = transfer.easy;
  const ParsedURL& url = *step.url;
  if (url.scheme != "http" && url.scheme != "https") {
    return errorf("unsupported protocol scheme %q", url.scheme);
  }
  if (url.host.empty()) return Error("no Host in request URL");
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) return Error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  // Chosen here for every step; "" keeps libcurl from its own reading of
  // the environment, which differs.
  std::string proxy = proxyForRequest(url.scheme, url.host, url.port, platform::getEnv);
  Result<CAStore> caStore = chooseCAStore(platform::getEnv, platform::caBundlePaths());
  if (!caStore.ok() && (url.scheme == "https" || toLowerASCII(proxy).starts_with("https:"))) {
    return caStore.error();
  }

  curl_easy_reset(curl);
  char errorText[CURL_ERROR_SIZE] = "";
  Received received{.handle = curl, .sent = step.post ? &body : nullptr};
  received.body.reserve(512);

  // libcurl writes Host first and then these in list order, so the list
  // holds everything else, each header where the wire wants it. The empty
  // ones stop libcurl from adding its own.
  HeaderList headers;
  headers.add("User-Agent: " + userAgent());
  if (step.post) headers.add(format("Content-Length: %d", static_cast<int64_t>(body.size())));
  if (step.credentials) {
    headers.add("Authorization: Basic " +
                base64(step.credentials->user + ":" + step.credentials->password));
  }
  headers.add("Content-Type: " + contentType);
  if (!step.referer.empty()) headers.add("Referer: " + step.referer);
  headers.add("Accept-Encoding: gzip");
  headers.add("Accept:");
  headers.add("Expect:");
  headers.add("Proxy-Connection:");

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_URL, requestTarget(url).c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Schannel would refuse a certificate whose revocation status cannot be
  // fetched (a private CA has no revocation list); a revoked one still fails.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
  if (caStore.ok()) setCAStore(curl, *caStore);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleConnectionTimeout / kSecond));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(kTCPKeepAlive / kSecond));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(kTCPKeepAlive / kSecond));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, millis(connectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (step.post) {
    body.seek(0);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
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

  CURLcode rc = perform(transfer, step.post ? static_cast<curl_off_t>(body.size()) : 0);
  std::string cause = redactPassword(errorText[0] ? errorText : curl_easy_strerror(rc));
  HTTPReply reply;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(received.body);
  location->clear();
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
    *location = header->value;
  }
  // The handle must not keep pointers into this call's buffers and lists.
  curl_easy_reset(curl);

  if (received.sendFailure) {
    *sendFailure = std::move(received.sendFailure);
    return Error("reading the request body failed");
  }
  if (received.failure) return std::move(*received.failure);
  if (rc != CURLE_OK && !received.headersDone && isHeaderOverflow(rc, errorText)) {
    return Error(std::string(kReplyHeadersTooLarge));
  }
  // Once the reply's headers are in, a failure while its body arrives only
  // ends the body.
  if (rc != CURLE_OK && !received.headersDone) return Error(cause);
  return reply;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether the endpoint's user info may go to `next`: the same scheme, the
// same port (defaults counted) and the same host or a subdomain of it. Neither
// a plain-text hop nor another service on the host ever sees it.
bool mayReceiveCredentials(const ParsedURL& next, const ParsedURL& endpoint) {
  return next.scheme == endpoint.scheme && effectivePort(next) == effectivePort(endpoint) &&
         isSameHostOrSubdomain(next.host, endpoint.host);
}

Error failedStep(const ParsedURL& url, const Error& cause) {
  return errorf("Post %q: %w", redactPassword(url.text), cause);
}

}  // namespace

// OpenSSL's usual variables, which libcurl does not read by itself, and where
// they name no bundle, the system's.
Result<CAStore> chooseCAStore(const EnvLookup& env, std::span<const std::string_view> bundles) {
  auto variable = [&](const char* name) { return env(name).value_or(""); };
  CAStore store{variable("SSL_CERT_FILE"), variable("SSL_CERT_DIR")};
  if (!store.file.empty()) return store;
  for (std::string_view bundle : bundles) {
    std::string path(bundle);
    if (platform::fileSize(path).ok() && !platform::isDirectory(path)) {
      store.file = std::move(path);
      return store;
    }
  }
  if (!store.dir.empty() || bundles.empty()) return store;
  std::string looked;
  for (std::string_view bundle : bundles) {
    if (!looked.empty()) looked += ", ";
    looked += bundle;
  }
  return errorf(
      "no CA certificates to check the server with: found none of %s; "
      "SSL_CERT_FILE can name a bundle",
      looked);
}

Result<HTTPReply> postForm(const std::string& endpoint, const std::string& contentType,
                           RequestBody& body, const ExchangeLimits& limits) {
  Result<ParsedURL> first = parseURL(endpoint);
  if (!first.ok()) return first.error();
  const Clock::time_point deadline =
      Clock::now() + std::chrono::nanoseconds(limits.exchangeTimeout);
  const Transfer& transfer = sharedTransfer();
  if (!transfer.easy || !transfer.multi)
    return failedStep(*first, Error(curl_easy_strerror(CURLE_FAILED_INIT)));

  ParsedURL current = *first;
  Step step{&current, true, nullptr, ""};
  for (int redirects = 0;; ++redirects) {
    // A URL with user info of its own brings that.
    step.credentials = nullptr;
    if (current.hasUser) {
      step.credentials = &current;
    } else if (first->hasUser && mayReceiveCredentials(current, *first)) {
      step.credentials = &first.value();
    }
    std::string location;
    std::optional<Error> sendFailure;
    Result<HTTPReply> reply = exchange(transfer, step, contentType, body, limits.connectTimeout,
                                       deadline, &location, &sendFailure);
    if (sendFailure) return std::move(*sendFailure);
    if (!reply.ok()) return failedStep(current, reply.error());
    if (!isRedirect(reply->status) || location.empty()) return reply;

    if (redirects == kMaxRedirects) {
      return failedStep(current, errorf("stopped after %d redirects", kMaxRedirects));
    }
    Result<ParsedURL> next = resolveURL(current, location);
    if (!next.ok()) {
      return failedStep(current, errorf("failed to parse Location header %q: %v",
                                        redactPassword(location), next.error()));
    }
    // A GET stays a GET: only a POST has a body to send again.
    if (reply->status != 307 && reply->status != 308) step.post = false;
    bool downgrade = current.scheme == "https" && next->scheme == "http";
    step.referer = downgrade ? "" : requestTarget(current);
    current = std::move(next.value());
  }
}

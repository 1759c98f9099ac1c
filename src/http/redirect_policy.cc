#include "redirect_policy.h"

#include <utility>

#include "format.h"

RequestStep firstRequest(const ParsedURL& endpoint) {
  return RequestStep{.url = endpoint, .post = true, .referer = "", .redirects = 0};
}

RequestStep firstGetRequest(const ParsedURL& url) {
  return RequestStep{
      .url = url, .post = false, .referer = "", .redirects = 0, .call = CallMethod::kGet};
}

Status checkTarget(const ParsedURL& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return errorf("unsupported protocol scheme %q", url.scheme);
  }
  if (url.host.empty()) return Error("no Host in request URL");
  return Status();
}

Error failedStep(const ParsedURL& url, const Error& cause, CallMethod call) {
  const char* method = call == CallMethod::kGet ? "Get" : "Post";
  return errorf("%s %q: %w", method, redactPassword(url.text), cause);
}

bool isFollowedRedirect(long status, std::string_view location) {
  bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirect && !location.empty();
}

Result<RequestStep> redirectedRequest(const RequestStep& current, long status,
                                      std::string_view location) {
  if (current.redirects >= kMaxRedirects) {
    return failedStep(current.url, errorf("stopped after %d redirects", kMaxRedirects),
                      current.call);
  }
  Result<ParsedURL> next = resolveURL(current.url, location);
  if (!next.ok()) {
    return failedStep(
        current.url,
        errorf("failed to parse Location header %q: %v", redactPassword(location), next.error()),
        current.call);
  }
  // A GET stays a GET: only a POST has a body to send again.
  bool keepsMethod = status == 307 || status == 308;
  // A Referer would tell a plain-text hop where the secure exchange came from.
  bool downgrade = current.url.scheme == "https" && next->scheme == "http";
  return RequestStep{.url = std::move(next.value()),
                     .post = current.post && keepsMethod,
                     .referer = downgrade ? "" : requestTarget(current.url),
                     .redirects = current.redirects + 1,
                     .call = current.call};
}

// Neither a plain-text hop nor another service on the host ever sees the
// endpoint's user info.
bool mayReceiveCredentials(const ParsedURL& next, const ParsedURL& endpoint) {
  return next.scheme == endpoint.scheme && effectivePort(next) == effectivePort(endpoint) &&
         isSameHostOrSubdomain(next.host, endpoint.host);
}

std::optional<Credentials> credentialsFor(const ParsedURL& target, const ParsedURL& endpoint) {
  const ParsedURL* owner = nullptr;
  if (target.hasUser) {
    owner = &target;
  } else if (endpoint.hasUser && mayReceiveCredentials(target, endpoint)) {
    owner = &endpoint;
  }
  if (!owner) return std::nullopt;
  return Credentials{owner->user, owner->password};
}

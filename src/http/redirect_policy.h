// The rules for the requests of one upload call, from the first to the last
// redirect it follows: where the next request goes, whether it is a POST with
// the body again or a GET, whose user info goes along and which Referer it
// carries. Functions of URLs and replies alone: the HTTP client carries them
// out over libcurl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "url.h"

// A call follows at most this many redirects.
inline constexpr int kMaxRedirects = 10;

// What a call began with, which names its failures: an upload's POST (its
// redirected GETs among them) or a download's GET.
enum class CallMethod { kPost, kGet };

// One request of a call.
struct RequestStep {
  ParsedURL url;
  bool post = true;     // a POST with the call's body; false: a GET without one
  std::string referer;  // empty for none
  int redirects = 0;    // how many the call followed before this request
  CallMethod call = CallMethod::kPost;
};

// The first request of a call: a POST of its body to the endpoint, without
// a Referer.
RequestStep firstRequest(const ParsedURL& endpoint);

// The first request of a GET call, without a Referer: a GET, and a GET after
// every redirect.
RequestStep firstGetRequest(const ParsedURL& url);

// Whether the exchange can make a request to the URL at all: an http or
// https URL with a host.
Status checkTarget(const ParsedURL& url);

// How a request of the call fails: `Post "<url>": <cause>`, a password in the
// URL shown as "***" (the method is named for the call's first request
// whatever the request's is: "Post", or "Get" for a GET call).
Error failedStep(const ParsedURL& url, const Error& cause, CallMethod call = CallMethod::kPost);

// Whether the call follows a reply: a 301, 302, 303, 307 or 308 with a
// Location. Any other reply, a redirect without Location among them, is the
// call's answer.
bool isFollowedRedirect(long status, std::string_view location);

// The request after a reply to `current` that isFollowedRedirect follows: to
// the Location resolved against current's URL; after 307 and 308 with the same
// method and body, after 301, 302 and 303 a GET without body. Its Referer is
// current's URL without user info or fragment, and none from https to http.
// Fails as the request to `current` does (failedStep) when current was the
// last of kMaxRedirects redirects, or when the Location does not parse.
Result<RequestStep> redirectedRequest(const RequestStep& current, long status,
                                      std::string_view location);

// Whether the endpoint's user info may go to `next`: the same scheme, the
// same port (defaults counted) and the same host or a subdomain of it.
bool mayReceiveCredentials(const ParsedURL& next, const ParsedURL& endpoint);

// A user and password for Basic authorization, decoded.
struct Credentials {
  std::string user;
  std::string password;
};

// What goes with a request to `target` as Basic authorization: the user info
// the target's URL names, else the endpoint's where `target` may receive it;
// none without either.
std::optional<Credentials> credentialsFor(const ParsedURL& target, const ParsedURL& endpoint);

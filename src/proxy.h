// Choosing the proxy for a request from the environment.
#pragma once

#include <string>
#include <string_view>

#include "env.h"

// The proxy URL for a request to scheme://host:port, or "" to go direct.
// HTTPS_PROXY (then https_proxy) serves https, HTTP_PROXY (then http_proxy)
// serves http; NO_PROXY (then no_proxy) lists exceptions: "*", host names
// (which also match their subdomains; a leading "." or "*." matches only
// subdomains), IP addresses and CIDR ranges, each optionally with a port.
// "localhost" and loopback addresses always go direct. A proxy without a
// scheme is taken as http. `host` may be a bracketed IPv6 literal; an empty
// `port` means the scheme's default.
std::string proxyForRequest(std::string_view scheme, std::string_view host, std::string_view port,
                            const EnvLookup& env);

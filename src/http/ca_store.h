// Which CA certificates the HTTP exchange trusts: OpenSSL's usual variables,
// else the first of the system's bundles that is there.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "env.h"
#include "error.h"

// The CA certificates an exchange trusts; an empty member names nothing.
struct CAStore {
  std::string file;  // a bundle
  std::string dir;   // a folder of hashed certificates
};

// SSL_CERT_FILE and SSL_CERT_DIR, as OpenSSL reads them; without SSL_CERT_FILE, the
// first of `bundles` that is a file. Fails when that finds nothing to trust although
// there were bundles to look for (on Windows there are none: Schannel asks the system).
Result<CAStore> chooseCAStore(const EnvLookup& env, std::span<const std::string_view> bundles);

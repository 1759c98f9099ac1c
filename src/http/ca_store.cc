/*
 * Settles on one CA store per call: a file named by the environment ends the search, otherwise the
 * first usable bundle joins whatever folder the environment named.
 */
#include "ca_store.h"

#include <utility>

#include "format.h"
#include "platform.h"

namespace {

Error noBundleFound(std::span<const std::string_view> bundles) {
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

}  // namespace

// OpenSSL's usual variables, which libcurl does not read by itself, and where
// they name no bundle, the system's.
Result<CAStore> chooseCAStore(const EnvLookup& env, std::span<const std::string_view> bundles) {
  auto variable = [&](const char* name) { return env(name).value_or(""); };
  CAStore store{variable("SSL_CERT_FILE"), variable("SSL_CERT_DIR")};
  // The path is not checked here, so a mistyped one does not fall back to the bundles.
  if (!store.file.empty()) return store;
  for (std::string_view bundle : bundles) {
    std::string path(bundle);
    if (platform::fileSize(path).ok() && !platform::isDirectory(path)) {
      store.file = std::move(path);
      return store;
    }
  }
  // A folder alone is enough; with no bundles to try, even a store with both members empty is a
  // success.
  if (!store.dir.empty() || bundles.empty()) return store;
  return noBundleFound(bundles);
}

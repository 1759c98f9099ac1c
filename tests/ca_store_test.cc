// Which CA certificates an exchange trusts: the variables, else the first bundle
// of the system's usual places that is a file, else a message that says what
// was looked for.
#include "ca_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace {

class CAStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.file("fedora.crt", 10);
    tmp_.file("debian.crt", 10);
    tmp_.dir("folder.crt");
    // Wine reports links made that are not there: cases with links need real ones.
    std::error_code error;
    std::filesystem::create_symlink(tmp_.path() / "gone.pem", tmp_.path() / "dangling.crt", error);
    std::filesystem::create_symlink(tmp_.path() / "fedora.crt", tmp_.path() / "link.crt", error);
    linksWork_ = !error && std::filesystem::is_symlink(tmp_.path() / "link.crt", error);
  }

  std::string at(const std::string& name) const { return (tmp_.path() / name).string(); }

  // The bundles to look for, by name in the temporary folder, in order.
  std::vector<std::string_view> bundles(const std::vector<std::string>& names) {
    paths_.clear();
    for (const std::string& name : names) paths_.push_back(at(name));
    return {paths_.begin(), paths_.end()};
  }

  TempDir tmp_;
  bool linksWork_ = false;

 private:
  std::vector<std::string> paths_;
};

EnvLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

TEST_F(CAStoreTest, ChoosesTheVariablesElseTheFirstBundleThatIsAFile) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    std::vector<std::string> bundles;
    std::string file;  // a name in the temporary folder, or a whole path from a variable
    std::string dir;
  };
  const Case cases[] = {
      {"missing, a folder and a dangling link are passed over",
       {},
       {"missing.crt", "folder.crt", "dangling.crt", "fedora.crt", "debian.crt"},
       "fedora.crt",
       ""},
      {"the first wins", {}, {"debian.crt", "fedora.crt"}, "debian.crt", ""},
      {"a link to a file serves", {}, {"link.crt", "debian.crt"}, "link.crt", ""},
      {"SSL_CERT_FILE names the bundle: no search",
       {{"SSL_CERT_FILE", "/player/own.pem"}},
       {"debian.crt"},
       "/player/own.pem",
       ""},
      {"SSL_CERT_DIR adds a folder to the system's bundle",
       {{"SSL_CERT_DIR", "/player/certs"}},
       {"missing.crt", "debian.crt"},
       "debian.crt",
       "/player/certs"},
      {"SSL_CERT_DIR alone is enough",
       {{"SSL_CERT_DIR", "/player/certs"}},
       {"missing.crt"},
       "",
       "/player/certs"},
      {"both variables",
       {{"SSL_CERT_FILE", "/player/own.pem"}, {"SSL_CERT_DIR", "/player/certs"}},
       {"debian.crt"},
       "/player/own.pem",
       "/player/certs"},
      {"empty variables count as unset",
       {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}},
       {"missing.crt", "fedora.crt"},
       "fedora.crt",
       ""},
      {"no bundles to look for (Windows): the system's store", {}, {}, "", ""},
  };
  for (const Case& c : cases) {
    if (!linksWork_ && std::string_view(c.what).find("link") != std::string_view::npos) continue;
    Result<CAStore> store = chooseCAStore(environment(c.variables), bundles(c.bundles));
    ASSERT_TRUE(store.ok()) << c.what << ": " << store.error().message();
    std::string file = c.file.empty() || c.file.starts_with("/") ? c.file : at(c.file);
    EXPECT_EQ(store->file, file) << c.what;
    EXPECT_EQ(store->dir, c.dir) << c.what;
  }
}

TEST_F(CAStoreTest, NoBundleSaysWhatWasLookedForAndWhatToSet) {
  for (const auto& variables : {std::map<std::string, std::string>{},
                                std::map<std::string, std::string>{{"SSL_CERT_FILE", ""}}}) {
    Result<CAStore> store =
        chooseCAStore(environment(variables), bundles({"missing.crt", "folder.crt", "gone.pem"}));
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message(),
              "no CA certificates to check the server with: found none of " + at("missing.crt") +
                  ", " + at("folder.crt") + ", " + at("gone.pem") +
                  "; SSL_CERT_FILE can name a bundle");
  }
}

}  // namespace

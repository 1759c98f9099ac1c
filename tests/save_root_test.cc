#include "save_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_env.h"
#include "platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DefaultSaveRoot, FromHomeAndAppData) {
  struct Case {
    PathStyle style;
    const char* homeVariable;
    Env env;
    const char* want;
  };
  const Case cases[] = {
      {PathStyle::kWindows, "USERPROFILE",
       Env{{"USERPROFILE", "C:\\Users\\me"}, {"APPDATA", "D:\\Roaming"}},
       "D:\\Roaming\\Brindlemoor"},
      {PathStyle::kWindows, "USERPROFILE", Env{{"USERPROFILE", "C:\\Users\\me"}},
       "C:\\Users\\me\\AppData\\Roaming\\Brindlemoor"},
      // An empty variable counts as unset.
      {PathStyle::kWindows, "USERPROFILE", Env{{"USERPROFILE", "C:\\Users\\me"}, {"APPDATA", ""}},
       "C:\\Users\\me\\AppData\\Roaming\\Brindlemoor"},
      // Without a home there is no default, even with APPDATA.
      {PathStyle::kWindows, "USERPROFILE", Env{{"APPDATA", "D:\\Roaming"}}, ""},
      {PathStyle::kWindows, "USERPROFILE", Env{{"USERPROFILE", ""}, {"APPDATA", "D:\\Roaming"}},
       ""},
      {PathStyle::kWindows, "USERPROFILE", Env{{"HOME", "C:\\Users\\me"}}, ""},
      // Values are normalised like every other path.
      {PathStyle::kWindows, "USERPROFILE",
       Env{{"USERPROFILE", "C:\\Users\\me"}, {"APPDATA", "D:/data/./Roaming/"}},
       "D:\\data\\Roaming\\Brindlemoor"},
      {PathStyle::kWindows, "USERPROFILE", Env{{"USERPROFILE", "\\\\srv\\home\\me\\"}},
       "\\\\srv\\home\\me\\AppData\\Roaming\\Brindlemoor"},
      {PathStyle::kPOSIX, "HOME", Env{{"HOME", "/home/me"}},
       "/home/me/AppData/Roaming/Brindlemoor"},
      {PathStyle::kPOSIX, "HOME", Env{{"HOME", "/home/me/"}, {"APPDATA", "/srv/appdata"}},
       "/srv/appdata/Brindlemoor"},
      {PathStyle::kPOSIX, "HOME", Env{{"USERPROFILE", "/home/me"}}, ""},
      {PathStyle::kPOSIX, "HOME", Env{{"HOME", "relative"}},
       "relative/AppData/Roaming/Brindlemoor"},
  };
  for (const Case& c : cases) {
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(defaultSaveRootFrom(c.style, c.homeVariable, lookup), c.want) << shown;
  }
}

}  // namespace

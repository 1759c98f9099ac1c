// A save root on disk for the tests of discovery.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "discovery.h"
#include "paths.h"
#include "platform.h"
#include "run_book.h"
#include "temp_dir.h"

inline constexpr const char* kAccount = "76561198000000001";
inline constexpr const char* kOther = "76561198000000002";

// Nothing finished yet, as on a first pass.
inline const FinishedLookup kNothingFinished = [](std::string_view) -> const NameSet* {
  return nullptr;
};

// The finished names a book holds, as the sync state hands them to discovery.
inline FinishedLookup finishedIn(const RunBook& book) {
  return [&book](std::string_view folder) { return book.finishedIn(folder); };
}

// A save root on disk; paths are built the way the program builds them.
class DiscoverTest : public ::testing::Test {
 protected:
  std::string root() const { return tmp_.str(); }
  std::string path(std::initializer_list<std::string_view> parts) const {
    std::string base = root();
    std::vector<std::string_view> all{base};
    all.insert(all.end(), parts);
    return joinPath(platform::nativePathStyle(), all);
  }
  std::string run(std::string_view account, std::string_view profile, std::string_view name) {
    return tmp_.file(std::filesystem::path("steam") / account / profile / "saves" / "history" /
                     name);
  }
  std::string history(std::string_view account, std::string_view profile) {
    return tmp_.dir(std::filesystem::path("steam") / account / profile / "saves" / "history");
  }
  DiscoveryResult discoverOk() {
    Result<DiscoveryResult> result = discover(root(), kNothingFinished);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : DiscoveryResult{};
  }

  TempDir tmp_;
};

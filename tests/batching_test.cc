#include "batching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "temp_dir.h"

namespace {

constexpr int64_t kMiB = int64_t{1024} * 1024;

class BatchFilesTest : public ::testing::Test {
 protected:
  // Sparse files of the given sizes, named so that their order shows.
  std::vector<std::string> files(const std::vector<int64_t>& sizes) {
    std::vector<std::string> paths;
    for (int64_t size : sizes) {
      paths.push_back(tmp_.file(std::to_string(next_++) + ".run", static_cast<uintmax_t>(size)));
    }
    return paths;
  }

  // The batches' lengths, after checking that laid end to end they give back the input.
  std::vector<size_t> lengths(const std::vector<std::string>& input) {
    Result<std::vector<Batch>> batches = batchFiles(input);
    EXPECT_TRUE(batches) << batches.error().message();
    if (!batches) return {};
    std::vector<std::string> rejoined;
    std::vector<size_t> out;
    for (const Batch& batch : *batches) {
      EXPECT_FALSE(batch.empty());
      rejoined.insert(rejoined.end(), batch.begin(), batch.end());
      out.push_back(batch.size());
    }
    EXPECT_EQ(rejoined, input);
    return out;
  }

  TempDir tmp_;
  int next_ = 0;
};

TEST_F(BatchFilesTest, ByteLimit) {
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;
    std::vector<size_t> want;
  };
  const Case cases[] = {
      {"two of 30 MiB", {30 * kMiB, 30 * kMiB}, {1, 1}},
      {"two of 20 MiB fill one batch exactly", {20 * kMiB, 20 * kMiB}, {2}},
      {"one byte over", {20 * kMiB, 20 * kMiB + 1}, {1, 1}},
      {"large file first", {50 * kMiB, 10, 20, 30}, {1, 3}},
      {"large file last", {10, 20, 30, 50 * kMiB}, {3, 1}},
      {"large files alone", {10, 50 * kMiB, 60 * kMiB, 10}, {1, 1, 1, 1}},
      {"zero bytes fit a full batch", {40 * kMiB, 0, 0}, {3}},
      {"a new batch starts at zero", {30 * kMiB, 30 * kMiB, 10 * kMiB, 1}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lengths(files(c.sizes)), c.want) << c.name;
  }
}

TEST_F(BatchFilesTest, FileLimit) {
  struct Case {
    size_t count;
    std::vector<size_t> want;
  };
  // Zero-byte files: only the count limit applies.
  for (const Case& c :
       {Case{400, {400}}, Case{401, {400, 1}}, Case{800, {400, 400}}, Case{801, {400, 400, 1}}}) {
    EXPECT_EQ(lengths(files(std::vector<int64_t>(c.count, 0))), c.want) << c.count << " files";
  }
}

TEST_F(BatchFilesTest, BothLimitsTogether) {
  // 399 small files leave room for one more file, but not for a full 40 MiB more.
  std::vector<int64_t> sizes(399, 1);
  sizes.push_back(40 * kMiB);
  sizes.push_back(1);
  EXPECT_EQ(lengths(files(sizes)), (std::vector<size_t>{399, 1, 1}));
}

TEST_F(BatchFilesTest, EmptyInputGivesNoBatches) {
  Result<std::vector<Batch>> batches = batchFiles({});
  ASSERT_TRUE(batches) << batches.error().message();
  EXPECT_TRUE(batches->empty());
}

TEST_F(BatchFilesTest, UnreadableSizeFailsTheWholeList) {
  std::vector<std::string> paths = files({10, 20});
  std::string missing = tmp_.str() + "/removed.run";
  paths.insert(paths.begin() + 1, missing);

  Result<std::vector<Batch>> batches = batchFiles(paths);
  ASSERT_FALSE(batches);
  const Error& error = batches.error();
  ASSERT_TRUE(error.cause());
  // The platform's own failure names the path too.
  EXPECT_EQ(error.message(), "stat " + missing + ": " + error.cause()->message());
  EXPECT_EQ(error.cause()->message().rfind("stat " + missing + ": ", 0), 0u)
      << error.cause()->message();
  if (platform::nativePathStyle() == PathStyle::kPOSIX) {
    EXPECT_EQ(error.message(),
              "stat " + missing + ": stat " + missing + ": no such file or directory");
  }
}

TEST_F(BatchFilesTest, FilesAcrossFoldersAreSizedWhereverTheyLie) {
  // Sizes are asked relative to each file's folder; the folder changes back and forth, and
  // paths that do not name a file in a folder the plain way are asked in full.
  std::string a = tmp_.file("a/1.run", 30 * kMiB), b = tmp_.file("b/1.run", 5 * kMiB);
  std::string a2 = tmp_.file("a/2.run", 5 * kMiB), inner = tmp_.file("a/c/1.run", 6 * kMiB);
  std::string dotted = tmp_.str() + "/a/./3.run";
  tmp_.file("a/3.run", 1);
  EXPECT_EQ(lengths({a, b, a2, inner, dotted}), (std::vector<size_t>{3, 2}));

  // A file that went missing in an open folder reads as when asked by its whole path.
  std::string gone = tmp_.str() + "/a/gone.run";
  Result<std::vector<Batch>> batches = batchFiles({a, gone});
  ASSERT_FALSE(batches);
  Result<int64_t> direct = platform::fileSize(gone);
  ASSERT_FALSE(direct);
  EXPECT_EQ(batches.error().message(), "stat " + gone + ": " + direct.error().message());
}

}  // namespace

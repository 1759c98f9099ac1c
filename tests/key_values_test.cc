#include "key_values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "temp_dir.h"

using namespace std::string_literals;

namespace {

// Entries as `key=[value]` and `key{...}`, so that a whole tree compares in one line.
std::string shape(const KeyValue& block) {
  std::string out;
  for (const KeyValue& entry : block.entries) {
    if (!out.empty()) out += ' ';
    out += entry.key;
    // Appended piece by piece: GCC 12's -Wrestrict misreads "{" + text + "}" at -O3.
    if (entry.isBlock) {
      out.append("{").append(shape(entry)).append("}");
    } else {
      out.append("=[").append(entry.value).append("]");
    }
  }
  return out;
}

// The shape of a text that parses, or "error: <message>".
std::string parsed(std::string_view text) {
  Result<KeyValue> result = parseKeyValues(text);
  return result ? shape(*result) : "error: " + result.error().message();
}

TEST(KeyValuesTest, ReadsBothFormsOfSteamsLibraryList) {
  // Steam's current form: one block per library.
  const char* current = R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/deck/.local/share/Steam"
		"label"		""
		"contentid"		"4473185613596283531"
		"apps"
		{
			"228980"		"253362017"
		}
	}
	"1"
	{
		"path"		"/run/media/mmcblk0p1"
	}
}
)";
  EXPECT_EQ(parsed(current),
            "libraryfolders{0{path=[/home/deck/.local/share/Steam] label=[] "
            "contentid=[4473185613596283531] apps{228980=[253362017]}} "
            "1{path=[/run/media/mmcblk0p1]}}");
  // The older form: the path is the entry's value, beside the statistics keys.
  const char* older =
      "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1712345678\"\r\n"
      "\t\"ContentStatsID\"\t\t\"-3\"\r\n\t\"1\"\t\t\"/mnt/games/SteamLibrary\"\r\n}\r\n";
  EXPECT_EQ(parsed(older),
            "LibraryFolders{TimeNextStatsReport=[1712345678] ContentStatsID=[-3] "
            "1=[/mnt/games/SteamLibrary]}");
}

TEST(KeyValuesTest, TokensCommentsAndEscapes) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"a b", "a=[b]"},
      {"a\"b\"c{}", "a=[b] c{}"},
      {"\"\"\"\"", "=[]"},
      {"k v\"\"{}", "k=[v] {}"},  // an unquoted token ends at a quote; an empty key is a key
      {"a/b c//d\ne f", "a/b=[c//d] e=[f]"},  // "//" starts a comment only where a token would
      {"// only a comment", ""},
      {"a // one\n// two\nb // three", "a=[b]"},
      {"\"a // not a comment\" \"x\"", "a // not a comment=[x]"},
      {R"("p" "C:\\Program Files (x86)\\Steam")", R"(p=[C:\Program Files (x86)\Steam])"},
      {R"("q" "say \"hi\"\n\tthen \? \' \z")", "q=[say \"hi\"\n\tthen ? ' \\z]"},
      {"\"multi\" \"line\nvalue\"", "multi=[line\nvalue]"},
      {"\xEF\xBB\xBFkey value", "key=[value]"},  // a byte order mark at the start is skipped
      {"k \xEF\xBB\xBF", "k=[\xEF\xBB\xBF]"},    // elsewhere it is text
      {"\"a\0b\" c"s, "a\0b=[c]"s},
      {"a{b{c{d e}}}f g", "a{b{c{d=[e]}}} f=[g]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(KeyValuesTest, FaultsNameTheirLine) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"\"a\" \"b", "error: line 1: unterminated quoted text"},
      {"a\n\n\"b\\\"", "error: line 3: unterminated quoted text"},
      {"a {\n b c\n", "error: line 3: a block is not closed at the end"},
      {"a b\n}", "error: line 2: '}' without '{'"},
      {"a {} }", "error: line 1: '}' without '{'"},
      {"{ a b }", "error: line 1: '{' where a key belongs"},
      {"a", "error: line 1: key \"a\" has no value"},
      {"x { a }", "error: line 1: key \"a\" has no value"},
      {"a\n// b c", "error: line 2: key \"a\" has no value"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(KeyValuesTest, KeysMatchWithoutRegardToASCIICaseFirstOneWins) {
  Result<KeyValue> root = parseKeyValues("Path one PATH two \xC3\x84 three \xC3\xA4 four");
  ASSERT_TRUE(root) << root.error().message();
  for (const char* name : {"path", "PATH", "pAtH"}) {
    const KeyValue* found = root->find(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->value, "one") << name;
  }
  // Only ASCII letters fold: "Ä" and "ä" stay apart, as they do for Steam.
  ASSERT_TRUE(root->find("\xC3\xA4"));
  EXPECT_EQ(root->find("\xC3\xA4")->value, "four");
  EXPECT_FALSE(root->find("pat"));
  EXPECT_FALSE(root->find(""));
}

TEST(KeyValuesTest, NestingAndSizeAreBounded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; i++) text += "k{";
    return text + std::string(static_cast<size_t>(depth), '}');
  };
  EXPECT_TRUE(parseKeyValues(nested(kMaxKeyValuesDepth)));
  EXPECT_EQ(parsed(nested(kMaxKeyValuesDepth + 1)), "error: line 1: blocks nested deeper than 16");
  // Far deeper nesting stops at the limit, on a small stack and at once.
  std::string deep(std::string(kMaxKeyValuesBytes, '{'));
  for (size_t i = 0; i < deep.size(); i += 2) deep[i] = 'k';
  EXPECT_EQ(parsed(deep), "error: line 1: blocks nested deeper than 16");

  std::string largest(kMaxKeyValuesBytes, ' ');
  largest.replace(0, 3, "a b");
  EXPECT_EQ(parsed(largest), "a=[b]");
  EXPECT_EQ(parsed(largest + " "), "error: larger than 1048576 bytes");
}

class KeyValuesFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = tmp_.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TempDir tmp_;
};

TEST_F(KeyValuesFileTest, ReadsAFileUpToTheLimit) {
  Result<KeyValue> small = readKeyValuesFile(write("small.vdf", "\"a\" { \"b\" \"c\" }"));
  ASSERT_TRUE(small) << small.error().message();
  EXPECT_EQ(shape(*small), "a{b=[c]}");

  std::string bytes(kMaxKeyValuesBytes, '\n');
  bytes.replace(bytes.size() - 4, 3, "x y");
  Result<KeyValue> largest = readKeyValuesFile(write("largest.vdf", bytes));
  ASSERT_TRUE(largest) << largest.error().message();
  EXPECT_EQ(shape(*largest), "x=[y]");
}

TEST_F(KeyValuesFileTest, FaultsNameTheFile) {
  std::string broken = write("broken.vdf", "a {\n");
  std::string missing = tmp_.str() + "/missing.vdf";
  std::string folder = tmp_.dir("folder.vdf");
  struct Case {
    std::string path;
    std::string prefix;
  } cases[] = {
      {broken, broken + ": line 2: a block is not closed at the end"},
      {missing, "open " + missing + ": "},
      // Opening a folder as a file fails where the system fails it.
      {folder,
       (platform::nativePathStyle() == PathStyle::kPOSIX ? "read " : "open ") + folder + ": "},
  };
  for (const Case& c : cases) {
    Result<KeyValue> result = readKeyValuesFile(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_TRUE(result.error().message().starts_with(c.prefix))
        << result.error().message() << " does not start with " << c.prefix;
  }
}

TEST_F(KeyValuesFileTest, ALargerFileIsRefusedUnread) {
  // Sparse: reading 4 GiB would show as time and memory.
  std::string huge = tmp_.file("huge.vdf", uintmax_t{4} << 30);
  std::string over = tmp_.file("over.vdf", kMaxKeyValuesBytes + 1);
  for (const std::string& path : {huge, over}) {
    auto start = std::chrono::steady_clock::now();
    Result<KeyValue> result = readKeyValuesFile(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), path + ": larger than 1048576 bytes");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options_file.h"

namespace {

using Words = std::vector<std::string>;

struct ReadCase {
  const char* name;
  std::string file;
  Words words;
};

// The files of tests/e2e/test_options_file.py's table, and the words each holds.
const std::vector<ReadCase> kReadCases = {
    {"a comment after an option keeps the next line",
     "-nickname \"Zo\xc3\xab O'Neil\"   # my name\n-save-root /games/brindlemoor\n",
     {"-nickname", "Zo\xc3\xab O'Neil", "-save-root", "/games/brindlemoor"}},
    {"comment lines, indented comments and blank lines",
     "# razuviz\n\n   # indented\n\t\n-nickname Ada # and a comment\n\n# the end\n",
     {"-nickname", "Ada"}},
    {"# inside a word is an ordinary character",
     "-nickname a#b c# #d e\n",
     {"-nickname", "a#b", "c#"}},
    {"single quotes keep spaces, backslashes, $ and double quotes",
     "-save-root '/home/ada/My Games/x\\y $HOME \"q\"'\n",
     {"-save-root", "/home/ada/My Games/x\\y $HOME \"q\""}},
    {"a single quote inside single quotes; a backslash before ' is kept",
     "-nickname 'Zo O'\\''Neil' -x 'Ada\\'\n",
     {"-nickname", "Zo O'Neil", "-x", "Ada\\"}},
    {"double quotes with the four escapes and a backslash kept before others",
     "-interval \"1 m, \\\"soon\\\"\" -x \"a\\\\b \\$c \\`d\\` \\n \\q\"\n",
     {"-interval", "1 m, \"soon\"", "-x", "a\\b $c `d` \\n \\q"}},
    {"backslashes outside quotes",
     "a\\ b \\#c \\~d \\'e\\\" \\\\f \\$g \\`h \\\tt\n",
     {"a b", "#c", "~d", "'e\"", "\\f", "$g", "`h", "\tt"}},
    {"pieces written together make one word",
     "-nickname 'Zo'\"\xc3\xab\"\\ O\\'Neil x''y \"\"z\n",
     {"-nickname", "Zo\xc3\xab O'Neil", "xy", "z"}},
    {"empty quotes are an empty word", "-nickname '' -x \"\"\n", {"-nickname", "", "-x", ""}},
    {"spaces and tabs separate words", " \t -a\t\t b   c \t\n", {"-a", "b", "c"}},
    {"= joins an option and its value",
     "-save-root='/a b' --nickname=\"c d\"\n",
     {"-save-root=/a b", "--nickname=c d"}},
    {"a single-quoted value goes on over lines, line ends kept",
     "-nickname 'two\n\nlines # not a comment'\n-x y\n",
     {"-nickname", "two\n\nlines # not a comment", "-x", "y"}},
    {"a double-quoted value goes on over lines; a backslash at the end joins",
     "-a \"one\ntwo\\\nthree\"\n",
     {"-a", "one\ntwothree"}},
    {"a backslash at the end of a line outside quotes joins nothing",
     "-nickname Ada \\\n-save-root /x\\\n/y\n",
     {"-nickname", "Ada", "-save-root", "/x", "/y"}},
    {"CRLF line ends",
     "# written on Windows\r\n-nickname 'Ada L'\r\n-save-root /x\r\n\r\n",
     {"-nickname", "Ada L", "-save-root", "/x"}},
    {"a CRLF inside quotes is one line end", "-nickname 'a\r\nb'\r\n", {"-nickname", "a\nb"}},
    {"a CR inside a line is an ordinary character", "-nickname a\rb\r\n", {"-nickname", "a\rb"}},
    {"in quotes only the CR right before a line end is ignored",
     "-x 'a\r\r\nb'\n",
     {"-x", "a\r\nb"}},
    {"no line end after the last line",
     "-nickname Ada\n-save-root '/x y'",
     {"-nickname", "Ada", "-save-root", "/x y"}},
    {"a comment as the last line without a line end", "-nickname Ada\n# end", {"-nickname", "Ada"}},
    {"an empty file", "", {}},
    {"only comments and blank lines", "# -nickname Ada\n\n  \n", {}},
    {"shell operators and globs are ordinary characters",
     "-nickname Tom&Jerry;x|y<z>(w) * ?? [ab] a]b !x {1,2} %s\n",
     {"-nickname", "Tom&Jerry;x|y<z>(w)", "*", "??", "[ab]", "a]b", "!x", "{1,2}", "%s"}},
    {"a ~ inside a word, UTF-8 and other non-ASCII text",
     "-save-root /a~b -nickname \xe5\xb0\x8f\xe6\x98\x8e\xe3\x80\x80\xc3\xa9\xc2\xa0x\n",
     {"-save-root", "/a~b", "-nickname", "\xe5\xb0\x8f\xe6\x98\x8e\xe3\x80\x80\xc3\xa9\xc2\xa0x"}},
    {"bytes that are not UTF-8 pass as they are",
     "-nickname \xff\xfe'\xe9'\n",
     {"-nickname", "\xff\xfe\xe9"}},
};

TEST(OptionsFile, FilesReadIntoWords) {
  for (const ReadCase& c : kReadCases) {
    Result<std::vector<OptionWord>> words = parseOptionsFile(c.file);
    ASSERT_TRUE(words.ok()) << c.name << ": " << words.error().message();
    EXPECT_EQ(optionTexts(*words), c.words) << c.name;
  }
}

struct RefusedCase {
  const char* name;
  std::string file;
  std::string reason;
};

const std::string kDollar =
    "a $ outside single quotes (variables are not expanded here: write the value in full, a "
    "literal $ as '$' "
    "or \\$)";

const std::vector<RefusedCase> kRefusedCases = {
    {"an unclosed single quote", "-a x\n-nickname 'Ada\n\n-save-root /x\n",
     "line 2: a quote (') begins there and is never closed"},
    {"an unclosed double quote begun on line 3", "# c\n\n-a \"x\ny\n",
     "line 3: a quote (\") begins there and is never closed"},
    {"a quote left open by an escaped closing quote", "-nickname \"Ada\\\"\n",
     "line 1: a quote (\") begins there and is never closed"},
    {"an unclosed quote on a last line without a line end", "-x y\n-nickname \"Ada",
     "line 2: a quote (\") begins there and is never closed"},
    {"a variable outside quotes", "-nickname Ada\n-save-root $HOME/saves\n", "line 2: " + kDollar},
    {"a variable in double quotes", "-save-root \"${XDG_DATA_HOME}/x\"\n", "line 1: " + kDollar},
    {"a $ inside a word", "-save-root /a$b\n", "line 1: " + kDollar},
    {"a command substitution", "-nickname \"`whoami`\"\n",
     "line 1: a ` outside single quotes (commands are not run here: write the value in full)"},
    {"a ~ at the start of a word", "\n-save-root ~/saves\n",
     "line 2: a ~ at the start of a word (it is not expanded here: write the full path)"},
    {"a ~ after a closed quote starts no word", "-x ''~\n", ""},
    {"a NUL byte", std::string("-nickname Ada\0\n", 15),
     "it holds a control character (NUL, say): it is not a text file"},
    {"an escape character", "-nickname \x1b[31mAda\n",
     "it holds a control character (NUL, say): it is not a text file"},
    {"a DEL", "-nickname Ada\x7f\n",
     "it holds a control character (NUL, say): it is not a text file"},
    {"a file over the size limit", std::string(kMaxOptionsBytes - 1, '#') + "\n\n",
     "it has 4097 bytes, more than the 4096 an options file may have"},
};

TEST(OptionsFile, RefusedFilesSayWhy) {
  for (const RefusedCase& c : kRefusedCases) {
    Result<std::vector<OptionWord>> words = parseOptionsFile(c.file);
    if (c.reason.empty()) {
      EXPECT_TRUE(words.ok()) << c.name;
      continue;
    }
    ASSERT_FALSE(words.ok()) << c.name;
    EXPECT_EQ(words.error().message(), c.reason) << c.name;
  }
}

TEST(OptionsFile, TheLargestFileIsRead) {
  std::string file;
  while (file.size() < kMaxOptionsBytes) file += "a ";
  Result<std::vector<OptionWord>> words = parseOptionsFile(file);
  ASSERT_TRUE(words.ok());
  EXPECT_EQ(words->size(), kMaxOptionsBytes / 2);
}

TEST(OptionsFile, EachWordKnowsItsLines) {
  Result<std::vector<OptionWord>> words = parseOptionsFile("# c\n-a 'x\ny\nz' b\n\n  \"c\\\nd\"\n");
  ASSERT_TRUE(words.ok());
  std::vector<std::tuple<std::string, int, int>> spans;
  for (const OptionWord& w : *words) spans.emplace_back(w.text, w.firstLine, w.lastLine);
  EXPECT_EQ(spans, (std::vector<std::tuple<std::string, int, int>>{
                       {"-a", 2, 2}, {"x\ny\nz", 2, 4}, {"b", 4, 4}, {"cd", 6, 7}}));
}

TEST(OptionsFile, MessageNamesTheFile) {
  EXPECT_EQ(optionsFileMessage("/h/.config/razuviz/options", "it is not a file"),
            "razuviz: cannot read the options in /h/.config/razuviz/options: it is not a file\n");
}

std::vector<OptionWord> wordsOf(const std::string& file) { return *parseOptionsFile(file); }

TEST(OptionsFile, ValueIsTheLastGiven) {
  struct {
    std::string file;
    std::optional<std::string> value;
  } cases[] = {
      {"-interval 5m\n", std::nullopt},
      {"-save-root /a\n--save-root=/b -save-root /c\n", "/c"},
      {"-save-root /a\n--save-root=/b\n", "/b"},
      {"-save-root=\n", ""},
      {"-save-root /a -save-root\n", "/a"},       // no value after the last: the one before
      {"-save-root -nickname x\n", "-nickname"},  // the next word is the value, whatever it is
      {"-save-rootx /a -save_root /b\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(optionValue(wordsOf(c.file), "save-root"), c.value) << c.file;
}

// --check-options nickname save-root, as tests/e2e/test_options_file.py's table says.
std::string places(const std::string& file) {
  std::string printed;
  std::vector<OptionWord> words = wordsOf(file);
  for (const char* name : {"nickname", "save-root"}) {
    for (const OptionPlace& p : optionPlaces(words, name)) {
      printed += std::string(name) + " " + std::to_string(p.firstLine) + " " +
                 std::to_string(p.lastLine) + (p.shared ? " shared\n" : " alone\n");
    }
  }
  return printed;
}

TEST(OptionsFile, PlacesNameTheLines) {
  EXPECT_EQ(places("-interval 5m\n"), "");
  EXPECT_EQ(places("# c\n-nickname Ada  # me\n\n-save-root '/a b'\n"),
            "nickname 2 2 alone\nsave-root 4 4 alone\n");
  EXPECT_EQ(places("-nickname 'a\nb'\n-interval 5m --save-root=/x\n"),
            "nickname 1 2 alone\nsave-root 3 3 shared\n");
  EXPECT_EQ(places("--nickname=A\n-nickname\n"), "nickname 1 1 alone\nnickname 2 2 alone\n");
  EXPECT_EQ(places("-x 'a\nb' -nickname Ada\n"), "nickname 2 2 shared\n");
}

}  // namespace

#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "output_lines.h"

namespace {

constexpr const char* kEndpoint = "https://scores.example.invalid/api/upload";
constexpr const char* kSaveRoot = R"(C:\Users\p\AppData\Roaming\Brindlemoor)";

// A raw literal, compared character by character: the tab after four spaces counts, and the
// doubled backslashes are printed as such because text defaults are shown quoted and escaped.
// Options whose default is empty or false show no default.
constexpr const char* kUsage = R"(Usage of razuviz.exe:
  -endpoint string
    	upload endpoint (default "https://scores.example.invalid/api/upload")
  -interval duration
    	poll interval when watching (default 1m0s)
  -nickname string
    	nickname to claim on first upload
  -save-root string
    	Brindlemoor data directory (default "C:\\Users\\p\\AppData\\Roaming\\Brindlemoor")
  -watch
    	keep running and upload new runs as they appear
)";

// The program's five options, registered in the program's order.
class ProgramOptions : public ::testing::Test {
 protected:
  explicit ProgramOptions(const std::string& saveRootDefault = kSaveRoot)
      : options_("razuviz.exe") {
    // Registration has to wait for the constructor's body. It writes the defaults through these
    // pointers, and the members' own initializers, watch_ = true among them, would overwrite
    // anything written earlier.
    options_.addText("endpoint", &endpoint_, kEndpoint, "upload endpoint");
    options_.addText("nickname", &nickname_, "", "nickname to claim on first upload");
    options_.addText("save-root", &saveRoot_, saveRootDefault, "Brindlemoor data directory");
    options_.addBool("watch", &watch_, false, "keep running and upload new runs as they appear");
    options_.addDuration("interval", &interval_, 60 * kSecond, "poll interval when watching");
  }

  OptionSet::Outcome parse(const std::vector<std::string>& args) {
    OptionSet::Parsed parsed = options_.parse(args);
    // Replaces the text of the previous parse, so output_ belongs to the latest call only.
    output_ = std::move(parsed.output);
    return parsed.outcome;
  }

  OptionSet options_;
  std::string endpoint_, nickname_, saveRoot_;
  bool watch_ = true;
  Duration interval_{};
  std::string output_;
};

TEST_F(ProgramOptions, UsageListsOptionsInNameOrderWithDefaults) {
  // interval is registered last but listed second, so the order cannot come from registration.
  EXPECT_EQ(options_.usage(), kUsage);
}

TEST_F(ProgramOptions, RegistrationWritesDefaults) {
  EXPECT_EQ(endpoint_, kEndpoint);
  EXPECT_EQ(nickname_, "");
  EXPECT_EQ(saveRoot_, kSaveRoot);
  EXPECT_FALSE(watch_);
  EXPECT_EQ(interval_, 60 * kSecond);
}

TEST_F(ProgramOptions, FailuresGiveOneMessageLineThenTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=watch"}, "bad flag syntax: --=watch"},
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"--bogus=1"}, "flag provided but not defined: -bogus"},
      {{"-Watch"}, "flag provided but not defined: -Watch"},
      {{"-nickname"}, "flag needs an argument: -nickname"},
      {{"--save-root"}, "flag needs an argument: -save-root"},
      {{"-watch", "-interval"}, "flag needs an argument: -interval"},
      {{"-interval", "60"}, R"(invalid value "60" for flag -interval: parse error)"},
      {{"-interval=1 h"}, R"(invalid value "1 h" for flag -interval: parse error)"},
      {{"-interval="}, R"(invalid value "" for flag -interval: parse error)"},
      {{"-interval=\t5s"}, R"(invalid value "\t5s" for flag -interval: parse error)"},
      {{"-interval", "https://ada:s3cret@host/x"},
       R"(invalid value "https://ada:***@host/x" for flag -interval: parse error)"},
      {{"-watch=ada:s3cret@host"},
       R"(invalid boolean value "ada:***@host" for -watch: parse error)"},
      {{"-watch=yes"}, R"(invalid boolean value "yes" for -watch: parse error)"},
      {{"-watch="}, R"(invalid boolean value "" for -watch: parse error)"},
      {{"--watch=tRUE"}, R"(invalid boolean value "tRUE" for -watch: parse error)"},
      // the first problem ends parsing
      {{"-bogus", "-interval=60"}, "flag provided but not defined: -bogus"},
      {{"-nickname=x", "-watch=2", "-bogus"},
       R"(invalid boolean value "2" for -watch: parse error)"},
      {{"-bogus", "-h"}, "flag provided but not defined: -bogus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.args), OptionSet::Outcome::kFailed) << c.message;
    EXPECT_EQ(output_, std::string(c.message) + "\n" + kUsage);
    // What the agent looks for in razuviz's output.
    EXPECT_TRUE(isOptionFailure(c.message)) << c.message;
  }
}

// A failure as OptionSet writes it is, to the agents reading razuviz's output, a failure of
// the same kind, and for every kind there is.
TEST_F(ProgramOptions, EveryKindOfFailureReadsBackAsItself) {
  struct Case {
    OptionFailure failure;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {OptionFailure::kBadSyntax, {"---x"}},
      {OptionFailure::kBadSyntax, {"--=invalid value x"}},
      {OptionFailure::kUndefined, {"-bogus"}},
      {OptionFailure::kUndefined, {"-invalid value \"x\""}},
      {OptionFailure::kMissingValue, {"-watch", "-interval"}},
      {OptionFailure::kBadBoolean, {"-watch=invalid value"}},
      {OptionFailure::kBadValue, {"-interval=invalid boolean value"}},
  };
  for (const Case& c : cases) {
    OptionSet::Parsed parsed = options_.parse(c.args);
    ASSERT_EQ(parsed.outcome, OptionSet::Outcome::kFailed) << c.args[0];
    EXPECT_EQ(parsed.output, parsed.message + "\n" + options_.usage());
    EXPECT_TRUE(parsed.message.starts_with(optionFailureStart(c.failure))) << parsed.message;
    EXPECT_EQ(optionFailureOf(parsed.message), c.failure) << parsed.message;
    EXPECT_TRUE(isOptionFailure(parsed.message)) << parsed.message;
  }
  for (OptionFailure failure : kOptionFailures) {
    EXPECT_TRUE(std::ranges::any_of(cases, [&](const Case& c) { return c.failure == failure; }))
        << optionFailureStart(failure);
  }
}

TEST(OptionFailureMessage, OtherLinesAreNotFailures) {
  // "invalid" and "flag -x" start like failure messages but lack the rest, so matching the first
  // word alone would not do.
  for (const char* line : {"Usage of razuviz:", "  -endpoint string", "", "invalid", "flag -x",
                           "watching /saves every 1m0s", "no run files under /saves"}) {
    EXPECT_FALSE(isOptionFailure(line)) << line;
  }
}

TEST_F(ProgramOptions, HelpPrintsTheUsageAlone) {
  // Help needs no value and ignores one given after "=". Parsing ends there, so the -bogus behind
  // -h goes unreported, while -bogus in front of -h is a failure.
  const std::vector<std::string> cases[] = {
      {"-h"},           {"--h"},   {"-help"},        {"--help"},
      {"-help=x"},      {"--h=1"}, {"-watch", "-h"}, {"-nickname", "bob", "-help"},
      {"-h", "-bogus"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(parse(args), OptionSet::Outcome::kHelp) << args[0];
    EXPECT_EQ(output_, kUsage);
  }
}

TEST_F(ProgramOptions, NoArgumentsKeepTheDefaults) {
  EXPECT_EQ(parse({}), OptionSet::Outcome::kParsed);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(saveRoot_, kSaveRoot);
  EXPECT_FALSE(watch_);
  EXPECT_EQ(interval_, 60 * kSecond);
}

TEST_F(ProgramOptions, BooleanNeverTakesTheNextArgument) {
  // "false" is not taken as the value of -watch but as a plain argument, which ends parsing. The
  // interval behind it is therefore not read and keeps its default.
  EXPECT_EQ(parse({"-watch", "false", "-interval", "5m"}), OptionSet::Outcome::kParsed);
  EXPECT_TRUE(watch_);
  EXPECT_EQ(interval_, 60 * kSecond);
}

TEST_F(ProgramOptions, BooleanSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    // Set to the opposite before each parse, so that the value must have come from the spelling
    // under test.
    watch_ = false;
    EXPECT_EQ(parse({std::string("-watch=") + yes}), OptionSet::Outcome::kParsed) << yes;
    EXPECT_TRUE(watch_) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    watch_ = true;
    EXPECT_EQ(parse({std::string("-watch=") + no}), OptionSet::Outcome::kParsed) << no;
    EXPECT_FALSE(watch_) << no;
  }
}

TEST_F(ProgramOptions, ValuesAfterEqualsOrInTheNextArgument) {
  // An option that needs a value takes the next argument whatever it looks like, even "-x" or
  // "--". With "=", only the first one splits: the endpoint keeps the "=" in a=b.
  EXPECT_EQ(
      parse({"-nickname", "-x", "-endpoint=https://h/a=b", "-interval", "-5m", "-save-root", "--"}),
      OptionSet::Outcome::kParsed);
  EXPECT_EQ(nickname_, "-x");
  EXPECT_EQ(endpoint_, "https://h/a=b");
  EXPECT_EQ(interval_, -5 * kMinute);
  EXPECT_EQ(saveRoot_, "--");
}

TEST_F(ProgramOptions, EmptySaveRootIsAccepted) {
  // An empty value is still a value, in either form; only a missing argument is a failure.
  EXPECT_EQ(parse({"-save-root="}), OptionSet::Outcome::kParsed);
  EXPECT_EQ(saveRoot_, "");
  EXPECT_EQ(parse({"-save-root", ""}), OptionSet::Outcome::kParsed);
  EXPECT_EQ(saveRoot_, "");
}

TEST_F(ProgramOptions, TwoDashesActLikeOne) {
  EXPECT_EQ(parse({"--watch", "--interval", "90s", "--nickname=bob", "--save-root", "D:\\s"}),
            OptionSet::Outcome::kParsed);
  EXPECT_TRUE(watch_);
  EXPECT_EQ(interval_, 90 * kSecond);
  EXPECT_EQ(nickname_, "bob");
  EXPECT_EQ(saveRoot_, "D:\\s");
}

TEST_F(ProgramOptions, ParsingStopsSilently) {
  // A lone dash, an empty argument and a plain word end parsing as "--" does, and what follows is
  // not even checked: the -bogus behind "plain" brings no message. In the last case "bob" is the
  // nickname's value, so "false" is what stops it.
  const std::vector<std::string> cases[] = {
      {"-", "-watch"},
      {"", "-watch"},
      {"--", "-watch"},
      {"plain", "-watch", "-bogus"},
      {"-nickname", "bob", "false", "-watch"},
  };
  for (const auto& args : cases) {
    watch_ = false;
    EXPECT_EQ(parse(args), OptionSet::Outcome::kParsed) << args[0];
    EXPECT_EQ(output_, "");
    EXPECT_FALSE(watch_) << args[0];
  }
}

TEST_F(ProgramOptions, LastValueWins) {
  // Each occurrence overwrites the one before, whichever way it is written.
  EXPECT_EQ(parse({"-nickname=a", "-nickname", "b", "-watch", "-watch=false", "-interval=1s",
                   "--interval=2s"}),
            OptionSet::Outcome::kParsed);
  EXPECT_EQ(nickname_, "b");
  EXPECT_FALSE(watch_);
  EXPECT_EQ(interval_, 2 * kSecond);
}

TEST_F(ProgramOptions, ZeroAndNegativeIntervalsAreAccepted) {
  EXPECT_EQ(parse({"-interval=0"}), OptionSet::Outcome::kParsed);
  EXPECT_EQ(interval_, Duration{0});
  EXPECT_EQ(parse({"-interval=-1h30m"}), OptionSet::Outcome::kParsed);
  EXPECT_EQ(interval_, -90 * kMinute);
}

TEST_F(ProgramOptions, UsageShowsTheRegisteredDefaultWhateverWasParsed) {
  ASSERT_EQ(parse({"-save-root=elsewhere", "-interval=5m"}), OptionSet::Outcome::kParsed);
  // saveRoot_ and interval_ hold the parsed values by now, so usage() cannot be reading its
  // defaults through the registered pointers.
  EXPECT_EQ(options_.usage(), kUsage);
}

// The default has to go in through the constructor, because the base class registers the options
// there.
class ProgramOptionsWithoutSaveRoot : public ProgramOptions {
 protected:
  ProgramOptionsWithoutSaveRoot() : ProgramOptions("") {}
};

TEST_F(ProgramOptionsWithoutSaveRoot, UsageShowsNoDefault) {
  EXPECT_EQ(options_.usage(), R"(Usage of razuviz.exe:
  -endpoint string
    	upload endpoint (default "https://scores.example.invalid/api/upload")
  -interval duration
    	poll interval when watching (default 1m0s)
  -nickname string
    	nickname to claim on first upload
  -save-root string
    	Brindlemoor data directory
  -watch
    	keep running and upload new runs as they appear
)");
}

TEST(OptionSet, UsageNamesTheProgramAsInvokedAndShowsNonZeroDefaults) {
  OptionSet options(R"(C:\Games\my tools\razuviz.exe)");
  bool flag;
  Duration wait;
  std::string text;
  options.addBool("b", &flag, true, "a flag");
  options.addDuration("wait", &wait, Duration{-1500}, "a wait");
  options.addText("a", &text, "say \"hi\"\n", "a text");
  EXPECT_EQ(options.usage(), R"(Usage of C:\Games\my tools\razuviz.exe:
  -a string
    	a text (default "say \"hi\"\n")
  -b
    	a flag (default true)
  -wait duration
    	a wait (default -1.5µs)
)");
}

}  // namespace

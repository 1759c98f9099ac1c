#include "upload_response.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json_scanner.h"

namespace {

// For the cases that are not about the limit.
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

UploadResponseEntry entry(std::string file, std::string status, std::string reason) {
  return {std::move(file), std::move(status), std::move(reason)};
}

// Compares whole entries so a failure shows every field.
std::vector<std::vector<std::string>> fields(const std::vector<UploadResponseEntry>& entries) {
  std::vector<std::vector<std::string>> out;
  for (const auto& e : entries) out.push_back({e.file, e.status, e.reason});
  return out;
}

std::string errorOf(const Status& status) { return status.ok() ? "" : status.error().message(); }
std::string errorOf(const Result<UploadResponse>& reply) {
  return reply.ok() ? "" : reply.error().message();
}

TEST(UploadResponseTest, DecodesAReply) {
  Result<UploadResponse> reply = decodeUploadResponse(R"({
      "nickname": "Wren",
      "results": [
        {"file": "a.run", "status": "stored", "reason": ""},
        {"file": "b.run", "status": "rejected", "reason": "bad checksum", "extra": [1, {"x": 2}]}
      ],
      "server": {"version": 3}
    })",
                                                      kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->nickname, "Wren");
  EXPECT_EQ(fields(reply->results),
            fields({entry("a.run", "stored", ""), entry("b.run", "rejected", "bad checksum")}));
}

TEST(UploadResponseTest, SyntaxErrorsComeFromTheScanAndStoreNothing) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"<html><body>Bad gateway</body></html>",
       "invalid character '<' looking for beginning of value"},
      {"\xEF\xBB\xBF{\"nickname\":\"x\"}",
       "invalid character '\xC3\xAF' looking for beginning of value"},
      {R"({"nickname":"x","results":[]} trailing)", "invalid character 't' after top-level value"},
      {R"({"nickname":"x","results":[{"file":"a)", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(decodeUploadResponse(c.body, kUnbounded)), c.error) << c.body;
    EXPECT_EQ(errorOf(checkJSON(c.body)), c.error) << c.body;
  }
}

TEST(UploadResponseTest, MissingKeysLeaveFieldsEmpty) {
  Result<UploadResponse> reply =
      decodeUploadResponse(R"({"results":[{"status":"stored"},{}]})", kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->nickname, "");
  EXPECT_EQ(fields(reply->results), fields({entry("", "stored", ""), entry("", "", "")}));
}

TEST(UploadResponseTest, KeysMatchWithoutRegardToCase) {
  struct Case {
    std::string body;
    std::string nickname;
    std::string status;  // of the only entry, "-" when there is none
  } cases[] = {
      {R"({"Nickname":"n","RESULTS":[{"Status":"s"}]})", "n", "s"},
      {R"({"NICKNAME":"n","rEsUlTs":[{"STATUS":"s"}]})", "n", "s"},
      // Escapes are decoded before matching.
      {R"({"\u006Eickname":"n","results":[{"st\u0061tus":"s"}]})", "n", "s"},
      // KELVIN SIGN folds to k, LONG S to s; written raw or escaped.
      {R"({"nic\u212Aname":"n","re\u017Fult\u017F":[{"\u017Ftatu\u017F":"s"}]})", "n", "s"},
      {"{\"NIC\xE2\x84\xAANAME\":\"n\",\"results\":[{\"\xC5\xBFTATUS\":\"s\"}]}", "n", "s"},
      // Near misses match nothing.
      {R"({"nick":"n","nickname ":"n","result":[{"status":"s"}]})", "", "-"},
      {R"({"n\u0131ckname":"n","results":[{"\u0161tatus":"s"}]})", "", ""},
      {R"({"nickname\u0000":"n","results":[{"s":"s"}]})", "", ""},
  };
  for (const Case& c : cases) {
    Result<UploadResponse> reply = decodeUploadResponse(c.body, kUnbounded);
    ASSERT_TRUE(reply.ok()) << c.body << ": " << reply.error().message();
    EXPECT_EQ(reply->nickname, c.nickname) << c.body;
    if (c.status == "-") {
      EXPECT_TRUE(reply->results.empty()) << c.body;
    } else {
      ASSERT_EQ(reply->results.size(), 1u) << c.body;
      EXPECT_EQ(reply->results[0].status, c.status) << c.body;
    }
  }
}

// Every key that stands for a field decodes into it, in document order,
// whether it matched exactly or by folding; a value of the wrong kind fails
// the reply even after a good one.
TEST(UploadResponseTest, LaterDuplicateKeyWins) {
  struct Case {
    std::string body;
    std::string nickname;  // or the error
  } cases[] = {
      {R"({"nickname":"a","nickname":"b"})", "b"},
      {R"({"nickname":"exact","Nickname":"folded"})", "folded"},
      {R"({"Nickname":"folded","nickname":"exact"})", "exact"},
      {R"({"nickname":"a","nickname":null})", "a"},
      {R"({"nickname":"a","nickname":7})", "cannot decode number into nickname of type string"},
  };
  for (const Case& c : cases) {
    Result<UploadResponse> reply = decodeUploadResponse(c.body, kUnbounded);
    EXPECT_EQ(reply.ok() ? reply->nickname : errorOf(reply), c.nickname) << c.body;
  }
}

TEST(UploadResponseTest, NullKeepsWhatWasThere) {
  Result<UploadResponse> reply = decodeUploadResponse(" null ", kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->nickname, "");
  EXPECT_TRUE(reply->results.empty());

  const std::string before = R"({"nickname":"before","results":[{"file":"f","status":"stored"}],)";
  reply = decodeUploadResponse(before + R"("nickname":null,"results":[null,{"file":null}]})",
                               kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->nickname, "before");
  EXPECT_EQ(fields(reply->results), fields({entry("f", "stored", ""), entry("", "", "")}));

  reply = decodeUploadResponse(before + R"("results":null})", kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_TRUE(reply->results.empty());
  EXPECT_EQ(reply->nickname, "before");
}

// A later "results" array sets the length, and each of its elements decodes
// over what the earlier arrays left in that slot, even in slots a shorter
// array in between did not reach. A later value of the wrong kind fails the
// reply, whatever came before it.
TEST(UploadResponseTest, LaterResultsDecodeOverEarlierSlots) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<UploadResponseEntry> want;
    std::string error;
  } cases[] = {
      {"longer then shorter",
       R"({"results":[{"file":"a","status":"s1"},{"file":"b"},{"file":"c"}],
           "results":[{"status":"s2"}]})",
       {entry("a", "s2", "")},
       ""},
      {"shorter in between",
       R"({"results":[{"file":"a","status":"s1"},{"file":"b"},{"file":"c"}],
           "results":[{"status":"s2"}],
           "Results":[{"reason":"r"},null,{}]})",
       {entry("a", "s2", "r"), entry("b", "", ""), entry("c", "", "")},
       ""},
      {"grows past the earlier ones",
       R"({"results":[{"file":"a"}],"results":[{"status":"s"},{"file":"b"}]})",
       {entry("a", "s", ""), entry("b", "", "")},
       ""},
      {"null drops the hidden slots",
       R"({"results":[{"file":"a"},{"file":"b"}],"results":null,"results":[null,null]})",
       {entry("", "", ""), entry("", "", "")},
       ""},
      {"empty array drops the hidden slots",
       R"({"results":[{"file":"a"},{"file":"b"}],"results":[],"results":[null,null]})",
       {entry("", "", ""), entry("", "", "")},
       ""},
      {"wrong kind after a list",
       R"({"results":[{"file":"a"}],"results":"none"})",
       {},
       "cannot decode string into results of type array"},
      {"wrong-kind element over a slot",
       R"({"results":[{"file":"a"},{"file":"b"}],"results":[5]})",
       {},
       "cannot decode number into results element of type object"},
  };
  for (const Case& c : cases) {
    Result<UploadResponse> reply = decodeUploadResponse(c.body, kUnbounded);
    EXPECT_EQ(errorOf(reply), c.error) << c.name;
    if (reply.ok()) {
      EXPECT_EQ(fields(reply->results), fields(c.want)) << c.name;
    }
  }
}

TEST(UploadResponseTest, WrongKindNamesKindPathAndType) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"nickname":5})", "cannot decode number into nickname of type string"},
      {R"({"nickname":true})", "cannot decode bool into nickname of type string"},
      {R"({"nickname":["a"]})", "cannot decode array into nickname of type string"},
      {R"({"nickname":{"a":1}})", "cannot decode object into nickname of type string"},
      {R"({"results":"a"})", "cannot decode string into results of type array"},
      {R"({"results":{}})", "cannot decode object into results of type array"},
      {R"({"results":0})", "cannot decode number into results of type array"},
      {R"({"results":[false]})", "cannot decode bool into results element of type object"},
      {R"({"results":[[]]})", "cannot decode array into results element of type object"},
      {R"({"results":["stored"]})", "cannot decode string into results element of type object"},
      {R"({"results":[{"file":1}]})", "cannot decode number into results.file of type string"},
      {R"({"results":[{"STATUS":-1.5e3}]})",
       "cannot decode number into results.status of type string"},
      {R"({"results":[{"reason":{}}]})", "cannot decode object into results.reason of type string"},
      {"[]", "cannot decode array into reply of type object"},
      {R"("ok")", "cannot decode string into reply of type object"},
      {"42", "cannot decode number into reply of type object"},
      {"false", "cannot decode bool into reply of type object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(decodeUploadResponse(c.body, kUnbounded)), c.error) << c.body;
  }
}

TEST(UploadResponseTest, WrongKindReportsTheFirstOfSeveral) {
  Result<UploadResponse> reply = decodeUploadResponse(R"({
      "results": [{"file": 1, "status": "stored", "reason": ["x"]}, 7, {"file": "c.run"}],
      "nickname": {"first": "W"},
      "nickname": "Wren"
    })",
                                                      kUnbounded);
  EXPECT_EQ(errorOf(reply), "cannot decode number into results.file of type string");
}

TEST(UploadResponseTest, DecodesTexts) {
  struct Case {
    const char* name;
    std::string json;  // the nickname value as written
    std::string want;
  } cases[] = {
      {"escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"basic plane escape", R"("caf\u00e9 \u20AC")", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"raw UTF-8 stays", "\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"lone high at end", R"("a\ud83d")", "a\xEF\xBF\xBD"},
      {"high before plain text", R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {"high before other escape", R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {"high before high pair", R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"high before newline escape", R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
      {"lone low", R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"escaped NUL", R"("a\u0000b")", std::string("a\0b", 3)},
      {"invalid bytes",
       "\"a\xFF\xFE"
       "b\"",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"cut-off sequence", "\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong slash", "\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    Result<UploadResponse> reply =
        decodeUploadResponse("{\"nickname\":" + c.json + "}", kUnbounded);
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error().message();
    EXPECT_EQ(reply->nickname, c.want) << c.name;
  }
}

// Skipping a value must not recurse: the deepest text the scan lets through
// is skipped wherever it stands.
TEST(UploadResponseTest, SkipsDeepUnknownValues) {
  // Arrays around an object holding brackets and an escaped quote in a text,
  // deep enough that the whole body nests exactly as deep as allowed.
  auto deep = [](size_t arrays) {
    return std::string(arrays, '[') + R"({"s":"]}\"["})" + std::string(arrays, ']');
  };
  Result<UploadResponse> reply = decodeUploadResponse(
      R"({"x":)" + deep(kMaxJSONDepth - 2) + R"(,"nickname":"n","results":[{"y":)" +
          deep(kMaxJSONDepth - 4) + R"(,"status":"s"}]})",
      kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->nickname, "n");
  EXPECT_EQ(fields(reply->results), fields({entry("", "s", "")}));

  reply = decodeUploadResponse(R"({"nickname":)" + deep(kMaxJSONDepth - 2) + "}", kUnbounded);
  EXPECT_EQ(errorOf(reply), "cannot decode array into nickname of type string");
}

// A reply longer than the batch keeps no more entries than the batch has
// files, whatever it sends past them, yet counts and checks every element as
// if it had been stored.
TEST(UploadResponseTest, ResultsPastTheLimitAreCountedNotKept) {
  struct Case {
    const char* name;
    std::string body;
    size_t maxEntries;
    std::vector<UploadResponseEntry> want;  // with count, what a reply without error holds
    size_t count;
    std::string error;
  } cases[] = {
      {"at the limit",
       R"({"results":[{"file":"a"},{"file":"b"}]})",
       2,
       {entry("a", "", ""), entry("b", "", "")},
       2,
       ""},
      {"past the limit",
       R"({"results":[{"file":"a"},{"file":"b"},{"file":"c"}]})",
       2,
       {entry("a", "", ""), entry("b", "", "")},
       3,
       ""},
      {"nothing kept", R"({"results":[{"file":"a"}]})", 0, {}, 1, ""},
      {"numbers past the limit",
       R"({"results":[1,1,1,1]})",
       1,
       {entry("", "", "")},
       4,
       "cannot decode number into results element of type object"},
      {"first wrong kind is past the limit",
       R"({"results":[{"file":"a"},{"status":7},{"reason":[]}]})",
       1,
       {entry("a", "", "")},
       3,
       "cannot decode number into results.status of type string"},
      {"wrong kind before the limit wins",
       R"({"results":[{"file":2},{"status":7}]})",
       1,
       {entry("", "", "")},
       2,
       "cannot decode number into results.file of type string"},
      {"later shorter array",
       R"({"results":[{"file":"a"},{"file":"b"},{"file":"c"}],
           "results":[{"status":"s"}]})",
       2,
       {entry("a", "s", "")},
       1,
       ""},
      {"later longer array",
       R"({"results":[{"file":"a"}],"results":[{},{},{"file":"c"}]})",
       2,
       {entry("a", "", ""), entry("", "", "")},
       3,
       ""},
      {"null after a long array", R"({"results":[{},{},{}],"results":null})", 1, {}, 0, ""},
      {"no results", R"({"nickname":"n"})", 1, {}, 0, ""},
  };
  for (const Case& c : cases) {
    Result<UploadResponse> reply = decodeUploadResponse(c.body, c.maxEntries);
    EXPECT_EQ(errorOf(reply), c.error) << c.name;
    if (!reply.ok()) continue;
    EXPECT_EQ(fields(reply->results), fields(c.want)) << c.name;
    EXPECT_EQ(reply->resultCount, c.count) << c.name;
  }
}

TEST(UploadResponseTest, DecodesALargeReply) {
  std::string body = R"({"nickname":"W","results":[)";
  for (int i = 0; i < 400; ++i) {
    if (i > 0) body += ',';
    body += R"({"file":"run)" + std::to_string(i) + R"(.run","status":"stored","reason":""})";
  }
  body += "]}";
  Result<UploadResponse> reply = decodeUploadResponse(body, kUnbounded);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  ASSERT_EQ(reply->results.size(), 400u);
  EXPECT_EQ(reply->resultCount, 400u);
  EXPECT_EQ(reply->results[399].file, "run399.run");
  EXPECT_EQ(reply->results[0].status, "stored");
}

}  // namespace

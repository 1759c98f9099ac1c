// The values of a JSON text that checkJSON has passed, read as far as the
// update feed needs: strings unescaped, integers, and objects a few levels
// down; anything else is only skipped over (without recursion) and its kind
// noted, so that a deep or odd value costs nothing but the reading.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The object levels read into members: the feed, its downloads, a download.
inline constexpr int kFeedValueDepth = 3;

struct FeedValue {
  enum class Kind { kString, kInteger, kNumber, kObject, kArray, kLiteral };
  Kind kind = Kind::kLiteral;
  std::string text;  // a string's, unescaped
  int64_t integer = 0;
  // An object's, the last of a repeated key; empty below kFeedValueDepth levels.
  std::map<std::string, FeedValue> members;
};

// "a string", "an integer", ...: for the messages of a field of another kind.
std::string_view feedKindName(FeedValue::Kind kind);

// `json` must be one JSON value that checkJSON passed.
FeedValue readFeedValue(std::string_view json);

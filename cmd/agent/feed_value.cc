/*
 * Turns JSON text into a tree of FeedValue in a forward pass of one cursor, pos_, which the
 * reading methods share and leave just past what they read. value() picks a reader by the first
 * character, and readObject calls it back for the members one level deeper, so the recursion is
 * bounded by kFeedValueDepth. Arrays and deeper objects are stepped over by counting brackets. No
 * syntax error is reported: the reading relies on text that was checked before.
 */
#include "feed_value.h"

#include <charconv>
#include <cstddef>

#include "utf8.h"

namespace {

class Reader {
 public:
  explicit Reader(std::string_view json) : json_(json) {}

  FeedValue value(int depth);

 private:
  // The '\0' at the end of the text matches none of the characters looked for, so loops on peek()
  // stop there.
  char peek() const { return pos_ < json_.size() ? json_[pos_] : '\0'; }
  void skipSpace();
  void readObject(FeedValue& object, int depth);
  void skipComposite();
  std::string readString();
  char32_t readHex4();
  void appendEscape(std::string& out);
  void readNumber(FeedValue& number);

  std::string_view json_;
  size_t pos_ = 0;
};

void Reader::skipSpace() {
  while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') ++pos_;
}

FeedValue Reader::value(int depth) {
  // Starts as kLiteral, so true, false and null are only passed over; which of them it was is not
  // kept.
  FeedValue read;
  skipSpace();
  char c = peek();
  if (c == '{') {
    read.kind = FeedValue::Kind::kObject;
    // The outermost object has depth 0, so with a limit of 3 depths 0 to 2 are read, and an object
    // at depth 3 keeps its kind but has no members.
    if (depth < kFeedValueDepth) {
      readObject(read, depth);
    } else {
      skipComposite();
    }
  } else if (c == '[') {
    read.kind = FeedValue::Kind::kArray;
    skipComposite();
  } else if (c == '"') {
    read.kind = FeedValue::Kind::kString;
    read.text = readString();
  } else if (c == 't' || c == 'f' || c == 'n') {
    while (peek() >= 'a' && peek() <= 'z') ++pos_;
  } else {
    readNumber(read);
  }
  return read;
}

void Reader::readObject(FeedValue& object, int depth) {
  ++pos_;  // '{'
  skipSpace();
  while (peek() == '"') {
    std::string key = readString();
    skipSpace();
    ++pos_;  // ':'
    object.members[key] = value(depth + 1);
    skipSpace();
    if (peek() == ',') ++pos_;
    skipSpace();
  }
  ++pos_;  // '}'
}

// An array or object of any depth: only its brackets counted, and strings
// passed over whole so that a bracket in one does not count.
void Reader::skipComposite() {
  size_t open = 0;
  do {
    char c = peek();
    if (c == '"') {
      // Called only to move pos_, escaped quotes included; the text is dropped. In ["]"] the count
      // goes to 1, the string leaves it there, and the last bracket brings it to 0.
      readString();
      continue;
    }
    if (c == '{' || c == '[') ++open;
    if (c == '}' || c == ']') --open;
    ++pos_;
  } while (open > 0 && pos_ < json_.size());
}

std::string Reader::readString() {
  std::string text;
  ++pos_;  // '"'
  while (pos_ < json_.size() && peek() != '"') {
    if (peek() == '\\') {
      appendEscape(text);
    } else {
      // Bytes are copied as they are, so UTF-8 passes through unchanged.
      text += json_[pos_++];
    }
  }
  ++pos_;  // '"'
  return text;
}

char32_t Reader::readHex4() {
  char32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    char c = peek();
    ++pos_;
    // Setting bit 0x20 makes a letter lower case: 'B' becomes 'b', which gives 11.
    int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    code = code * 16 + static_cast<char32_t>(digit);
  }
  return code;
}

void Reader::appendEscape(std::string& out) {
  ++pos_;  // '\\'
  char c = peek();
  ++pos_;
  switch (c) {
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'u':
      break;
    default:
      out += c;
      return;  // '"', '\\', '/'
  }
  char32_t code = readHex4();
  // A surrogate pair is one character; a lone surrogate becomes U+FFFD.
  if (code >= 0xD800 && code < 0xDC00 && json_.substr(pos_, 2) == "\\u") {
    size_t before = pos_;
    pos_ += 2;
    char32_t low = readHex4();
    if (low >= 0xDC00 && low < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else {
      // The second escape was no low surrogate: go back, so that it is read as a character of its
      // own.
      pos_ = before;
    }
  }
  appendRune(out, code);
}

void Reader::readNumber(FeedValue& number) {
  size_t start = pos_;
  bool integral = true;
  for (char c = peek();
       (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
       c = peek()) {
    integral = integral && ((c >= '0' && c <= '9') || c == '-');
    ++pos_;
  }
  number.kind = FeedValue::Kind::kNumber;
  std::string_view digits = json_.substr(start, pos_ - start);
  const char* end = digits.data() + digits.size();
  // Parses the leading whole part, so 1.5 leaves 1 in `integer` while the kind stays kNumber;
  // `integer` counts only under kInteger. A whole number beyond int64_t stays kNumber too, with
  // `integer` 0.
  auto [stop, fault] = std::from_chars(digits.data(), end, number.integer);
  if (integral && fault == std::errc() && stop == end) number.kind = FeedValue::Kind::kInteger;
}

}  // namespace

std::string_view feedKindName(FeedValue::Kind kind) {
  switch (kind) {
    case FeedValue::Kind::kString:
      return "a string";
    case FeedValue::Kind::kInteger:
      return "an integer";
    case FeedValue::Kind::kNumber:
      return "a number";
    case FeedValue::Kind::kObject:
      return "an object";
    case FeedValue::Kind::kArray:
      return "an array";
    case FeedValue::Kind::kLiteral:
      return "true, false or null";
  }
  return "a value";
}

FeedValue readFeedValue(std::string_view json) { return Reader(json).value(0); }

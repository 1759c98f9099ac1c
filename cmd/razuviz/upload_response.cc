#include "upload_response.h"

#include <algorithm>
#include <utility>

#include "ascii.h"
#include "format.h"
#include "json_scanner.h"
#include "utf8.h"

namespace {

// Keys match exactly first and otherwise under simple Unicode case folding.
// All our keys are ASCII, and the only non-ASCII characters whose simple
// fold takes in an ASCII letter are U+212A KELVIN SIGN (k, K) and U+017F
// LATIN SMALL LETTER LONG S (s, S); any other non-ASCII character can never
// fold onto an ASCII key. So ASCII case plus those two is the whole rule.
bool foldEquals(std::string_view key, std::string_view name) {
  size_t at = 0;
  for (char n : name) {
    if (at == key.size()) return false;
    char32_t r;
    if (static_cast<unsigned char>(key[at]) < 0x80) {
      r = static_cast<unsigned char>(key[at++]);
    } else {
      DecodedRune d = decodeRune(key.substr(at));
      at += d.size;
      r = d.rune == 0x212A ? U'k' : d.rune == 0x017F ? U's' : d.rune;
    }
    auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(r) != lower(static_cast<unsigned char>(n))) return false;
  }
  return at == key.size();
}

// The index of the name the key stands for, or -1.
template <size_t N>
int matchKey(std::string_view key, const std::string_view (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  for (size_t i = 0; i < N; ++i) {
    if (foldEquals(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

constexpr std::string_view kReplyKeys[] = {"nickname", "results"};
constexpr std::string_view kEntryKeys[] = {"file", "status", "reason"};
// By the index of the key: the field it fills and the path its errors name.
constexpr std::string UploadResponseEntry::*kEntryFields[] = {
    &UploadResponseEntry::file, &UploadResponseEntry::status, &UploadResponseEntry::reason};
constexpr std::string_view kEntryPaths[] = {"results.file", "results.status", "results.reason"};

enum class Kind { kString, kNumber, kBool, kNull, kArray, kObject };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kNull:
      return "null";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

// Stores an already checked text into UploadResponse. Syntax is known to be
// good, so reading never has to look for faults; what remains are values of
// the wrong kind, which are skipped and the first of them reported.
class ReplyReader {
 public:
  ReplyReader(std::string_view body, size_t maxEntries) : in_(body), maxEntries_(maxEntries) {}

  Result<UploadResponse> decode() {
    UploadResponse out;
    skipSpace();
    Kind kind = peekKind();
    if (kind == Kind::kNull) return out;
    if (kind != Kind::kObject) return errorf(kWrongKind, kindName(kind), "reply", "object");
    readObject(
        [&](int field) {
          if (field != 0) {
            readResults();
          } else if (atText("nickname")) {
            out.nickname = readString();
          }
        },
        kReplyKeys);
    if (!kinds_) return kinds_.error();
    slots_.resize(std::min(length_, slots_.size()));
    out.results = std::move(slots_);
    out.resultCount = length_;
    return out;
  }

 private:
  static constexpr std::string_view kWrongKind = "cannot decode %s into %s of type %s";

  void readResults() {
    Kind kind = peekKind();
    if (kind == Kind::kNull) {
      // A null list also drops the backing store.
      slots_.clear();
      length_ = 0;
      return skipValue();
    }
    if (kind != Kind::kArray) return wrongKind(kind, "results", "array");
    ++at_;
    size_t count = 0;
    skipSpace();
    if (in_[at_] == ']') {
      ++at_;
      // An empty array starts a fresh list: nothing earlier shows through.
      slots_.clear();
      length_ = 0;
      return;
    }
    for (;;) {
      if (count == slots_.size() && count < maxEntries_) slots_.emplace_back();
      // Elements past the kept ones are still checked: their first wrong
      // kind is reported as it would be had they been stored.
      readEntry(count);
      ++count;
      skipSpace();
      if (in_[at_++] == ']') break;
      skipSpace();
    }
    length_ = count;
  }

  // Reads the element over what its slot held; past the kept slots it only
  // checks the element.
  void readEntry(size_t index) {
    Kind kind = peekKind();
    if (kind == Kind::kNull) return skipValue();
    if (kind != Kind::kObject) return wrongKind(kind, "results element", "object");
    readObject(
        [&](int field) {
          if (!atText(kEntryPaths[field])) return;
          if (index < slots_.size()) {
            slots_[index].*kEntryFields[field] = readString();
          } else {
            skipString();
          }
        },
        kEntryKeys);
  }

  // Calls onField(index) with the reader at the value of each key that
  // matches one of names, and skips the values of the others.
  template <typename OnField, size_t N>
  void readObject(OnField onField, const std::string_view (&names)[N]) {
    ++at_;  // '{'
    skipSpace();
    if (in_[at_] == '}') {
      ++at_;
      return;
    }
    for (;;) {
      std::string key = readString();
      skipSpace();
      ++at_;  // ':'
      skipSpace();
      int field = matchKey(key, names);
      if (field >= 0) {
        onField(field);
      } else {
        skipValue();
      }
      skipSpace();
      if (in_[at_++] == '}') return;
      skipSpace();
    }
  }

  // Whether a string is at the reader. A null, which keeps what the field
  // held, and a value of the wrong kind are skipped.
  bool atText(std::string_view path) {
    Kind kind = peekKind();
    if (kind == Kind::kString) return true;
    if (kind == Kind::kNull) {
      skipValue();
    } else {
      wrongKind(kind, path, "string");
    }
    return false;
  }

  void wrongKind(Kind kind, std::string_view path, std::string_view type) {
    if (kinds_) kinds_ = errorf(kWrongKind, kindName(kind), path, type);
    skipValue();
  }

  Kind peekKind() const {
    switch (in_[at_]) {
      case '"':
        return Kind::kString;
      case '{':
        return Kind::kObject;
      case '[':
        return Kind::kArray;
      case 't':
      case 'f':
        return Kind::kBool;
      case 'n':
        return Kind::kNull;
      default:
        return Kind::kNumber;
    }
  }

  // Decodes the string at the reader: escapes resolved, surrogate pairs
  // combined, lone surrogates and bytes that are not UTF-8 made U+FFFD.
  std::string readString() {
    std::string out;
    ++at_;  // opening quote
    for (;;) {
      unsigned char c = static_cast<unsigned char>(in_[at_]);
      if (c == '"') break;
      if (c < 0x80 && c != '\\') {
        out += static_cast<char>(c);
        ++at_;
      } else if (c >= 0x80) {
        DecodedRune r = decodeRune(in_.substr(at_));
        appendRune(out, r.rune);
        at_ += r.size;
      } else {
        appendRune(out, readEscape());
      }
    }
    ++at_;  // closing quote
    return out;
  }

  // The character an escape stands for.
  char32_t readEscape() {
    char c = in_[at_ + 1];
    at_ += 2;
    switch (c) {
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        return readEscapedRune();
      default:  // '"', '\\', '/'
        return static_cast<unsigned char>(c);
    }
  }

  // After "\u": lone surrogates are U+FFFD.
  char32_t readEscapedRune() {
    char32_t rune = readHex4();
    if (rune < 0xD800 || rune > 0xDFFF) return rune;
    // Only a high surrogate directly followed by an escaped low one makes
    // a pair; otherwise the first stands alone and the next escape is
    // read on its own.
    if (rune < 0xDC00 && in_.substr(at_, 2) == "\\u") {
      size_t mark = at_;
      at_ += 2;
      char32_t low = readHex4();
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
      at_ = mark;
    }
    return kReplacementChar;
  }

  char32_t readHex4() {
    char32_t rune = 0;
    for (int i = 0; i < 4; ++i) rune = rune * 16 + static_cast<char32_t>(hexDigitValue(in_[at_++]));
    return rune;
  }

  // Skips any value without recursion, however deep it nests.
  void skipValue() {
    switch (in_[at_]) {
      case '"':
        return skipString();
      case '{':
      case '[':
        break;
      default:
        return skipLiteral();
    }
    size_t depth = 0;
    do {
      char c = in_[at_];
      if (c == '"') {
        skipString();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0);
  }

  void skipString() {
    ++at_;
    while (in_[at_] != '"') at_ += in_[at_] == '\\' ? 2U : 1U;
    ++at_;
  }

  // Numbers, true, false and null end at a delimiter or the end of the text.
  void skipLiteral() {
    while (at_ < in_.size()) {
      char c = in_[at_];
      if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        return;
      }
      ++at_;
    }
  }

  void skipSpace() {
    while (at_ < in_.size() &&
           (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\r' || in_[at_] == '\n')) {
      ++at_;
    }
  }

  std::string_view in_;
  size_t maxEntries_;
  size_t at_ = 0;
  // The results keep a backing store beyond their length, as a growable
  // array's capacity does, so that a later, longer "results" array decodes
  // over what an earlier one left in each slot.
  std::vector<UploadResponseEntry> slots_;
  size_t length_ = 0;
  Status kinds_;  // ok until a value of the wrong kind, then the first such error
};

}  // namespace

Result<UploadResponse> decodeUploadResponse(std::string_view body, size_t maxEntries) {
  if (Status valid = checkJSON(body); !valid) return valid.error();
  return ReplyReader(body, maxEntries).decode();
}

#include "key_values.h"

#include <algorithm>
#include <cstdint>

#include "ascii.h"
#include "format.h"
#include "platform.h"

namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b,
                            [](char x, char y) { return toLowerASCII(x) == toLowerASCII(y); });
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The letters that may follow a backslash inside quotes, and what each pair stands for; any
// other pair stays as written.
constexpr std::string_view kEscapeLetters = "ntvbrfa\\?'\"";
constexpr std::string_view kEscapedChars = "\n\t\v\b\r\f\a\\?'\"";

enum class TokenKind { kText, kOpen, kClose, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
};

// A recursive descent over the text; the depth limit bounds the recursion.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  // The entries up to the end of the text (depth 0) or the brace that closes the block.
  Status readEntries(KeyValue& block, int depth) {
    for (;;) {
      Result<Token> key = next();
      if (!key) return key.error();
      switch (key->kind) {
        case TokenKind::kEnd:
          if (depth == 0) return Status();
          return failure("a block is not closed at the end");
        case TokenKind::kClose:
          if (depth > 0) return Status();
          return failure("'}' without '{'");
        case TokenKind::kOpen:
          return failure("'{' where a key belongs");
        case TokenKind::kText:
          break;
      }
      KeyValue entry;
      entry.key = std::move(key->text);
      if (Status read = readValue(entry, depth); !read) return read;
      block.entries.push_back(std::move(entry));
    }
  }

 private:
  Status readValue(KeyValue& entry, int depth) {
    Result<Token> value = next();
    if (!value) return value.error();
    if (value->kind == TokenKind::kText) {
      entry.value = std::move(value->text);
      return Status();
    }
    if (value->kind != TokenKind::kOpen) return failure(format("key %q has no value", entry.key));
    if (depth + 1 > kMaxKeyValuesDepth) {
      return failure(format("blocks nested deeper than %d", kMaxKeyValuesDepth));
    }
    entry.isBlock = true;
    return readEntries(entry, depth + 1);
  }

  Result<Token> next() {
    skipSpaceAndComments();
    if (at_ == text_.size()) return Token{};
    char c = text_[at_];
    if (c == '{' || c == '}') {
      at_++;
      return Token{c == '{' ? TokenKind::kOpen : TokenKind::kClose, {}};
    }
    if (c == '"') return quoted();
    return Token{TokenKind::kText, unquoted()};
  }

  void skipSpaceAndComments() {
    while (at_ < text_.size()) {
      if (isSpace(text_[at_])) {
        at_++;
      } else if (text_.substr(at_).starts_with("//")) {
        size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
      } else {
        return;
      }
    }
  }

  Result<Token> quoted() {
    size_t start = at_++;
    Token token{TokenKind::kText, {}};
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return token;
      size_t escape = c == '\\' && at_ < text_.size() ? kEscapeLetters.find(text_[at_])
                                                      : std::string_view::npos;
      if (escape != std::string_view::npos) {
        token.text.push_back(kEscapedChars[escape]);
        at_++;
      } else {
        token.text.push_back(c);
      }
    }
    at_ = start;  // the fault is where the text began
    return failure("unterminated quoted text");
  }

  std::string unquoted() {
    size_t start = at_;
    while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != '"' && text_[at_] != '{' &&
           text_[at_] != '}') {
      at_++;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  Error failure(std::string_view what) const {
    auto line = std::count(text_.begin(), text_.begin() + static_cast<ptrdiff_t>(at_), '\n') + 1;
    return errorf("line %d: %s", static_cast<int64_t>(line), what);
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Up to `limit` bytes of the file, failing when it holds more (it may have grown since the open).
Result<std::string> readBounded(const platform::InputFile& file, size_t limit) {
  constexpr size_t kChunk = size_t{64} * 1024;
  std::string text;
  for (;;) {
    size_t start = text.size();
    size_t want = std::min(kChunk, limit + 1 - start);
    text.resize(start + want);
    Result<size_t> got = file.readAt(static_cast<int64_t>(start), text.data() + start, want);
    if (!got) return got.error();
    text.resize(start + *got);
    if (text.size() > limit) return errorf("%s: larger than %d bytes", file.path(), limit);
    if (*got < want) return text;
  }
}

}  // namespace

const KeyValue* KeyValue::find(std::string_view name) const {
  auto it = std::ranges::find_if(
      entries, [&](const KeyValue& entry) { return equalIgnoringASCIICase(entry.key, name); });
  return it == entries.end() ? nullptr : &*it;
}

Result<KeyValue> parseKeyValues(std::string_view text) {
  if (text.size() > kMaxKeyValuesBytes) {
    return errorf("larger than %d bytes", kMaxKeyValuesBytes);
  }
  KeyValue root;
  root.isBlock = true;
  if (Status read = Parser(text).readEntries(root, 0); !read) return read.error();
  return root;
}

Result<KeyValue> readKeyValuesFile(const std::string& path) {
  Result<platform::InputFile> file = platform::InputFile::open(path);
  if (!file) return file.error();
  if (file->openedSize() > static_cast<int64_t>(kMaxKeyValuesBytes)) {
    return errorf("%s: larger than %d bytes", path, kMaxKeyValuesBytes);
  }
  Result<std::string> text = readBounded(*file, kMaxKeyValuesBytes);
  if (!text) return text.error();
  Result<KeyValue> parsed = parseKeyValues(*text);
  if (!parsed) return errorf("%s: %w", path, parsed.error());
  return parsed;
}

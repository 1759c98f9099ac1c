// Names and field values from the fuzzer through the multipart framing.
//
// escapeQuotedName: the output holds no CR or LF, every double quote in it is
// escaped, it unescapes to the name with CR and LF as "%0D" and "%0A", and it
// is at most three times as long as the name. The framing: a body made of it
// parses back strictly into the same number of parts, with the same names and
// values, and the boundary's delimiter appears only where the framing puts it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "multipart.h"

namespace {

const std::string kBoundary = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";
const std::string kDelimiter = "\r\n--" + kBoundary;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string formEncoded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// The quoted text's content back without its backslash escapes; traps on an
// unescaped quote, a dangling backslash, CR or LF.
std::string unescape(std::string_view quoted) {
  std::string out;
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    check(c != '"' && c != '\r' && c != '\n');
    if (c == '\\') {
      check(i + 1 < quoted.size());
      c = quoted[++i];
    }
    out += c;
  }
  return out;
}

void checkEscape(std::string_view name) {
  std::string escaped = escapeQuotedName(name);
  check(escaped.size() <= 3 * name.size());
  check(unescape(escaped) == formEncoded(name));
}

// Reads `prefix` "<quoted>" from `text` at `at`; returns the unescaped value.
std::string readQuoted(std::string_view text, size_t& at, std::string_view prefix) {
  check(text.substr(at, prefix.size()) == prefix);
  at += prefix.size();
  check(at < text.size() && text[at] == '"');
  size_t start = ++at;
  while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
  check(at < text.size());
  return unescape(text.substr(start, at++ - start));
}

struct Part {
  std::string name;
  bool hasFileName;
  std::string fileName;
  std::string content;
};

void checkPart(std::string_view part, const Part& want) {
  size_t headEnd = part.find("\r\n\r\n");
  check(headEnd != std::string_view::npos);
  std::string_view head = part.substr(0, headEnd);
  size_t at = 0;
  check(readQuoted(head, at, "Content-Disposition: form-data; name=") == formEncoded(want.name));
  if (want.hasFileName) {
    check(readQuoted(head, at, "; filename=") == formEncoded(want.fileName));
    check(head.substr(at) == "\r\nContent-Type: application/octet-stream");
  } else {
    check(at == head.size());
  }
  check(part.substr(headEnd + 4) == want.content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkEscape(std::string_view(reinterpret_cast<const char*>(data), size));

  FuzzedDataProvider input(data, size);
  std::string steamID = input.ConsumeRandomLengthString(64);
  std::string nickname = input.ConsumeRandomLengthString(64);
  std::vector<std::string> names;
  std::vector<std::string> contents;
  while (input.remaining_bytes() > 0 && names.size() < 16) {
    names.push_back(input.ConsumeRandomLengthString(64));
    contents.push_back(input.ConsumeRandomLengthString(64));
  }
  // Values that hold the delimiter are what the random boundary rules out. A
  // value follows the CR LF that ends its part's header, so one that starts
  // with "--" and the boundary counts too.
  auto holdsDelimiter = [](const std::string& value) {
    return ("\r\n" + value).find(kDelimiter) != std::string::npos;
  };
  if (holdsDelimiter(steamID) || holdsDelimiter(nickname)) return 0;
  for (const std::string& content : contents) {
    if (holdsDelimiter(content)) return 0;
  }

  std::vector<std::string> framing = multipartFraming(kBoundary, steamID, nickname, names);
  check(framing.size() == names.size() + 1);
  std::string body = framing[0];
  for (size_t i = 0; i < names.size(); ++i) body += contents[i] + framing[i + 1];

  std::vector<Part> want = {{"steam_id", false, "", steamID}, {"nickname", false, "", nickname}};
  for (size_t i = 0; i < names.size(); ++i) want.push_back({"runs", true, names[i], contents[i]});

  // Strict parse: "--B" CRLF part (CRLF "--B" CRLF part)* CRLF "--B--" CRLF.
  std::string framed = "\r\n" + body;
  std::vector<size_t> delimiters;
  for (size_t at = framed.find(kDelimiter); at != std::string::npos;
       at = framed.find(kDelimiter, at + 1)) {
    delimiters.push_back(at);
  }
  check(delimiters.size() == want.size() + 1);
  check(delimiters.front() == 0);
  for (size_t i = 0; i < want.size(); ++i) {
    size_t start = delimiters[i] + kDelimiter.size();
    check(framed.compare(start, 2, "\r\n") == 0);
    checkPart(std::string_view(framed).substr(start + 2, delimiters[i + 1] - start - 2), want[i]);
  }
  check(framed.substr(delimiters.back() + kDelimiter.size()) == "--\r\n");
  return 0;
}

#include "json_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ascii.h"
#include "format.h"
#include "quote.h"
#include "utf8.h"

namespace {

// Where the scanner stands; each state knows which bytes may come next. The states of a string,
// of a number and of a literal stay together in this order: stepIn picks a group by range.
enum class State : uint8_t {
  kBeginValueOrEmpty,   // after '['
  kBeginValue,          // a value must start
  kBeginStringOrEmpty,  // after '{'
  kBeginString,         // after ',' in an object: a key must start
  kEndValue,            // a value is complete
  kEndTop,              // the top-level value is complete
  kInString,
  kInStringEsc,
  kInStringEscU,
  kInStringEscU1,
  kInStringEscU12,
  kInStringEscU123,
  kNeg,   // after '-'
  kOne,   // in the integer part, after a non-zero first digit
  kZero,  // after a leading 0, or at the end of the integer part
  kDot,   // after '.'
  kDot0,  // in the fraction
  kE,     // after 'e' or 'E'
  kESign,
  kE0,  // in the exponent
  kT,
  kTr,
  kTru,
  kF,
  kFa,
  kFal,
  kFals,
  kN,
  kNu,
  kNul,
};

// What an open array or object waits for.
enum class Open : uint8_t { kObjectKey, kObjectValue, kArrayValue };

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Scanner {
 public:
  // Feeds one byte; false once the text is known to be bad.
  bool step(unsigned char c) {
    stepIn(c);
    return syntax_.ok();
  }

  // The end of the text counts as one space, which completes a number at the
  // top level. Anything else left open is a cut-off body: that is what the
  // user should hear, not a complaint about a space the body never held.
  Status finish() {
    if (!syntax_) return syntax_;
    if (endTop_) return Status();
    stepIn(' ');
    if (endTop_ && syntax_) return Status();
    return Error("unexpected end of JSON input");
  }

 private:
  // Each group of states has its own step: the structure around values, strings, numbers, and
  // the letters of true, false and null.
  void stepIn(unsigned char c) {
    if (state_ >= State::kInString && state_ <= State::kInStringEscU123) return stepString(c);
    if (state_ >= State::kNeg && state_ <= State::kE0) return stepNumber(c);
    if (state_ >= State::kT) return stepLiteral(c);
    stepStructure(c);
  }

  // Between values: where one begins, ends, or an empty array or object closes.
  void stepStructure(unsigned char c) {
    switch (state_) {
      case State::kBeginValueOrEmpty:
        if (isSpace(c)) return;
        if (c == ']') return endValue(c);
        return beginValue(c);
      case State::kBeginValue:
        return beginValue(c);
      case State::kBeginStringOrEmpty:
        if (isSpace(c)) return;
        if (c == '}') {
          open_.back() = Open::kObjectValue;
          return endValue(c);
        }
        return beginString(c);
      case State::kBeginString:
        return beginString(c);
      case State::kEndValue:
        return endValue(c);
      case State::kEndTop:
        return endTop(c);
      default:
        return;
    }
  }

  // Inside a string literal and its escapes.
  void stepString(unsigned char c) {
    switch (state_) {
      case State::kInString:
        if (c == '"') {
          state_ = State::kEndValue;
        } else if (c == '\\') {
          state_ = State::kInStringEsc;
        } else if (c < 0x20) {
          fail(c, "in string literal");
        }
        return;
      case State::kInStringEsc:
        switch (c) {
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
          case '\\':
          case '/':
          case '"':
            state_ = State::kInString;
            return;
          case 'u':
            state_ = State::kInStringEscU;
            return;
        }
        return fail(c, "in string escape code");
      case State::kInStringEscU:
        return hexDigit(c, State::kInStringEscU1);
      case State::kInStringEscU1:
        return hexDigit(c, State::kInStringEscU12);
      case State::kInStringEscU12:
        return hexDigit(c, State::kInStringEscU123);
      case State::kInStringEscU123:
        return hexDigit(c, State::kInString);
      default:
        return;
    }
  }

  // Inside a number: sign, integer part, fraction, exponent.
  void stepNumber(unsigned char c) {
    switch (state_) {
      case State::kNeg:
        if (c == '0') {
          state_ = State::kZero;
        } else if (c >= '1' && c <= '9') {
          state_ = State::kOne;
        } else {
          fail(c, "in numeric literal");
        }
        return;
      case State::kOne:
        if (isASCIIDigit(static_cast<char>(c))) return;
        return afterInteger(c);
      case State::kZero:
        return afterInteger(c);
      case State::kDot:
        if (isASCIIDigit(static_cast<char>(c))) {
          state_ = State::kDot0;
        } else {
          fail(c, "after decimal point in numeric literal");
        }
        return;
      case State::kDot0:
        if (isASCIIDigit(static_cast<char>(c))) return;
        if (c == 'e' || c == 'E') {
          state_ = State::kE;
          return;
        }
        return endValue(c);
      case State::kE:
        if (c == '+' || c == '-') {
          state_ = State::kESign;
          return;
        }
        return exponentDigit(c);
      case State::kESign:
        return exponentDigit(c);
      case State::kE0:
        if (isASCIIDigit(static_cast<char>(c))) return;
        return endValue(c);
      default:
        return;
    }
  }

  // Inside true, false or null.
  void stepLiteral(unsigned char c) {
    switch (state_) {
      case State::kT:
        return letter(c, 'r', State::kTr, "in literal true (expecting 'r')");
      case State::kTr:
        return letter(c, 'u', State::kTru, "in literal true (expecting 'u')");
      case State::kTru:
        return letter(c, 'e', State::kEndValue, "in literal true (expecting 'e')");
      case State::kF:
        return letter(c, 'a', State::kFa, "in literal false (expecting 'a')");
      case State::kFa:
        return letter(c, 'l', State::kFal, "in literal false (expecting 'l')");
      case State::kFal:
        return letter(c, 's', State::kFals, "in literal false (expecting 's')");
      case State::kFals:
        return letter(c, 'e', State::kEndValue, "in literal false (expecting 'e')");
      case State::kN:
        return letter(c, 'u', State::kNu, "in literal null (expecting 'u')");
      case State::kNu:
        return letter(c, 'l', State::kNul, "in literal null (expecting 'l')");
      case State::kNul:
        return letter(c, 'l', State::kEndValue, "in literal null (expecting 'l')");
      default:
        return;
    }
  }

  void beginValue(unsigned char c) {
    if (isSpace(c)) {
      state_ = State::kBeginValue;
      return;
    }
    switch (c) {
      case '{':
        state_ = State::kBeginStringOrEmpty;
        return push(c, Open::kObjectKey);
      case '[':
        state_ = State::kBeginValueOrEmpty;
        return push(c, Open::kArrayValue);
      case '"':
        state_ = State::kInString;
        return;
      case '-':
        state_ = State::kNeg;
        return;
      case '0':
        state_ = State::kZero;
        return;
      case 't':
        state_ = State::kT;
        return;
      case 'f':
        state_ = State::kF;
        return;
      case 'n':
        state_ = State::kN;
        return;
    }
    if (c >= '1' && c <= '9') {
      state_ = State::kOne;
      return;
    }
    fail(c, "looking for beginning of value");
  }

  void beginString(unsigned char c) {
    if (isSpace(c)) {
      state_ = State::kBeginString;
      return;
    }
    if (c == '"') {
      state_ = State::kInString;
      return;
    }
    fail(c, "looking for beginning of object key string");
  }

  void endValue(unsigned char c) {
    if (open_.empty()) {
      state_ = State::kEndTop;
      endTop_ = true;
      return endTop(c);
    }
    state_ = State::kEndValue;
    if (isSpace(c)) return;
    switch (open_.back()) {
      case Open::kObjectKey:
        if (c == ':') {
          open_.back() = Open::kObjectValue;
          state_ = State::kBeginValue;
          return;
        }
        return fail(c, "after object key");
      case Open::kObjectValue:
        if (c == ',') {
          open_.back() = Open::kObjectKey;
          state_ = State::kBeginString;
          return;
        }
        if (c == '}') return pop();
        return fail(c, "after object key:value pair");
      case Open::kArrayValue:
        if (c == ',') {
          state_ = State::kBeginValue;
          return;
        }
        if (c == ']') return pop();
        return fail(c, "after array element");
    }
  }

  void endTop(unsigned char c) {
    if (!isSpace(c)) fail(c, "after top-level value");
  }

  // After the integer part: a fraction, an exponent or the end of the number.
  void afterInteger(unsigned char c) {
    if (c == '.') {
      state_ = State::kDot;
    } else if (c == 'e' || c == 'E') {
      state_ = State::kE;
    } else {
      endValue(c);
    }
  }

  void exponentDigit(unsigned char c) {
    if (isASCIIDigit(static_cast<char>(c))) {
      state_ = State::kE0;
    } else {
      fail(c, "in exponent of numeric literal");
    }
  }

  void hexDigit(unsigned char c, State next) {
    if (isHexDigit(static_cast<char>(c))) {
      state_ = next;
    } else {
      fail(c, "in \\u hexadecimal character escape");
    }
  }

  void letter(unsigned char c, char expected, State next, std::string_view where) {
    if (c == static_cast<unsigned char>(expected)) {
      state_ = next;
    } else {
      fail(c, where);
    }
  }

  // The depth is checked after the push, so kMaxJSONDepth levels are fine
  // and the bracket that opens one more is the offending character.
  void push(unsigned char c, Open open) {
    open_.push_back(open);
    if (open_.size() > kMaxJSONDepth) fail(c, "exceeded max depth");
  }

  void pop() {
    open_.pop_back();
    state_ = open_.empty() ? State::kEndTop : State::kEndValue;
    if (open_.empty()) endTop_ = true;
  }

  void fail(unsigned char c, std::string_view where) {
    if (!syntax_) return;
    // A byte of 0x80 or more is shown as the character with that code.
    std::string character;
    appendRune(character, c);
    std::string shown;
    appendQuoted(shown, character, '\'');
    syntax_ = errorf("invalid character '%s' %s", shown, where);
  }

  State state_ = State::kBeginValue;
  std::vector<Open> open_;
  bool endTop_ = false;
  Status syntax_;  // ok until the first fault, then that fault: the text is bad
};

}  // namespace

Status checkJSON(std::string_view text) {
  Scanner scanner;
  for (char c : text) {
    if (!scanner.step(static_cast<unsigned char>(c))) break;
  }
  return scanner.finish();
}

/*
 * Splits a text into option words by shell-like quoting, and looks options up among the words.
 * parseOptionsFile checks the bytes, feeds a Reader line by line, then has finish() hand over the
 * words or refuse an open quote. Within a line, the quote state picks the step that consumes the
 * front of rest_; an open quote and its word carry over to the next line. The line numbers noted
 * on the way let optionPlaces tell where an option stands.
 */
#include "options_file.h"

#include <utility>

#include "format.h"

namespace {

// The characters a piece outside quotes stops at.
constexpr std::string_view kSpecialOutside = " \t\\'\"$`";
// Those a piece inside double quotes stops at.
constexpr std::string_view kSpecialInDouble = "\\\"$`";
// The characters a backslash stands for in double quotes (elsewhere: any).
constexpr std::string_view kEscapedInDouble = "\\\"$`";

// Bytes from 0x80 up pass, so UTF-8 is accepted. The parameter must stay unsigned: as signed chars
// those bytes would be negative and count as below 0x20.
bool isControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

// Size and bytes first: neither a large file nor a binary one is read as options.
Status checkBytes(std::string_view bytes) {
  if (bytes.size() > kMaxOptionsBytes) {
    return Error(format("it has %d bytes, more than the %d an options file may have", bytes.size(),
                        kMaxOptionsBytes));
  }
  for (char c : bytes) {
    if (isControl(static_cast<unsigned char>(c))) {
      return Error("it holds a control character (NUL, say): it is not a text file");
    }
  }
  return {};
}

// The refusal of what a shell would expand, for the character at hand.
Error expansionRefused(int line, char c) {
  if (c == '$') {
    return Error(
        format("line %d: a $ outside single quotes (variables are not expanded here: write the "
               "value in full, a literal $ as '$' or \\$)",
               line));
  }
  if (c == '`') {
    return Error(format(
        "line %d: a ` outside single quotes (commands are not run here: write the value in full)",
        line));
  }
  return Error(format(
      "line %d: a ~ at the start of a word (it is not expanded here: write the full path)", line));
}

// The reading of one file, a line at a time: what is begun carries over lines.
class Reader {
 public:
  Status line(std::string_view text);
  Result<std::vector<OptionWord>> finish() &&;

 private:
  Status outsideQuotes();
  void inSingleQuotes();
  Status inDoubleQuotes();
  void endOfLine();
  void takePlain(std::string_view stops);
  void take(char c);
  void endWord();

  // What is left of the current line; a view of the caller's text, used only during line().
  std::string_view rest_;
  int lineNo_ = 0;
  char quote_ = 0;  // ' or " while inside one
  int quoteLine_ = 0;
  // Set by a backslash ending a line in double quotes, and used up by endOfLine().
  bool joinLine_ = false;
  // An empty rest_ does not end the loop in line() by itself: endOfLine() has to run first, and
  // sets this.
  bool lineDone_ = false;
  std::optional<OptionWord> word_;  // the word begun
  // Set only while word_ holds one; line() then calls endWord() before the next step.
  bool wordEnded_ = false;
  std::vector<OptionWord> words_;
};

void Reader::take(char c) {
  if (!word_) word_ = OptionWord{{}, lineNo_, lineNo_};
  word_->text += c;
  rest_.remove_prefix(1);
}

// Adds the characters up to the next one of `stops`.
void Reader::takePlain(std::string_view stops) {
  size_t end = rest_.find_first_of(stops);
  if (end == rest_.npos) end = rest_.size();
  if (!word_) word_ = OptionWord{{}, lineNo_, lineNo_};
  word_->text += rest_.substr(0, end);
  rest_.remove_prefix(end);
}

void Reader::endWord() {
  // A quoted word may have begun lines earlier, so its last line is known only now.
  if (word_) word_->lastLine = lineNo_;
  words_.push_back(std::move(*word_));
  word_.reset();
  wordEnded_ = false;
}

Status Reader::outsideQuotes() {
  char c = rest_.front();
  if (c == ' ' || c == '\t') {
    // The word is stored before the next step, so in "a #b" the # finds no word begun and starts a
    // comment.
    if (word_) wordEnded_ = true;
    size_t end = rest_.find_first_not_of(" \t");
    rest_.remove_prefix(end == rest_.npos ? rest_.size() : end);
  } else if (c == '#' && !word_) {
    rest_ = {};  // a comment
  } else if ((c == '~' && !word_) || c == '$' || c == '`') {
    return expansionRefused(lineNo_, c);
  } else if (c == '\'' || c == '"') {
    quote_ = c;
    quoteLine_ = lineNo_;
    // Begun at the quote itself, so that '' or "" makes an empty word rather than none.
    if (!word_) word_ = OptionWord{{}, lineNo_, lineNo_};
    rest_.remove_prefix(1);
  } else if (c == '\\') {
    rest_.remove_prefix(1);  // at the end of a line: nothing
    if (!rest_.empty()) take(rest_.front());
  } else {
    // The first character is taken whatever it is: # and ~ inside a word are ordinary.
    take(c);
    takePlain(kSpecialOutside);
  }
  return {};
}

void Reader::inSingleQuotes() {
  size_t close = rest_.find('\'');
  // Without a closing quote `close` is npos and the whole rest is taken; endOfLine() then adds the
  // line feed, and the next line goes on in the same word.
  word_->text += rest_.substr(0, close);
  if (close == rest_.npos) {
    rest_ = {};
    return;
  }
  rest_.remove_prefix(close + 1);
  // Only the quote ends here, not the word: what follows directly is added to it.
  quote_ = 0;
}

Status Reader::inDoubleQuotes() {
  takePlain(kSpecialInDouble);
  if (rest_.empty()) return {};
  char c = rest_.front();
  if (c == '"') {
    quote_ = 0;
    rest_.remove_prefix(1);
  } else if (c == '\\' && rest_.size() == 1) {
    joinLine_ = true;
    rest_ = {};
  } else if (c == '\\' && kEscapedInDouble.find(rest_[1]) != std::string_view::npos) {
    // rest_[1] exists in this test because the branch above has taken a backslash that stands
    // last.
    rest_.remove_prefix(1);
    take(rest_.front());
  } else if (c == '\\') {
    // Before any other character the backslash is kept, and that character is read by the next
    // step: "a\b" stays a\b.
    take(c);
  } else {
    // takePlain stopped at one of four characters, and the quote and backslash are dealt with, so
    // this is $ or `.
    return expansionRefused(lineNo_, c);
  }
  return {};
}

// At a line end a word outside quotes ends; a quoted one goes on with a line end.
void Reader::endOfLine() {
  lineDone_ = true;
  if (!quote_) {
    if (word_) wordEnded_ = true;
  } else if (joinLine_) {
    joinLine_ = false;
  } else {
    word_->text += '\n';
  }
}

Status Reader::line(std::string_view text) {
  ++lineNo_;
  // Dropped before the steps run, so that a backslash before CR LF still counts as the last
  // character of its line.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  rest_ = text;
  lineDone_ = false;
  while (!lineDone_) {
    Status piece;
    if (rest_.empty()) {
      endOfLine();
    } else if (quote_ == '\'') {
      inSingleQuotes();
    } else if (quote_ == '"') {
      piece = inDoubleQuotes();
    } else {
      piece = outsideQuotes();
    }
    if (!piece) return piece;
    if (wordEnded_) endWord();
  }
  return {};
}

Result<std::vector<OptionWord>> Reader::finish() && {
  // A word outside quotes is ended by endOfLine() even when the file has no last line feed, so
  // only an open quote can leave one unfinished.
  if (quote_) {
    return Error(format("line %d: a quote (%s) begins there and is never closed", quoteLine_,
                        std::string(1, quote_)));
  }
  return std::move(words_);
}

// Takes one or two dashes and the exact name: "---name" and "-name=x" do not match.
bool isOption(std::string_view word, std::string_view name) {
  if (word.starts_with("--")) {
    word.remove_prefix(2);
  } else if (word.starts_with("-")) {
    word.remove_prefix(1);
  } else {
    return false;
  }
  return word == name;
}

// The value of -name=VALUE (or --name=VALUE); nullopt for another word.
std::optional<std::string_view> joinedValue(std::string_view word, std::string_view name) {
  // The first '=' divides, so -name=a=b has the value "a=b", and -name= an empty one.
  size_t equals = word.find('=');
  if (equals == word.npos || !isOption(word.substr(0, equals), name)) return std::nullopt;
  return word.substr(equals + 1);
}

}  // namespace

Result<std::vector<OptionWord>> parseOptionsFile(std::string_view bytes) {
  if (Status checked = checkBytes(bytes); !checked) return checked.error();
  Reader reader;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view text = bytes.substr(0, end);
    // A line feed at the end of the file starts no further line, and a last line without one is
    // still read.
    bytes.remove_prefix(end == bytes.npos ? bytes.size() : end + 1);
    if (Status read = reader.line(text); !read) return read.error();
  }
  return std::move(reader).finish();
}

std::string optionsFileMessage(std::string_view file, std::string_view reason) {
  return format("razuviz: cannot read the options in %s: %s\n", file, reason);
}

std::optional<std::string> optionValue(const std::vector<OptionWord>& words,
                                       std::string_view name) {
  std::optional<std::string> value;
  for (size_t at = 0; at < words.size(); ++at) {
    if (isOption(words[at].text, name)) {
      // The value is stepped over, so one that looks like an option is not read as one: "-name
      // -name=x" gives "-name=x". A last -name with nothing after it leaves the value found
      // before.
      if (at + 1 < words.size()) value = words[++at].text;
    } else if (std::optional<std::string_view> joined = joinedValue(words[at].text, name)) {
      value = std::string(*joined);
    }
  }
  return value;
}

std::vector<OptionPlace> optionPlaces(const std::vector<OptionWord>& words, std::string_view name) {
  std::vector<OptionPlace> places;
  for (size_t first = 0; first < words.size(); ++first) {
    bool separate = isOption(words[first].text, name);
    if (!separate && !joinedValue(words[first].text, name)) continue;
    // A separate -name covers the next word too, unless it is the last word; -name=VALUE stands
    // alone.
    size_t last = separate && first + 1 < words.size() ? first + 1 : first;
    OptionPlace place{words[first].firstLine, words[last].lastLine, false};
    for (size_t k = 0; k < words.size(); ++k) {
      bool other = k < first || k > last;
      if (other && words[k].firstLine <= place.lastLine && words[k].lastLine >= place.firstLine) {
        place.shared = true;
      }
    }
    places.push_back(place);
  }
  return places;
}

std::vector<std::string> optionTexts(const std::vector<OptionWord>& words) {
  std::vector<std::string> texts;
  texts.reserve(words.size());
  for (const OptionWord& word : words) texts.push_back(word.text);
  return texts;
}

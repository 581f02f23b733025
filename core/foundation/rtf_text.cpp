#include "core/foundation/rtf_text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/text.h"

namespace pellary::rtf {
namespace {

// Destinations whose text is not part of the document's text.
constexpr std::array<std::string_view, 38> skippedDestinations{
    "fonttbl",   "colortbl",         "stylesheet", "info",
    "pict",      "object",           "objdata",    "themedata",
    "datastore", "latentstyles",     "listtable",  "listoverridetable",
    "rsidtbl",   "generator",        "xmlnstbl",   "mmathPr",
    "header",    "headerl",          "headerr",    "headerf",
    "footer",    "footerl",          "footerr",    "footerf",
    "fldinst",   "filetbl",          "revtbl",     "bkmkstart",
    "bkmkend",   "nonshppict",       "sp",         "colorschememapping",
    "pgdsctbl",  "protusertbl",      "userprops",  "docvar",
    "template",  "expandedcolortbl",
};

// The comparison is exact and case-sensitive, and the word comes without its backslash and number.
bool isSkippedDestination(std::string_view word) {
  return std::find(skippedDestinations.begin(), skippedDestinations.end(), word) != skippedDestinations.end();
}

struct ControlWordText {
  std::string_view word;
  std::string_view text;
};

// Control words that stand for text.
constexpr std::array<ControlWordText, 19> textWords{{
    {"par", "\n"},           {"sect", "\n"},          {"page", "\n"},        {"row", "\n"},
    {"line", "\u2028"},      {"tab", "\t"},           {"cell", "\t"},        {"emdash", "\u2014"},
    {"endash", "\u2013"},    {"bullet", "\u2022"},    {"lquote", "\u2018"},  {"rquote", "\u2019"},
    {"ldblquote", "\u201C"}, {"rdblquote", "\u201D"}, {"emspace", "\u2003"}, {"enspace", "\u2002"},
    {"qmspace", "\u2005"},   {"zwj", "\u200D"},       {"zwnj", "\u200C"},
}};

std::optional<std::string_view> textOfWord(std::string_view word) {
  for (const auto& entry : textWords) {
    if (entry.word == word) return entry.text;
  }
  return std::nullopt;
}

// Spelled out for ASCII because std::isalpha depends on the locale.
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Code pages other than the two named here are looked up by number, so 1252 becomes "cp1252". One
// that ICU does not know is read as windows-1252; the result is null only when that cannot be
// opened either.
Converter openConverter(std::int64_t codePage) {
  std::string name;
  switch (codePage) {
    case 10000:
      name = "macintosh";
      break;
    case 65001:
      name = "UTF-8";
      break;
    default:
      name = "cp" + std::to_string(codePage);
  }
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !converter) {
    status = U_ZERO_ERROR;
    converter.reset(ucnv_open("windows-1252", &status));
    if (U_FAILURE(status)) converter.reset();
  }
  return converter;
}

// The state a group inherits from its parent.
struct GroupState {
  // Once set, it holds for the rest of the group and for the groups inside it. Nothing clears it:
  // closing the group brings back the parent's value.
  bool skipping = false;
  std::int64_t unicodeSkip = 1;  // \ucN
};

class Reader {
 public:
  Reader(std::string_view input, PlainTextOptions options) : input_(input), options_(options) {}

  std::optional<std::string> read() {
    // The prefix also ensures that the first step opens a group, so group() has an element to
    // return until the outermost group closes, and then the loop ends.
    if (!input_.starts_with("{\\rtf")) return std::nullopt;
    while (position_ < input_.size()) {
      const char c = input_[position_];
      if (c == '{') {
        ++position_;
        if (!openGroup()) return std::nullopt;
      } else if (c == '}') {
        ++position_;
        // Flushed before the pop, because flushBytes writes only while a group is open. Fallback
        // characters do not reach past the end of a group, hence the reset.
        flushBytes();
        pendingSkip_ = 0;
        groups_.pop_back();
        if (groups_.empty()) return finish();
      } else if (c == '\\') {
        ++position_;
        readControl();
      } else {
        ++position_;
        // Bare line ends in the source are layout, not text, and do not count as fallback
        // characters either.
        if (c == '\r' || c == '\n' || c == '\0') continue;
        if (skipFallback()) continue;
        // Bytes above ASCII pass through: text kept as UTF-8 carries its
        // characters as they are.
        flushBytes();
        appendText(std::string_view(&c, 1));
      }
    }
    // The input ended with at least one group open, which is acceptable only when the options say
    // so.
    flushBytes();
    if (!options_.closeOpenGroups) return std::nullopt;
    return validText();
  }

 private:
  bool openGroup() {
    flushBytes();
    pendingSkip_ = 0;
    // With 256 groups open, the next one is refused and the whole document with it.
    if (groups_.size() >= maximumGroupDepth) return false;
    groups_.push_back(groups_.empty() ? GroupState{} : groups_.back());
    return true;
  }

  // Runs once the outermost group has closed: only white space and NUL may follow.
  std::optional<std::string> finish() {
    for (; position_ < input_.size(); ++position_) {
      const char c = input_[position_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') return std::nullopt;
    }
    return validText();
  }

  std::string validText() {
    // Raw bytes above ASCII went into the output as they were and may not form UTF-8. Those are
    // replaced by U+FFFD, so "caf" followed by a lone E9 byte ends in U+FFFD. output_ is moved
    // out, so this can run only once.
    if (text::isValidUtf8(output_)) return std::move(output_);
    std::string repaired;
    repaired.reserve(output_.size());
    for (char32_t codePoint : text::codePoints(output_)) repaired += text::fromCodePoint(codePoint);
    return repaired;
  }

  GroupState& group() { return groups_.back(); }

  // True when the character just read stands in for a preceding \uN.
  bool skipFallback() {
    if (pendingSkip_ <= 0) return false;
    --pendingSkip_;
    return true;
  }

  void appendText(std::string_view text) {
    if (!group().skipping) output_.append(text);
  }

  void readControl() {
    // A backslash as the very last byte is ignored.
    if (position_ >= input_.size()) return;
    const char c = input_[position_];
    if (isLetter(c)) {
      readControlWord();
      return;
    }
    // Only symbols are stepped over here; readControlWord needs its first letter still ahead.
    ++position_;
    switch (c) {
      case '\'':
        readHexByte();
        return;
      case '*':
        // Marks the group as a destination to leave out when unknown; this
        // reader knows no "\*" destination it keeps.
        group().skipping = true;
        return;
      case '\r':
      case '\n':
        // Adds the same line feed as "\par". When the backslash stands before "\r\n", the "\r" is
        // used up here and the "\n" is dropped by the main loop, so only one line feed results.
        flushBytes();
        if (!skipFallback()) appendText("\n");
        return;
      default:
        break;
    }
    // Must not move above the switch: "\'" returns earlier so that neighbouring bytes stay
    // together for the converter.
    flushBytes();
    if (skipFallback()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        appendText(std::string_view(&c, 1));
        return;
      case '~':
        appendText("\u00A0");
        return;
      case '_':
        appendText("\u2011");
        return;
      default:
        return;  // "\-", "\|", "\:" and unknown symbols show nothing
    }
  }

  // Reads two hex digits: "\'e9" gives 14 * 16 + 9 = 233, which is "é" in windows-1252. The whole
  // escape counts as a single fallback character.
  void readHexByte() {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
      const int digit = position_ < input_.size() ? hexValue(input_[position_]) : -1;
      // A good first digit is already used up by then, so "\'4z" leaves just the "z" as text.
      if (digit < 0) return;  // a malformed escape is dropped
      value = value * 16 + digit;
      ++position_;
    }
    if (skipFallback()) return;
    if (!group().skipping) pendingBytes_.push_back(static_cast<char>(value));
  }

  void readControlWord() {
    const std::size_t wordStart = position_;
    while (position_ < input_.size() && isLetter(input_[position_]) && position_ - wordStart < 32) ++position_;
    const std::string_view word = input_.substr(wordStart, position_ - wordStart);
    std::optional<std::int64_t> parameter;
    bool negative = false;
    // A hyphen belongs to the number only when a digit follows; in "\par-" it is text.
    if (position_ < input_.size() && input_[position_] == '-' && position_ + 1 < input_.size() &&
        isDigit(input_[position_ + 1])) {
      negative = true;
      ++position_;
    }
    if (position_ < input_.size() && isDigit(input_[position_])) {
      std::int64_t value = 0;
      std::size_t digits = 0;
      while (position_ < input_.size() && isDigit(input_[position_])) {
        // Digits after the tenth are passed over but not added, so the value stays at or below
        // 9999999999 and cannot overflow.
        if (digits < 10) value = value * 10 + (input_[position_] - '0');
        ++digits;
        ++position_;
      }
      parameter = negative ? -value : value;
    }
    // One blank ends the word and is not text; a second one would be.
    if (position_ < input_.size() && input_[position_] == ' ') ++position_;
    controlWord(word, parameter);
  }

  void controlWord(std::string_view word, std::optional<std::int64_t> parameter) {
    if (word == "bin") {
      // Binary data: its bytes are not RTF.
      const auto length = static_cast<std::size_t>(std::max<std::int64_t>(parameter.value_or(0), 0));
      // Braces and backslashes in these bytes must not be read as RTF. A negative length counts as
      // 0, and a length beyond the input stops at its end.
      position_ += std::min(length, input_.size() - position_);
      return;
    }
    if (word == "u") {
      flushBytes();
      if (skipFallback()) return;
      unicodeCharacter(parameter.value_or(0));
      pendingSkip_ = group().unicodeSkip;
      return;
    }
    if (word == "uc") {
      group().unicodeSkip = std::clamp<std::int64_t>(parameter.value_or(1), 0, 16);
      return;
    }
    if (word == "ansicpg" && parameter) {
      codePage_ = *parameter;
      // The next flushBytes opens a converter for the new code page.
      converter_.reset();
      return;
    }
    // These three words do not return: they go on to the end and count as a fallback character
    // like formatting words.
    if (word == "mac") codePage_ = 10000, converter_.reset();
    if (word == "pc") codePage_ = 437, converter_.reset();
    if (word == "pca") codePage_ = 850, converter_.reset();
    if (isSkippedDestination(word)) {
      group().skipping = true;
      return;
    }
    if (auto text = textOfWord(word)) {
      flushBytes();
      if (skipFallback()) return;
      appendText(*text);
      return;
    }
    // Formatting words show nothing, but each counts as one fallback character.
    skipFallback();
  }

  void unicodeCharacter(std::int64_t value) {
    // Written as a signed 16-bit number: -4064 is U+F020.
    if (value < 0) value += 65536;
    // Still negative means the number was below -65536; it is dropped, as is one above 0xFFFF.
    if (value < 0 || value > 0xFFFF) return;
    const auto unit = static_cast<char16_t>(value);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A second half without a first one adds nothing.
      if (highSurrogate_) {
        const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(*highSurrogate_) - 0xD800) << 10) +
                                   (static_cast<char32_t>(unit) - 0xDC00);
        highSurrogate_.reset();
        appendText(text::fromCodePoint(codePoint));
      }
      return;
    }
    // An ordinary character means that a waiting first half will not be completed, so it is
    // forgotten.
    highSurrogate_.reset();
    if (unit == 0) return;
    appendText(text::fromCodePoint(unit));
  }

  // Converts the "\'hh" bytes collected so far; consecutive ones may form
  // one character of a multi-byte code page.
  void flushBytes() {
    if (pendingBytes_.empty()) return;
    if (!converter_) converter_ = openConverter(codePage_);
    if (!converter_) {
      pendingBytes_.clear();
      return;
    }
    // Room for two UTF-16 units per byte and two to spare. Converting the bytes in one go matters
    // for double-byte pages: in code page 932, 82 and A0 together are the single character U+3042.
    std::u16string units(pendingBytes_.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter_.get(), reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                      pendingBytes_.data(), static_cast<int32_t>(pendingBytes_.size()), &status);
    // Cleared before the status is looked at, so bytes that fail to convert are dropped and not
    // tried again with the next ones.
    pendingBytes_.clear();
    if (U_FAILURE(status) || length < 0) return;
    units.resize(static_cast<std::size_t>(length));
    // skipping is not tested here, because readHexByte collects bytes only while text is kept.
    if (!groups_.empty()) output_ += text::toUtf8(units);
  }

  std::string_view input_;
  PlainTextOptions options_;
  std::size_t position_ = 0;
  std::vector<GroupState> groups_;
  std::string output_;
  std::string pendingBytes_;
  std::int64_t pendingSkip_ = 0;
  std::optional<char16_t> highSurrogate_;
  // Used when the document names no code page.
  std::int64_t codePage_ = 1252;
  Converter converter_;
};

}  // namespace

std::optional<std::string> plainText(std::string_view document, PlainTextOptions options) {
  try {
    return Reader(document, options).read();
  } catch (const std::exception&) {
    return std::nullopt;  // only running out of memory gets here
  }
}

}  // namespace pellary::rtf

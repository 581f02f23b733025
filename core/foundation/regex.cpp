/*
 * Runs ICU regular expressions over UTF-8 text and reports matches as UTF-8 byte ranges. The
 * constructor compiles the pattern once, and each matching call then creates its own matcher from
 * it. Calls that need positions, groups, replacement or a whole match go through Matching, which
 * holds a UTF-16 copy of the subject and maps offsets back. search reads the UTF-8 bytes directly.
 * ICU reports errors through a status code, which is checked after the steps that set it and
 * turned into an exception.
 */
#include "core/foundation/regex.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/foundation/text.h"

namespace pellary {

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// U_FAILURE is false for ICU warnings, so only real errors throw.
void throwIfEngineFailed(UErrorCode status) {
  if (U_FAILURE(status)) {
    throw RegexEngineError(std::string("regular expression engine failed: ") + u_errorName(status));
  }
}

// The subject as ICU needs it, plus its matcher. The matcher keeps a
// reference to `subject`, so both live and die together.
class Matching {
 public:
  Matching(const icu::RegexPattern& pattern, std::string_view utf8) : utf8_(utf8), subject_(text::toUnicode(utf8)) {
    UErrorCode status = U_ZERO_ERROR;
    matcher_.reset(pattern.matcher(subject_, status));
    throwIfEngineFailed(status);
  }
  // The matcher refers to subject_ inside this very object, so a copy would end up tied to another
  // object's subject.
  Matching(const Matching&) = delete;
  Matching& operator=(const Matching&) = delete;

  icu::RegexMatcher& matcher() { return *matcher_; }

  bool find() {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    throwIfEngineFailed(status);
    return found;
  }

  bool matches() {
    UErrorCode status = U_ZERO_ERROR;
    const bool matched = matcher_->matches(status);
    throwIfEngineFailed(status);
    return matched;
  }

  // The current match. Matches come in subject order, so UTF-16 offsets are
  // turned into UTF-8 offsets by a cursor that only moves forward.
  RegexMatch currentMatch() {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t begin = matcher_->start(status);
    const int32_t end = matcher_->end(status);
    throwIfEngineFailed(status);
    RegexMatch match;
    // begin has to be mapped before end, because the cursor cannot go back. In "é=1" a match on
    // "=" is 1 to 2 in UTF-16 and becomes 2 to 3 in UTF-8, as "é" takes two bytes.
    match.begin = utf8OffsetFor(begin);
    match.end = utf8OffsetFor(end);
    match.text = std::string(utf8_.substr(match.begin, match.end - match.begin));
    const int32_t groupCount = matcher_->groupCount();
    match.groups.reserve(static_cast<std::size_t>(groupCount));
    for (int32_t group = 1; group <= groupCount; ++group) {
      const int32_t groupStart = matcher_->start(group, status);
      throwIfEngineFailed(status);
      // ICU gives -1 for a group that took no part. A group that matched nothing has a real start
      // and becomes an empty string instead.
      if (groupStart < 0) {
        match.groups.emplace_back(std::nullopt);
      } else {
        icu::UnicodeString groupText = matcher_->group(group, status);
        throwIfEngineFailed(status);
        match.groups.emplace_back(text::toUtf8(groupText));
      }
    }
    return match;
  }

 private:
  // Walks the UTF-8 bytes and counts the UTF-16 units they stand for until the offset is reached;
  // an emoji moves the cursors by 4 bytes and 2 units. An ill-formed sequence counts as one
  // U+FFFD, which is also what the converted subject holds in its place, so the two counts stay in
  // step.
  std::size_t utf8OffsetFor(int32_t utf16Offset) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8_.data());
    const auto length = static_cast<int32_t>(utf8_.size());
    while (cursorUtf16_ < utf16Offset && cursorUtf8_ < length) {
      UChar32 c = 0;
      U8_NEXT_OR_FFFD(bytes, cursorUtf8_, length, c);
      cursorUtf16_ += U16_LENGTH(c);
    }
    return static_cast<std::size_t>(cursorUtf8_);
  }

  // A view of the caller's bytes, which must outlive this object. subject_ is declared before
  // matcher_ so that it is destroyed after it.
  std::string_view utf8_;
  icu::UnicodeString subject_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
  int32_t cursorUtf8_ = 0;
  int32_t cursorUtf16_ = 0;
};

}  // namespace

Regex::Regex(std::string_view pattern) : pattern_(pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(text::toUnicode(pattern), 0, parseError, status));
  // Checked before the pattern is stored, so no Regex exists without a usable pattern after
  // construction.
  if (U_FAILURE(status)) {
    throw RegexSyntaxError(std::string("invalid regular expression: ") + u_errorName(status) + " at offset " +
                           std::to_string(parseError.offset));
  }
  // Filled while still mutable, then stored as a pointer to const, which is what lets several
  // threads share it.
  auto impl = std::make_shared<Impl>();
  impl->pattern = std::move(compiled);
  impl_ = std::move(impl);
}

Regex::~Regex() = default;
// A moved-from Regex has no impl_, and the matching calls dereference it unchecked: assign to it
// before matching again.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// Only a syntax error becomes an empty result; other exceptions, such as running out of memory,
// still reach the caller.
std::optional<Regex> Regex::tryCompile(std::string_view pattern) {
  try {
    return Regex(pattern);
  } catch (const RegexSyntaxError&) {
    return std::nullopt;
  }
}

bool Regex::search(std::string_view subject) const {
  // Searched where it lies, as UTF-8: a wide copy of a capture of tens of
  // megabytes would cost twice its size. Only the answer is needed, so no
  // offsets have to be mapped back.
  UErrorCode status = U_ZERO_ERROR;
  // Declared before the matcher, which reads through it, so that it is closed after the matcher is
  // gone.
  std::unique_ptr<UText, decltype(&utext_close)> text(
      utext_openUTF8(nullptr, subject.data(), static_cast<int64_t>(subject.size()), &status), &utext_close);
  throwIfEngineFailed(status);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(status));
  throwIfEngineFailed(status);
  // The matcher was created without input, so it has to be given the text before find.
  matcher->reset(text.get());
  const bool found = matcher->find(status);
  throwIfEngineFailed(status);
  return found;
}

// The engine backtracks until a match reaches the end of the subject: "a|ab" accepts "ab" through
// its second branch.
bool Regex::matchesEntirely(std::string_view subject) const {
  Matching matching(*impl_->pattern, subject);
  return matching.matches();
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view subject) const {
  Matching matching(*impl_->pattern, subject);
  if (!matching.find()) return std::nullopt;
  return matching.currentMatch();
}

// An empty match does not stall the loop, since ICU moves on before it looks again: "x*" on "ab"
// gives three empty matches, at 0, 1 and 2.
std::vector<RegexMatch> Regex::allMatches(std::string_view subject) const {
  Matching matching(*impl_->pattern, subject);
  std::vector<RegexMatch> matches;
  while (matching.find()) matches.push_back(matching.currentMatch());
  return matches;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacementTemplate) const {
  Matching matching(*impl_->pattern, subject);
  const icu::UnicodeString replacement = text::toUnicode(replacementTemplate);
  icu::RegexMatcher& matcher = matching.matcher();
  icu::UnicodeString result;
  // appendReplacement reports template faults separately from engine faults.
  while (matching.find()) {
    UErrorCode status = U_ZERO_ERROR;
    // Copies the text between the previous match and this one, then the expanded template. It
    // relies on the position that find() has just left in the same matcher.
    matcher.appendReplacement(result, replacement, status);
    if (U_FAILURE(status)) {
      throw RegexSyntaxError(std::string("invalid replacement template: ") + u_errorName(status));
    }
  }
  // Adds what follows the last match, or the whole subject when nothing matched.
  matcher.appendTail(result);
  return text::toUtf8(result);
}

// Puts a backslash before ASCII characters other than letters and digits, so "a.b" becomes "a\.b".
// Letters and digits stay bare because a backslash would give them a meaning, as in "\d" or "\1".
std::string Regex::escape(std::string_view literal) {
  std::string escaped;
  escaped.reserve(literal.size() * 2);
  for (const char32_t c : text::codePoints(literal)) {
    const bool asciiOperator = c < 0x80 && !u_isalnum(static_cast<UChar32>(c));
    // Pattern white space would vanish under (?x).
    const bool patternSpace = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_PATTERN_WHITE_SPACE);
    if (asciiOperator || patternSpace) escaped += '\\';
    escaped += text::fromCodePoint(c);
  }
  return escaped;
}

std::string Regex::escapeTemplate(std::string_view literal) {
  std::string escaped;
  escaped.reserve(literal.size() * 2);
  // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all above ASCII
  // and never equal either sign. "$1" becomes "\$1" and is then inserted literally.
  for (const char c : literal) {
    if (c == '\\' || c == '$') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace pellary

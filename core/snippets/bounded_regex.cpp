/*
 * Wraps ICU regular expressions so that a search stops with an error instead of running on without
 * bound. compile turns UTF-8 into a shared pattern, and replaceAll builds a fresh matcher for each
 * call, so concurrent calls share only the constant pattern. An ICU status runs through each step
 * and is checked after it; a failure leaves as ClipTransformError, before any result is returned.
 */
#include "core/snippets/bounded_regex.h"

#include <unicode/regex.h>

#include "core/foundation/text.h"
#include "core/snippets/clip_transform.h"

namespace pellary {

struct BoundedRegex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<BoundedRegex> BoundedRegex::compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(text::toUnicode(pattern), 0, parseError, status));
  // A bad pattern is reported by an empty result, not by an exception, so callers must test it.
  if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
  return BoundedRegex(std::move(compiled));
}

std::string BoundedRegex::replaceAll(std::string_view text, std::string_view replacementTemplate,
                                     const BoundedRegex* closing) const {
  const auto giveUp = [](UErrorCode status) {
    if (U_FAILURE(status)) throw ClipTransformError(ClipTransformError::Code::unsupportedInput);
  };
  // The matcher keeps a reference to the subject: both live in this scope.
  const icu::UnicodeString subject = text::toUnicode(text);
  const icu::UnicodeString replacement = text::toUnicode(replacementTemplate);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
  giveUp(status);
  matcher->setTimeLimit(timeLimit, status);
  giveUp(status);

  if (closing) {
    std::unique_ptr<icu::RegexMatcher> closingMatcher(closing->compiled_->pattern->matcher(subject, status));
    giveUp(status);
    closingMatcher->setTimeLimit(timeLimit, status);
    giveUp(status);
    int32_t searchEnd = 0;
    while (closingMatcher->find(status)) {
      searchEnd = closingMatcher->end(status);
      giveUp(status);
    }
    giveUp(status);
    // No closing match means no match of this expression either, so the text goes back unchanged.
    if (searchEnd == 0) return std::string(text);
    // Region bounds are opaque, as the whole text's ends would be; the
    // patterns given a closing use no anchors or look-around.
    matcher->region(0, searchEnd, status);
    giveUp(status);
  }

  icu::UnicodeString result;
  while (true) {
    const bool found = matcher->find(status);
    // find also returns false when the time limit is hit, so the status must be checked before
    // "not found" is believed.
    giveUp(status);
    if (!found) break;
    matcher->appendReplacement(result, replacement, status);
    giveUp(status);
  }
  // Copies everything after the last match up to the end of the whole text, including the part
  // beyond the region.
  matcher->appendTail(result);
  return text::toUtf8(result);
}

}  // namespace pellary

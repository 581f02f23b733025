#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellary {

// A compiled regular expression (ICU syntax, no options) whose searches give
// up after a bounded amount of work: the conversion patterns rescan the rest
// of the text from every unclosed "<" or "[", which takes hours on a large
// hostile text. Immutable; may be shared between threads.
class BoundedRegex {
 public:
  // Engine steps (about a millisecond each) one search may take.
  static constexpr std::int32_t timeLimit = 2000;

  // Nothing when the pattern does not compile.
  static std::optional<BoundedRegex> compile(std::string_view pattern);

  // Every non-overlapping match replaced by the template ($1, $2 for groups).
  // When every match of this expression ends with a match of `closing`, the
  // search stops at the end of the last closing match: no match can start
  // later, and skipping that tail keeps a text full of unclosed tags fast.
  // Throws ClipTransformError(unsupportedInput) when the engine gives up.
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate,
                         const BoundedRegex* closing = nullptr) const;

 private:
  struct Compiled;
  explicit BoundedRegex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace pellary

#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/export.h"

namespace pellary {

// A pattern that ICU does not accept. The message names the ICU error, never
// the pattern's subject text.
class PELLARY_CORE_EXPORT RegexSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine failed while matching (stack or time limit, out of memory). Such
// a failure is never "no match": callers decide how to fail safely.
class PELLARY_CORE_EXPORT RegexEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One match; offsets are UTF-8 byte offsets into the subject.
struct RegexMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
  // Capture groups 1…n; absent when the group did not take part.
  std::vector<std::optional<std::string>> groups;
};

// ICU regular expression, built with no options (inline flags only). The
// compiled pattern is immutable and may be shared between threads; every
// call builds its own matcher over a private copy of the subject.
class PELLARY_CORE_EXPORT Regex {
 public:
  explicit Regex(std::string_view pattern);  // throws RegexSyntaxError
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Nothing when the pattern does not compile.
  static std::optional<Regex> tryCompile(std::string_view pattern);

  const std::string& pattern() const { return pattern_; }

  bool search(std::string_view subject) const;           // any match anywhere
  bool matchesEntirely(std::string_view subject) const;  // the whole subject
  std::optional<RegexMatch> firstMatch(std::string_view subject) const;
  std::vector<RegexMatch> allMatches(std::string_view subject) const;
  // Replaces every match; the template uses $1… and \$ as ICU does. A template
  // naming a group the pattern lacks throws RegexSyntaxError.
  std::string replaceAll(std::string_view subject, std::string_view replacementTemplate) const;

  // Escapes a literal for use inside a pattern.
  static std::string escape(std::string_view literal);
  // Escapes a literal for use as a replacement template.
  static std::string escapeTemplate(std::string_view literal);

 private:
  struct Impl;
  std::string pattern_;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace pellary

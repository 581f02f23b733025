#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/export.h"
#include "core/snippets/snippet.h"

namespace pellary {

// One reason a snippet may not be stored or expanded, with the text the
// snippet editor shows.
struct PELLARY_CORE_EXPORT SnippetValidationIssue {
  enum class Code { titleTooLong, bodyTooLong, folderTooLong, unsupportedPlaceholder, emptyTitle, emptyBody };

  Code code = Code::emptyTitle;
  std::int64_t limit = 0;  // the too-long cases: the limit, never the actual length
  std::string token;       // unsupportedPlaceholder: the token as found, braces included

  static SnippetValidationIssue titleTooLong(std::int64_t limit) { return {Code::titleTooLong, limit, {}}; }
  static SnippetValidationIssue bodyTooLong(std::int64_t limit) { return {Code::bodyTooLong, limit, {}}; }
  static SnippetValidationIssue folderTooLong(std::int64_t limit) { return {Code::folderTooLong, limit, {}}; }
  static SnippetValidationIssue unsupportedPlaceholder(std::string token) {
    return {Code::unsupportedPlaceholder, 0, std::move(token)};
  }
  static SnippetValidationIssue emptyTitle() { return {Code::emptyTitle, 0, {}}; }
  static SnippetValidationIssue emptyBody() { return {Code::emptyBody, 0, {}}; }

  std::string message() const;

  bool operator==(const SnippetValidationIssue&) const = default;
};

// Every issue of an invalid snippet at once, so the editor can show them all.
// The exception text names no snippet content.
class PELLARY_CORE_EXPORT SnippetValidationFailure : public std::runtime_error {
 public:
  explicit SnippetValidationFailure(std::vector<SnippetValidationIssue> issues);
  const std::vector<SnippetValidationIssue>& issues() const { return issues_; }
  bool operator==(const SnippetValidationFailure& other) const { return issues_ == other.issues_; }

 private:
  std::vector<SnippetValidationIssue> issues_;
};

// Limits are counted in characters (extended grapheme clusters).
namespace SnippetValidator {

inline constexpr std::int64_t maximumTitleLength = 120;
inline constexpr std::int64_t maximumBodyLength = 100000;
inline constexpr std::int64_t maximumFolderLength = 120;

// Empty when the snippet is valid; never throws.
PELLARY_CORE_EXPORT std::vector<SnippetValidationIssue> issues(const Snippet& snippet);
// Throws SnippetValidationFailure with every issue when there are any.
PELLARY_CORE_EXPORT void validate(const Snippet& snippet);

}  // namespace SnippetValidator

// Fills a snippet's placeholders from a context.
class PELLARY_CORE_EXPORT SnippetExpander {
 public:
  explicit SnippetExpander(SnippetExpansionContext context) : context_(std::move(context)) {}

  const SnippetExpansionContext& context() const { return context_; }

  // The body with every supported token replaced. An invalid snippet throws
  // SnippetValidationFailure before any closure of the context is called;
  // otherwise each closure is called exactly once, whether or not its token
  // occurs.
  std::string expand(const Snippet& snippet) const;

 private:
  SnippetExpansionContext context_;
};

}  // namespace pellary

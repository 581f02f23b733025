/*
 * Checks snippets against length and placeholder rules and replaces the tokens in their bodies
 * with values from a context. Expansion validates first, and an invalid snippet ends it with an
 * exception. Two patterns, each compiled once on first use, share the work: a broad one finds
 * whatever looks like a token, a narrow one finds just the tokens that can be filled.
 */
#include "core/snippets/snippet_expansion.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/foundation/regex.h"
#include "core/foundation/text.h"

namespace pellary {

namespace {

// Matches an opening brace, a letter, then letters, digits, underscores or hyphens, and a closing
// brace. "{foo-1}" is therefore checked as a token, while "{}", "{1}" and "{ date }" pass as
// ordinary text.
const std::optional<Regex>& placeholderPattern() {
  static const std::optional<Regex> pattern = Regex::tryCompile(R"(\{[A-Za-z][A-Za-z0-9_-]*\})");
  return pattern;
}

const std::optional<Regex>& supportedTokenPattern() {
  static const std::optional<Regex> pattern = [] {
    std::string alternatives;
    // Built from the same cases as isSupportedToken, so both agree on what can be filled. Tokens
    // are escaped because braces have a meaning of their own in a regex.
    for (auto placeholder : allCases<SnippetPlaceholder>()) {
      if (!alternatives.empty()) alternatives += '|';
      alternatives += Regex::escape(token(placeholder));
    }
    return Regex::tryCompile(alternatives);
  }();
  return pattern;
}

bool isSupportedToken(const std::string& text) {
  const auto cases = allCases<SnippetPlaceholder>();
  return std::any_of(cases.begin(), cases.end(), [&](auto placeholder) { return token(placeholder) == text; });
}

std::int64_t characters(const std::string& text) {
  return static_cast<std::int64_t>(text::characterCount(text));
}

}  // namespace

std::string SnippetValidationIssue::message() const {
  switch (code) {
    case Code::titleTooLong:
      return "Keep the title within " + std::to_string(limit) + " characters.";
    case Code::bodyTooLong:
      return "Keep the snippet within " + std::to_string(limit) + " characters.";
    case Code::folderTooLong:
      return "Keep the folder name within " + std::to_string(limit) + " characters.";
    case Code::unsupportedPlaceholder:
      return "Replace unsupported placeholder " + token + ".";
    case Code::emptyTitle:
      return "Enter a snippet title.";
    case Code::emptyBody:
      return "Enter snippet text.";
  }
  return {};
}

// The base class is constructed before the member, so the size is read before the vector is moved
// away.
SnippetValidationFailure::SnippetValidationFailure(std::vector<SnippetValidationIssue> issues)
    : std::runtime_error("The snippet is not valid (" + std::to_string(issues.size()) + " issues)."),
      issues_(std::move(issues)) {}

namespace SnippetValidator {

std::vector<SnippetValidationIssue> issues(const Snippet& snippet) {
  std::vector<SnippetValidationIssue> found;

  // Surrounding blanks neither count towards the limit nor make a title: "   " is reported as
  // empty. The body is measured untrimmed, so a single space is accepted there.
  const std::string title = text::trim(snippet.title);
  if (title.empty()) {
    found.push_back(SnippetValidationIssue::emptyTitle());
  } else if (characters(title) > maximumTitleLength) {
    found.push_back(SnippetValidationIssue::titleTooLong(maximumTitleLength));
  }

  if (snippet.body.empty()) {
    found.push_back(SnippetValidationIssue::emptyBody());
  } else if (characters(snippet.body) > maximumBodyLength) {
    found.push_back(SnippetValidationIssue::bodyTooLong(maximumBodyLength));
  }

  if (snippet.folder && characters(text::trim(*snippet.folder)) > maximumFolderLength) {
    found.push_back(SnippetValidationIssue::folderTooLong(maximumFolderLength));
  }

  if (const auto& pattern = placeholderPattern()) {
    std::vector<std::string> unsupported;
    for (auto& match : pattern->allMatches(snippet.body)) {
      if (isSupportedToken(match.text)) continue;
      if (std::find(unsupported.begin(), unsupported.end(), match.text) != unsupported.end()) continue;
      // Must copy the text before the next line moves it away. Each distinct token is reported
      // once, in order of first appearance: "{foo} {date} {foo}" gives one issue.
      unsupported.push_back(match.text);
      found.push_back(SnippetValidationIssue::unsupportedPlaceholder(std::move(match.text)));
    }
  }
  return found;
}

void validate(const Snippet& snippet) {
  auto found = issues(snippet);
  if (!found.empty()) throw SnippetValidationFailure(std::move(found));
}

}  // namespace SnippetValidator

std::string SnippetExpander::expand(const Snippet& snippet) const {
  SnippetValidator::validate(snippet);

  std::map<SnippetPlaceholder, std::string> values;
  // One moment serves both date and time, so the two cannot fall on different sides of midnight.
  const Date moment = context_.currentDate();
  values[SnippetPlaceholder::date] = context_.formatDate(moment);
  values[SnippetPlaceholder::time] = context_.formatTime(moment);
  values[SnippetPlaceholder::clipboard] = context_.clipboardText().value_or(std::string());
  values[SnippetPlaceholder::uuid] = context_.makeUUID().lowercased();

  const auto& pattern = supportedTokenPattern();
  if (!pattern) return snippet.body;

  // Values go in as plain text and are never scanned again, so a clipboard
  // text holding "{date}" stays as it is.
  std::string expanded;
  std::size_t copied = 0;
  // Copies the gap before each match, then the value. In "On {date}." the match spans 3 to 9: "On
  // " is copied, the date added, and the tail from 9, ".", follows after the loop.
  for (const auto& match : pattern->allMatches(snippet.body)) {
    expanded.append(snippet.body, copied, match.begin - copied);
    for (auto placeholder : allCases<SnippetPlaceholder>()) {
      if (token(placeholder) == match.text) {
        expanded += values[placeholder];
        break;
      }
    }
    copied = match.end;
  }
  expanded.append(snippet.body, copied, std::string::npos);
  return expanded;
}

}  // namespace pellary

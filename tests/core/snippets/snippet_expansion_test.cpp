/*
 * Checks which problems the validator reports for a snippet, and in what order, then how the
 * expander replaces placeholders. The expander validates first, then calls each closure of its
 * context once, and only then builds the text. A recording context logs these calls, so the tests
 * can check their order as well as the result.
 */
#include "core/snippets/snippet_expansion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pellary {

// GoogleTest finds this through argument-dependent lookup, which searches the namespace of the
// issue type but not an unnamed namespace inside it. Moved further down, it would no longer be
// used for failure messages.
void PrintTo(const SnippetValidationIssue& issue, std::ostream* out) {
  *out << issue.message();
}

namespace {

using Issue = SnippetValidationIssue;

// The random id and the sort index 0 are fillers that no test here looks at.
Snippet make(std::string title, std::string body, std::optional<std::string> folder = std::nullopt) {
  return Snippet{Uuid::random(), std::move(title), std::move(body), std::move(folder), 0};
}

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Issues come in the order title, body, folder, placeholders. Title and folder are trimmed before
// they are measured, so 120 characters with spaces around them pass. The body is not trimmed: " \n
// " counts as text and only "" is empty. Each unsupported token is reported once, where it first
// appears, and braces that do not look like a token are left alone.
TEST(SnippetValidatorTest, IssuesInOrder) {
  struct Case {
    const char* name;
    Snippet snippet;
    std::vector<Issue> issues;
  };
  const std::string title120 = repeat("\u00e9", 120);  // counted in characters, not bytes
  const Case cases[] = {
      {"valid", make("Title", "Body", "Work"), {}},
      {"blank title", make(" \n\t ", "Body"), {Issue::emptyTitle()}},
      {"120 characters with spaces around", make("  " + title120 + "\n", "Body"), {}},
      {"121 characters", make(title120 + "x", "Body"), {Issue::titleTooLong(120)}},
      {"empty title and body", make("", ""), {Issue::emptyTitle(), Issue::emptyBody()}},
      {"blank body is text", make("T", " \n "), {}},
      {"100000 characters", make("T", repeat("\u00e9", 100000)), {}},
      {"100001 characters", make("T", repeat("a", 100001)), {Issue::bodyTooLong(100000)}},
      {"121-character folder", make("T", "B", repeat("f", 121)), {Issue::folderTooLong(120)}},
      {"folder trimmed to 120", make("T", "B", " " + repeat("f", 120) + " "), {}},
      {"blank folder", make("T", "B", "   "), {}},
      {"repeated unsupported tokens",
       make("T", "{foo} {bar} {foo}"),
       {Issue::unsupportedPlaceholder("{foo}"), Issue::unsupportedPlaceholder("{bar}")}},
      {"letter case matters", make("T", "{Date} {date}"), {Issue::unsupportedPlaceholder("{Date}")}},
      {"braces the pattern does not match", make("T", "{ date} {} {1x} {a b} {{x"), {}},
      {"digits, dash and underscore after a letter", make("T", "{a1_-z}"), {Issue::unsupportedPlaceholder("{a1_-z}")}},
      {"all at once",
       make("", repeat("b", 100001) + "{x}", repeat("f", 121)),
       {Issue::emptyTitle(), Issue::bodyTooLong(100000), Issue::folderTooLong(120),
        Issue::unsupportedPlaceholder("{x}")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // issues() returns the list, and validate() throws that same list when it is not empty, so
    // both are run on each snippet.
    EXPECT_EQ(SnippetValidator::issues(c.snippet), c.issues);
    if (c.issues.empty()) {
      EXPECT_NO_THROW(SnippetValidator::validate(c.snippet));
    } else {
      try {
        SnippetValidator::validate(c.snippet);
        ADD_FAILURE() << "validate accepted an invalid snippet";
      } catch (const SnippetValidationFailure& failure) {
        EXPECT_EQ(failure.issues(), c.issues);
      }
    }
  }
}

TEST(SnippetValidatorTest, Messages) {
  // The limit travels inside the issue, and the message prints that number.
  const std::pair<Issue, std::string> cases[] = {
      {Issue::titleTooLong(120), "Keep the title within 120 characters."},
      {Issue::bodyTooLong(100000), "Keep the snippet within 100000 characters."},
      {Issue::folderTooLong(120), "Keep the folder name within 120 characters."},
      {Issue::unsupportedPlaceholder("{foo}"), "Replace unsupported placeholder {foo}."},
      {Issue::emptyTitle(), "Enter a snippet title."},
      {Issue::emptyBody(), "Enter snippet text."},
  };
  for (const auto& [issue, message] : cases) EXPECT_EQ(issue.message(), message);

  const auto issues = SnippetValidator::issues(make(repeat("t", 121), "{foo} {bar} {foo}"));
  // An ASSERT, because the lines below index three elements and must not run on a shorter list.
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].message(), "Keep the title within 120 characters.");
  EXPECT_EQ(issues[1].message(), "Replace unsupported placeholder {foo}.");
  EXPECT_EQ(issues[2].message(), "Replace unsupported placeholder {bar}.");
}

// A context that records which closure ran, in order.
struct RecordingContext {
  // Shared, so that the copies of the closures held by an expander still write to the list the
  // test reads.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  std::optional<std::string> clipboard = "CLIP";
  // Written in upper case on purpose: the expanded text must show it in lower case.
  Uuid uuid = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

  // The closures copy the clipboard text and the id when this is called, so a test has to set
  // those fields first. Later changes have no effect on a context already made.
  SnippetExpansionContext context() const {
    auto log = calls;
    return SnippetExpansionContext{
        .currentDate =
            [log] {
              log->push_back("currentDate");
              // A fixed 100 seconds makes the origin visible: {date} becomes D100 and {time}
              // becomes T100.
              return Date::fromSecondsSince1970(100);
            },
        .clipboardText =
            [log, text = clipboard] {
              log->push_back("clipboardText");
              return text;
            },
        .makeUUID =
            [log, id = uuid] {
              log->push_back("makeUUID");
              return id;
            },
        .formatDate =
            [log](Date d) {
              log->push_back("formatDate");
              return "D" + std::to_string(static_cast<int>(d.secondsSince1970));
            },
        .formatTime =
            [log](Date d) {
              log->push_back("formatTime");
              return "T" + std::to_string(static_cast<int>(d.secondsSince1970));
            },
    };
  }
};

// The date is read once and handed to both formatters, so date and time in one expansion cannot
// come from different moments.
const std::vector<std::string> kEachClosureOnce = {"currentDate", "formatDate", "formatTime", "clipboardText",
                                                   "makeUUID"};

TEST(SnippetExpanderTest, ReplacesEveryTokenWithOneValueEach) {
  RecordingContext recording;
  const SnippetExpander expander(recording.context());
  // Both {uuid} tokens get the same id. "{ date}" and "{}" do not match the token pattern, so they
  // are neither replaced nor rejected.
  EXPECT_EQ(expander.expand(make("T", "{uuid} {date}/{time} [{clipboard}] {uuid} { date} {}")),
            "e621e1f8-c36c-495a-93fc-0c247a3e6e5f D100/T100 [CLIP] e621e1f8-c36c-495a-93fc-0c247a3e6e5f { date} {}");
  EXPECT_EQ(*recording.calls, kEachClosureOnce);
}

TEST(SnippetExpanderTest, ValuesAreInsertedAsPlainText) {
  RecordingContext recording;
  // The clipboard text contains tokens and replacement-style references. Replacing one token after
  // another, or using the value as a pattern replacement, would change it.
  recording.clipboard = "{date} $1 \\0 {uuid}";
  EXPECT_EQ(SnippetExpander(recording.context()).expand(make("T", "<{clipboard}>{time}")),
            "<{date} $1 \\0 {uuid}>T100");
}

TEST(SnippetExpanderTest, BodyWithoutTokensIsUnchangedYetEveryClosureRuns) {
  RecordingContext recording;
  const std::string plain = "Plain text, caf\u00e9 \r\n";
  EXPECT_EQ(SnippetExpander(recording.context()).expand(make("T", plain)), plain);
  // The values are gathered before the body is searched, so the clipboard is read even when no
  // token needs it.
  EXPECT_EQ(*recording.calls, kEachClosureOnce);
}

TEST(SnippetExpanderTest, InvalidSnippetFailsBeforeAnyClosureRuns) {
  RecordingContext recording;
  try {
    SnippetExpander(recording.context()).expand(make("", "{clipboard} {nope}"));
    ADD_FAILURE() << "an invalid snippet was expanded";
  } catch (const SnippetValidationFailure& failure) {
    EXPECT_EQ(failure.issues(), (std::vector{Issue::emptyTitle(), Issue::unsupportedPlaceholder("{nope}")}));
  }
  // An empty log shows that validation comes first: a rejected snippet never reads the clipboard
  // or makes an id.
  EXPECT_TRUE(recording.calls->empty());
}

TEST(SnippetExpanderTest, AbsentClipboardTextExpandsToNothing) {
  RecordingContext recording;
  // Has to come before context(), which copies the value.
  recording.clipboard = std::nullopt;
  EXPECT_EQ(SnippetExpander(recording.context()).expand(make("T", "[{clipboard}]")), "[]");

  const auto standard = SnippetExpansionContext::withoutClipboard();
  EXPECT_EQ(SnippetExpander(standard).expand(make("T", "a{clipboard}b")), "ab");
  const std::string uuidText = SnippetExpander(standard).expand(make("T", "{uuid}"));
  // The id is random here, so only its form can be checked: it parses, and it equals its own
  // lower-case spelling.
  ASSERT_TRUE(Uuid::parse(uuidText));
  EXPECT_EQ(uuidText, Uuid::parse(uuidText)->lowercased());
}

}  // namespace
}  // namespace pellary

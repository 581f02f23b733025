/*
 * Exercises Regex through its public calls: compile a pattern, then search, match, list, replace
 * or escape with it. Subjects and results are UTF-8 strings, and the offsets in a RegexMatch count
 * bytes of the subject. Failures come in two kinds that callers must tell apart: a bad pattern or
 * template raises RegexSyntaxError, while a match the engine cannot finish raises
 * RegexEngineError.
 */
#include "core/foundation/regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellary {
namespace {

// The look-behind lets a match start where the preceding character is neither a word character nor
// a dot. The blank before "jo.doe" satisfies it, while "nomail@" fails because nothing follows the
// '@'.
TEST(Regex, MatchesWhatIcuPatternsMean) {
  struct Case {
    std::string pattern;
    std::string subject;
    bool found;
  };
  const std::vector<Case> cases = {
      // look-behind
      {R"((?<![\w.])[\w.+-]+@[\w-]+\.[\w.]+)", "mail me: jo.doe@example.org", true},
      {R"((?<![\w.])[\w.+-]+@[\w-]+\.[\w.]+)", "nomail@", false},
      // free spacing: the blank in the subject is not part of the pattern
      {R"((?x) ^ 0 6 [-]? \d{8} $)", "06-12345678", true},
      {R"((?x) ^ 0 6 [-]? \d{8} $)", "0612345678", true},
      {R"((?x) ^ 0 6 [-]? \d{8} $)", "06 12345678", false},
      // a ']' first in a negated class is literal
      {R"(^[^]]+$)", "abc", true},
      {R"(^[^]]+$)", "a]c", false},
      // inline flags only
      {"(?i)hello", "HeLLo", true},
      {R"(\bcafé\b)", "un café noir", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).search(c.subject), c.found) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, MatchesEntirelyNeedsTheWholeSubject) {
  const Regex digits(R"(\d+)");
  EXPECT_TRUE(digits.matchesEntirely("123"));
  EXPECT_FALSE(digits.matchesEntirely("123a"));
  EXPECT_TRUE(digits.search("a123"));
}

TEST(Regex, ReportsUtf8OffsetsAndGroups) {
  // Groups are indexed from the first capture, not from the whole match: groups[0] is the letters,
  // groups[1] the optional hyphen part and groups[2] the digits inside it.
  const Regex regex(R"((\p{L}+)(-(\d*))?)");
  // "é" is two UTF-8 bytes but one UTF-16 unit, "😀" four bytes and two units.
  const std::vector<RegexMatch> matches = regex.allMatches("\U0001F600 éa-12 b- c");
  ASSERT_EQ(matches.size(), 3u);
  // The emoji fills bytes 0 to 3 and the blank byte 4, so the match begins at 5. "éa-12" is six
  // bytes long, which puts the exclusive end at 11.
  EXPECT_EQ(matches[0].begin, 5u);
  EXPECT_EQ(matches[0].end, 11u);
  EXPECT_EQ(matches[0].text, "éa-12");
  EXPECT_EQ(matches[0].groups, (std::vector<std::optional<std::string>>{"éa", "-12", "12"}));
  EXPECT_EQ(matches[1].text, "b-");
  EXPECT_EQ(matches[1].groups[2], std::optional<std::string>(""));  // took part, empty
  EXPECT_EQ(matches[2].begin, 15u);
  EXPECT_EQ(matches[2].groups[1], std::nullopt);  // did not take part
  EXPECT_EQ(matches[2].groups[2], std::nullopt);

  const std::optional<RegexMatch> first = regex.firstMatch("--xy");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->begin, 2u);
  EXPECT_FALSE(regex.firstMatch("123").has_value());
}

TEST(Regex, AllMatchesAdvancesPastEmptyMatches) {
  // Position 0 gives an empty match, 1 to 3 gives "xx", then 3 (before 'b') and 4 (the end) give
  // empty ones. Without a forced step after an empty match the scan would stay at 0 for good.
  const std::vector<RegexMatch> matches = Regex("x*").allMatches("axxb");
  std::vector<std::string> texts;
  for (const RegexMatch& match : matches) texts.push_back(match.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"", "xx", "", ""}));
}

TEST(Regex, ReplaceAllUsesTheTemplate) {
  EXPECT_EQ(Regex(R"((\w+)@(\w+))").replaceAll("a@b, c@d", "$2 at $1"), "b at a, d at c");
  // The "3." of "3.5" survives because '^' matches at line starts, not where the previous match
  // ended.
  EXPECT_EQ(Regex(R"((?m)^\s*\d+[\.:\)]\s*)").replaceAll("1. 3.5 kg\n2) x", ""), "3.5 kg\nx");
  EXPECT_EQ(Regex(R"(\\par[d]?\b ?)").replaceAll(R"(one \par two \pard three)", ""), "one two three");
  // A group that exists but took no part expands to nothing, so 'a' becomes "[]". A group number
  // the pattern lacks is an error instead, as "$3" shows below.
  EXPECT_EQ(Regex("(a)|(b)").replaceAll("ab", "[$2]"), "[][b]");
  EXPECT_EQ(Regex("o").replaceAll("foo", R"(\$1)"), "f$1$1");
  EXPECT_THROW(Regex("o").replaceAll("foo", "$3"), RegexSyntaxError);
}

TEST(Regex, EscapedLiteralsMatchThemselves) {
  const std::string literal = "a.b*c+(d)[e]{f}^$|?\\ #g\th\n\u2028-_é";
  const std::string escaped = Regex::escape(literal);
  EXPECT_TRUE(Regex(escaped).matchesEntirely(literal));
  // Free-spacing mode drops bare blanks and treats '#' as a comment start, so escape must cover
  // those as well as the operators.
  EXPECT_TRUE(Regex("(?x)" + escaped).matchesEntirely(literal));
  EXPECT_FALSE(Regex(escaped).search("aXb"));

  const std::string replacement = R"(cost $1 \ more)";
  EXPECT_EQ(Regex("x").replaceAll("x", Regex::escapeTemplate(replacement)), replacement);
}

TEST(Regex, RejectsBadPatterns) {
  EXPECT_THROW(Regex("(unclosed"), RegexSyntaxError);
  EXPECT_THROW(Regex("a{2,1}"), RegexSyntaxError);
  EXPECT_FALSE(Regex::tryCompile("[z-a]").has_value());
  ASSERT_TRUE(Regex::tryCompile("ok").has_value());
  EXPECT_EQ(Regex::tryCompile("ok")->pattern(), "ok");
}

TEST(Regex, EngineFailureIsAnErrorNotANoMatch) {
  // Each repetition of an alternation keeps a backtrack frame; a long enough
  // subject exhausts the engine's stack.
  const Regex regex("(a|b)*c");
  const std::string subject(4'000'000, 'a');
  EXPECT_THROW(regex.search(subject), RegexEngineError);
  EXPECT_THROW(regex.allMatches(subject), RegexEngineError);
  EXPECT_THROW(regex.replaceAll(subject, "x"), RegexEngineError);
  EXPECT_FALSE(regex.search("aaab"));  // the pattern itself still works
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  const Regex regex(R"((\d+)-(\d+))");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread writes its
    // own element of failures, so the counters need no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string subject = "n " + std::to_string(t) + "-" + std::to_string(i);
        const std::optional<RegexMatch> match = regex.firstMatch(subject);
        if (!match || match->groups[1] != std::to_string(i)) ++failures[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace pellary

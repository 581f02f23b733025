// Full-text candidates under kind and source filters: whether the walk lists
// the filter's rows first or tests each match in a row-number index, it
// returns what filtering every match returns. And which words a prefix
// query would find more for.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/store/database/database_clip_store.h"
#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

constexpr double start = 1'700'000'000;
// With 120 clips the rare source gets exactly three: numbers 39, 79 and 119.
constexpr int clipCount = 120;

struct Source {
  std::optional<std::string> bundleID;
  std::optional<std::string> name;
};

const Source appA{"org.example.A", "A"};
const Source appB{"org.example.B", "B"};
// This source and the next leave one of the two columns NULL, which a plain SQL `=` never matches,
// so a filter on them needs a comparison that treats NULL as a value.
const Source noBundle{std::nullopt, "Loose"};
const Source noName{"org.example.Nameless", std::nullopt};
const Source rare{"org.example.Rare", "Rare"};

struct Fixture {
  std::string preview;
  double createdAt;
  ClipKind kind;
  Source source;
};

// Oldest first, so row numbers follow creation dates; every third clip holds
// "beta", every fortieth comes from the rare source.
std::vector<Fixture> fixtures() {
  const Source common[] = {appA, appB, noBundle, noName};
  std::vector<Fixture> list;
  for (int i = 0; i < clipCount; ++i) {
    // The test for 5 comes first, so 35 is a url although 7 divides it. That leaves 14 code clips,
    // the multiples of 7 that are not multiples of 5.
    const ClipKind kind = i % 5 == 0 ? ClipKind::url : i % 7 == 0 ? ClipKind::code : ClipKind::text;
    // 39, 79 and 119 all leave 3 when divided by 4, so the rare source takes its clips from the
    // nameless one and the other three sources keep 30 each.
    const Source source = i % 40 == 39 ? rare : common[i % 4];
    list.push_back({"alpha " + std::to_string(i) + (i % 3 == 0 ? " beta" : ""), start + i * 60.0, kind, source});
  }
  return list;
}

class DatabaseClipStoreCandidatesTest : public testing::SharedClipStoreTest {
 protected:
  // The base class prepares the store first. Saving in list order is what ties row numbers to
  // creation dates.
  void SetUp() override {
    SharedClipStoreTest::SetUp();
    for (const auto& fixture : fixtures()) {
      // The preview holds the clip's number, so each content hash is different.
      Clip clip = testing::makeClip("candidate " + fixture.preview, fixture.createdAt);
      clip.previewText = fixture.preview;
      clip.kind = fixture.kind;
      clip.sourceBundleID = fixture.source.bundleID;
      clip.sourceAppName = fixture.source.name;
      store_->save({clip, {}});
    }
  }
};

ClipSourceApplication pair(const Source& source) {
  return {source.bundleID, source.name};
}

// The plain in-memory statement of the filter that the store's answers are held against. An empty
// set of kinds lets every kind through, but a source list that is present and empty would let
// nothing through. The start date is included, the end date is not.
bool passes(const Fixture& fixture, const ClipCandidateFilter& filter) {
  if (!filter.kinds.empty() && !filter.kinds.contains(fixture.kind)) return false;
  if (filter.sources &&
      std::find(filter.sources->begin(), filter.sources->end(), pair(fixture.source)) == filter.sources->end())
    return false;
  if (filter.createdFrom && fixture.createdAt < filter.createdFrom->secondsSince1970) return false;
  if (filter.createdBefore && fixture.createdAt >= filter.createdBefore->secondsSince1970) return false;
  return true;
}

TEST_F(DatabaseClipStoreCandidatesTest, FilteredMatchesAreTheNewestThatPassTheFilter) {
  using Sources = std::vector<ClipSourceApplication>;
  struct Case {
    const char* name;
    std::string word;
    ClipCandidateFilter filter;
    std::int64_t limit;
    // States whether the case should match at all, so that a mistaken filter cannot pass by
    // comparing two empty lists.
    bool findsAny = true;
  };
  auto from = [](Sources sources) {
    ClipCandidateFilter filter;
    filter.sources = std::move(sources);
    return filter;
  };
  auto ofKinds = [](std::set<ClipKind> kinds) {
    ClipCandidateFilter filter;
    filter.kinds = std::move(kinds);
    return filter;
  };
  ClipCandidateFilter dated = from({pair(appA)});
  // Clip 20 lies exactly on the start and is in; clip 90 lies exactly on the end and is out. For
  // source A, whose numbers are multiples of 4, the newest five are 88, 84, 80, 76 and 72.
  dated.createdFrom = Date::fromSecondsSince1970(start + 20 * 60.0);
  dated.createdBefore = Date::fromSecondsSince1970(start + 90 * 60.0);
  // The two sources hold the even numbers and url the multiples of 5, so the expected clips are
  // 110, 100, 90, 80 and 70.
  ClipCandidateFilter both = from({pair(appA), pair(noBundle)});
  both.kinds = {ClipKind::url};
  // With a limit of 5 from 120 clips, a common source or kind is tested
  // match by match; the rare source and the large limit are listed first.
  const std::vector<Case> cases = {
      {"one source", "alpha", from({pair(appB)}), 5},
      {"a source without a bundle", "beta", from({pair(noBundle)}), 5},
      {"a source without a name", "alpha", from({pair(noName)}), 5},
      {"two sources", "beta", from({pair(appA), pair(noName)}), 5},
      {"two kinds", "alpha", ofKinds({ClipKind::url, ClipKind::code}), 5},
      {"kind and sources", "alpha", both, 5},
      {"a source between dates", "alpha", dated, 5},
      {"a rare source", "alpha", from({pair(rare)}), 5},
      {"every match of a source", "beta", from({pair(appA), pair(rare)}), 1000},
      {"every match of a kind", "alpha", ofKinds({ClipKind::code}), 1000},
      {"a source no clip has", "alpha", from({{"org.example.None", "None"}}), 5, false},
  };
  const auto all = fixtures();
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    // Walking backwards gives newest first, the order the store must return; once the limit is
    // reached nothing more is added.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      // A substring search is enough here, because the previews hold both words only as whole
      // tokens.
      const bool holds = it->preview.find(c.word) != std::string::npos;
      if (holds && passes(*it, c.filter) && static_cast<std::int64_t>(expected.size()) < c.limit)
        expected.push_back(it->preview);
    }
    std::vector<std::string> found;
    // The quotes make the word a string in the full-text query syntax, so it is not read as an
    // operator.
    for (const auto& clip : store_->fullTextCandidates("\"" + c.word + "\"", c.filter, c.limit))
      found.push_back(clip.previewText.value_or(""));
    EXPECT_EQ(!expected.empty(), c.findsAny) << c.name;
    EXPECT_EQ(found, expected) << c.name;
  }
}

TEST_F(DatabaseClipStoreCandidatesTest, AWordExtendsWhenTheIndexHoldsALongerTokenBeginningWithIt) {
  // The clips hold the tokens "alpha", "beta" and the numbers 0 to 119.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"alpha", false}, {"ALPHA", false}, {"alph", true}, {"be", true},    {"beta", false},
      {"1", true},      {"119", false},   {"9", true},    {"zeta", false}, {"alphabet", false},
      {"café", true},   {"al-", true},    {"", true},
  };
  for (const auto& [word, extends] : cases) EXPECT_EQ(store_->fullTextExtendsWord(word), extends) << word;
}

}  // namespace
}  // namespace pellary

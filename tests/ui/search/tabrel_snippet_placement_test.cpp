// Where snippet entries stand in the panel's list, and what their rows are
// called: after every copy while nothing is searched, in their place in a
// search, named by their titles.
#include <gtest/gtest.h>

#include <QDate>
#include <memory>
#include <string>
#include <vector>

#include "core/snippets/snippet_library.h"
#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_entry_list_model.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using pellary::testing::qt::waitFor;
using search_test::clip;
using search_test::day;
using search_test::withPin;

// Answers every query with the same results.
class FixedSearchEngine final : public SearchEngine {
 public:
  explicit FixedSearchEngine(std::vector<Clip> results) : results_(std::move(results)) {}
  // The request is ignored and the stored clips come back in their stored order with equal scores.
  // Any other order seen in the list is therefore the work of the view model, not of the engine.
  SearchResponse search(const SearchRequest&) override {
    SearchResponse response;
    for (const Clip& c : results_) response.results.push_back(SearchResult{c, 1.0, {}});
    return response;
  }
  // Nothing to cancel: search() has finished by the time it returns.
  void cancelCurrentSearch() override {}

 private:
  std::vector<Clip> results_;
};

class TabrelSnippetPlacementTest : public pellary::testing::GuiApplicationTest {};

std::string textOf(const Clip& entry) {
  return entry.fullText.value_or("");
}

// The titles are copied into strings, so the result stays valid when the model later changes its
// visible entries. That matters because the test calls this repeatedly while it waits.
std::vector<std::string> titlesOf(TabrelSearchViewModel& model) {
  std::vector<std::string> titles;
  for (const Clip* entry : model.visibleEntries()) titles.push_back(model.entryTitle(*entry).toStdString());
  return titles;
}

TEST_F(TabrelSnippetPlacementTest, SnippetsFollowTheCopiesUnlessASearchPlacesThem) {
  // The third argument is an age, so the newest copy comes first and the pinned one is the oldest.
  // The pinned entry can only reach the top of a list through its pin, never through its date.
  const std::vector<Clip> copies{clip("new note", ClipKind::text, 60), clip("old note", ClipKind::text, 3 * day),
                                 withPin(clip("pinned note", ClipKind::text, 9 * day))};
  struct Case {
    const char* name;
    const char* query;
    bool engine;
    std::vector<std::string> titles;
  };
  // Greeting is found through its body, which contains the searched word, while Sign-off matches
  // nowhere and drops out. The local search orders purely by date, so the nine-day-old pinned note
  // comes last; with an engine the pin leads and the snippet follows it.
  const std::vector<Case> cases{
      {"recent list", "", false, {"pinned note", "new note", "old note", "Greeting", "Sign-off"}},
      {"blank query", "  \n", false, {"pinned note", "new note", "old note", "Greeting", "Sign-off"}},
      {"recent list beside an engine", "", true, {"pinned note", "new note", "old note", "Greeting", "Sign-off"}},
      // Dated when listed, a found snippet is the newest entry of a search, as before.
      {"local search", "note", false, {"Greeting", "new note", "old note", "pinned note"}},
      {"engine search", "note", true, {"pinned note", "Greeting", "new note", "old note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabrelSearchViewModel model(copies);
    model.connectSnippetLibrary(std::make_shared<StaticSnippetLibrary>(
        std::vector<Snippet>{Snippet{Uuid::random(), "Greeting", "Hello, see the note", std::nullopt, 0},
                             Snippet{Uuid::random(), "Sign-off", "Kind regards", std::nullopt, 0}},
        SnippetExpansionContext::withoutClipboard()));
    bool refreshed = false;
    // The refresh reports back through a callback, so the test waits for it before it sets a
    // query. Otherwise the first list could be built without snippets.
    model.refreshSnippets([&] { refreshed = true; });
    ASSERT_TRUE(waitFor([&] { return refreshed; }));
    // The engine returns all copies for any query, so the engine row with an empty query also
    // shows that a blank search does not take its list from there.
    if (c.engine) model.connectSearchEngine(std::make_shared<FixedSearchEngine>(copies));
    model.setQuery(QString::fromUtf8(c.query));
    // Results may arrive after setQuery() returns, hence the polling. If the wait times out, the
    // message prints the titles as they stand then.
    EXPECT_TRUE(waitFor([&] { return titlesOf(model) == c.titles; })) << ::testing::PrintToString(titlesOf(model));
    // Without a search, the first row is what Return and Ctrl+1 give.
    if (QString::fromUtf8(c.query).trimmed().isEmpty()) {
      // Comparing text with a title works because the first expected row is a copy whose title is
      // its whole text. The dereference relies on the list being non-empty, as it is in these
      // cases.
      EXPECT_EQ(textOf(*model.primarySelection()), c.titles.front());
    }
  }
}

// The section depends on position, not only on kind: the same snippet is grouped once behind the
// last copy and once ahead of it.
TEST_F(TabrelSnippetPlacementTest, SnippetsAfterEveryCopyHaveTheirOwnSection) {
  const QDate today(2025, 6, 15);
  // The snippet is dated by the real clock while the reference day is fixed, so its day section
  // varies with the date of the run. That is why the second half only asserts that it is not the
  // snippets section.
  Clip snippet = Snippet{Uuid::random(), "Greeting", "Hello", std::nullopt, 0}.asClip(Date::now());
  auto shared = [](Clip entry) { return std::make_shared<const Clip>(std::move(entry)); };
  Clip old = clip("old copy", ClipKind::text, 3 * day);
  // Reduces the rows to their groups, so a whole list can be compared in one expectation, order
  // and length included.
  const auto groupsOf = [&](const std::vector<std::shared_ptr<const Clip>>& visible) {
    std::vector<TabrelEntryGroup> groups;
    for (const TabrelEntryListRow& row : groupEntries(visible, today)) groups.push_back(row.group);
    return groups;
  };
  EXPECT_EQ(groupsOf({shared(old), shared(snippet)}),
            (std::vector<TabrelEntryGroup>{TabrelEntryGroup::earlier, TabrelEntryGroup::snippets}));
  // Between copies (a search placed it) it stays in its day's section.
  const std::vector<TabrelEntryListRow> rows = groupEntries({shared(snippet), shared(old)}, today);
  // A hard assertion, because the lines below index into the rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].group, TabrelEntryGroup::snippets);
  // Positions count from 1, not from 0.
  EXPECT_EQ(rows[0].position, 1);
  EXPECT_EQ(groupTitle(TabrelEntryGroup::snippets), "Snippets");
}

}  // namespace
}  // namespace pellary::ui

/*
 * Pins down the wording and grouping rules behind the search view: which section an entry falls
 * in, which empty-state texts a query and filter produce, and how counts, durations, filters and
 * shortcuts are worded. Most tests walk a table of inputs and expected results and name the
 * failing row in the message. Two pieces of process-wide state matter: the time zone, set once
 * before the first test, and the default locale, which the locale tests change and their fixture
 * puts back.
 */
#include "ui/search/tabrel_search_view_texts.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <ctime>

#include "tests/ui/search/support/clips.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::withPin;

// Local midnight is not UTC midnight here: a day taken in UTC would put the
// late-evening entries of yesterday into today.
class AmsterdamTime : public ::testing::Environment {
 public:
  // tzset() makes the C library read TZ again; without it, local-time conversions could go on
  // using a zone cached earlier. GoogleTest runs this once, before the first test of the program,
  // so the zone holds for every test in the same binary.
  void SetUp() override {
    qputenv("TZ", "Europe/Amsterdam");
    tzset();
  }
};
// Initialising this constant registers the environment before main() starts the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto* const amsterdam = ::testing::AddGlobalTestEnvironment(new AmsterdamTime);

// The QDateTime is built without a time spec and is therefore local time, so the resulting seconds
// depend on the zone set above. Call it from test bodies only: during static initialisation the
// zone would not be set yet.
Clip createdAt(const QDate& day, const QTime& time) {
  Clip c = clip("entry");
  c.createdAt = Date::fromSecondsSince1970(static_cast<double>(QDateTime(day, time).toSecsSinceEpoch()));
  return c;
}

// The reference day is passed in rather than read from the clock, which keeps the result the same
// whenever the test runs.
TEST(TabrelEntryGroupTest, LocalDaysDecideTodayAndPinsWinOverDates) {
  const QDate today(2026, 3, 10);
  struct Case {
    const char* name;
    Clip clip;
    TabrelEntryGroup group;
  };
  // The rows probe both edges of the local day, 00:00:00 and 23:59:59. The last one shows that
  // today means the same date, not that date or later: an entry dated tomorrow lands in the
  // earlier group.
  const Case cases[] = {
      {"pinned today", withPin(createdAt(today, QTime(9, 0))), TabrelEntryGroup::pinned},
      {"pinned last year", withPin(createdAt(today.addYears(-1), QTime(9, 0))), TabrelEntryGroup::pinned},
      {"today at local midnight", createdAt(today, QTime(0, 0)), TabrelEntryGroup::today},
      {"today late", createdAt(today, QTime(23, 59, 59)), TabrelEntryGroup::today},
      {"yesterday 23:59", createdAt(today.addDays(-1), QTime(23, 59)), TabrelEntryGroup::earlier},
      {"tomorrow", createdAt(today.addDays(1), QTime(0, 30)), TabrelEntryGroup::earlier},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entryGroup(c.clip, today), c.group) << c.name;
  }
  // 23:30 UTC on the day before is already today in Amsterdam (UTC+1).
  Clip lateUtc = clip("entry");
  // Traced through: 23:30 UTC on 9 March 2026 is 00:30 on 10 March at UTC+1, so the local date
  // equals the reference day although the UTC date does not.
  lateUtc.createdAt = Date::fromSecondsSince1970(
      static_cast<double>(QDateTime(today.addDays(-1), QTime(23, 30), Qt::UTC).toSecsSinceEpoch()));
  EXPECT_EQ(entryGroup(lateUtc, today), TabrelEntryGroup::today);
}

TEST(TabrelEntryGroupTest, TitlesInListOrder) {
  EXPECT_EQ(groupTitle(TabrelEntryGroup::pinned), "Pinned");
  EXPECT_EQ(groupTitle(TabrelEntryGroup::today), "Today");
  EXPECT_EQ(groupTitle(TabrelEntryGroup::earlier), "Earlier");
}

// The query is looked at before the filter: only with an empty query does the filter choose
// between the two text.append results.
TEST(TabrelEmptyStateTextsTest, QueryFirstThenFilter) {
  struct Case {
    QString query;
    TabrelTypeFilter filter;
    TabrelEmptyStateTexts texts;
  };
  const TabrelEmptyStateTexts noMatch{"magnifyingglass", "No matching entries",
                                      "Try a shorter query or another type filter.", true};
  const TabrelEmptyStateTexts tooLong{"magnifyingglass", "This search is too long", "Use at most 1,000 characters.",
                                      true};
  // Emptiness is judged before trimming and length after it. Two spaces therefore count as a
  // query, while a blank, 1000 letters and a newline, 1002 characters in all, still pass as 1000.
  // The first refused length is 1001.
  const Case cases[] = {
      {"",
       TabrelTypeFilter::all,
       {"text.append", "Your tabrel is empty", "Copy something in any app to begin.", false}},
      {"",
       TabrelTypeFilter::images,
       {"text.append", "Nothing of this type yet", "Entries appear here once you copy something of this type.", true}},
      {"invoice", TabrelTypeFilter::all, noMatch},
      {"invoice", TabrelTypeFilter::code, noMatch},
      // A query of spaces is still a query: the field is not empty.
      {"  ", TabrelTypeFilter::all, noMatch},
      // Past the cap the query is refused, whatever the filter; the blanks round it do not count.
      {QString(1000, QLatin1Char('x')), TabrelTypeFilter::all, noMatch},
      {" " + QString(1000, QLatin1Char('x')) + "\n", TabrelTypeFilter::all, noMatch},
      {QString(1001, QLatin1Char('x')), TabrelTypeFilter::code, tooLong},
      {QString(5000, QLatin1Char('x')), TabrelTypeFilter::all, tooLong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TabrelEmptyStateTexts::make(c.query, c.filter), c.texts)
        << c.query.toStdString() << " / " << rawValue(c.filter);
  }
}

class LocaleTest : public ::testing::Test {
 protected:
  // QLocale::setDefault() affects the whole process. Going back to the C locale after each test,
  // failed or not, keeps later tests from depending on the order in which they run.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// The duration has exactly one decimal, rounded: 12.46 gives 12.5 and 0 gives 0.0. Only its
// separator follows the locale, a comma under nl_NL; the count stays ungrouped, so 1234 has no
// separator even under en_US.
TEST_F(LocaleTest, ResultSummaryCountsInPlainDigitsAndDurationInTheLocale) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  EXPECT_EQ(resultSummary(37, 12.5), "37 results · 12.5 ms");
  EXPECT_EQ(resultSummary(1, 0), "1 result · 0.0 ms");
  EXPECT_EQ(resultSummary(0, 3), "0 results · 3.0 ms");
  EXPECT_EQ(resultSummary(200, 12.46), "200 results · 12.5 ms");
  EXPECT_EQ(resultSummary(1234, 1), "1234 results · 1.0 ms");

  QLocale::setDefault(QLocale(QStringLiteral("nl_NL")));
  EXPECT_EQ(resultSummary(37, 12.46), "37 results · 12,5 ms");
}

// Unlike the result summary, this label groups its digits by locale: 1234 reads 1,234 under en_US.
TEST_F(LocaleTest, SectionHeaderReadsTitleAndGroupedCount) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  // Only a count of exactly 1 takes the singular; 0 is worded as a plural.
  const struct {
    const char* title;
    int count;
    const char* label;
  } cases[] = {
      {"Today", 3, "Today, 3 entries"},
      {"Earlier", 1234, "Earlier, 1,234 entries"},
      {"Pinned", 1, "Pinned, 1 entry"},
      {"Today", 0, "Today, 0 entries"},
  };
  for (const auto& c : cases) EXPECT_EQ(sectionHeaderAccessibilityLabel(c.title, c.count), c.label) << c.label;
  EXPECT_EQ(entryCountText(1), "1 entry");
  EXPECT_EQ(entryCountText(2), "2 entries");
}

TEST(TabrelFilterTextsTest, TitlesLabelsAndHints) {
  const std::pair<TabrelTypeFilter, const char*> titles[] = {
      {TabrelTypeFilter::all, "All"},       {TabrelTypeFilter::text, "Text"},   {TabrelTypeFilter::links, "Links"},
      {TabrelTypeFilter::images, "Images"}, {TabrelTypeFilter::files, "Files"}, {TabrelTypeFilter::code, "Code"},
  };
  // The accessibility label is checked as the title plus a fixed suffix, so changing a title
  // changes both expectations together.
  for (const auto& [filter, title] : titles) {
    EXPECT_EQ(filterTitle(filter), title);
    EXPECT_EQ(filterAccessibilityLabel(filter), QString(title) + " filter");
  }
  // Key symbols are replaced by names that can be read aloud. The command sign becomes Ctrl and
  // gains a plus before the letter, so ⌘K reads Ctrl+K.
  EXPECT_EQ(keyboardHintAccessibilityLabel("Copy", "⏎"), "Copy, Enter");
  EXPECT_EQ(keyboardHintAccessibilityLabel("Transform", "⌘K"), "Transform, Ctrl+K");
}

}  // namespace
}  // namespace pellary::ui

/*
 * Checks what TabrelEntryListModel offers a view for each row: order, section, position, keycap,
 * title and spoken texts. A test builds a TabrelSearchViewModel from clips, lays the list model
 * over it and reads roles through data(). Selection, reveal and filter are changed on the view
 * model and must show up in the list. The list is given a pointer to the view model, which is
 * therefore declared first and destroyed last.
 */
#include "ui/search/tabrel_entry_list_model.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::day;
using search_test::masked;
using search_test::referenceNow;
using search_test::withPin;
using Role = TabrelEntryListModel::Role;

class TabrelEntryListModelTest : public testing::GuiApplicationTest {
 protected:
  // Handed to the list model as its clock, so ages and groups are measured from the same fixed
  // moment that clip() counts back from.
  static Date now() { return referenceNow; }

  static QVariant value(const TabrelEntryListModel& list, int row, Role role) {
    return list.data(list.index(row), role);
  }
  static QString uuidText(const Clip& c) { return QString::fromStdString(c.uuid.text()); }
};

TEST_F(TabrelEntryListModelTest, GroupsKeepVisibleOrderAndPositionsFollowIt) {
  // Newest first: today's two, then two of earlier days; pinned come first.
  const Clip newest = clip("newest", ClipKind::text, 60);
  const Clip today = clip("today", ClipKind::text, 120);
  const Clip pinnedOld = withPin(clip("pinned old", ClipKind::text, 20 * day));
  const Clip pinnedToday = withPin(clip("pinned today", ClipKind::text, 30));
  const Clip older = clip("older", ClipKind::text, 3 * day);
  // Passed in mixed order on purpose, so the expected order can only come from the model. Within
  // the pinned section the newest comes first too: 30 seconds old before 20 days old.
  TabrelSearchViewModel model({older, newest, pinnedOld, today, pinnedToday});
  TabrelEntryListModel list(&model, &now);

  ASSERT_EQ(list.count(), 5);
  const std::vector<std::pair<const Clip*, const char*>> expected{
      {&pinnedToday, "Pinned"}, {&pinnedOld, "Pinned"}, {&newest, "Today"}, {&today, "Today"}, {&older, "Earlier"}};
  for (int row = 0; row < list.count(); ++row) {
    EXPECT_EQ(value(list, row, Role::UuidRole).toString(), uuidText(*expected[static_cast<std::size_t>(row)].first));
    EXPECT_EQ(value(list, row, Role::GroupRole).toString(), expected[static_cast<std::size_t>(row)].second);
    // Positions start at 1 and run on across the sections.
    EXPECT_EQ(value(list, row, Role::PositionRole).toInt(), row + 1);
  }
  // A QVariantMap sorts by key, so this compares the counts alone; the order of sections is
  // checked row by row above.
  EXPECT_EQ(list.groupCounts(), (QVariantMap{{"Pinned", 2}, {"Today", 2}, {"Earlier", 1}}));
  EXPECT_EQ(list.sectionAccessibilityLabel("Today"), "Today, 2 entries");
  EXPECT_EQ(list.indexOf(uuidText(older)), 4);
  // Text that is no uuid and a uuid that no row has are both answered with -1.
  EXPECT_EQ(list.indexOf("not a uuid"), -1);
  EXPECT_EQ(list.indexOf(QString::fromStdString(Uuid::random().text())), -1);
}

TEST_F(TabrelEntryListModelTest, SectionsWithoutEntriesAreLeftOut) {
  // One entry is a minute old and the other nine days, but a pin outranks the date, so Today and
  // Earlier stay empty. They must be missing from the map, not listed with a zero.
  TabrelSearchViewModel model({withPin(clip("a")), withPin(clip("b", ClipKind::text, 9 * day))});
  TabrelEntryListModel list(&model, &now);
  EXPECT_EQ(list.groupCounts(), (QVariantMap{{"Pinned", 2}}));
}

TEST_F(TabrelEntryListModelTest, TheFirstNineRowsCarryCtrlKeycapsAcrossSections) {
  std::vector<Clip> clips;
  for (int i = 0; i < 12; ++i) {
    // Entries 0 to 3 are one to four minutes old, and from 4 on they are two days older. With the
    // first two pinned that makes 2 pinned, 2 of today and 8 earlier.
    Clip c = clip("entry " + std::to_string(i), ClipKind::text, 60.0 * (i + 1) + (i >= 4 ? 2 * day : 0));
    if (i < 2) c = withPin(c);
    clips.push_back(c);
  }
  TabrelSearchViewModel model(clips);
  TabrelEntryListModel list(&model, &now);
  ASSERT_EQ(list.count(), 12);
  EXPECT_EQ(list.groupCounts(), (QVariantMap{{"Pinned", 2}, {"Today", 2}, {"Earlier", 8}}));
  for (int row = 0; row < 12; ++row) {
    // Rows 0 to 8 get Ctrl+1 to Ctrl+9 and the last three get nothing. The ninth keycap falls in
    // the third section, so the numbers do not start again with each section.
    const QString expected = row < 9 ? QString("Ctrl+%1").arg(row + 1) : QString();
    EXPECT_EQ(value(list, row, Role::CommandKeycapRole).toString(), expected) << row;
  }
}

TEST_F(TabrelEntryListModelTest, RowsFollowSelectionRevealAndFilterInPlace) {
  const Clip secret = masked(clip("4111111111115678", ClipKind::text, 60));
  const Clip link = clip("https://example.org", ClipKind::url, 120);
  const Clip snippet = clip("Regards", ClipKind::snippet, 180);
  TabrelSearchViewModel model({secret, link, snippet});
  TabrelEntryListModel list(&model, &now);

  int resets = 0;
  int changes = 0;
  QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { ++resets; });
  // Resets and changes are counted apart because a reset makes a view rebuild its rows, while
  // dataChanged lets it update them in place.
  QObject::connect(&list, &QAbstractItemModel::dataChanged, [&] { ++changes; });

  // A masked entry shows the mask and its last four characters until it is revealed.
  EXPECT_EQ(value(list, 0, Role::TitleRole).toString(), QString::fromUtf16(maskingMark) + "5678");
  EXPECT_TRUE(value(list, 0, Role::CanRevealRole).toBool());
  EXPECT_TRUE(value(list, 0, Role::CanDeleteRole).toBool());
  EXPECT_FALSE(value(list, 2, Role::CanDeleteRole).toBool());
  EXPECT_TRUE(value(list, 1, Role::MonospacedRole).toBool());
  EXPECT_EQ(value(list, 1, Role::KindSymbolRole).toString(), "link");
  EXPECT_EQ(value(list, 1, Role::AccessibilityIdentifierRole).toString(), "tabrel-entry-" + uuidText(link));
  // Row 1 is spoken as entry 2, as the label counts from 1 and names the total.
  EXPECT_EQ(value(list, 1, Role::AccessibilityLabelRole).toString(), "Entry 2 of 3: https://example.org");
  EXPECT_EQ(value(list, 1, Role::SourceNameRole).toString(), "Unknown app");
  EXPECT_EQ(value(list, 1, Role::ExpiryTextRole).toString(), "");

  model.select(link.uuid, false);
  EXPECT_TRUE(value(list, 1, Role::IsSelectedRole).toBool());
  EXPECT_FALSE(value(list, 0, Role::IsSelectedRole).toBool());
  // revealSelection() works on the selected entry, so the masked one has to be selected first.
  model.select(secret.uuid, false);
  model.revealSelection();
  EXPECT_EQ(value(list, 0, Role::TitleRole).toString(), "4111111111115678");
  EXPECT_FALSE(value(list, 0, Role::CanRevealRole).toBool());
  EXPECT_EQ(resets, 0);
  // Two selections and one reveal, each announced at least once.
  EXPECT_GE(changes, 3);

  model.setSelectedFilter(TabrelTypeFilter::links);
  // A filter changes which rows exist, so here one reset is expected.
  EXPECT_EQ(resets, 1);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(value(list, 0, Role::UuidRole).toString(), uuidText(link));
  // The link was at position 2 and is now first: positions count the visible rows.
  EXPECT_EQ(value(list, 0, Role::PositionRole).toInt(), 1);

  // Outside the list: nothing, never a failure.
  EXPECT_FALSE(value(list, 5, Role::TitleRole).isValid());
  // Row -1 and a row past the end give an invalid QVariant, which is what a view expects for an
  // index without data.
  EXPECT_FALSE(value(list, -1, Role::TitleRole).isValid());
  EXPECT_EQ(list.clipAt(5), nullptr);
}

TEST_F(TabrelEntryListModelTest, AgesAndExpiriesAreRelativeToNow) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  Clip expiring = clip("soon", ClipKind::text, 2 * day);
  // The clip is two days old and expires three days after now. The text must say 3 days, the time
  // left, and not the five days between creation and expiry.
  expiring.expiresAt = referenceNow + 3 * day;
  TabrelSearchViewModel model({expiring});
  TabrelEntryListModel list(&model, &now);
  EXPECT_FALSE(value(list, 0, Role::AgeTextRole).toString().isEmpty());
  EXPECT_EQ(value(list, 0, Role::ExpiryTextRole).toString(), "in 3 days");
  EXPECT_TRUE(value(list, 0, Role::AccessibilityValueRole).toString().contains("Expires in 3 days"));
  QLocale::setDefault(QLocale::c());
}

TEST_F(TabrelEntryListModelTest, RowTitlesOfHugeEntriesAreOneShortLine) {
  std::string lines;
  while (lines.size() < 20 * 1024 * 1024) lines += "a line of the large copy\n";
  // The text is over 20 MB in lines of 25 bytes. Its title may take only the first line, without
  // the line feed.
  const Clip manyLines = clip(lines, ClipKind::text, 60);
  const Clip oneLine = clip(std::string(200 * 1024, 'w'), ClipKind::text, 120);
  TabrelSearchViewModel model({manyLines, oneLine});
  TabrelEntryListModel list(&model, &now);
  ASSERT_EQ(list.count(), 2);

  EXPECT_EQ(value(list, 0, Role::TitleRole).toString(), QStringLiteral("a line of the large copy"));
  const QString cut = value(list, 1, Role::TitleRole).toString();
  // A single line of 200 KB is cut after 200 characters and closed with "…".
  EXPECT_EQ(cut, QString(200, u'w') + QChar(0x2026));
  for (int row = 0; row < 2; ++row) {
    // The label wraps the title: "Entry 2 of 2: " and 201 characters make 215, well under the
    // bound. A label built from the whole text would run to megabytes.
    EXPECT_LT(value(list, row, Role::AccessibilityLabelRole).toString().size(), 300) << row;
  }
}

TEST(TabrelEntryGroupingTest, AGroupingOfNothingIsEmpty) {
  EXPECT_TRUE(groupEntries({}, QDate(2026, 1, 1)).empty());
  // A null entry is skipped and does not open a group of its own.
  EXPECT_TRUE(groupEntries({nullptr}, QDate(2026, 1, 1)).empty());
}

}  // namespace
}  // namespace pellary::ui

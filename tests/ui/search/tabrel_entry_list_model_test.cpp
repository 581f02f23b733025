#include "ui/search/tabrel_entry_list_model.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <vector>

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
  TabrelSearchViewModel model({older, newest, pinnedOld, today, pinnedToday});
  TabrelEntryListModel list(&model, &now);

  ASSERT_EQ(list.count(), 5);
  const std::vector<std::pair<const Clip*, const char*>> expected{
      {&pinnedToday, "Pinned"}, {&pinnedOld, "Pinned"}, {&newest, "Today"}, {&today, "Today"}, {&older, "Earlier"}};
  for (int row = 0; row < list.count(); ++row) {
    EXPECT_EQ(value(list, row, Role::UuidRole).toString(), uuidText(*expected[static_cast<std::size_t>(row)].first));
    EXPECT_EQ(value(list, row, Role::GroupRole).toString(), expected[static_cast<std::size_t>(row)].second);
    EXPECT_EQ(value(list, row, Role::PositionRole).toInt(), row + 1);
  }
  EXPECT_EQ(list.groupCounts(), (QVariantMap{{"Pinned", 2}, {"Today", 2}, {"Earlier", 1}}));
  EXPECT_EQ(list.sectionAccessibilityLabel("Today"), "Today, 2 entries");
  EXPECT_EQ(list.indexOf(uuidText(older)), 4);
  EXPECT_EQ(list.indexOf("not a uuid"), -1);
  EXPECT_EQ(list.indexOf(QString::fromStdString(Uuid::random().text())), -1);
}

TEST_F(TabrelEntryListModelTest, SectionsWithoutEntriesAreLeftOut) {
  TabrelSearchViewModel model({withPin(clip("a")), withPin(clip("b", ClipKind::text, 9 * day))});
  TabrelEntryListModel list(&model, &now);
  EXPECT_EQ(list.groupCounts(), (QVariantMap{{"Pinned", 2}}));
}

TEST_F(TabrelEntryListModelTest, TheFirstNineRowsCarryCtrlKeycapsAcrossSections) {
  std::vector<Clip> clips;
  for (int i = 0; i < 12; ++i) {
    Clip c = clip("entry " + std::to_string(i), ClipKind::text, 60.0 * (i + 1) + (i >= 4 ? 2 * day : 0));
    if (i < 2) c = withPin(c);
    clips.push_back(c);
  }
  TabrelSearchViewModel model(clips);
  TabrelEntryListModel list(&model, &now);
  ASSERT_EQ(list.count(), 12);
  EXPECT_EQ(list.groupCounts(), (QVariantMap{{"Pinned", 2}, {"Today", 2}, {"Earlier", 8}}));
  for (int row = 0; row < 12; ++row) {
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
  int replaced = 0;
  QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&list, &QAbstractItemModel::dataChanged, [&] { ++changes; });
  QObject::connect(&list, &TabrelEntryListModel::rowsReplaced, [&] { ++replaced; });

  EXPECT_EQ(value(list, 0, Role::TitleRole).toString(), QString::fromUtf16(maskingMark) + "5678");
  EXPECT_TRUE(value(list, 0, Role::CanRevealRole).toBool());
  EXPECT_TRUE(value(list, 0, Role::CanDeleteRole).toBool());
  EXPECT_FALSE(value(list, 2, Role::CanDeleteRole).toBool());
  EXPECT_TRUE(value(list, 1, Role::MonospacedRole).toBool());
  EXPECT_EQ(value(list, 1, Role::KindSymbolRole).toString(), "link");
  EXPECT_EQ(value(list, 1, Role::AccessibilityIdentifierRole).toString(), "tabrel-entry-" + uuidText(link));
  EXPECT_EQ(value(list, 1, Role::AccessibilityLabelRole).toString(), "Entry 2 of 3: https://example.org");
  EXPECT_EQ(value(list, 1, Role::SourceNameRole).toString(), "Unknown app");
  EXPECT_EQ(value(list, 1, Role::ExpiryTextRole).toString(), "");

  model.select(link.uuid, false);
  EXPECT_TRUE(value(list, 1, Role::IsSelectedRole).toBool());
  EXPECT_FALSE(value(list, 0, Role::IsSelectedRole).toBool());
  model.select(secret.uuid, false);
  model.revealSelection();
  EXPECT_EQ(value(list, 0, Role::TitleRole).toString(), "4111111111115678");
  EXPECT_FALSE(value(list, 0, Role::CanRevealRole).toBool());
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(replaced, 0);
  EXPECT_GE(changes, 3);

  // A new list, in place: the view keeps its rows' items.
  model.setSelectedFilter(TabrelTypeFilter::links);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(resets, 0);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(value(list, 0, Role::UuidRole).toString(), uuidText(link));
  EXPECT_EQ(value(list, 0, Role::PositionRole).toInt(), 1);

  // Outside the list: nothing, never a failure.
  EXPECT_FALSE(value(list, 5, Role::TitleRole).isValid());
  EXPECT_FALSE(value(list, -1, Role::TitleRole).isValid());
  EXPECT_EQ(list.clipAt(5), nullptr);
}

TEST_F(TabrelEntryListModelTest, AgesAndExpiriesAreRelativeToNow) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  Clip expiring = clip("soon", ClipKind::text, 2 * day);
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
  const Clip manyLines = clip(lines, ClipKind::text, 60);
  const Clip oneLine = clip(std::string(200 * 1024, 'w'), ClipKind::text, 120);
  TabrelSearchViewModel model({manyLines, oneLine});
  TabrelEntryListModel list(&model, &now);
  ASSERT_EQ(list.count(), 2);

  EXPECT_EQ(value(list, 0, Role::TitleRole).toString(), QStringLiteral("a line of the large copy"));
  const QString cut = value(list, 1, Role::TitleRole).toString();
  EXPECT_EQ(cut, QString(200, u'w') + QChar(0x2026));
  for (int row = 0; row < 2; ++row) {
    EXPECT_LT(value(list, row, Role::AccessibilityLabelRole).toString().size(), 300) << row;
  }
}

// What a view sees that follows only the list's signals: each row's entry,
// section and position.
struct FollowedRow {
  QString uuid;
  QString group;
  int position = 0;
  bool operator==(const FollowedRow&) const = default;
};

class FollowingView {
 public:
  explicit FollowingView(TabrelEntryListModel& list) : list_(list) {
    rows_ = read(0, list.count() - 1);
    QObject::connect(&list, &QAbstractItemModel::modelReset, [this] {
      ++resets;
      rows_ = read(0, list_.count() - 1);
    });
    QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      removed += last - first + 1;
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    });
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      inserted += last - first + 1;
      const std::vector<FollowedRow> added = read(first, last);
      rows_.insert(rows_.begin() + first, added.begin(), added.end());
    });
    QObject::connect(&list, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                       const std::vector<FollowedRow> fresh = read(topLeft.row(), bottomRight.row());
                       std::copy(fresh.begin(), fresh.end(), rows_.begin() + topLeft.row());
                     });
    QObject::connect(&list, &TabrelEntryListModel::rowsReplaced, [this] { ++replaced; });
  }

  const std::vector<FollowedRow>& rows() const { return rows_; }
  std::vector<FollowedRow> read(int first, int last) const {
    std::vector<FollowedRow> rows;
    for (int row = first; row <= last; ++row) {
      rows.push_back({list_.data(list_.index(row), Role::UuidRole).toString(),
                      list_.data(list_.index(row), Role::GroupRole).toString(),
                      list_.data(list_.index(row), Role::PositionRole).toInt()});
    }
    return rows;
  }

  int resets = 0;
  int removed = 0;
  int inserted = 0;
  int replaced = 0;

 private:
  TabrelEntryListModel& list_;
  std::vector<FollowedRow> rows_;
};

TEST_F(TabrelEntryListModelTest, ANewListKeepsTheRowsWhoseSectionStaysAndAViewFollowingItsSignalsAgrees) {
  const Clip t1 = clip("t1", ClipKind::text, 60);
  const Clip t2 = clip("t2", ClipKind::text, 120);
  const Clip t3 = clip("t3", ClipKind::text, 180);
  const Clip t4 = clip("t4", ClipKind::text, 240);
  const Clip e1 = clip("e1", ClipKind::text, 2 * day);
  const Clip e2 = clip("e2", ClipKind::text, 3 * day);
  const Clip e3 = clip("e3", ClipKind::text, 4 * day);
  const Clip p1 = withPin(clip("p1", ClipKind::text, 5 * day));
  struct Case {
    const char* name;
    std::vector<Clip> before;
    std::vector<Clip> after;
    int keptRows;  // rows the view keeps in place, with new data where it differs
  };
  const std::vector<Case> cases{
      {"narrower, a section shrinks", {t1, t2, t3, e1, e2}, {t1, t3, e2}, 2},
      {"other entries in the same sections", {t1, t2, e1}, {t3, t4, e2}, 3},
      {"longer", {t1}, {t1, t2, e1, e2}, 1},
      {"emptied", {t1, e1}, {}, 0},
      {"from empty", {}, {p1, t1}, 0},
      {"a pinned section comes first", {t1, t2}, {p1, t1, t2}, 0},
      {"a section goes between two kept ones", {t1, e1, e2}, {t1, t2, e3}, 1},
      {"shorter in the last section", {t1, e1, e2, e3}, {t2, e3}, 2},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TabrelSearchViewModel model(row.before);
    TabrelEntryListModel list(&model, &now);
    FollowingView view(list);
    model.replaceRecentClips(row.after);

    TabrelEntryListModel fresh(&model, &now);
    EXPECT_EQ(view.rows(), FollowingView(fresh).rows()) << "the followed rows are the list a new model makes";
    EXPECT_EQ(view.resets, 0);
    EXPECT_EQ(view.replaced, 1);
    EXPECT_EQ(view.removed, static_cast<int>(row.before.size()) - row.keptRows);
    EXPECT_EQ(view.inserted, static_cast<int>(row.after.size()) - row.keptRows);
  }
}

TEST_F(TabrelEntryListModelTest, TheSameEntriesAgainRefreshTheirRowsWithoutANewList) {
  const Clip t1 = clip("t1", ClipKind::text, 60);
  const Clip e1 = clip("e1", ClipKind::text, 2 * day);
  TabrelSearchViewModel model({t1, e1});
  TabrelEntryListModel list(&model, &now);
  FollowingView view(list);
  int changes = 0;
  QObject::connect(&list, &QAbstractItemModel::dataChanged, [&] { ++changes; });
  list.rebuild();
  EXPECT_EQ(view.replaced, 0);
  EXPECT_EQ(view.removed + view.inserted + view.resets, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view.rows(), FollowingView(list).rows());
}

TEST(TabrelEntryGroupingTest, AGroupingOfNothingIsEmpty) {
  EXPECT_TRUE(groupEntries({}, QDate(2026, 1, 1)).empty());
  EXPECT_TRUE(groupEntries({nullptr}, QDate(2026, 1, 1)).empty());
}

}  // namespace
}  // namespace pellary::ui

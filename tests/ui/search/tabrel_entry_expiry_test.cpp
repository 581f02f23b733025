/*
 * Checks how a row words the expiry of an entry made under the default retention rule. The list
 * gets a fixed clock through now(), and the default locale is US English only while a test runs.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "core/settings/settings_enums.h"
#include "core/settings/settings_snapshot.h"
#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_entry_list_model.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using Role = TabrelEntryListModel::Role;

class TabrelEntryExpiryTest : public testing::GuiApplicationTest {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
  static Date now() { return search_test::referenceNow; }
};

// A text copied a minute ago under the default rule (three months) says so.
TEST_F(TabrelEntryExpiryTest, ANewEntryShowsTheThreeMonthsOfTheDefaultRule) {
  const TabrelDuration rule = SettingsSnapshot::defaultSnapshot().tabrel.defaultDuration;
  ASSERT_EQ(rule, TabrelDuration::threeMonths);
  Clip copied = search_test::clip("copied a minute ago");
  // The check above pins the rule before its optional length is read. The term starts at creation,
  // 60 seconds before now, so slightly less than three months remain; the row must still say 3 and
  // not round down to 2.
  copied.expiresAt = copied.createdAt + *seconds(rule);
  TabrelSearchViewModel model({copied});
  TabrelEntryListModel list(&model, &now);
  EXPECT_EQ(list.data(list.index(0), Role::ExpiryTextRole).toString().toStdString(), "in 3 mo.");
  EXPECT_TRUE(list.data(list.index(0), Role::AccessibilityValueRole).toString().contains("Expires in 3 mo."));
}

}  // namespace
}  // namespace pellary::ui

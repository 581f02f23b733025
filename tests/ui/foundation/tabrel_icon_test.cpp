/*
 * Compares the tabrelIcons table row by row with a second, hand-written list of symbols and
 * labels, and fixes the resource path at which a symbol's drawing is looked up.
 */
#include "ui/foundation/tabrel_icon.h"

#include <gtest/gtest.h>

namespace pellary::ui {
namespace {

TEST(TabrelIconTest, EachIconHasItsSymbolAndSpokenLabel) {
  struct Row {
    TabrelIcon icon;
    const char* symbol;
    const char* label;
  };
  const Row rows[] = {
      {TabrelIcon::clipboard, "doc.on.clipboard", "Clipboard"},
      {TabrelIcon::emptyTabrel, "books.vertical", "Empty tabrel"},
      {TabrelIcon::noResults, "magnifyingglass", "No search results"},
      {TabrelIcon::loading, "arrow.triangle.2.circlepath", "Loading"},
      {TabrelIcon::warning, "exclamationmark.triangle.fill", "Warning"},
      {TabrelIcon::encrypted, "lock.shield.fill", "Encrypted"},
      {TabrelIcon::sync, "arrow.triangle.2.circlepath.cloud", "Syncing"},
      {TabrelIcon::offline, "wifi.slash", "Offline"},
      {TabrelIcon::success, "checkmark.circle.fill", "Complete"},
  };
  // Fatal on purpose: the loop indexes rows by the length of tabrelIcons, and a longer table would
  // read past the end of rows.
  ASSERT_EQ(std::size(rows), tabrelIcons.size());
  for (std::size_t i = 0; i < tabrelIcons.size(); ++i) {
    SCOPED_TRACE(rows[i].symbol);
    EXPECT_EQ(tabrelIcons[i].icon, rows[i].icon);
    // The enum's cases and the table must share one order, since entry i of both is held against
    // the same row.
    EXPECT_EQ(allCases<TabrelIcon>()[i], rows[i].icon);
    EXPECT_EQ(fromRawValue<TabrelIcon>(rawValue(rows[i].icon)), rows[i].icon);
    EXPECT_EQ(symbolName(rows[i].icon), rows[i].symbol);
    EXPECT_EQ(accessibilityLabel(rows[i].icon), rows[i].label);
  }
}

TEST(TabrelIconTest, SymbolsLiveInTheModulesResourcesUnderTheirNames) {
  EXPECT_EQ(symbolResourcePath("wifi.slash"), ":/qt/qml/Pellary/Foundation/icons/wifi.slash.svg");
}

}  // namespace
}  // namespace pellary::ui

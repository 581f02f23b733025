/*
 * Checks the measures a TabrelSearchPresentation derives from its row height, and that its
 * equality depends on both constructor arguments.
 */
#include "ui/search/tabrel_search_presentation.h"

#include <gtest/gtest.h>

namespace pellary::ui {
namespace {

TEST(TabrelSearchPresentationTest, RowMeasuresFollowTheRowHeight) {
  struct Row {
    SearchRowHeight height;
    double rowPoints;
    double gutterPoints;
    bool showsMetadataLine;
  };
  // Compact is the only height without a metadata line; rows and gutters both widen from one
  // height to the next.
  const Row rows[] = {
      {SearchRowHeight::compact, 38, 52, false},
      {SearchRowHeight::comfortable, 46, 62, true},
      {SearchRowHeight::spacious, 58, 68, true},
  };
  for (const Row& row : rows) {
    const TabrelSearchPresentation presentation(row.height, QStringLiteral("⇧⌥Space"));
    EXPECT_EQ(presentation.rowPoints(), row.rowPoints);
    EXPECT_EQ(presentation.gutterPoints(), row.gutterPoints);
    EXPECT_EQ(presentation.showsMetadataLine(), row.showsMetadataLine);
  }
}

TEST(TabrelSearchPresentationTest, EqualityComparesBothFields) {
  // The unequal cases below each change one argument and keep the other, so a comparison that
  // ignored either would be caught.
  const TabrelSearchPresentation a(SearchRowHeight::compact, QStringLiteral("⇧⌥Space"));
  EXPECT_EQ(a, TabrelSearchPresentation(SearchRowHeight::compact, QStringLiteral("⇧⌥Space")));
  EXPECT_NE(a, TabrelSearchPresentation(SearchRowHeight::compact, QStringLiteral("⌘Space")));
  EXPECT_NE(a, TabrelSearchPresentation(SearchRowHeight::spacious, QStringLiteral("⇧⌥Space")));
}

}  // namespace
}  // namespace pellary::ui

/*
 * Checks the shared fonts against a table of sizes, weights and families, then the function that
 * makes a font of any size. The accessors return references to fonts built once for the process,
 * so the count of built fonts is state the tests share. Expected families come from QFontDatabase,
 * not from the table, which only says whether a font is monospaced.
 */
#include "ui/foundation/tabrel_typography.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <set>

#include "support/gui_application.h"

namespace pellary::ui {
namespace {

struct FontCase {
  const char* name;
  const QFont& (*member)();
  int pixelSize;
  QFont::Weight weight;
  bool monospaced;
};

const FontCase fontCases[] = {
    {"display", TabrelTypography::display, 25, QFont::DemiBold, false},
    {"title", TabrelTypography::title, 21, QFont::DemiBold, false},
    {"headline", TabrelTypography::headline, 15, QFont::DemiBold, false},
    {"bodyEmphasis", TabrelTypography::bodyEmphasis, 13, QFont::Medium, false},
    {"body", TabrelTypography::body, 13, QFont::Normal, false},
    {"callout", TabrelTypography::callout, 12, QFont::Normal, false},
    {"caption", TabrelTypography::caption, 11, QFont::Normal, false},
    {"eyebrow", TabrelTypography::eyebrow, 10, QFont::DemiBold, false},
    {"label", TabrelTypography::label, 10, QFont::Medium, false},
    {"mono", TabrelTypography::mono, 12, QFont::Normal, true},
    {"monoCaption", TabrelTypography::monoCaption, 10, QFont::Medium, true},
    {"monoEmphasis", TabrelTypography::monoEmphasis, 12, QFont::Medium, true},
};

class TabrelTypographyTest : public ::testing::Test {
 protected:
  // Qt's font database needs a QGuiApplication, so it is asked for ahead of each test.
  void SetUp() override { qml_test::application(); }
};

// First in this file, so that the first reads are the ones that build.
TEST_F(TabrelTypographyTest, EveryFontIsCreatedOnceAndSharedByAllReads) {
  // The set keeps each address once: 12 fonts over 3 rounds are 36 inserts but must leave 12
  // entries. A font rebuilt at a new address would add to them, and two names for one object would
  // leave fewer.
  std::set<const QFont*> addresses;
  for (int round = 0; round < 3; ++round) {
    for (const FontCase& c : fontCases) addresses.insert(&c.member());
  }
  EXPECT_EQ(addresses.size(), TabrelTypography::fontCount);
  EXPECT_EQ(TabrelTypography::builtCount(), TabrelTypography::fontCount);
}

TEST_F(TabrelTypographyTest, EachFontIsTheDesktopFontAtItsSizeAndWeight) {
  // A font added without a row in the table stops the build.
  static_assert(std::size(fontCases) == TabrelTypography::fontCount);
  const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  const QString generalFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  for (const FontCase& c : fontCases) {
    SCOPED_TRACE(c.name);
    // pixelSize() is -1 for a font sized in points, so this also shows that the size was set in
    // pixels.
    EXPECT_EQ(c.member().pixelSize(), c.pixelSize);
    EXPECT_EQ(c.member().weight(), c.weight);
    EXPECT_EQ(c.member().family(), c.monospaced ? fixedFamily : generalFamily);
  }
}

TEST_F(TabrelTypographyTest, AFractionalSizeKeepsItsFraction) {
  const QFont font = systemFont(9.5, QFont::DemiBold);
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  // QFont holds pixel sizes as whole numbers, so 9.5 has to be kept in points. At 96 dots per inch
  // it is 7.125 points, and 7.125 * 96 / 72 gives 9.5 again.
  EXPECT_NEAR(font.pointSizeF() * dpi / 72.0, 9.5, 1e-9);
  EXPECT_EQ(systemFont(13).pixelSize(), 13);
  EXPECT_EQ(systemFont(12, std::nullopt, FontDesign::monospaced).family(),
            QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

}  // namespace
}  // namespace pellary::ui

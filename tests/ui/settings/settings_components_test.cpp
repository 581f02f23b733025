#include "ui/settings/settings_components.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <string>

#include "tests/ui/foundation/support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/foundation/tabrel_typography.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;

struct BannerCase {
  const char* name;
  SettingsOperationState state;
  std::optional<SettingsBannerPresentation> expected;
};

TEST(SettingsBannerPresentationTest, FollowsTheStateTable) {
  using Leading = SettingsBannerPresentation::Leading;
  const BannerCase cases[] = {
      {"idle", SettingsOperationState::idle(), std::nullopt},
      {"running", SettingsOperationState::running(),
       SettingsBannerPresentation{
           Leading::progress, {}, "Working…", TabrelPalette::accentForeground(), TabrelPalette::accentTint(), false}},
      {"succeeded", SettingsOperationState::succeeded("Database compacted."),
       SettingsBannerPresentation{Leading::symbol, "checkmark.circle.fill", "Database compacted.",
                                  TabrelPalette::accentForeground(), TabrelPalette::accentTint(), true}},
      {"failed", SettingsOperationState::failed("The disk is full."),
       SettingsBannerPresentation{Leading::symbol, "exclamationmark.triangle.fill", "The disk is full.",
                                  TabrelPalette::warningForeground(), TabrelPalette::warningTint(), true}},
      {"failed with an empty message", SettingsOperationState::failed(""),
       SettingsBannerPresentation{Leading::symbol, "exclamationmark.triangle.fill", "",
                                  TabrelPalette::warningForeground(), TabrelPalette::warningTint(), true}},
      {"succeeded with an empty message", SettingsOperationState::succeeded(""),
       SettingsBannerPresentation{Leading::symbol, "checkmark.circle.fill", "", TabrelPalette::accentForeground(),
                                  TabrelPalette::accentTint(), true}},
  };
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SettingsBannerPresentation::forState(c.state), c.expected);
  }
}

TEST(SettingsComponentsTitlesTest, PrivacyStorageActionTitles) {
  EXPECT_EQ(title(PrivacyStorageAction::store), "Store");
  EXPECT_EQ(title(PrivacyStorageAction::storeMasked), "Store masked");
  EXPECT_EQ(title(PrivacyStorageAction::never), "Never store");
}

TEST(SettingsComponentsTitlesTest, TabrelDurationTitles) {
  const std::pair<TabrelDuration, const char*> cases[] = {
      {TabrelDuration::oneHour, "1 hour"},       {TabrelDuration::oneDay, "1 day"},
      {TabrelDuration::oneWeek, "1 week"},       {TabrelDuration::oneMonth, "1 month"},
      {TabrelDuration::threeMonths, "3 months"}, {TabrelDuration::oneYear, "1 year"},
      {TabrelDuration::never, "Never"},
  };
  for (const auto& [duration, expected] : cases) EXPECT_EQ(title(duration), expected);
}

TEST(SettingsComponentsTitlesTest, QmlTitlesByRawValue) {
  SettingsComponentsSingleton components;
  EXPECT_EQ(components.privacyStorageActionTitle("storeMasked"), "Store masked");
  EXPECT_EQ(components.tabrelDurationTitle("threeMonths"), "3 months");
  EXPECT_EQ(components.tabrelDurationTitle("fortnight"), "");
  EXPECT_FALSE(components.bannerPresentation("paused", "x")["shown"].toBool());
}

class SettingsOperationBannerTest : public qml_test::QmlFixture {
 protected:
  void SetUp() override {
    qml_test::QmlFixture::SetUp();
    environment.setReduceMotion(true);
  }

  QQuickItem* banner(const QString& status, const QString& message) {
    return create("SettingsOperationBanner { width: 480 }",
                  {{"status", status}, {"message", message}, {"environment", QVariant::fromValue(&environment)}});
  }

  static bool waitUntilHidden(QQuickItem* card) {
    return qml_test::waitUntil([card] { return !card->isVisible(); });
  }

  AppearanceEnvironment environment;
};

TEST_F(SettingsOperationBannerTest, IdleDrawsNothingAndTakesNoSpace) {
  QQuickItem* item = banner("idle", "left over");
  ASSERT_TRUE(item);
  EXPECT_DOUBLE_EQ(item->implicitHeight(), 0);
  EXPECT_FALSE(itemNamed(item, "bannerCard")->isVisible());
  EXPECT_TRUE(qml_test::accessibleIgnored(item));
}

TEST_F(SettingsOperationBannerTest, RunningShowsProgressWithoutDismissButton) {
  QQuickItem* item = banner("running", "");
  ASSERT_TRUE(item);
  EXPECT_GT(item->implicitHeight(), 0);
  EXPECT_TRUE(itemNamed(item, "bannerProgress")->isVisible());
  EXPECT_FALSE(itemNamed(item, "bannerSymbol")->isVisible());
  EXPECT_FALSE(itemNamed(item, "bannerDismissButton")->isVisible());
  EXPECT_EQ(itemNamed(item, "bannerMessage")->property("text").toString(), "Working…");
  EXPECT_EQ(qml_test::accessibleName(item), "Working…");
}

TEST_F(SettingsOperationBannerTest, OutcomesShowTheirSymbolMessageAndDismissButton) {
  struct Case {
    const char* status;
    const char* message;
    const char* symbol;
    QColor tint;
    QColor fill;
  };
  const Case cases[] = {
      {"succeeded", "Database compacted.", "checkmark.circle.fill", TabrelPalette::accentForeground(),
       TabrelPalette::accentTint()},
      {"failed", "The disk is full.", "exclamationmark.triangle.fill", TabrelPalette::warningForeground(),
       TabrelPalette::warningTint()},
      {"failed", "", "exclamationmark.triangle.fill", TabrelPalette::warningForeground(), TabrelPalette::warningTint()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " \"" + c.message + "\"");
    QQuickItem* item = banner(c.status, c.message);
    ASSERT_TRUE(item);
    EXPECT_GT(item->implicitHeight(), 0);
    QQuickItem* symbol = itemNamed(item, "bannerSymbol");
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->property("name").toString(), c.symbol);
    EXPECT_TRUE(symbol->property("valid").toBool());
    EXPECT_EQ(symbol->property("color").value<QColor>(), c.tint);
    EXPECT_FALSE(itemNamed(item, "bannerProgress")->isVisible());
    EXPECT_EQ(itemNamed(item, "bannerMessage")->property("text").toString(), c.message);
    QQuickItem* card = itemNamed(item, "bannerCard");
    EXPECT_EQ(card->property("fill").value<QColor>(), c.fill);
    EXPECT_DOUBLE_EQ(card->property("radius").toDouble(), 8);
    QQuickItem* dismiss = itemNamed(item, "bannerDismissButton");
    EXPECT_TRUE(dismiss->isVisible());
    EXPECT_TRUE(dismiss->isEnabled());
    EXPECT_EQ(qml_test::accessibleName(dismiss), "Dismiss status");
  }
}

TEST_F(SettingsOperationBannerTest, DismissButtonAsksToDismissAndIdleHidesTheBanner) {
  QQuickItem* item = banner("failed", "The disk is full.");
  ASSERT_TRUE(item);
  QSignalSpy dismissed(item, SIGNAL(dismiss()));
  QMetaObject::invokeMethod(itemNamed(item, "bannerDismissButton"), "clicked");
  EXPECT_EQ(dismissed.count(), 1);

  item->setProperty("status", "idle");
  EXPECT_DOUBLE_EQ(item->implicitHeight(), 0) << "no space as soon as it is idle";
  EXPECT_TRUE(waitUntilHidden(itemNamed(item, "bannerCard"))) << "then it fades out";
  EXPECT_EQ(itemNamed(item, "bannerMessage")->property("text").toString(), "The disk is full.")
      << "it fades out with the text it had";
}

TEST_F(SettingsOperationBannerTest, ChangesInPlaceBetweenStates) {
  QQuickItem* item = banner("running", "");
  ASSERT_TRUE(item);
  item->setProperty("message", "Synchronization rebuilt.");
  item->setProperty("status", "succeeded");
  EXPECT_EQ(itemNamed(item, "bannerMessage")->property("text").toString(), "Synchronization rebuilt.");
  EXPECT_TRUE(itemNamed(item, "bannerDismissButton")->isVisible());
  EXPECT_EQ(qml_test::accessibleName(item), "Synchronization rebuilt.");
}

TEST_F(SettingsOperationBannerTest, NaturalWidthDoesNotFollowTheGivenWidth) {
  // A layout sizes the banner by its natural width; if that moved with the
  // width it was given, the layout would never settle.
  QQuickItem* item = banner("failed", "The disk is full.");
  ASSERT_TRUE(item);
  const qreal natural = item->implicitWidth();
  EXPECT_GT(natural, 0);
  for (const qreal width : {0.0, 120.0, 900.0}) {
    item->setWidth(width);
    EXPECT_DOUBLE_EQ(item->implicitWidth(), natural) << "at width " << width;
  }
}

TEST_F(SettingsOperationBannerTest, RunningAgainAfterAnOutcomeLoadsNoSymbol) {
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg) warnings << text;
      });
  QQuickItem* item = banner("succeeded", "Database compacted.");
  ASSERT_TRUE(item);
  item->setProperty("status", "running");
  qInstallMessageHandler(previous);
  EXPECT_TRUE(itemNamed(item, "bannerProgress")->isVisible());
  EXPECT_FALSE(itemNamed(item, "bannerSymbol")->isVisible());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

class SettingsLayoutTest : public qml_test::QmlFixture {};

TEST_F(SettingsLayoutTest, AGroupShowsItsFooterOnlyWhenGiven) {
  for (const bool withFooter : {false, true}) {
    SCOPED_TRACE(withFooter);
    QQuickItem* group = create(QString("Item { width: 600; SettingsGroup { title: \"Devices\"; footer: \"%1\"\n"
                                       "SettingsRow { title: \"Desk\" } } }")
                                   .arg(withFooter ? "Shown below." : ""));
    ASSERT_TRUE(group);
    EXPECT_EQ(itemNamed(group, "groupTitle")->property("text").toString(), "DEVICES");
    QQuickItem* footer = itemNamed(group, "groupFooter");
    EXPECT_EQ(footer->isVisible(), withFooter);
    if (withFooter) {
      EXPECT_GT(
          footer->mapToItem(group, QPointF(0, 0)).y(),
          itemNamed(group, "groupCard")->mapToItem(group, QPointF(0, 0)).y() + itemNamed(group, "groupCard")->height())
          << "the footer sits under the card";
    }
  }
}

TEST_F(SettingsLayoutTest, RowsKeepA240ColumnAndWeighTheirTitleByReadOnly) {
  QQuickItem* holder = create(
      "Column { width: 600\n"
      "  SettingsRow { objectName: \"editable\"; title: \"A long title that goes on and on until it needs "
      "another line in the label column\"; detail: \"Detail\"; Item { width: 20; height: 10 } }\n"
      "  SettingsDivider {}\n"
      "  SettingsValueRow { objectName: \"value\"; title: \"Entries\"; value: \"Open at login\"; isMonospaced: "
      "true }\n"
      "}");
  ASSERT_TRUE(holder);
  QQuickItem* editable = itemNamed(holder, "editable");
  QQuickItem* value = itemNamed(holder, "value");
  EXPECT_DOUBLE_EQ(itemNamed(editable, "rowControl")->width(), 240);
  EXPECT_DOUBLE_EQ(itemNamed(value, "rowControl")->width(), 240);
  EXPECT_GT(itemNamed(editable, "rowTitle")->property("lineCount").toInt(), 1) << "the title wraps";
  EXPECT_EQ(itemNamed(editable, "rowTitle")->property("font").value<QFont>().weight(), QFont::Medium);
  EXPECT_EQ(itemNamed(value, "rowTitle")->property("font").value<QFont>().weight(), QFont::Normal);
  EXPECT_EQ(itemNamed(value, "rowValue")->property("text").toString(), "Open at login") << "shown verbatim";
  EXPECT_EQ(itemNamed(value, "rowValue")->property("font").value<QFont>(), TabrelTypography::mono());
  EXPECT_GE(editable->height(), 44);
  QQuickItem* line = itemNamed(holder, "dividerLine");
  EXPECT_DOUBLE_EQ(line->x(), 16);
  EXPECT_DOUBLE_EQ(line->width(), 600 - 16);
}

}  // namespace
}  // namespace pellary::ui

#include "ui/settings/privacy_page_model.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include "core/foundation/enum_traits.h"
#include "tests/ui/foundation/support/dialog_buttons.h"
#include "tests/ui/settings/support/settings_fixture.h"

namespace pellary::ui {
namespace {

using settings_test::SettingsViewFixture;

class PrivacyPageModelTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    page.setSettings(&model());
  }

  const PrivacySettingsState& privacy() { return model().snapshot().privacy; }
  // The position of the category's rule in the stored list.
  int position(PrivacyCategorySettingID category) {
    const auto& rules = privacy().categoryRules;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].category == category) return static_cast<int>(i);
    }
    return -1;
  }

  PrivacyPageModel page;
};

TEST_F(PrivacyPageModelTest, TitlesAndExamplesOfEveryCategory) {
  struct Case {
    PrivacyCategorySettingID category;
    const char* title;
    const char* example;
  };
  using enum pellary::PrivacyCategory;
  const Case cases[] = {
      {privateKey, "Private key", "-----BEGIN PRIVATE KEY-----"},
      {seedPhrase, "Recovery or seed phrase", "twelve or twenty-four recovery words"},
      {creditCard, "Credit card", "4242 •••• •••• 4242"},
      {apiKey, "API key", "sk-••••••••••••"},
      {jwt, "JSON Web Token", "eyJ••••.eyJ••••.••••"},
      {highEntropy, "High-entropy text", "q7XvR2mLk9TzW4bN"},
      {bsn, "Dutch citizen service number", "123•••••9"},
      {iban, "IBAN", "NL91 •••• •••• ••"},
      {cryptoAddress, "Cryptocurrency address", "bc1q••••••••"},
      {email, "Email address", "name@example.com"},
      {phone, "Phone number", "+31 6 ••••••••"},
      {passwordManager, "Password manager", "a recognized source app or marker"},
  };
  ASSERT_EQ(std::size(cases), allCases<PrivacyCategorySettingID>().size());
  for (const Case& c : cases) {
    EXPECT_EQ(privacyCategoryTitle(c.category), QString::fromUtf8(c.title));
    EXPECT_EQ(privacyCategoryExample(c.category), QString::fromUtf8(c.example));
  }
  EXPECT_EQ(privacyCategoryTitle(static_cast<PrivacyCategorySettingID>(99)), "Sensitive content");
}

TEST_F(PrivacyPageModelTest, StrictAndBalancedApplyAtOnceAndRestoreEditedRules) {
  for (const char* preset : {"strict", "balanced"}) {
    page.selectPreset(preset);
    EXPECT_FALSE(page.confirmingStoreEverything());
    EXPECT_EQ(page.selectedPreset(), preset);
    const auto rules = privacy().categoryRules;
    page.setCategorySync(0, !rules[0].syncEnabled);
    EXPECT_EQ(page.selectedPreset(), "");
    page.selectPreset(preset);
    EXPECT_EQ(privacy().categoryRules, rules) << preset;
  }
  const QVariantList cards = page.presets();
  EXPECT_TRUE(cards[1].toMap()["selected"].toBool());
  EXPECT_EQ(cards[1].toMap()["symbol"], "checkmark.circle.fill");
  EXPECT_EQ(cards[0].toMap()["symbol"], "lock.shield");
}

TEST_F(PrivacyPageModelTest, StoreEverythingAsksFirst) {
  page.selectPreset("strict");
  const PrivacySettingsState before = privacy();
  page.selectPreset("storeEverything");
  EXPECT_TRUE(page.confirmingStoreEverything());
  page.cancelStoreEverything();
  EXPECT_FALSE(page.confirmingStoreEverything());
  EXPECT_EQ(privacy(), before) << "Cancel changes nothing";

  std::vector<std::pair<bool, std::optional<PrivacyPreset>>> seen;
  QObject::connect(&model(), &SettingsViewModel::snapshotChanged,
                   [&] { seen.emplace_back(privacy().passwordManagerConfirmationAccepted, privacy().selectedPreset); });
  const int saves = store->saves;
  page.selectPreset("storeEverything");
  page.acceptStoreEverything();
  EXPECT_EQ(store->saves, saves + 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, std::optional(PrivacyPreset::strict))) << "first the flag";
  EXPECT_EQ(seen[1], std::make_pair(true, std::optional(PrivacyPreset::storeEverything))) << "then the preset";
  EXPECT_EQ(page.selectedPreset(), "storeEverything");
}

TEST_F(PrivacyPageModelTest, EveryRuleEditClearsThePresetInASecondWrite) {
  struct Case {
    const char* name;
    std::function<void(PrivacyPageModel&)> edit;
  };
  const Case cases[] = {
      {"action", [](PrivacyPageModel& p) { p.setCategoryAction(0, "never"); }},
      {"lifetime", [](PrivacyPageModel& p) { p.setCategoryDuration(0, "oneYear"); }},
      {"sync", [](PrivacyPageModel& p) { p.setCategorySync(0, true); }},
  };
  for (const Case& c : cases) {
    page.selectPreset("balanced");
    const int saves = store->saves;
    c.edit(page);
    EXPECT_EQ(store->saves, saves + 2) << c.name;
    EXPECT_EQ(privacy().selectedPreset, std::nullopt) << c.name;
  }
  EXPECT_EQ(privacy().categoryRules[0].action, PrivacyStorageAction::never);
}

TEST_F(PrivacyPageModelTest, MissingPositionsAndUnknownValuesReadAndWriteNothing) {
  page.selectPreset("balanced");
  const int saves = store->saves;
  const int count = page.categoryRuleCount();
  page.setCategoryAction(count, "store");
  page.setCategoryDuration(-1, "oneDay");
  page.setCategorySync(count + 3, true);
  page.setCategoryAction(0, "keep");
  page.setIncognitoDuration("forever");
  EXPECT_EQ(store->saves, saves);
  EXPECT_EQ(page.selectedPreset(), "balanced");

  model().updateSnapshot([](SettingsSnapshot& s) { s.privacy.categoryRules.clear(); });
  EXPECT_EQ(page.categoryRuleCount(), 0);
  EXPECT_TRUE(page.categoryRules().isEmpty());
}

TEST_F(PrivacyPageModelTest, ThePasswordManagerGate) {
  model().updateSnapshot([](SettingsSnapshot& s) { s.privacy.passwordManagerConfirmationAccepted = false; });
  page.selectPreset("strict");
  const int pm = position(PrivacyCategorySettingID::passwordManager);
  ASSERT_GE(pm, 0);
  ASSERT_FALSE(privacy().passwordManagerConfirmationAccepted);
  const PrivacyStorageAction stored = privacy().categoryRules[pm].action;

  page.setCategoryAction(pm, "store");
  EXPECT_EQ(page.pendingPasswordManagerAction(), "store");
  EXPECT_EQ(privacy().categoryRules[pm].action, stored) << "withheld";
  page.cancelPasswordManager();
  EXPECT_EQ(page.pendingPasswordManagerAction(), "");
  EXPECT_EQ(privacy().categoryRules[pm].action, stored);
  EXPECT_EQ(page.selectedPreset(), "strict");

  page.setCategoryDuration(pm, "oneDay");
  page.setCategorySync(pm, true);
  EXPECT_EQ(page.pendingPasswordManagerAction(), "") << "lifetime and sync never ask";
  EXPECT_EQ(privacy().categoryRules[pm].duration, TabrelDuration::oneDay);

  page.setCategoryAction(pm, "never");
  EXPECT_EQ(page.pendingPasswordManagerAction(), "") << "Never store never asks";
  EXPECT_EQ(privacy().categoryRules[pm].action, PrivacyStorageAction::never);

  page.selectPreset("strict");
  page.setCategoryAction(pm, "store");
  page.acceptPasswordManager();
  EXPECT_EQ(page.pendingPasswordManagerAction(), "");
  EXPECT_TRUE(privacy().passwordManagerConfirmationAccepted);
  EXPECT_EQ(privacy().categoryRules[pm].action, PrivacyStorageAction::storeMasked) << "masked, whatever was chosen";
  EXPECT_EQ(privacy().selectedPreset, std::nullopt);

  page.setCategoryAction(pm, "store");
  EXPECT_EQ(page.pendingPasswordManagerAction(), "") << "once accepted, no more asking";
  EXPECT_EQ(privacy().categoryRules[pm].action, PrivacyStorageAction::store);
}

TEST_F(PrivacyPageModelTest, NeverDisablesTheLifetimeControlsAndKeepsTheirValues) {
  page.setCategoryDuration(0, "oneWeek");
  page.setCategorySync(0, true);
  page.setCategoryAction(0, "never");
  QVariantMap row = page.categoryRules()[0].toMap();
  EXPECT_FALSE(row["lifetimeEnabled"].toBool());
  EXPECT_EQ(row["duration"], "oneWeek");
  EXPECT_TRUE(row["syncEnabled"].toBool());
  page.setCategoryAction(0, "storeMasked");
  EXPECT_TRUE(page.categoryRules()[0].toMap()["lifetimeEnabled"].toBool());
}

TEST_F(PrivacyPageModelTest, AccessibilityLabelsOfTheCreditCardRow) {
  const QVariantMap row = page.categoryRules()[position(PrivacyCategorySettingID::creditCard)].toMap();
  EXPECT_EQ(row["lifetimeLabel"], "Lifetime for Credit card");
  EXPECT_EQ(row["syncLabel"], "Sync Credit card entries to other computers");
}

TEST_F(PrivacyPageModelTest, RemovalsTakeEveryMatchAndKeepThePreset) {
  page.selectPreset("strict");
  model().updateSnapshot([](SettingsSnapshot& s) {
    s.privacy.deniedApplications = {{"org.a", "A", PrivacyStorageAction::never, TabrelDuration::never},
                                    {"org.b", "B", PrivacyStorageAction::never, TabrelDuration::never},
                                    {"org.a", "A again", PrivacyStorageAction::never, TabrelDuration::never}};
    s.privacy.safePatternAllowlist = {"x-*", "y-*", "x-*"};
  });
  QVariantList denied = page.deniedApplications();
  ASSERT_EQ(denied.size(), 3);
  EXPECT_FALSE(denied[0].toMap()["hasDivider"].toBool()) << "same identifier as the last entry";
  EXPECT_TRUE(denied[1].toMap()["hasDivider"].toBool());
  const int saves = store->saves;
  page.removeDeniedApplication("org.a");
  page.removeSafePattern("x-*");
  EXPECT_EQ(store->saves, saves + 2);
  ASSERT_EQ(privacy().deniedApplications.size(), 1u);
  EXPECT_EQ(privacy().deniedApplications[0].bundleIdentifier, "org.b");
  EXPECT_EQ(page.safePatterns(), QStringList({"y-*"}));
  EXPECT_EQ(page.selectedPreset(), "strict");
}

TEST_F(PrivacyPageModelTest, IncognitoDefaultsWriteOnce) {
  const int saves = store->saves;
  page.setStartIncognitoAtLaunch(true);
  page.setIncognitoDuration("oneDay");
  EXPECT_EQ(store->saves, saves + 2);
  EXPECT_TRUE(store->document().privacy.startIncognitoAtLaunch);
  EXPECT_EQ(store->document().privacy.incognitoDuration, TabrelDuration::oneDay);
}

// ---- the page through the object tree ----------------------------------------

class PrivacySettingsViewTest : public SettingsViewFixture {};

TEST_F(PrivacySettingsViewTest, GroupsAlertsAndEmptyLists) {
  QQuickItem* view = createView("PrivacySettingsView");
  ASSERT_TRUE(view);
  EXPECT_EQ(text(named("pageTitle")), "Privacy");
  EXPECT_EQ(allNamed("presetCard").size(), 3);
  EXPECT_EQ(allNamed("categoryRow").size(), 12);
  EXPECT_TRUE(named("noIgnoredApplications")->isVisible());
  EXPECT_FALSE(named("chooseAppButton")->isEnabled());
  EXPECT_EQ(named("chooseAppWrapper")->property("helpText").toString(),
            "This version of Pellary cannot pick an application from a list.");
  EXPECT_EQ(text(named("safePatternCount")), "0");
  EXPECT_EQ(named("incognitoDurationPicker")->property("count").toInt(), 7);

  QObject* alert = object("storeEverythingAlert");
  ASSERT_TRUE(alert);
  QMetaObject::invokeMethod(allNamed("presetCard")[2], "clicked");
  ASSERT_TRUE(qml_test::waitUntil([&] { return alert->property("visible").toBool(); }));
  EXPECT_EQ(alert->property("title").toString(), "Store sensitive entries?");
  QMetaObject::invokeMethod(alert->findChild<QObject*>("storeEverythingConfirm"), "clicked");
  EXPECT_TRUE(qml_test::waitUntil([&] { return !alert->property("visible").toBool(); }));
  EXPECT_EQ(model().snapshot().privacy.selectedPreset, PrivacyPreset::storeEverything);

  model().updateSnapshot([](SettingsSnapshot& s) {
    s.privacy.passwordManagerConfirmationAccepted = false;
    s.privacy.deniedApplications = {{"org.a", "Alpha", PrivacyStorageAction::never, TabrelDuration::never}};
  });
  const PrivacyStorageAction stored = model().snapshot().privacy.categoryRules.back().action;
  QList<QQuickItem*> rows = allNamed("categoryRow");
  QQuickItem* pmRow = rows.back();
  QList<QQuickItem*> segments = qml_test::itemsNamed(pmRow, "actionSegment");
  ASSERT_EQ(segments.size(), 3);
  QMetaObject::invokeMethod(segments[0], "clicked");
  QObject* pmAlert = object("passwordManagerAlert");
  ASSERT_TRUE(qml_test::waitUntil([&] { return pmAlert->property("visible").toBool(); }));
  QMetaObject::invokeMethod(pmAlert, "reject");
  EXPECT_TRUE(qml_test::waitUntil([&] { return !pmAlert->property("visible").toBool(); }));
  EXPECT_EQ(model().snapshot().privacy.categoryRules.back().action, stored) << "Cancel changes nothing";

  EXPECT_FALSE(named("noIgnoredApplications")->isVisible());
  QMetaObject::invokeMethod(named("removeApplicationButton"), "clicked");
  EXPECT_TRUE(model().snapshot().privacy.deniedApplications.empty());
  EXPECT_TRUE(qml_test::waitUntil([&] { return named("noIgnoredApplications")->isVisible(); }));
}

TEST_F(PrivacySettingsViewTest, TheAlertsSafeButtonStandsLeftOfTheOneThatActs) {
  QQuickItem* view = createView("PrivacySettingsView");
  ASSERT_TRUE(view);
  window_->show();
  QObject* alert = object("storeEverythingAlert");
  ASSERT_TRUE(alert);
  QMetaObject::invokeMethod(allNamed("presetCard")[2], "clicked");
  ASSERT_TRUE(qml_test::waitUntil([&] { return alert->property("opened").toBool(); }));
  auto* use = qobject_cast<QQuickItem*>(alert->findChild<QObject*>("storeEverythingConfirm"));
  auto* cancel = qobject_cast<QQuickItem*>(alert->findChild<QObject*>("storeEverythingCancel"));
  ASSERT_TRUE(use && cancel);
  // Laid out once drawn with the alert open.
  int frames = 0;
  QObject::connect(window_.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
  window_->contentItem()->update();
  ASSERT_TRUE(qml_test::waitUntil([&] { return frames > 0 && use->x() != cancel->x(); }));
  EXPECT_TRUE(qml_test::comesFirst(cancel, use)) << "as the welcome window orders them too";

  // Cancel rejects: the preset stays as it was.
  const std::optional<PrivacyPreset> before = model().snapshot().privacy.selectedPreset;
  QMetaObject::invokeMethod(cancel, "clicked");
  ASSERT_TRUE(qml_test::waitUntil([&] { return !alert->property("visible").toBool(); }));
  EXPECT_EQ(model().snapshot().privacy.selectedPreset, before);
}

}  // namespace
}  // namespace pellary::ui

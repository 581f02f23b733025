/*
 * Pins the values a new settings document starts with, the rules each privacy preset stands for
 * and the older defaults kept beside them. The expected values are mostly written out by hand, so
 * a changed default fails here and has to be changed on purpose. Rule lists are compared by
 * position, which makes their order part of what is fixed. Migration compares documents with these
 * same defaults, so a change here also bears on which stored documents it moves.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/settings/settings_snapshot.h"

namespace pellary {
namespace {

using Action = PrivacyStorageAction;
using Category = PrivacyCategorySettingID;
using Duration = TabrelDuration;

TEST(SettingsDefaultsTest, DefaultDocument) {
  const SettingsSnapshot d = SettingsSnapshot::defaultSnapshot();
  // The constant and the version inside the default document are checked separately, since a new
  // document carrying an older number would be taken for one that still needs migrating.
  EXPECT_EQ(SettingsSnapshot::currentDefaultsVersion, 3);
  EXPECT_EQ(d.defaultsVersion, 3);

  EXPECT_FALSE(d.general.launchAtLogin);
  EXPECT_TRUE(d.general.showTrayIcon);
  EXPECT_EQ(d.general.menuEntryCount, 25);
  EXPECT_EQ(d.general.windowPlacement, SearchWindowPlacement::activeScreen);
  EXPECT_EQ(d.general.confirmation, ClipboardConfirmation::trayFlash);
  EXPECT_EQ(d.general.theme, TabrelTheme::light);
  EXPECT_EQ(d.general.rowHeight, SearchRowHeight::comfortable);
  EXPECT_FALSE(d.general.showClipboardPreviewInHUD);

  // No value here means no limit on the number of entries; storage and the size of a single entry
  // do have limits.
  EXPECT_EQ(d.tabrel.maximumEntries, std::nullopt);
  EXPECT_EQ(d.tabrel.defaultDuration, Duration::threeMonths);
  EXPECT_EQ(d.tabrel.maximumStorageGigabytes, 1.0);
  EXPECT_EQ(d.tabrel.maximumEntryMegabytes, 50);
  EXPECT_EQ(d.tabrel.kindRules, TabrelSettingsState::recommendedKindRules());
  EXPECT_TRUE(d.tabrel.appRules.empty());

  EXPECT_EQ(d.privacy.selectedPreset, PrivacyPreset::storeEverything);
  // The rules must be those of the selected preset, or a new document would name one preset and
  // apply another.
  EXPECT_EQ(d.privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::storeEverything));
  EXPECT_TRUE(d.privacy.deniedApplications.empty());
  EXPECT_TRUE(d.privacy.safePatternAllowlist.empty());
  EXPECT_FALSE(d.privacy.startIncognitoAtLaunch);
  EXPECT_EQ(d.privacy.incognitoDuration, Duration::oneHour);
  EXPECT_TRUE(d.privacy.passwordManagerConfirmationAccepted);

  // The whole state is compared at once, so a field that differs from this list fails even without
  // a check of its own.
  const SyncSettingsState expectedSync{
      .isEnabled = false,
      .keepSettingsLocal = false,
      .syncImages = true,
      .syncFiles = true,
      .lastSyncAt = std::nullopt,
      .localEntryCount = 0,
      .cloudEntryCount = std::nullopt,
      .estimatedCloudBytes = std::nullopt,
      .keyStatus = TabrelKeyStatus::unavailable,
      .devices = {},
      .serverURL = std::nullopt,
  };
  EXPECT_EQ(d.sync, expectedSync);
  EXPECT_TRUE(d.snippets.empty());
  EXPECT_EQ(d.shortcuts, SettingsSnapshot::defaultShortcuts());
  EXPECT_FALSE(d.hasCompletedOnboarding);

  // A second call gives an equal document, so nothing in the defaults varies from call to call,
  // such as a random id or the current time.
  EXPECT_EQ(SettingsSnapshot::defaultSnapshot(), d);
}

TEST(SettingsDefaultsTest, RecommendedKindRulesExpireOnlyImagesAndFiles) {
  const auto& rules = TabrelSettingsState::recommendedKindRules();
  // The size is asserted, not just expected, because the loop below indexes two other lists by the
  // same position.
  ASSERT_EQ(rules.size(), 7u);
  // One duration per kind, in the order of allCases: only positions 3 and 4 expire, after a month
  // and a week.
  const std::vector<Duration> durations{Duration::never,   Duration::never, Duration::never, Duration::oneMonth,
                                        Duration::oneWeek, Duration::never, Duration::never};
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].kind, allCases<SettingsClipKind>()[i]);
    EXPECT_TRUE(rules[i].isStored);
    EXPECT_EQ(rules[i].maximumCount, std::nullopt);
    EXPECT_EQ(rules[i].duration, durations[i]) << i;
  }
}

// The order, ids and titles are fixed along with the keys. The modifier symbols are spelled as
// UTF-8 bytes, so the check does not depend on how the source file is encoded.
TEST(SettingsDefaultsTest, DefaultShortcutsAreExact) {
  const std::vector<ShortcutSetting> expected{
      {"search", "Open search", "\xE2\x87\xA7\xE2\x8C\xA5Space", std::nullopt},
      {"incognito", "Toggle incognito", "\xE2\x87\xA7\xE2\x8C\xA5\xE2\x8C\x98Space", std::nullopt},
      {"older", "Previous older entry", "\xE2\x8C\x83\xE2\x8C\xA5Space", std::nullopt},
      {"newer", "Return to newer entry", "\xE2\x8C\x83\xE2\x87\xA7\xE2\x8C\xA5Space", std::nullopt},
  };
  EXPECT_EQ(SettingsSnapshot::defaultShortcuts(), expected);
  // A set drops duplicates, so four labels left over from four shortcuts means that no two actions
  // claim the same keys.
  std::set<std::string> labels;
  for (const auto& s : expected) labels.insert(s.keyEquivalent);
  EXPECT_EQ(labels.size(), 4u);
}

// Two presets are uniform and can be checked in a loop, while the balanced one differs by category
// and is written out in full below.
TEST(SettingsDefaultsTest, PresetRules) {
  const auto storeEverything = PrivacySettingsState::rules(PrivacyPreset::storeEverything);
  const auto strict = PrivacySettingsState::rules(PrivacyPreset::strict);
  const auto balanced = PrivacySettingsState::rules(PrivacyPreset::balanced);
  ASSERT_EQ(storeEverything.size(), 12u);
  ASSERT_EQ(strict.size(), 12u);
  ASSERT_EQ(balanced.size(), 12u);
  // Every preset lists all twelve categories in the order of allCases, so a rule can be compared
  // by index. A category added to the enum needs a rule in each preset.
  for (std::size_t i = 0; i < 12; ++i) {
    const Category category = allCases<Category>()[i];
    EXPECT_EQ(storeEverything[i], (PrivacyCategorySetting{category, Action::store, Duration::threeMonths, true}));
    EXPECT_EQ(strict[i], (PrivacyCategorySetting{category, Action::never, Duration::never, false}));
    EXPECT_EQ(balanced[i].category, category);
  }

  // From top to bottom the handling runs from not stored, through masked for an hour up to a
  // month, to stored as is without expiry. The last row breaks the run and is not stored at all.
  const std::vector<PrivacyCategorySetting> expectedBalanced{
      {Category::privateKey, Action::never, Duration::never, false},
      {Category::seedPhrase, Action::never, Duration::never, false},
      {Category::creditCard, Action::never, Duration::never, false},
      {Category::apiKey, Action::storeMasked, Duration::oneHour, false},
      {Category::jwt, Action::storeMasked, Duration::oneHour, false},
      {Category::highEntropy, Action::storeMasked, Duration::oneHour, false},
      {Category::bsn, Action::storeMasked, Duration::oneWeek, false},
      {Category::iban, Action::storeMasked, Duration::oneMonth, true},
      {Category::cryptoAddress, Action::store, Duration::never, true},
      {Category::email, Action::store, Duration::never, true},
      {Category::phone, Action::store, Duration::never, true},
      {Category::passwordManager, Action::never, Duration::never, false},
  };
  EXPECT_EQ(balanced, expectedBalanced);
}

TEST(SettingsDefaultsTest, ApplyingAPresetKeepsTheOtherPrivacyFields) {
  PrivacySettingsState privacy = SettingsSnapshot::defaultSnapshot().privacy;
  privacy.deniedApplications.push_back({"org.example.Vault", "Vault", Action::never, Duration::never});
  privacy.safePatternAllowlist = {"^ok$"};
  privacy.startIncognitoAtLaunch = true;
  // The expected state is copied after the custom values are set and before the preset is applied,
  // so a preset that reset the denied applications, the allowlist or the launch option would show
  // up as a difference.
  PrivacySettingsState expected = privacy;
  expected.selectedPreset = PrivacyPreset::balanced;
  expected.categoryRules = PrivacySettingsState::rules(PrivacyPreset::balanced);

  privacy.apply(PrivacyPreset::balanced);
  EXPECT_EQ(privacy, expected);
}

// These must stay as they are even when the current defaults change, because migration recognises
// an untouched old document by comparing with them. They differ from today's in keeping entries
// without expiry or storage limit, in the preset and in the confirmation not yet accepted.
TEST(SettingsDefaultsTest, VersionOneDefaults) {
  const TabrelSettingsState& tabrel = TabrelSettingsState::legacyDefault();
  EXPECT_EQ(tabrel,
            (TabrelSettingsState{
                std::nullopt, Duration::never, std::nullopt, 50, TabrelSettingsState::recommendedKindRules(), {}}));
  const PrivacySettingsState& privacy = PrivacySettingsState::legacyDefault();
  EXPECT_EQ(privacy.selectedPreset, PrivacyPreset::balanced);
  EXPECT_EQ(privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::balanced));
  EXPECT_FALSE(privacy.passwordManagerConfirmationAccepted);
  EXPECT_EQ(privacy.incognitoDuration, Duration::oneHour);
}

}  // namespace
}  // namespace pellary

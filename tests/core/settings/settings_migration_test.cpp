/*
 * Checks how migrateDefaults moves a stored document on to the current defaults without
 * overwriting what a user changed. Each case starts from a document with the old defaults, alters
 * one thing, and names the changes expected in it. The rules that emerge go by version: below 2 or
 * missing, every part still equal to its old default is replaced; at 2 only the menu count is
 * looked at; from 3 on nothing is touched. A part counts as a whole, so one difference inside it
 * keeps all of it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/settings/settings_snapshot.h"

namespace pellary {
namespace {

// A document as an older release wrote it: every part at its version-1 defaults.
SettingsSnapshot versionOneDocument(std::optional<std::int64_t> version) {
  // Starts from today's document and puts the old values back, so the parts not named here equal
  // the current defaults. The version is a parameter because the same old content must be treated
  // differently depending on it.
  SettingsSnapshot s = SettingsSnapshot::defaultSnapshot();
  s.defaultsVersion = version;
  s.general.menuEntryCount = 10;
  s.tabrel = TabrelSettingsState::legacyDefault();
  s.privacy = PrivacySettingsState::legacyDefault();
  // The entry count and the onboarding flag differ from the defaults on purpose, so a migration
  // that rebuilt the document from scratch would lose them and be noticed.
  s.sync.localEntryCount = 321;
  s.hasCompletedOnboarding = true;
  return s;
}

// Holds the changes as a function and not as a finished document, so a case states only what
// should differ and everything else must stay equal to `before`.
struct MigrationCase {
  const char* name;
  SettingsSnapshot before;
  bool changed;
  std::function<void(SettingsSnapshot&)> expectedChanges;  // applied to `before`
};

TEST(SettingsMigrationTest, Cases) {
  const SettingsSnapshot current = SettingsSnapshot::defaultSnapshot();
  // The full move: version, count and both parts. It leaves sync and onboarding alone, so they are
  // expected to survive.
  const auto toCurrentParts = [current](SettingsSnapshot& s) {
    s.defaultsVersion = 3;
    s.general.menuEntryCount = 25;
    s.tabrel = current.tabrel;
    s.privacy = current.privacy;
  };

  SettingsSnapshot withAppRule = versionOneDocument(1);
  // One added rule for an application makes the part differ from its old default, so its old
  // duration and missing storage limit must stay too.
  withAppRule.tabrel.appRules.push_back(
      {"org.example.Notes", "Notes", PrivacyStorageAction::store, TabrelDuration::oneDay});
  SettingsSnapshot withoutPreset = versionOneDocument(1);
  withoutPreset.privacy.selectedPreset = std::nullopt;
  SettingsSnapshot reorderedRules = versionOneDocument(std::nullopt);
  // The rules keep their content and only trade places, yet the comparison goes by position, so
  // the part no longer equals the old default.
  std::swap(reorderedRules.tabrel.kindRules[0], reorderedRules.tabrel.kindRules[6]);
  SettingsSnapshot versionTwoCount11 = versionOneDocument(2);
  versionTwoCount11.general.menuEntryCount = 11;
  SettingsSnapshot versionThreeCount10 = current;
  versionThreeCount10.general.menuEntryCount = 10;
  // A version above the current one, as a newer release might leave it: its old values and its
  // number must both stay.
  SettingsSnapshot versionSevenOld = versionOneDocument(7);

  const std::vector<MigrationCase> cases{
      {"version 3 keeps a count of 10", versionThreeCount10, false, [](SettingsSnapshot&) {}},
      {"version 7 is left alone", versionSevenOld, false, [](SettingsSnapshot&) {}},
      {"version 2 moves only the count", versionOneDocument(2), true,
       [](SettingsSnapshot& s) {
         s.defaultsVersion = 3;
         s.general.menuEntryCount = 25;
       }},
      {"version 2 with count 11 changes only the version", versionTwoCount11, true,
       [](SettingsSnapshot& s) { s.defaultsVersion = 3; }},
      {"no version moves every old default", versionOneDocument(std::nullopt), true, toCurrentParts},
      {"version 1 moves every old default", versionOneDocument(1), true, toCurrentParts},
      {"version 0 is like version 1", versionOneDocument(0), true, toCurrentParts},
      {"negative version is like version 1", versionOneDocument(-4), true, toCurrentParts},
      {"a touched tabrel part is kept whole", withAppRule, true,
       [current](SettingsSnapshot& s) {
         s.defaultsVersion = 3;
         s.general.menuEntryCount = 25;
         s.privacy = current.privacy;
       }},
      {"reordered kind rules count as touched", reorderedRules, true,
       [current](SettingsSnapshot& s) {
         s.defaultsVersion = 3;
         s.general.menuEntryCount = 25;
         s.privacy = current.privacy;
       }},
      {"a privacy part without preset is kept", withoutPreset, true,
       [current](SettingsSnapshot& s) {
         s.defaultsVersion = 3;
         s.general.menuEntryCount = 25;
         s.tabrel = current.tabrel;
       }},
  };

  // The return value is checked along with the document, as it must be true even when only the
  // version number moved, as with a count of 11.
  for (const auto& c : cases) {
    SettingsSnapshot migrated = c.before;
    SettingsSnapshot expected = c.before;
    c.expectedChanges(expected);
    EXPECT_EQ(migrated.migrateDefaults(), c.changed) << c.name;
    EXPECT_EQ(migrated, expected) << c.name;
  }
}

TEST(SettingsMigrationTest, MigratesOnceAndMovesToTheCurrentDefaults) {
  SettingsSnapshot s = versionOneDocument(std::nullopt);
  ASSERT_TRUE(s.migrateDefaults());
  EXPECT_EQ(s.tabrel.defaultDuration, TabrelDuration::threeMonths);
  EXPECT_EQ(s.tabrel.maximumStorageGigabytes, 1.0);
  EXPECT_EQ(s.privacy.selectedPreset, PrivacyPreset::storeEverything);
  EXPECT_TRUE(s.privacy.passwordManagerConfirmationAccepted);
  EXPECT_EQ(s.sync.localEntryCount, 321);
  EXPECT_TRUE(s.hasCompletedOnboarding);

  // The first run raised the version, so a second one must report no change and leave the document
  // as it is.
  const SettingsSnapshot once = s;
  EXPECT_FALSE(s.migrateDefaults());
  EXPECT_EQ(s, once);

  SettingsSnapshot fresh = SettingsSnapshot::defaultSnapshot();
  EXPECT_FALSE(fresh.migrateDefaults());
}

}  // namespace
}  // namespace pellary

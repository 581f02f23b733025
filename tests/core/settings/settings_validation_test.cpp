/*
 * Checks that correctInvalidSettings repairs a snapshot in place and returns messages naming what
 * it put right. The parameterised test takes the defaults, lets its row spoil one setting, and
 * then looks at the message, the repaired value and a second run. The rows also fix the choice of
 * repair: a required number that is too low gets a value inside the range, one that is too high
 * gets the upper limit, a negative optional limit is dropped, and repeated rules become one. The
 * last test makes sure that valid settings are left alone.
 */
#include "core/settings/settings_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pellary {
namespace {

// The quotes are part of the search, so a name does not match as a mere piece of a longer one:
// "general.menuEntry" is not found in a message about "general.menuEntryCount".
bool mentions(const std::vector<std::string>& corrections, const std::string& setting) {
  for (const std::string& correction : corrections) {
    if (correction.find("\"" + setting + "\"") != std::string::npos) return true;
  }
  return false;
}

// Duration and sync are fixed, so two rules made here for one category differ in their action
// alone.
PrivacyCategorySetting categoryRule(PrivacyCategorySettingID category, PrivacyStorageAction action) {
  return {.category = category, .action = action, .duration = TabrelDuration::oneDay, .syncEnabled = false};
}

struct InvalidValueCase {
  const char* name;
  // Runs on fresh defaults and must break exactly one setting, because the test expects exactly
  // one message.
  std::function<void(SettingsSnapshot&)> spoil;
  // The setting the message must name.
  const char* setting;
  // Sees the snapshot after the repair and returns whether the right value was chosen, not merely
  // a valid one.
  std::function<bool(const SettingsSnapshot&)> corrected;
};

class InvalidSettingValueTest : public ::testing::TestWithParam<InvalidValueCase> {};

TEST_P(InvalidSettingValueTest, IsPutRightWithAMessageNamingTheSetting) {
  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  GetParam().spoil(snapshot);
  const std::vector<std::string> corrections = correctInvalidSettings(snapshot);
  // An assertion, since front() below needs an element. It also rules out a second message for the
  // same setting, even where a row adds two extra rules.
  ASSERT_EQ(corrections.size(), 1u);
  EXPECT_TRUE(mentions(corrections, GetParam().setting)) << corrections.front();
  EXPECT_TRUE(GetParam().corrected(snapshot));
  // Once put right, nothing more is found.
  EXPECT_TRUE(correctInvalidSettings(snapshot).empty());
}

// The entry size shows both directions: -5 and 0 become 50, while 1000000 is cut to 500. In the
// same way a menu count of 0 becomes 25 and a huge one 200. The function at the end makes the row
// name part of the test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidSettingValueTest,
    ::testing::Values(
        InvalidValueCase{"negativeEntrySize", [](SettingsSnapshot& s) { s.tabrel.maximumEntryMegabytes = -5; },
                         "tabrel.maximumEntryMegabytes",
                         [](const SettingsSnapshot& s) { return s.tabrel.maximumEntryMegabytes == 50; }},
        InvalidValueCase{"zeroEntrySize", [](SettingsSnapshot& s) { s.tabrel.maximumEntryMegabytes = 0; },
                         "tabrel.maximumEntryMegabytes",
                         [](const SettingsSnapshot& s) { return s.tabrel.maximumEntryMegabytes == 50; }},
        InvalidValueCase{"hugeEntrySize", [](SettingsSnapshot& s) { s.tabrel.maximumEntryMegabytes = 1'000'000; },
                         "tabrel.maximumEntryMegabytes",
                         [](const SettingsSnapshot& s) { return s.tabrel.maximumEntryMegabytes == 500; }},
        InvalidValueCase{
            "hugeMenuEntryCount", [](SettingsSnapshot& s) { s.general.menuEntryCount = 1'000'000'000'000'000; },
            "general.menuEntryCount", [](const SettingsSnapshot& s) { return s.general.menuEntryCount == 200; }},
        InvalidValueCase{"zeroMenuEntryCount", [](SettingsSnapshot& s) { s.general.menuEntryCount = 0; },
                         "general.menuEntryCount",
                         [](const SettingsSnapshot& s) { return s.general.menuEntryCount == 25; }},
        InvalidValueCase{"negativeEntryCount", [](SettingsSnapshot& s) { s.tabrel.maximumEntries = -1; },
                         "tabrel.maximumEntries", [](const SettingsSnapshot& s) { return !s.tabrel.maximumEntries; }},
        InvalidValueCase{"negativeStorage", [](SettingsSnapshot& s) { s.tabrel.maximumStorageGigabytes = -2.0; },
                         "tabrel.maximumStorageGigabytes",
                         [](const SettingsSnapshot& s) { return !s.tabrel.maximumStorageGigabytes; }},
        InvalidValueCase{"repeatedPrivacyRule",
                         [](SettingsSnapshot& s) {
                           // Stored first: the weaker rule; the stricter one comes after it.
                           s.privacy.categoryRules.insert(
                               s.privacy.categoryRules.begin(),
                               categoryRule(PrivacyCategorySettingID::creditCard, PrivacyStorageAction::store));
                           // Keeping the first rule found for a category would leave store in
                           // force, and the check below would return false.
                           s.privacy.categoryRules.push_back(
                               categoryRule(PrivacyCategorySettingID::creditCard, PrivacyStorageAction::never));
                         },
                         "privacy.categoryRules",
                         [](const SettingsSnapshot& s) {
                           int found = 0;
                           for (const PrivacyCategorySetting& rule : s.privacy.categoryRules) {
                             if (rule.category != PrivacyCategorySettingID::creditCard) continue;
                             ++found;
                             if (rule.action != PrivacyStorageAction::never) return false;
                           }
                           // One rule for the category and twelve in total: the merge has to
                           // remove the extra rules without losing another category.
                           return found == 1 && s.privacy.categoryRules.size() == 12;
                         }},
        InvalidValueCase{"repeatedKindRule",
                         [](SettingsSnapshot& s) {
                           // A copy of the first rule that differs at most in isStored, so both
                           // speak about the same kind.
                           ClipKindRetentionSetting notStored = s.tabrel.kindRules.front();
                           notStored.isStored = false;
                           s.tabrel.kindRules.push_back(notStored);
                         },
                         "tabrel.kindRules",
                         [](const SettingsSnapshot& s) {
                           // The stricter answer, not stored, came last but must end up in the
                           // rule at the front, with the list back at its recommended length.
                           return s.tabrel.kindRules.size() == TabrelSettingsState::recommendedKindRules().size() &&
                                  !s.tabrel.kindRules.front().isStored;
                         }}),
    [](const auto& row) { return std::string(row.param.name); });

// Each preset is applied to fresh defaults, so a preset that gained an out-of-range value or a
// repeated category would be caught here.
TEST(SettingsValidationTest, TheDefaultsAndEveryPresetNeedNoCorrection) {
  for (PrivacyPreset preset : allCases<PrivacyPreset>()) {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.privacy.apply(preset);
    // Taken after the preset is applied. The comparison below then catches a change made without a
    // message, which the empty list alone would not show.
    const SettingsSnapshot before = snapshot;
    EXPECT_TRUE(correctInvalidSettings(snapshot).empty());
    EXPECT_EQ(snapshot, before);
  }
}

}  // namespace
}  // namespace pellary

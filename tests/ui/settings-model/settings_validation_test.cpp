/*
 * Checks how invalid settings are put right, first on a bare snapshot and then through a
 * SettingsViewModel that loads them. The table-driven part spoils one setting of the defaults,
 * runs correctInvalidSettings and expects one message, the right value and nothing left for a
 * second run. The loading part hands the model a stored document or a broken file at construction,
 * then reads the snapshot and the error it reports. Values that can be corrected keep the rest of
 * the document, while a file that does not parse gives the strict rules.
 */
#include "ui/settings-model/settings_validation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_store.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui {
namespace {

// The quotes are part of the search, so a message about a longer setting name that merely contains
// this one does not count.
bool mentions(const std::vector<std::string>& corrections, const std::string& setting) {
  for (const std::string& correction : corrections) {
    if (correction.find("\"" + setting + "\"") != std::string::npos) return true;
  }
  return false;
}

// Duration and sync are the same for all rules made here, so two rules for one category differ in
// their action alone.
PrivacyCategorySetting categoryRule(PrivacyCategorySettingID category, PrivacyStorageAction action) {
  return {.category = category, .action = action, .duration = TabrelDuration::oneDay, .syncEnabled = false};
}

// One row of the table: `spoil` breaks a single setting of a default snapshot, and `corrected`
// tells whether the value afterwards is the expected one.
struct InvalidValueCase {
  const char* name;
  std::function<void(SettingsSnapshot&)> spoil;
  // The setting the message must name.
  const char* setting;
  std::function<bool(const SettingsSnapshot&)> corrected;
};

class InvalidSettingValueTest : public ::testing::TestWithParam<InvalidValueCase> {};

TEST_P(InvalidSettingValueTest, IsPutRightWithAMessageNamingTheSetting) {
  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  GetParam().spoil(snapshot);
  const std::vector<std::string> corrections = correctInvalidSettings(snapshot);
  // One spoiled setting gives one message, even where a rule was added twice. The assertion also
  // guards the front() below.
  ASSERT_EQ(corrections.size(), 1u);
  EXPECT_TRUE(mentions(corrections, GetParam().setting)) << corrections.front();
  EXPECT_TRUE(GetParam().corrected(snapshot));
  // Once put right, nothing more is found.
  EXPECT_TRUE(correctInvalidSettings(snapshot).empty());
}

// Entry size is bounded on both sides: -5 and 0 go back to 50, while 1'000'000 is cut to 500. The
// two optional limits have no such substitute, so a negative one is emptied.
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
                           // With a weaker rule at the front and the strictest at the back,
                           // neither keeping the first nor merging by position in the default list
                           // would do; the strictest action has to win.
                           s.privacy.categoryRules.push_back(
                               categoryRule(PrivacyCategorySettingID::creditCard, PrivacyStorageAction::never));
                         },
                         "privacy.categoryRules",
                         [](const SettingsSnapshot& s) {
                           int found = 0;
                           for (const PrivacyCategorySetting& rule : s.privacy.categoryRules) {
                             if (rule.category != PrivacyCategorySettingID::creditCard) continue;
                             ++found;
                             // A single survivor with a weaker action fails at once, before the
                             // count is looked at.
                             if (rule.action != PrivacyStorageAction::never) return false;
                           }
                           // The total shows that dropping the repeats took no rule of another
                           // category with it: 12 remain.
                           return found == 1 && s.privacy.categoryRules.size() == 12;
                         }},
        InvalidValueCase{"repeatedKindRule",
                         [](SettingsSnapshot& s) {
                           // A copy of the first rule, so the kind is sure to be repeated. It
                           // differs in being not stored, which is the stricter choice and must
                           // end up in the first rule's place.
                           ClipKindRetentionSetting notStored = s.tabrel.kindRules.front();
                           notStored.isStored = false;
                           s.tabrel.kindRules.push_back(notStored);
                         },
                         "tabrel.kindRules",
                         [](const SettingsSnapshot& s) {
                           return s.tabrel.kindRules.size() == TabrelSettingsState::recommendedKindRules().size() &&
                                  !s.tabrel.kindRules.front().isStored;
                         }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SettingsValidationTest, TheDefaultsAndEveryPresetNeedNoCorrection) {
  for (PrivacyPreset preset : allCases<PrivacyPreset>()) {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.privacy.apply(preset);
    // Comparing with a copy catches a change made without a message, which the empty list alone
    // would not show.
    const SettingsSnapshot before = snapshot;
    EXPECT_TRUE(correctInvalidSettings(snapshot).empty());
    EXPECT_EQ(snapshot, before);
  }
}

// A store that hands out fixed bytes and keeps what is saved.
class FixedStore : public SettingsPersisting {
 public:
  explicit FixedStore(Bytes bytes) : stored(std::move(bytes)) {}
  std::optional<Bytes> load() override { return stored; }
  // Overwrites what load() returns, so a write made while the model loads shows up in `stored`.
  void save(const Bytes& bytes) override { stored = bytes; }
  Bytes stored;
};

class SettingsLoadingTest : public testing::GuiApplicationTest {};

TEST_F(SettingsLoadingTest, AStoredNegativeEntrySizeLoadsCorrectedWithTheSettingNamed) {
  SettingsSnapshot stored = SettingsSnapshot::defaultSnapshot();
  stored.hasCompletedOnboarding = true;
  stored.tabrel.maximumEntryMegabytes = -1;
  // The encoder writes -1 as it is; the correction happens on loading.
  auto store = std::make_shared<FixedStore>(encodeSettingsDocument(stored));
  SettingsViewModel model(store, {}, std::nullopt);

  EXPECT_EQ(model.snapshot().tabrel.maximumEntryMegabytes, 50);
  ASSERT_TRUE(model.persistenceError());
  EXPECT_NE(model.persistenceError()->find("tabrel.maximumEntryMegabytes"), std::string::npos);
  // A corrected value is reported through the same error text as a failure, but the document
  // itself was readable, so the strict fallback must not be used.
  EXPECT_FALSE(model.settingsWereUnreadable());
  // The person's document is left as it was until they change a setting.
  EXPECT_EQ(store->stored, encodeSettingsDocument(stored));
}

TEST_F(SettingsLoadingTest, ASettingsFileThatDoesNotParseIsNotTakenForAFirstStart) {
  testing::TemporaryDirectory folder("pellary-settings-file");
  const auto file = folder.path() / "defaults.json";
  {
    // The inner scope closes the stream, so the bytes are in the file before the defaults store
    // opens it.
    std::ofstream out(file);
    out << "{\"format\": 1, \"values\": {\"pellary.settings.v1\": ";  // cut off mid-write
  }
  auto defaults = DefaultsStore::shared(file);
  const std::string key(DefaultsSettingsStore::standardKey);
  SettingsViewModel model(std::make_shared<DefaultsSettingsStore>(defaults, key), {}, std::nullopt);

  EXPECT_TRUE(model.settingsWereUnreadable());
  ASSERT_TRUE(model.persistenceError());
  // Nothing weaker than the strictest rules until the person chooses again.
  EXPECT_EQ(model.snapshot().privacy.selectedPreset, PrivacyPreset::strict);
  // The preset's name alone is not enough: the rules have to be the strict ones as well.
  EXPECT_EQ(model.snapshot().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
  EXPECT_TRUE(model.snapshot().hasCompletedOnboarding);
}

}  // namespace
}  // namespace pellary::ui

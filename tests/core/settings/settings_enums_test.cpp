/*
 * Fixes the strings under which the settings enums are stored, the order and number of their
 * cases, and how strictly they are read back. A template walks all cases of an enum and checks
 * that writing and reading agree; the other tests pin single strings, the lengths of the durations
 * and the JSON form. Reading a raw value reports an unknown string as no value, whereas reading
 * from JSON throws.
 */
#include "core/settings/settings_enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/foundation/json.h"

namespace pellary {
namespace {

// Every case reads back from its own raw value, and no two cases share one.
template <class E>
void expectRawValuesRoundTrip(std::size_t expectedCount) {
  std::set<std::string> seen;
  for (E value : allCases<E>()) {
    const std::string raw = rawString(value);
    EXPECT_EQ(fromRawValue<E>(raw), value) << raw;
    seen.insert(raw);
  }
  // Both sizes are needed: the first notices an added or removed case, the second two cases
  // sharing a string, since the set would then hold fewer entries than the list.
  EXPECT_EQ(allCases<E>().size(), expectedCount);
  EXPECT_EQ(seen.size(), expectedCount);
}

// The counts are written by hand, so adding a case to an enum fails here until its number is
// raised.
TEST(SettingsEnumsTest, ListsOfAllCasesHaveTheirSizesAndRoundTrip) {
  expectRawValuesRoundTrip<SettingsSection>(7);
  expectRawValuesRoundTrip<TabrelTheme>(3);
  expectRawValuesRoundTrip<SearchWindowPlacement>(3);
  expectRawValuesRoundTrip<SearchRowHeight>(3);
  expectRawValuesRoundTrip<ClipboardConfirmation>(3);
  expectRawValuesRoundTrip<TabrelDuration>(7);
  expectRawValuesRoundTrip<SettingsClipKind>(7);
  expectRawValuesRoundTrip<PrivacyStorageAction>(3);
  expectRawValuesRoundTrip<PrivacyPreset>(3);
  expectRawValuesRoundTrip<PrivacyCategorySettingID>(12);
  expectRawValuesRoundTrip<TabrelKeyStatus>(4);
}

// Documents already saved hold these strings, so renaming a case in the code must not change them.
// The spelling is not uniform: categories use underscores, most others camel case, and
// syncedKeyring keeps a string quite unlike its name.
TEST(SettingsEnumsTest, RawValuesAreTheStoredStrings) {
  EXPECT_EQ(rawValue(SettingsClipKind::richText), "richText");
  EXPECT_EQ(rawValue(PrivacyStorageAction::storeMasked), "storeMasked");
  EXPECT_EQ(rawValue(PrivacyCategorySettingID::privateKey), "private_key");
  EXPECT_EQ(rawValue(PrivacyCategorySettingID::passwordManager), "password_manager");
  EXPECT_EQ(rawValue(TabrelKeyStatus::syncedKeyring), "iCloudKeychain");
  EXPECT_EQ(rawValue(SearchWindowPlacement::keyWindowScreen), "keyWindowScreen");
  EXPECT_EQ(rawValue(ClipboardConfirmation::headsUpDisplay), "headsUpDisplay");
  EXPECT_EQ(rawValue(PrivacyPreset::storeEverything), "storeEverything");
  // The first and last cases stand for the order of the lists, which other code may index by
  // position.
  EXPECT_EQ(allCases<PrivacyCategorySettingID>().back(), PrivacyCategorySettingID::passwordManager);
  EXPECT_EQ(allCases<SettingsSection>().front(), SettingsSection::general);
}

TEST(SettingsEnumsTest, ReadingIsExactAndCaseSensitive) {
  EXPECT_EQ(fromRawValue<SettingsSection>("tabrel"), SettingsSection::tabrel);
  EXPECT_EQ(fromRawValue<SettingsSection>("Tabrel"), std::nullopt);
  EXPECT_EQ(fromRawValue<SettingsSection>(" tabrel"), std::nullopt);
  EXPECT_EQ(fromRawValue<SettingsSection>("tabrel "), std::nullopt);
  // "richtext" and "store_masked" are the core's spellings of these cases; the settings must not
  // accept them in place of their own.
  EXPECT_EQ(fromRawValue<SettingsClipKind>("richtext"), std::nullopt);
  EXPECT_EQ(fromRawValue<PrivacyStorageAction>("store_masked"), std::nullopt);
  EXPECT_EQ(fromRawValue<PrivacyCategorySettingID>("passwordManager"), std::nullopt);
  EXPECT_EQ(fromRawValue<PrivacyCategorySettingID>("password_manager"), PrivacyCategorySettingID::passwordManager);
  EXPECT_EQ(fromRawValue<TabrelDuration>(""), std::nullopt);
}

// Months and years are fixed numbers of days, not calendar spans: one month is 30 × 86,400 =
// 2,592,000 seconds, three months are 90 days and a year is 365. "never" has no length, so callers
// get no value instead of a zero that would mean expiring at once.
TEST(SettingsEnumsTest, DurationsAreFixedLengths) {
  EXPECT_EQ(seconds(TabrelDuration::never), std::nullopt);
  EXPECT_EQ(seconds(TabrelDuration::oneHour), 3600.0);
  EXPECT_EQ(seconds(TabrelDuration::oneDay), 86400.0);
  EXPECT_EQ(seconds(TabrelDuration::oneWeek), 604800.0);
  EXPECT_EQ(seconds(TabrelDuration::oneMonth), 2592000.0);
  EXPECT_EQ(seconds(TabrelDuration::threeMonths), 7776000.0);
  EXPECT_EQ(seconds(TabrelDuration::oneYear), 31536000.0);
}

TEST(SettingsEnumsTest, JsonFormIsTheRawValueString) {
  // The case named "none" is written as the string "none" and not as JSON null, and a null read
  // back is an error.
  const Json none = toJson(ClipboardConfirmation::none);
  ASSERT_TRUE(none.is_string());
  EXPECT_EQ(none.get<std::string>(), "none");
  EXPECT_EQ(fromJson<TabrelKeyStatus>(Json("localOnly")), TabrelKeyStatus::localOnly);
  // Case matters here as well, but a wrong string throws instead of giving an empty result.
  EXPECT_THROW(fromJson<TabrelKeyStatus>(Json("LocalOnly")), JsonDecodingError);
  EXPECT_THROW(fromJson<ClipboardConfirmation>(Json(nullptr)), JsonDecodingError);
}

}  // namespace
}  // namespace pellary

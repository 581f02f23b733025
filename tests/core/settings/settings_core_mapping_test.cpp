/*
 * Checks that the settings' own enums and the core's translate into each other by case, in both
 * directions. Clip kinds and storage actions are separate types with different stored strings, so
 * they need mapping functions, while categories and key status are one type under two names.
 */
#include "core/settings/settings_core_mapping.h"

#include <gtest/gtest.h>

#include <string_view>
#include <type_traits>

namespace pellary {
namespace {

TEST(SettingsCoreMappingTest, KindsMapByCaseDespiteDifferentRawValues) {
  EXPECT_EQ(toCoreClipKind(SettingsClipKind::richText), ClipKind::richText);
  EXPECT_EQ(rawValue(toCoreClipKind(SettingsClipKind::richText)), "richtext");
  // Going to the core and back must give the same case, so two settings kinds mapped to one core
  // kind would fail here.
  for (SettingsClipKind kind : allCases<SettingsClipKind>()) {
    EXPECT_EQ(settingsClipKind(toCoreClipKind(kind)), kind);
  }
  // The core has a kind the settings do not offer, so the way back returns an optional.
  EXPECT_EQ(settingsClipKind(ClipKind::snippet), std::nullopt);
}

TEST(SettingsCoreMappingTest, ActionsMapByCase) {
  EXPECT_EQ(toCoreRetentionAction(PrivacyStorageAction::storeMasked), RetentionAction::storeMasked);
  EXPECT_EQ(rawValue(toCoreRetentionAction(PrivacyStorageAction::storeMasked)), "store_masked");
  for (PrivacyStorageAction action : allCases<PrivacyStorageAction>()) {
    EXPECT_EQ(settingsStorageAction(toCoreRetentionAction(action)), action);
  }
}

// The settings store the core's own categories and key status, so what the
// document holds is what the runtime applies.
TEST(SettingsCoreMappingTest, CategoriesAndKeyStatusAreTheCoresOwn) {
  // Checked at compile time: if the settings got an enum of their own, this file would stop
  // building until a mapping was written.
  static_assert(std::is_same_v<PrivacyCategorySettingID, PrivacyCategory>);
  static_assert(std::is_same_v<TabrelKeyStatus, pellary::TabrelKeyStatus>);
  EXPECT_EQ(fromRawValue<PrivacyCategorySettingID>("credit_card"), PrivacyCategory::creditCard);
  EXPECT_EQ(fromRawValue<TabrelKeyStatus>("iCloudKeychain"), pellary::TabrelKeyStatus::syncedKeyring);
}

}  // namespace
}  // namespace pellary

/*
 * Checks that the settings' enums convert to the core's and back without loss, and what happens to
 * a value the other side lacks. Key status is matched by raw value for any enum that has traits,
 * so a local enum with its own table plays the core's part.
 */
#include "ui/settings-model/settings_core_mapping.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pellary::ui {
namespace {

TEST(SettingsCoreMappingTest, KindsMapByCaseDespiteDifferentRawValues) {
  EXPECT_EQ(toCoreClipKind(SettingsClipKind::richText), ClipKind::richText);
  EXPECT_EQ(rawValue(toCoreClipKind(SettingsClipKind::richText)), "richtext");
  // Going to the core and back over all cases exposes a kind without a mapping, or two kinds that
  // land on the same core kind.
  for (SettingsClipKind kind : allCases<SettingsClipKind>()) {
    EXPECT_EQ(settingsClipKind(toCoreClipKind(kind)), kind);
  }
  // The settings have no row for snippets, so the way back gives nullopt.
  EXPECT_EQ(settingsClipKind(ClipKind::snippet), std::nullopt);
}

TEST(SettingsCoreMappingTest, ActionsMapByCase) {
  EXPECT_EQ(toCoreRetentionAction(PrivacyStorageAction::storeMasked), RetentionAction::storeMasked);
  EXPECT_EQ(rawValue(toCoreRetentionAction(PrivacyStorageAction::storeMasked)), "store_masked");
  for (PrivacyStorageAction action : allCases<PrivacyStorageAction>()) {
    EXPECT_EQ(settingsStorageAction(toCoreRetentionAction(action)), action);
  }
}

TEST(SettingsCoreMappingTest, CategoriesShareRawValues) {
  for (PrivacyCategorySettingID id : allCases<PrivacyCategorySettingID>()) {
    EXPECT_EQ(rawValue(toCorePrivacyCategory(id)), rawValue(id));
    EXPECT_EQ(settingsCategory(toCorePrivacyCategory(id)), id);
  }
}

// Stands in for the core's key status: same raw values plus one the settings do not know.
enum class CoreKeyStatus { unavailable, localOnly, syncedKeyring, recoveryPhrase, future };

}  // namespace
}  // namespace pellary::ui

// A specialization cannot sit inside the anonymous namespace, so that is closed here and reopened
// below. It must precede the first use of settingsKeyStatus with this enum.
template <>
struct pellary::EnumTraits<pellary::ui::CoreKeyStatus> {
  using E = pellary::ui::CoreKeyStatus;
  static constexpr std::array table{
      std::pair{E::unavailable, std::string_view{"unavailable"}},
      std::pair{E::localOnly, std::string_view{"localOnly"}},
      std::pair{E::syncedKeyring, std::string_view{"iCloudKeychain"}},
      std::pair{E::recoveryPhrase, std::string_view{"recoveryPhrase"}},
      std::pair{E::future, std::string_view{"future"}},
  };
};

namespace pellary::ui {
namespace {

TEST(SettingsCoreMappingTest, KeyStatusGoesByRawValueAndFallsBackToUnavailable) {
  EXPECT_EQ(settingsKeyStatus(CoreKeyStatus::localOnly), TabrelKeyStatus::localOnly);
  EXPECT_EQ(settingsKeyStatus(CoreKeyStatus::recoveryPhrase), TabrelKeyStatus::recoveryPhrase);
  EXPECT_EQ(settingsKeyStatus(CoreKeyStatus::future), TabrelKeyStatus::unavailable);
}

}  // namespace
}  // namespace pellary::ui

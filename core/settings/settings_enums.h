#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/clip/clip_enums.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/store/keys/tabrel_key.h"

// The settings model's closed choices. Their raw values are what the stored
// settings document holds, so they are a file format and must not change.
namespace pellary {

// A page of the settings window, in sidebar order.
enum class SettingsSection { general, tabrel, privacy, sync, snippets, shortcuts, about };

enum class TabrelTheme { system, light, dark };

enum class SearchWindowPlacement { activeScreen, keyWindowScreen, pointer };

enum class SearchRowHeight { compact, comfortable, spacious };

enum class ClipboardConfirmation { trayFlash, headsUpDisplay, none };

enum class TabrelDuration { oneHour, oneDay, oneWeek, oneMonth, threeMonths, oneYear, never };

// The kinds retention rules and usage figures are kept for: the core's kinds
// but snippet, each under its core value (settings_core_mapping.cpp checks
// that the two lists agree).
enum class SettingsClipKind {
  text = static_cast<int>(ClipKind::text),
  richText = static_cast<int>(ClipKind::richText),
  url = static_cast<int>(ClipKind::url),
  image = static_cast<int>(ClipKind::image),
  file = static_cast<int>(ClipKind::file),
  color = static_cast<int>(ClipKind::color),
  code = static_cast<int>(ClipKind::code),
};

enum class PrivacyStorageAction { store, storeMasked, never };

enum class PrivacyPreset { strict, balanced, storeEverything };

// The categories are the core's own, stored under the same raw values.
using PrivacyCategorySettingID = PrivacyCategory;

// Length of a duration; no value for `never`. A month is always 30 days and a
// year 365: no calendar arithmetic.
PELLARY_CORE_EXPORT std::optional<double> seconds(TabrelDuration duration);

template <>
struct EnumTraits<SettingsSection> {
  using E = SettingsSection;
  static constexpr std::array table{
      std::pair{E::general, std::string_view{"general"}},   std::pair{E::tabrel, std::string_view{"tabrel"}},
      std::pair{E::privacy, std::string_view{"privacy"}},   std::pair{E::sync, std::string_view{"sync"}},
      std::pair{E::snippets, std::string_view{"snippets"}}, std::pair{E::shortcuts, std::string_view{"shortcuts"}},
      std::pair{E::about, std::string_view{"about"}},
  };
};

template <>
struct EnumTraits<TabrelTheme> {
  using E = TabrelTheme;
  static constexpr std::array table{
      std::pair{E::system, std::string_view{"system"}},
      std::pair{E::light, std::string_view{"light"}},
      std::pair{E::dark, std::string_view{"dark"}},
  };
};

template <>
struct EnumTraits<SearchWindowPlacement> {
  using E = SearchWindowPlacement;
  static constexpr std::array table{
      std::pair{E::activeScreen, std::string_view{"activeScreen"}},
      std::pair{E::keyWindowScreen, std::string_view{"keyWindowScreen"}},
      std::pair{E::pointer, std::string_view{"pointer"}},
  };
};

template <>
struct EnumTraits<SearchRowHeight> {
  using E = SearchRowHeight;
  static constexpr std::array table{
      std::pair{E::compact, std::string_view{"compact"}},
      std::pair{E::comfortable, std::string_view{"comfortable"}},
      std::pair{E::spacious, std::string_view{"spacious"}},
  };
};

template <>
struct EnumTraits<ClipboardConfirmation> {
  using E = ClipboardConfirmation;
  static constexpr std::array table{
      std::pair{E::trayFlash, std::string_view{"menuBarFlash"}},
      std::pair{E::headsUpDisplay, std::string_view{"headsUpDisplay"}},
      std::pair{E::none, std::string_view{"none"}},
  };
};

template <>
struct EnumTraits<TabrelDuration> {
  using E = TabrelDuration;
  static constexpr std::array table{
      std::pair{E::oneHour, std::string_view{"oneHour"}},
      std::pair{E::oneDay, std::string_view{"oneDay"}},
      std::pair{E::oneWeek, std::string_view{"oneWeek"}},
      std::pair{E::oneMonth, std::string_view{"oneMonth"}},
      std::pair{E::threeMonths, std::string_view{"threeMonths"}},
      std::pair{E::oneYear, std::string_view{"oneYear"}},
      std::pair{E::never, std::string_view{"never"}},
  };
};

template <>
struct EnumTraits<SettingsClipKind> {
  using E = SettingsClipKind;
  static constexpr std::array table{
      std::pair{E::text, std::string_view{"text"}}, std::pair{E::richText, std::string_view{"richText"}},
      std::pair{E::url, std::string_view{"url"}},   std::pair{E::image, std::string_view{"image"}},
      std::pair{E::file, std::string_view{"file"}}, std::pair{E::color, std::string_view{"color"}},
      std::pair{E::code, std::string_view{"code"}},
  };
};

template <>
struct EnumTraits<PrivacyStorageAction> {
  using E = PrivacyStorageAction;
  static constexpr std::array table{
      std::pair{E::store, std::string_view{"store"}},
      std::pair{E::storeMasked, std::string_view{"storeMasked"}},
      std::pair{E::never, std::string_view{"never"}},
  };
};

template <>
struct EnumTraits<PrivacyPreset> {
  using E = PrivacyPreset;
  static constexpr std::array table{
      std::pair{E::strict, std::string_view{"strict"}},
      std::pair{E::balanced, std::string_view{"balanced"}},
      std::pair{E::storeEverything, std::string_view{"storeEverything"}},
  };
};

}  // namespace pellary

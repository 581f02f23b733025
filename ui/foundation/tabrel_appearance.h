#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/export.h"

// The current appearance as the views see it, reduced to the few numbers
// that separators, muted text and outlines use. QML names the cases of these
// enumerations by their raw values ("dark", "increased", "raised").
namespace pellary::ui {

enum class TabrelAppearanceMode { light, dark };

enum class TabrelContrastLevel { standard, increased };

// Which surface a TabrelAdaptiveSurface paints.
enum class TabrelSurfaceLevel { primary, raised, inset };

class PELLARY_UI_EXPORT TabrelAppearanceProfile {
 public:
  TabrelAppearanceProfile(TabrelAppearanceMode mode, TabrelContrastLevel contrast);

  TabrelAppearanceMode mode() const { return mode_; }
  TabrelContrastLevel contrast() const { return contrast_; }
  // 0 to 1.
  double separatorOpacity() const { return separatorOpacity_; }
  // 0 to 1.
  double mutedTextOpacity() const { return mutedTextOpacity_; }
  // Logical pixels.
  double outlineWidth() const { return outlineWidth_; }

  bool operator==(const TabrelAppearanceProfile&) const = default;

 private:
  TabrelAppearanceMode mode_;
  TabrelContrastLevel contrast_;
  double separatorOpacity_;
  double mutedTextOpacity_;
  double outlineWidth_;
};

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::TabrelAppearanceMode> {
  using E = ui::TabrelAppearanceMode;
  static constexpr std::array table{std::pair{E::light, std::string_view{"light"}},
                                    std::pair{E::dark, std::string_view{"dark"}}};
};

template <>
struct EnumTraits<ui::TabrelContrastLevel> {
  using E = ui::TabrelContrastLevel;
  static constexpr std::array table{std::pair{E::standard, std::string_view{"standard"}},
                                    std::pair{E::increased, std::string_view{"increased"}}};
};

template <>
struct EnumTraits<ui::TabrelSurfaceLevel> {
  using E = ui::TabrelSurfaceLevel;
  static constexpr std::array table{std::pair{E::primary, std::string_view{"primary"}},
                                    std::pair{E::raised, std::string_view{"raised"}},
                                    std::pair{E::inset, std::string_view{"inset"}}};
};

}  // namespace pellary

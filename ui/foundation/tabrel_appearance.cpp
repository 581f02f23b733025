/*
 * Derives the opacities and outline width from mode and contrast once, at construction. Increased
 * contrast is tested first and overrides the mode, so light and dark then share the same full
 * values.
 */
#include "ui/foundation/tabrel_appearance.h"

namespace pellary::ui {

TabrelAppearanceProfile::TabrelAppearanceProfile(TabrelAppearanceMode mode, TabrelContrastLevel contrast)
    : mode_(mode), contrast_(contrast) {
  if (contrast == TabrelContrastLevel::increased) {
    separatorOpacity_ = 1.0;
    mutedTextOpacity_ = 1.0;
    outlineWidth_ = 1.0;
  } else if (mode == TabrelAppearanceMode::light) {
    separatorOpacity_ = 0.72;
    mutedTextOpacity_ = 0.88;
    outlineWidth_ = 0.5;
  } else {
    separatorOpacity_ = 0.82;
    mutedTextOpacity_ = 0.92;
    outlineWidth_ = 0.5;
  }
}

}  // namespace pellary::ui

#pragma once

#include <QColor>

#include "core/settings/settings_enums.h"
#include "ui/foundation/export.h"
#include "ui/foundation/tabrel_appearance.h"

namespace pellary::ui {

// The palette's thirteen colours for one look. The light levels are
// TabrelPalette's own; the dark levels are the design tokens' dark scheme,
// with the tints and the neutral fill mixed from it.
struct PELLARY_UI_EXPORT TabrelPaletteLevels {
  QColor surfacePrimary;
  QColor surfaceRaised;
  QColor surfaceInset;
  QColor text;
  QColor mutedText;
  QColor line;
  QColor accent;
  QColor warning;
  QColor accentForeground;
  QColor accentTint;
  QColor warningForeground;
  QColor warningTint;
  QColor neutralFill;
  // Text of a control that is drawn greyed: still legible on the surfaces.
  QColor disabledText;

  static const TabrelPaletteLevels& forMode(TabrelAppearanceMode mode);
};

// The look the windows draw: the theme setting, and where it says "system",
// the desktop's colour scheme.
PELLARY_UI_EXPORT TabrelAppearanceMode resolvedAppearance(TabrelTheme theme, bool desktopDark);

// The contrast ratio of two opaque colours, from 1 (none) to 21.
PELLARY_UI_EXPORT double contrastRatio(const QColor& a, const QColor& b);

}  // namespace pellary::ui

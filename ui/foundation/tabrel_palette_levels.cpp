/*
 * Supplies one set of colours for light and one for dark appearance, and measures the contrast
 * between two colours. resolvedAppearance turns the theme setting and the desktop's state into a
 * mode, for which forMode returns the matching set. The light set is drawn mainly from
 * TabrelPalette, the dark one from design tokens and blends of them.
 */
#include "ui/foundation/tabrel_palette_levels.h"

#include <algorithm>
#include <cmath>

#include "ui/foundation/color_from_hex.h"
#include "ui/foundation/design_tokens.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

// `amount` of `over` laid on `base`.
QColor mixed(const QColor& base, const QColor& over, double amount) {
  // Each channel moves from base towards over: 0.2 and 0.6 with amount 0.5 give 0.4. Alpha is not
  // passed on, so the result is opaque.
  return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                          float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                          float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

TabrelPaletteLevels lightLevels() {
  // Values are matched by position, here and in darkLevels; as all are colours, a swapped pair
  // would still compile.
  return {TabrelPalette::surfacePrimary(),
          TabrelPalette::surfaceRaised(),
          TabrelPalette::surfaceInset(),
          TabrelPalette::text(),
          TabrelPalette::mutedText(),
          TabrelPalette::line(),
          TabrelPalette::accent(),
          TabrelPalette::warning(),
          TabrelPalette::accentForeground(),
          TabrelPalette::accentTint(),
          TabrelPalette::warningForeground(),
          TabrelPalette::warningTint(),
          TabrelPalette::neutralFill(),
          colorFromHex("#8A948F")};
}

TabrelPaletteLevels darkLevels() {
  namespace token = DesignTokens::Color;
  const QColor paper = colorFromHex(token::paper);
  const QColor paperRaised = colorFromHex(token::paperRaised);
  const QColor accent = colorFromHex(token::accent);
  const QColor warning = colorFromHex(token::warning);
  const QColor line = colorFromHex(token::line);
  // accent and warning each fill two places, where the light set has separate, darker foreground
  // colours.
  return {paper,
          paperRaised,
          colorFromHex(token::ink),
          colorFromHex(token::text),
          colorFromHex(token::textMuted),
          line,
          accent,
          warning,
          accent,
          mixed(paper, accent, 0.16),
          warning,
          mixed(paper, warning, 0.16),
          mixed(paperRaised, line, 0.5),
          mixed(paperRaised, colorFromHex(token::textMuted), 0.6)};
}

double linear(double channel) {
  // Undoes the sRGB transfer curve, as luminance weights apply to linear light: 0.5 becomes about
  // 0.214.
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& color) {
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

const TabrelPaletteLevels& TabrelPaletteLevels::forMode(TabrelAppearanceMode mode) {
  // The first call builds both sets, so even a request for dark reads all thirteen TabrelPalette
  // colours.
  static const TabrelPaletteLevels light = lightLevels();
  static const TabrelPaletteLevels dark = darkLevels();
  return mode == TabrelAppearanceMode::dark ? dark : light;
}

TabrelAppearanceMode resolvedAppearance(TabrelTheme theme, bool desktopDark) {
  switch (theme) {
    case TabrelTheme::light:
      return TabrelAppearanceMode::light;
    case TabrelTheme::dark:
      return TabrelAppearanceMode::dark;
    case TabrelTheme::system:
      break;
  }
  return desktopDark ? TabrelAppearanceMode::dark : TabrelAppearanceMode::light;
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  // The lighter colour goes on top, so argument order does not matter and the result is at least
  // 1. Black and white give 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace pellary::ui

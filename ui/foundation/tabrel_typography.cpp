/*
 * Builds the fonts of the views from the desktop's general and fixed-width fonts. Each
 * TabrelTypography accessor is generated by one macro and holds its font in a function-local
 * static, created on the first call through build(), which also counts it. Calls to systemFont()
 * from elsewhere make a new font each time and are not counted.
 */
#include "ui/foundation/tabrel_typography.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cmath>

namespace pellary::ui {

QFont systemFont(double pixels, std::optional<QFont::Weight> weight, FontDesign design) {
  QFont font = QFontDatabase::systemFont(design == FontDesign::monospaced ? QFontDatabase::FixedFont
                                                                          : QFontDatabase::GeneralFont);
  if (std::floor(pixels) == pixels) {
    font.setPixelSize(static_cast<int>(pixels));
  } else {
    // QFont takes whole pixels only; a fractional size goes through points at
    // the DPI Qt itself converts points with.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, 96 DPI is assumed: 12.5 pixels then becomes 12.5 * 72 / 96 = 9.375 points.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    font.setPointSizeF(pixels * 72.0 / dpi);
  }
  if (weight) font.setWeight(*weight);
  return font;
}

namespace {

std::atomic<std::size_t> builds{0};

QFont build(double pixels, std::optional<QFont::Weight> weight, FontDesign design = FontDesign::standard) {
  // Relaxed order is enough, as the counter guards no other data.
  builds.fetch_add(1, std::memory_order_relaxed);
  return systemFont(pixels, weight, design);
}

constexpr auto standardWeight = std::nullopt;
constexpr auto monospaced = FontDesign::monospaced;

}  // namespace

// The language runs a local static's initialiser once, even with several threads calling, so each
// accessor adds at most one to builds.
#define PELLARY_TYPOGRAPHY_FONT(member, ...)      \
  const QFont& TabrelTypography::member() {       \
    static const QFont font = build(__VA_ARGS__); \
    return font;                                  \
  }

PELLARY_TYPOGRAPHY_FONT(display, 25, QFont::DemiBold)
PELLARY_TYPOGRAPHY_FONT(title, 21, QFont::DemiBold)
PELLARY_TYPOGRAPHY_FONT(headline, 15, QFont::DemiBold)
PELLARY_TYPOGRAPHY_FONT(bodyEmphasis, 13, QFont::Medium)
PELLARY_TYPOGRAPHY_FONT(body, 13, standardWeight)
PELLARY_TYPOGRAPHY_FONT(callout, 12, standardWeight)
PELLARY_TYPOGRAPHY_FONT(caption, 11, standardWeight)
PELLARY_TYPOGRAPHY_FONT(eyebrow, 10, QFont::DemiBold)
PELLARY_TYPOGRAPHY_FONT(label, 10, QFont::Medium)
PELLARY_TYPOGRAPHY_FONT(mono, 12, standardWeight, monospaced)
PELLARY_TYPOGRAPHY_FONT(monoCaption, 10, QFont::Medium, monospaced)
PELLARY_TYPOGRAPHY_FONT(monoEmphasis, 12, QFont::Medium, monospaced)

#undef PELLARY_TYPOGRAPHY_FONT

std::size_t TabrelTypography::builtCount() {
  return builds.load(std::memory_order_relaxed);
}

}  // namespace pellary::ui

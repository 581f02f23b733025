/*
 * Defines the palette's colours, each as a function whose static local is parsed from a hex string
 * on the first call and returned by reference from then on. Each parse goes through build, which
 * adds one to the counter that builtCount reads.
 */
#include "ui/foundation/tabrel_palette.h"

#include <atomic>
#include <string_view>

#include "ui/foundation/color_from_hex.h"

namespace pellary::ui {
namespace {

std::atomic<std::size_t> builds{0};

QColor build(std::string_view hex) {
  // Relaxed order is enough because the count guards no other data.
  builds.fetch_add(1, std::memory_order_relaxed);
  return colorFromHex(hex);
}

}  // namespace

// Function-local statics: one build per colour, safe when first reads race.
#define PELLARY_PALETTE_COLOR(member, hex)  \
  const QColor& TabrelPalette::member() {   \
    static const QColor color = build(hex); \
    return color;                           \
  }

// A new colour here also needs its declaration and a higher colorCount in the header.
PELLARY_PALETTE_COLOR(surfacePrimary, "#F4F2EC")
PELLARY_PALETTE_COLOR(surfaceRaised, "#FFFFFF")
PELLARY_PALETTE_COLOR(surfaceInset, "#17211D")
PELLARY_PALETTE_COLOR(text, "#17211D")
PELLARY_PALETTE_COLOR(mutedText, "#5E6B65")
PELLARY_PALETTE_COLOR(line, "#D6DDD8")
PELLARY_PALETTE_COLOR(accent, "#38C794")
PELLARY_PALETTE_COLOR(warning, "#B86B16")
PELLARY_PALETTE_COLOR(accentForeground, "#0F7A56")
PELLARY_PALETTE_COLOR(accentTint, "#E6F5EE")
PELLARY_PALETTE_COLOR(warningForeground, "#96570F")
PELLARY_PALETTE_COLOR(warningTint, "#FBF0DE")
PELLARY_PALETTE_COLOR(neutralFill, "#EBE8E0")

#undef PELLARY_PALETTE_COLOR

std::size_t TabrelPalette::builtCount() {
  return builds.load(std::memory_order_relaxed);
}

}  // namespace pellary::ui

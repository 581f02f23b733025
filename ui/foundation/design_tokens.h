#pragma once

#include <string_view>

// The exported visual vocabulary: a dark scheme kept as plain constants for
// anyone building on PellaryUI. The views themselves draw from TabrelPalette
// and TabrelTypography, which share no colour with these tokens.
namespace pellary::ui::DesignTokens {

namespace Color {
inline constexpr std::string_view ink = "#070A0D";
inline constexpr std::string_view paper = "#11161B";
inline constexpr std::string_view paperRaised = "#171E24";
inline constexpr std::string_view line = "#26313A";
inline constexpr std::string_view text = "#F4F1E8";
inline constexpr std::string_view textMuted = "#9BA6AD";
inline constexpr std::string_view accent = "#58D6A9";
inline constexpr std::string_view accentStrong = "#2FBF8B";
inline constexpr std::string_view warning = "#F2B84B";
inline constexpr std::string_view danger = "#F06B65";
}  // namespace Color

namespace Font {
inline constexpr std::string_view sans = "Avenir Next, Avenir, ui-sans-serif, system-ui, sans-serif";
inline constexpr std::string_view mono = "SFMono-Regular, SF Mono, ui-monospace, monospace";
}  // namespace Font

// Points, which are logical pixels here.
namespace Space {
inline constexpr double s1 = 4;
inline constexpr double s2 = 8;
inline constexpr double s3 = 12;
inline constexpr double s4 = 16;
inline constexpr double s5 = 24;
inline constexpr double s6 = 32;
inline constexpr double s7 = 48;
inline constexpr double s8 = 64;
inline constexpr double s9 = 96;
}  // namespace Space

namespace Radius {
inline constexpr double small = 8;
inline constexpr double medium = 14;
inline constexpr double large = 22;
// Large enough to round any control fully; deliberately not infinity.
inline constexpr double pill = 999;
}  // namespace Radius

namespace Motion {
inline constexpr double fastMilliseconds = 120;
inline constexpr double normalMilliseconds = 180;
inline constexpr double slowMilliseconds = 320;
}  // namespace Motion

}  // namespace pellary::ui::DesignTokens

/*
 * Converts colours between notations in two halves that meet in RGBAColor. A parser reads
 * hexadecimal, RGB or HSL text, checks its ranges and scales it to fractions; a formatter writes
 * those fractions in the wanted notation. Each transform only picks a parser and a formatter and
 * hands them to convertColor. Rounding waits until the formatter, so the halves combine freely
 * without losing precision in between. A parser that refuses its input throws before any text is
 * written.
 */
#include "core/snippets/color_transforms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/foundation/numbers.h"
#include "core/foundation/regex.h"
#include "core/foundation/text.h"

namespace pellary {

namespace {

// Components in 0…1; alpha 1 is opaque.
struct RGBAColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

using ColorParser = RGBAColor (*)(std::string_view);
using ColorFormatter = std::string (*)(const RGBAColor&);

// Below this alpha a colour is written with its alpha; at or above, as opaque.
constexpr double opaqueAlpha = 0.999;

[[noreturn]] void invalidColor() {
  throw ClipTransformError(ClipTransformError::Code::invalidColor);
}

// Both ends are included. A NaN fails both comparisons and so counts as out of range.
bool inRange(double value, double low, double high) {
  return value >= low && value <= high;
}

// std::round rounds halves away from zero (127.5 → 128).
long long rounded(double value) {
  return static_cast<long long>(std::round(value));
}

// Scales a fraction to a whole channel value, for example 0.5 to 127.5 and then 128. The clamp
// keeps the result within one byte, as upperHexByte needs.
long long channel(double component) {
  return std::clamp(rounded(component * 255.0), 0LL, 255LL);
}

std::string upperHexByte(long long value) {
  // Two digits are written even for small values, so 10 becomes "0A" and later channels keep their
  // places.
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

RGBAColor parseHexColor(std::string_view input) {
  auto characters = text::characters(trimmingCharacters(input, text::CharacterSet::whitespacesAndNewlines));
  if (!characters.empty() && characters.front() == "#") characters.erase(characters.begin());
  // Short forms repeat each digit: "#F80" becomes "FF8800", and "#F808" becomes "FF880088" with
  // alpha last.
  if (characters.size() == 3 || characters.size() == 4) {
    std::vector<std::string> doubled;
    for (const auto& character : characters) {
      doubled.push_back(character);
      doubled.push_back(character);
    }
    characters = std::move(doubled);
  }
  if (characters.size() != 6 && characters.size() != 8) invalidColor();

  std::string digits;
  for (const auto& character : characters) digits += character;
  // The integer reader tolerates one leading plus sign and nothing else.
  std::string_view number = digits;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  std::uint64_t value = 0;
  // Eight hexadecimal digits need 32 bits, so the value cannot overflow. The end is compared
  // because from_chars would otherwise accept a valid beginning followed by other characters.
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, 16);
  if (number.empty() || error != std::errc{} || end != number.data() + number.size()) invalidColor();

  // Counts bytes from the low end, where the last two digits are. For "FF8800", byte(2) is 1,
  // byte(1) is 136 / 255 and byte(0) is 0.
  auto byte = [value](int fromLowEnd) { return static_cast<double>((value >> (8 * fromLowEnd)) & 0xFF) / 255.0; };
  // The number of characters decides the layout, since the integer has lost its leading zeros:
  // "0000FF" is opaque blue and "000000FF" is fully transparent black... both hold 255.
  if (characters.size() == 6) return {byte(2), byte(1), byte(0), 1.0};
  return {byte(3), byte(2), byte(1), byte(0)};
}

// Picks out the numbers and ignores everything around them, so names, brackets, commas and percent
// signs are not checked: "rgb(255, 128, 0)" gives 255, 128 and 0. A minus sign is kept so that the
// callers' range checks can refuse it.
std::vector<double> colorNumbers(std::string_view input) {
  std::vector<double> numbers;
  auto expression = Regex::tryCompile(R"(-?(?:\d+\.?\d*|\.\d+))");
  // Without a usable pattern the list is empty, and the callers refuse it by its count.
  if (!expression) return numbers;
  for (const auto& match : expression->allMatches(input)) {
    // "\d" also matches digits of other scripts, which do not convert.
    if (auto number = parseDouble(match.text)) numbers.push_back(*number);
  }
  return numbers;
}

RGBAColor parseRGBColor(std::string_view input) {
  auto numbers = colorNumbers(input);
  if (numbers.size() != 3 && numbers.size() != 4) invalidColor();
  for (std::size_t i = 0; i < 3; ++i) {
    if (!inRange(numbers[i], 0, 255)) invalidColor();
  }
  // A missing fourth number means opaque.
  double alpha = numbers.size() == 4 ? numbers[3] : 1.0;
  if (!inRange(alpha, 0, 1)) invalidColor();
  return {numbers[0] / 255.0, numbers[1] / 255.0, numbers[2] / 255.0, alpha};
}

// Gives one channel from its position t on the colour circle, where p is the lowest and q the
// highest channel value. Over a full turn the channel climbs from p to q in the first sixth, stays
// at q until one half, falls back to p by two thirds and stays there.
double hueToRGB(double p, double q, double t) {
  // Callers pass a hue of 0 to 1 shifted by at most a third, so a single turn brings t back into
  // range.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 1.0 / 2.0) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

RGBAColor parseHSLColor(std::string_view input) {
  auto numbers = colorNumbers(input);
  if (numbers.size() != 3 && numbers.size() != 4) invalidColor();
  double hue = numbers[0];
  double saturation = numbers[1];
  double lightness = numbers[2];
  double alpha = numbers.size() == 4 ? numbers[3] : 1.0;
  if (!inRange(hue, 0, 360) || !inRange(saturation, 0, 100) || !inRange(lightness, 0, 100) || !inRange(alpha, 0, 1)) {
    invalidColor();
  }
  saturation /= 100.0;
  lightness /= 100.0;
  // A grey has no hue: its three channels equal the lightness.
  if (saturation == 0) return {lightness, lightness, lightness, alpha};

  // For hue 120, saturation 100 and lightness 25, q is 0.5 and p is 0. Red is read at two thirds
  // and blue at 0, both giving p; green is read at one third and gives q, so the colour is (0,
  // 0.5, 0).
  double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
  double p = 2 * lightness - q;
  double h = hue / 360.0;
  return {hueToRGB(p, q, h + 1.0 / 3.0), hueToRGB(p, q, h), hueToRGB(p, q, h - 1.0 / 3.0), alpha};
}

std::string rgbText(const RGBAColor& color) {
  std::string channels =
      formatInt(channel(color.red)) + ", " + formatInt(channel(color.green)) + ", " + formatInt(channel(color.blue));
  if (color.alpha < opaqueAlpha) return "rgba(" + channels + ", " + formatFixed(color.alpha, 3) + ")";
  return "rgb(" + channels + ")";
}

// The largest channel places the hue within a third of the circle, and the difference of the other
// two moves it from there. For rgb(0, 128, 0) green is largest, so the hue is 2 sixths, or 120,
// and the result is "hsl(120, 100%, 25%)".
std::string hslText(const RGBAColor& color) {
  double max = std::max({color.red, color.green, color.blue});
  double min = std::min({color.red, color.green, color.blue});
  double d = max - min;
  double lightness = (max + min) / 2.0;
  double hue = 0;
  double saturation = 0;
  // Equal channels would divide by zero; they keep hue 0 and saturation 0. When the channels
  // differ, lightness lies strictly between 0 and 1, so the saturation divisor is not zero either.
  if (d != 0) {
    if (color.red == max) {
      hue = std::fmod((color.green - color.blue) / d, 6.0);
    } else if (color.green == max) {
      hue = (color.blue - color.red) / d + 2.0;
    } else {
      hue = (color.red - color.green) / d + 4.0;
    }
    hue *= 60.0;
    // Red as the largest channel with more blue than green gives a negative hue: (1, 0, 1) starts
    // at -60 and becomes 300.
    if (hue < 0) hue += 360.0;
    saturation = d / (1.0 - std::fabs(2.0 * lightness - 1.0));
  }
  std::string parts = formatInt(rounded(hue)) + ", " + formatInt(rounded(saturation * 100.0)) + "%, " +
                      formatInt(rounded(lightness * 100.0)) + "%";
  if (color.alpha < opaqueAlpha) return "hsla(" + parts + ", " + formatFixed(color.alpha, 3) + ")";
  return "hsl(" + parts + ")";
}

std::string hexText(const RGBAColor& color) {
  std::string out =
      "#" + upperHexByte(channel(color.red)) + upperHexByte(channel(color.green)) + upperHexByte(channel(color.blue));
  // Alpha goes last, where parseHexColor reads it; 0.5 adds "80".
  if (color.alpha < opaqueAlpha) out += upperHexByte(channel(color.alpha));
  return out;
}

std::string convertColor(std::string_view input, ColorParser parse, ColorFormatter format) {
  return format(parse(input));
}

std::string nsColorLiteral(const RGBAColor& color) {
  return "NSColor(red: " + formatFixed(color.red, 3) + ", green: " + formatFixed(color.green, 3) +
         ", blue: " + formatFixed(color.blue, 3) + ", alpha: " + formatFixed(color.alpha, 3) + ")";
}

}  // namespace

HEXToRGBTransform::HEXToRGBTransform() : NamedClipTransform("hex-to-rgb", "HEX to RGB", "paintpalette") {}
bool HEXToRGBTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string HEXToRGBTransform::transform(const std::string& text) const {
  // "#F80" becomes "rgb(255, 136, 0)".
  return convertColor(text, parseHexColor, rgbText);
}

HEXToHSLTransform::HEXToHSLTransform() : NamedClipTransform("hex-to-hsl", "HEX to HSL", "paintpalette") {}
bool HEXToHSLTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string HEXToHSLTransform::transform(const std::string& text) const {
  // "#F80" becomes "hsl(32, 100%, 50%)".
  return convertColor(text, parseHexColor, hslText);
}

RGBToHEXTransform::RGBToHEXTransform() : NamedClipTransform("rgb-to-hex", "RGB to HEX", "paintpalette") {}
bool RGBToHEXTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string RGBToHEXTransform::transform(const std::string& text) const {
  return convertColor(text, parseRGBColor, hexText);
}

RGBToHSLTransform::RGBToHSLTransform() : NamedClipTransform("rgb-to-hsl", "RGB to HSL", "paintpalette") {}
bool RGBToHSLTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string RGBToHSLTransform::transform(const std::string& text) const {
  // "rgb(128, 128, 128)" becomes "hsl(0, 0%, 50%)", as a grey has no hue to report.
  return convertColor(text, parseRGBColor, hslText);
}

HSLToHEXTransform::HSLToHEXTransform() : NamedClipTransform("hsl-to-hex", "HSL to HEX", "paintpalette") {}
bool HSLToHEXTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string HSLToHEXTransform::transform(const std::string& text) const {
  // "hsl(120, 100%, 25%)" becomes "#008000".
  return convertColor(text, parseHSLColor, hexText);
}

HSLToRGBTransform::HSLToRGBTransform() : NamedClipTransform("hsl-to-rgb", "HSL to RGB", "paintpalette") {}
bool HSLToRGBTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string HSLToRGBTransform::transform(const std::string& text) const {
  return convertColor(text, parseHSLColor, rgbText);
}

ColorToNSColorLiteralTransform::ColorToNSColorLiteralTransform()
    : NamedClipTransform("color-to-nscolor-literal", "NSColor Literal", "paintbrush") {}
bool ColorToNSColorLiteralTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextOrColor(kind);
}
std::string ColorToNSColorLiteralTransform::transform(const std::string& text) const {
  // Only horizontal white space is skipped when looking for "#": a colour
  // after a line break is read as numbers.
  std::string lead = trimmingCharacters(text, text::CharacterSet::whitespaces);
  // RGB is the fallback, so three bare numbers such as "255, 128, 0" are accepted.
  ColorParser parse = parseRGBColor;
  if (lead.starts_with("#")) {
    parse = parseHexColor;
  } else if (text::lowercased(text).find("hsl") != std::string::npos) {
    // Searched in lower case and anywhere in the text, so "HSL(" and "hsla(" both choose this
    // parser.
    parse = parseHSLColor;
  }
  // The parser gets the original text, not the trimmed copy, which serves only to choose the
  // notation.
  return convertColor(text, parse, nsColorLiteral);
}

}  // namespace pellary

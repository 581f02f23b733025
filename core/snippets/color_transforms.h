/*
 * Declares the colour conversions of the transform catalogue, one class for each pairing of source
 * and target. Constructors set the identifying strings once, applies limits the offer to plain
 * text and colour clips, and transform does the work without changing the object. transform does
 * not consult applies, so the caller has to filter by kind.
 */
#pragma once

#include <string>
#include <string_view>

#include "core/foundation/export.h"
#include "core/snippets/clip_transform.h"

namespace pellary {

// Conversions between hexadecimal, RGB and HSL colour notations. Each throws
// ClipTransformError(invalidColor) when the input is not a colour of the
// notation it reads.

class PELLARY_CORE_EXPORT HEXToRGBTransform final : public NamedClipTransform {
 public:
  HEXToRGBTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT HEXToHSLTransform final : public NamedClipTransform {
 public:
  HEXToHSLTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Reads the first three numbers as channels from 0 to 255, whatever words surround them.
class PELLARY_CORE_EXPORT RGBToHEXTransform final : public NamedClipTransform {
 public:
  RGBToHEXTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT RGBToHSLTransform final : public NamedClipTransform {
 public:
  RGBToHSLTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Reads hue from 0 to 360 and the other two as percentages. The notation's name is not checked, so
// "rgb(10, 20, 30)" is taken as hue 10.
class PELLARY_CORE_EXPORT HSLToHEXTransform final : public NamedClipTransform {
 public:
  HSLToHEXTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

class PELLARY_CORE_EXPORT HSLToRGBTransform final : public NamedClipTransform {
 public:
  HSLToRGBTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

// Unlike the others, chooses the source notation from the text itself.
class PELLARY_CORE_EXPORT ColorToNSColorLiteralTransform final : public NamedClipTransform {
 public:
  ColorToNSColorLiteralTransform();
  bool applies(ClipKind kind) const override;
  std::string transform(const std::string& text) const override;
};

}  // namespace pellary

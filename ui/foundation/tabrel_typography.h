#pragma once

#include <QFont>
#include <cstddef>
#include <optional>

#include "ui/foundation/export.h"

namespace pellary::ui {

enum class FontDesign { standard, monospaced };

// The desktop's font (or its fixed-width font) at a size in logical pixels,
// which is what a point means in these views. A weight of nothing leaves the
// font's own weight. The desktop has no rounded design: it falls back here.
// Needs a QGuiApplication.
PELLARY_UI_EXPORT QFont systemFont(double pixels, std::optional<QFont::Weight> weight = std::nullopt,
                                   FontDesign design = FontDesign::standard);

// The twelve fonts the views use, each created once on first read; every read
// returns that same object.
class PELLARY_UI_EXPORT TabrelTypography {
 public:
  TabrelTypography() = delete;

  static const QFont& display();
  static const QFont& title();
  static const QFont& headline();
  static const QFont& bodyEmphasis();
  static const QFont& body();
  static const QFont& callout();
  static const QFont& caption();
  static const QFont& eyebrow();
  static const QFont& label();
  static const QFont& mono();
  static const QFont& monoCaption();
  static const QFont& monoEmphasis();

  static constexpr std::size_t fontCount = 12;
  // How many of the fonts have been created in this process so far.
  static std::size_t builtCount();
};

}  // namespace pellary::ui

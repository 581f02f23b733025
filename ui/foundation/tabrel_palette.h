#pragma once

#include <QColor>
#include <cstddef>

#include "ui/foundation/export.h"

namespace pellary::ui {

// The thirteen colours the views draw with: a light, paper-toned scheme. Each
// is parsed once, on first read, and every read returns that same object.
class PELLARY_UI_EXPORT TabrelPalette {
 public:
  TabrelPalette() = delete;

  static const QColor& surfacePrimary();
  static const QColor& surfaceRaised();
  static const QColor& surfaceInset();
  static const QColor& text();
  static const QColor& mutedText();
  static const QColor& line();
  static const QColor& accent();
  static const QColor& warning();
  static const QColor& accentForeground();
  static const QColor& accentTint();
  static const QColor& warningForeground();
  static const QColor& warningTint();
  static const QColor& neutralFill();

  static constexpr std::size_t colorCount = 13;
  // How many palette colours have been built in this process so far; never
  // more than colorCount.
  static std::size_t builtCount();
};

}  // namespace pellary::ui

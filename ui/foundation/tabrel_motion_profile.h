#pragma once

#include "ui/foundation/export.h"

namespace pellary::ui {

// How content that changes identity moves: a short fade when the desktop
// asks for reduced motion, otherwise a slightly longer fade with a scale.
class PELLARY_UI_EXPORT TabrelMotionProfile {
 public:
  explicit TabrelMotionProfile(bool reducesMotion);

  bool reducesMotion() const { return reducesMotion_; }
  // Seconds.
  double duration() const { return duration_; }
  // The scale an inserted view starts from.
  double insertionScale() const { return insertionScale_; }

  bool operator==(const TabrelMotionProfile&) const = default;

 private:
  bool reducesMotion_;
  double duration_;
  double insertionScale_;
};

}  // namespace pellary::ui

/*
 * Chooses the duration and starting scale from the reduced-motion setting.
 */
#include "ui/foundation/tabrel_motion_profile.h"

#include "ui/foundation/design_tokens.h"

namespace pellary::ui {

// Dividing by 1000.0 keeps the fraction: 150 milliseconds would become 0.15 seconds, not 0.
TabrelMotionProfile::TabrelMotionProfile(bool reducesMotion)
    : reducesMotion_(reducesMotion),
      duration_((reducesMotion ? DesignTokens::Motion::fastMilliseconds : DesignTokens::Motion::normalMilliseconds) /
                1000.0),
      insertionScale_(reducesMotion ? 1.0 : 0.985) {}

}  // namespace pellary::ui

/*
 * Converts a step number to its enum value, and a cloud state to the name the views use.
 */
#include "ui/onboarding/onboarding_types.h"

namespace pellary::ui {

std::optional<OnboardingStep> onboardingStepFromRawValue(int rawValue) {
  // The range is checked before the cast, so 4 or -1 gives nothing instead of an unnamed step.
  if (rawValue < 0 || rawValue >= onboardingStepCount) return std::nullopt;
  return static_cast<OnboardingStep>(rawValue);
}

QString OnboardingCloudTabrelState::name() const {
  switch (kind_) {
    case Kind::unavailable:
      return QStringLiteral("unavailable");
    case Kind::notChecked:
      return QStringLiteral("notChecked");
    case Kind::checking:
      return QStringLiteral("checking");
    case Kind::noExistingTabrel:
      return QStringLiteral("noExistingTabrel");
    case Kind::existingTabrelKeyAvailable:
      return QStringLiteral("existingTabrelKeyAvailable");
    case Kind::recoveryRequired:
      // Leaves the switch for the return below, so every path yields a name.
      break;
  }
  return QStringLiteral("recoveryRequired");
}

}  // namespace pellary::ui

#include "ui/onboarding/onboarding_capabilities.h"

namespace pellary::ui {

bool OnboardingCapabilities::provides(OnboardingCapability) const {
  return true;
}

bool OnboardingCapabilities::hasSyncServer() const {
  return true;
}

}  // namespace pellary::ui

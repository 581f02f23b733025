/*
 * Default answers for an application that overrides nothing: every capability provided, a server
 * set, the stored shortcut unchanged.
 */
#include "ui/onboarding/onboarding_capabilities.h"

namespace pellary::ui {

bool OnboardingCapabilities::provides(OnboardingCapability) const {
  return true;
}

bool OnboardingCapabilities::hasSyncServer() const {
  return true;
}

QString OnboardingCapabilities::searchShortcutKeys(const QString& storedShortcut) const {
  return storedShortcut;
}

}  // namespace pellary::ui

// The first-run window over the application: its model while it is open,
// the capabilities it acts through, and what its completion starts.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/shell/launch/shell_onboarding_capabilities.h"
#include "app/shell/windows/shell_windows.h"

namespace pellary::ui {
class OnboardingCapabilities;
class OnboardingViewModel;
class SettingsViewModel;
}  // namespace pellary::ui

namespace pellary::app {

class ShellOnboarding : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // What the capabilities act through; its `settings` is the model the
    // window edits and its `startRuntime` what completion starts.
    ShellOnboardingCapabilities::Shell shell;
    ShellOnboardingCapabilities::Options options;
    ShellWindows* windows = nullptr;
    // Whether the window is shown (false for tests without a display).
    bool showsWindows = true;
  };

  ShellOnboarding(Dependencies dependencies, QObject* parent);

  // Shows the window: raised as it is while it is open; otherwise a new
  // window over a new model, from the first step.
  void show();
  // What the window acts through (shell_onboarding_capabilities.h).
  std::shared_ptr<ui::OnboardingCapabilities> makeCapabilities() const;
  // The desktop changed which keys open the search panel.
  void searchKeysChanged();

 private:
  // The window recorded completion: it closes, and a runtime that no step
  // started (the check failed, sync off) starts local-only.
  void completed();

  Dependencies dependencies_;
  ui::OnboardingViewModel* model_ = nullptr;
};

}  // namespace pellary::app

#include "app/shell/launch/shell_onboarding.h"

#include <QList>
#include <QQuickWindow>
#include <algorithm>
#include <random>
#include <utility>

#include "ui/onboarding/onboarding_view_model.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

// min(n, 3) distinct word positions in ascending order, drawn at random.
QList<int> randomVerificationIndices(int wordCount) {
  QList<int> positions;
  for (int i = 0; i < wordCount; ++i) positions.append(i);
  std::shuffle(positions.begin(), positions.end(), std::mt19937(std::random_device{}()));
  positions.resize(std::min<qsizetype>(positions.size(), 3));
  std::sort(positions.begin(), positions.end());
  return positions;
}

}  // namespace

ShellOnboarding::ShellOnboarding(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  connect(dependencies_.windows, &ShellWindows::onboardingCompleted, this, &ShellOnboarding::completed);
}

std::shared_ptr<ui::OnboardingCapabilities> ShellOnboarding::makeCapabilities() const {
  return std::make_shared<ShellOnboardingCapabilities>(dependencies_.shell, dependencies_.options);
}

void ShellOnboarding::show() {
  if (!dependencies_.showsWindows) return;
  const QQuickWindow* window = dependencies_.windows->onboardingWindow();
  if (model_ && !(window && window->isVisible())) {
    // Closed, it starts again from its first step in a window of its own.
    dependencies_.windows->discardOnboarding();
    model_->deleteLater();
    model_ = nullptr;
  }
  if (!model_) {
    model_ = new ui::OnboardingViewModel(*dependencies_.shell.settings, makeCapabilities(), &randomVerificationIndices,
                                         this);
    // Inspecting starts the runtime when the server holds nothing to join
    // or a tabrel of this computer's key.
    model_->inspectCloudTabrel();
  }
  dependencies_.windows->showOnboarding(model_);
}

void ShellOnboarding::searchKeysChanged() {
  if (model_) model_->searchShortcutKeysChanged();
}

void ShellOnboarding::completed() {
  dependencies_.windows->closeOnboarding();
  dependencies_.shell.startRuntime();
}

}  // namespace pellary::app

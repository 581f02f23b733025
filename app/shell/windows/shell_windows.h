// The shell's QML windows, made in one engine. The engine is made on the
// first window (it is a few MiB kept for nothing while no window opens).
// The settings and problem windows are made once and shown again as they were
// left, the welcome window until it is discarded; the others are made for the
// controllers that keep them.
// Every window is a child of this object and goes with it, before the engine
// and the objects their bindings read. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/foundation/shell_diagnostics.h"
#include "core/automation/hotkey_center.h"
#include "core/snippets/snippet_library.h"
#include "ui/onboarding/onboarding_types.h"

class QQmlEngine;

namespace pellary::ui {
class GlobalShortcutRegistrar;
class OnboardingViewModel;
class SettingsViewModel;
}  // namespace pellary::ui

namespace pellary::app {

class CloudTabrelRecoveryViewModel;
class TrayMenuModel;

class ShellWindows : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // Where a window that cannot be made is reported.
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // The password managers the welcome window offers for the recovery
    // phrase; asked when that window is made.
    std::function<std::vector<ui::RecoveryPhraseDestination>()> recoveryPhraseDestinations;
  };

  // What the settings window is made over.
  struct SettingsWindowParts {
    ui::SettingsViewModel* model = nullptr;
    std::shared_ptr<StaticSnippetLibrary> snippetLibrary;
    // Null: the shortcut rows register nothing (tests).
    std::shared_ptr<HotkeyRegistering> hotkeyCenter;
    // The hotkeys registered at launch, which the settings window takes over.
    std::vector<HotkeyRegistration> boundHotkeys;
    // What the desktop says of each shortcut row (by row id).
    std::map<std::string, std::string> shortcutRowMessages;
  };

  // What the problem window says and offers.
  struct Problem {
    std::string message;
    bool canStartNewHistory = false;
    bool canTryAgain = true;
  };

  explicit ShellWindows(Dependencies dependencies, QObject* parent = nullptr);
  ~ShellWindows() override;

  // Made on first use.
  QQmlEngine& engine();

  // Each shows its window raised and focused, made on the first show; a
  // window that cannot be made is reported and nothing shows.
  void showOnboarding(ui::OnboardingViewModel* model);
  void closeOnboarding();
  // The welcome window goes (later, as it may be in a call of its own); the
  // next showOnboarding makes a new one.
  void discardOnboarding();
  void showSettings(const SettingsWindowParts& parts);
  void showProblem(const Problem& problem);
  // A start is under way: the problem window's buttons wait.
  void setProblemBusy(bool busy);
  void hideProblem();

  // Null before the first show.
  QQuickWindow* onboardingWindow() const { return onboardingWindow_; }
  QQuickWindow* settingsWindow() const { return settingsWindow_; }
  // The settings window's shortcut registrar; null before its first show.
  ui::GlobalShortcutRegistrar* shortcutRegistrar() const { return shortcutRegistrar_; }
  QQuickWindow* problemWindow() const { return problemWindow_; }

  // For the controllers that keep their own window; null when it cannot be made.
  QQuickWindow* makeUpdateWindow();
  QQuickWindow* makeClearQuestionWindow();
  QQuickWindow* makeRecoveryWindow(CloudTabrelRecoveryViewModel* model);
  QQuickWindow* makeTrayMenuWindow(TrayMenuModel* model);

 Q_SIGNALS:
  // The welcome window recorded completion.
  void onboardingCompleted();
  // "Try again" and "Start a new history" in the problem window.
  void tryAgainRequested();
  void startNewHistoryRequested();

 private:
  QQuickWindow* make(const char* file, const QVariantMap& properties = {});
  static void present(QQuickWindow& window);
  // On the middle of the screen it is on.
  static void centre(QQuickWindow& window);

  Dependencies dependencies_;
  QQmlEngine* engine_ = nullptr;
  QPointer<QQuickWindow> onboardingWindow_;
  QPointer<QQuickWindow> settingsWindow_;
  ui::GlobalShortcutRegistrar* shortcutRegistrar_ = nullptr;
  QPointer<QQuickWindow> problemWindow_;
};

}  // namespace pellary::app

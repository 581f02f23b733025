/*
 * Creates the QML windows from bundled files in one shared engine and brings them to the front.
 * Everything goes through one factory, which makes this object the parent and reports failures.
 * The welcome, settings and problem windows are remembered in guarded pointers, so a show either
 * makes the window or presents the existing one. Signals declared in their QML are passed on as
 * this object's own signals, apart from quitting, which goes to the application.
 */
#include "app/shell/windows/shell_windows.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QUrl>
#include <QVariantList>
#include <utility>

#include "app/shell/tray/tray_menu_model.h"
#include "app/shell/windows/cloud_tabrel_recovery_window.h"
#include "ui/foundation/qml_import.h"
#include "ui/onboarding/onboarding_view_model.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/global_shortcut_registrar.h"
#include "ui/settings/snippet_library_handle.h"
#include "ui/settings/sync_server_sign_in.h"

namespace pellary::app {

ShellWindows::ShellWindows(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {}

ShellWindows::~ShellWindows() {
  // The windows before the engine and the objects their bindings read:
  // children go in the order they were made.
  for (QQuickWindow* window : findChildren<QQuickWindow*>(Qt::FindDirectChildrenOnly)) delete window;
}

QQmlEngine& ShellWindows::engine() {
  if (!engine_) {
    engine_ = new QQmlEngine(this);
    ui::addPellaryQmlImportPath(*engine_);
  }
  return *engine_;
}

// The properties are set during creation, so the bindings find their models on first evaluation.
// The caller gets null on failure.
QQuickWindow* ShellWindows::make(const char* file, const QVariantMap& properties) {
  QQmlComponent component(&engine(), QUrl(QStringLiteral("qrc:/qt/qml/Pellary/Foundation/") + QLatin1String(file)));
  QObject* object = component.createWithInitialProperties(properties);
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    // Reached with null when creation failed, where delete does nothing, or with a root object
    // that is not a window, which nobody else owns.
    delete object;
    if (dependencies_.diagnostics) {
      dependencies_.diagnostics->report("windows", "QML error", component.errorString().toStdString());
    }
    return nullptr;
  }
  // The cast picks QObject's setParent; QWindow has its own, which would embed the window in
  // another one instead of setting its owner.
  static_cast<QObject*>(window)->setParent(this);
  return window;
}

void ShellWindows::present(QQuickWindow& window) {
  window.show();
  window.raise();
  window.requestActivate();
}

void ShellWindows::showOnboarding(ui::OnboardingViewModel* model) {
  if (!onboardingWindow_) {
    QVariantList destinations;
    if (dependencies_.recoveryPhraseDestinations) {
      for (const ui::RecoveryPhraseDestination& destination : dependencies_.recoveryPhraseDestinations()) {
        destinations.append(QVariantMap{{QStringLiteral("desktopEntryId"), destination.desktopEntryId},
                                        {QStringLiteral("name"), destination.name}});
      }
    }
    onboardingWindow_ = make("ShellOnboardingWindow.qml",
                             {{"model", QVariant::fromValue(model)}, {"recoveryPhraseDestinations", destinations}});
    if (!onboardingWindow_) return;
    connect(onboardingWindow_, SIGNAL(completed()), this, SIGNAL(onboardingCompleted()));
    // Only after making, so a window shown again stays where the user moved it.
    centre(*onboardingWindow_);
  }
  present(*onboardingWindow_);
}

void ShellWindows::closeOnboarding() {
  // Closing keeps the object, so a later showOnboarding presents the same window with its state.
  if (onboardingWindow_) onboardingWindow_->close();
}

void ShellWindows::discardOnboarding() {
  if (!onboardingWindow_) return;
  onboardingWindow_->close();
  onboardingWindow_->deleteLater();
  // Cleared at once because the deletion waits for the event loop; until then the guarded pointer
  // would still name the old window, and a show in between would present it.
  onboardingWindow_ = nullptr;
}

void ShellWindows::centre(QQuickWindow& window) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // Starting from the area's own corner keeps the window on its screen. On an area at x 1920 that
  // is 1920 wide, a window 800 wide goes to 1920 + 560 = 2480.
  window.setPosition(area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2);
}

void ShellWindows::showSettings(const SettingsWindowParts& parts) {
  // The parts are used only while no window exists; later calls just present the one made from the
  // earlier parts.
  if (!settingsWindow_) {
    // Made with the window, kept as long as it.
    auto* library = new ui::SnippetLibraryHandle(parts.snippetLibrary, this);
    auto* registrar = parts.hotkeyCenter ? new ui::GlobalShortcutRegistrar(parts.hotkeyCenter, this) : nullptr;
    // The registrar takes its bindings and messages before the QML is created, so the rows start
    // from them.
    if (registrar) {
      for (const HotkeyRegistration& binding : parts.boundHotkeys)
        registrar->adopt(binding.action, binding.combination);
      registrar->setDesktopMessages(parts.shortcutRowMessages);
    }
    shortcutRegistrar_ = registrar;
    auto* signIn = new ui::SyncServerSignIn({}, this);
    settingsWindow_ = make("SettingsWindow.qml", {{"model", QVariant::fromValue(parts.model)},
                                                  {"snippetLibrary", QVariant::fromValue(library)},
                                                  {"registrar", QVariant::fromValue(registrar)},
                                                  {"signIn", QVariant::fromValue(signIn)}});
    if (!settingsWindow_) return;
  }
  present(*settingsWindow_);
}

void ShellWindows::showProblem(const Problem& problem) {
  if (!problemWindow_) {
    problemWindow_ = make("ShellProblemWindow.qml");
    if (!problemWindow_) return;
    // Connected by name because these signals exist only in the QML type. Doing it at creation
    // keeps repeated shows from adding connections that would fire twice.
    connect(problemWindow_, SIGNAL(tryAgainRequested()), this, SIGNAL(tryAgainRequested()));
    connect(problemWindow_, SIGNAL(startNewHistoryRequested()), this, SIGNAL(startNewHistoryRequested()));
    connect(problemWindow_, SIGNAL(quitRequested()), QCoreApplication::instance(), SLOT(quit()));
  }
  problemWindow_->setProperty("message", QString::fromStdString(problem.message));
  // A problem shown again ends any wait set by setProblemBusy, so the buttons answer again.
  problemWindow_->setProperty("busy", false);
  problemWindow_->setProperty("canStartNewHistory", problem.canStartNewHistory);
  problemWindow_->setProperty("canTryAgain", problem.canTryAgain);
  present(*problemWindow_);
}

void ShellWindows::setProblemBusy(bool busy) {
  if (problemWindow_) problemWindow_->setProperty("busy", busy);
}

void ShellWindows::hideProblem() {
  if (problemWindow_) problemWindow_->hide();
}

QQuickWindow* ShellWindows::makeUpdateWindow() {
  return make("UpdateWindow.qml");
}

QQuickWindow* ShellWindows::makeClearQuestionWindow() {
  return make("ClearTabrelQuestionWindow.qml");
}

QQuickWindow* ShellWindows::makeRecoveryWindow(CloudTabrelRecoveryViewModel* model) {
  return make(CloudTabrelRecoveryWindow::viewFile, {{"model", QVariant::fromValue<QObject*>(model)}});
}

QQuickWindow* ShellWindows::makeTrayMenuWindow(TrayMenuModel* model) {
  const QString provider = QLatin1String(TrayMenuModel::imageProviderName);
  // Registered once per engine and before the window is made, as its images may be asked for
  // during creation. The engine takes ownership of the provider.
  if (!engine().imageProvider(provider)) {
    engine().addImageProvider(provider, new MenuPreviewImageProvider(model->imageStore()));
  }
  return make("TrayMenuWindow.qml", {{QStringLiteral("menuModel"), QVariant::fromValue<QObject*>(model)}});
}

}  // namespace pellary::app

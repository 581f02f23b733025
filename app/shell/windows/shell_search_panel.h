// The floating search panel as the application runs it: its model and
// controller, made at launch; writing to the desktop clipboard until the
// runtime runs, then with the runtime's writer (whose writes the capture
// skips), the stored entries' and snippets' payloads and the store's memory
// release; shown, hidden and toggled for the hotkeys, the tray and the
// command line; and every entry it writes reported for the confirmation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/runtime/pasteboard.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "core/clip/clip.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/uuid.h"
#include "core/settings/settings_snapshot.h"
#include "core/snippets/snippet_library.h"
#include "ui/search/tabrel_search_view_model.h"

class QQmlEngine;

namespace pellary::app {

class ShellSearchPanel : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    std::shared_ptr<StaticSnippetLibrary> snippetLibrary;
    // The desktop clipboard the panel writes to before the runtime runs;
    // null: it writes nothing then (tests).
    std::shared_ptr<Pasteboard> pasteboard;
    // The engine the panel's window is made in; absent: no window (tests
    // without a display).
    std::function<QQmlEngine*()> engine;
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // The "Open on" choice as the settings hold it now.
    std::function<SearchWindowPlacement()> placement;
    // A snippet's payload by its identity; nothing for another identity.
    TabrelSearchPanelController::PayloadProvider snippetPayload;
    // How long after the runtime starts the view is prepared, so that the
    // first press finds Qt Quick loaded; late enough to leave the start
    // alone.
    std::chrono::milliseconds viewDelay{500};
  };

  ShellSearchPanel(Dependencies dependencies, QObject* parent);
  ~ShellSearchPanel() override;

  // Makes the model and the panel over it; once.
  void build();
  // Hands the running history to the panel and its model, and loads the
  // view soon after, before anyone asks for it.
  void connectRuntime(ShellRuntime& runtime);
  void setPresentation(const ui::TabrelSearchPresentation& presentation);
  void showRecentEntries(const std::vector<Clip>& clips);
  // `time` is the user's X time, 0 when unknown.
  void toggle(std::uint32_t time = 0);
  // A toggle the user asked for by the hotkey or `pellary toggle-search`:
  // announced, then done.
  void requestToggle(std::uint32_t time = 0);
  // Shows the panel with `query` in its field.
  void show(const QString& query);
  // Quitting: the panel is shown and toggled no more.
  void stop() { stopped_ = true; }

  // Both null before build().
  ui::TabrelSearchViewModel* model() const { return model_; }
  TabrelSearchPanelController* controller() const { return controller_; }

 Q_SIGNALS:
  // The panel put `entry` (the first of those it wrote) on the clipboard.
  void entryChosen(const pellary::Clip& entry);
  // The user asked for the panel by its hotkey or `pellary toggle-search`.
  void toggleRequested();
  // Ctrl+, in the panel.
  void settingsRequested();

 private:
  Dependencies dependencies_;
  ui::TabrelSearchViewModel* model_ = nullptr;
  QPointer<TabrelSearchPanelController> controller_;
  bool stopped_ = false;
};

}  // namespace pellary::app

#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/runtime/dispatch_queue.h"
#include "app/shell/windows/search_panel_placement.h"
#include "core/clip/clip.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/uuid.h"
#include "ui/search/tabrel_keyboard_map.h"
#include "ui/search/tabrel_search_view_model.h"

class QQmlEngine;
class QQuickView;
class QQuickWindow;

namespace pellary::ui {
class TabrelSearchViewAdapter;
}  // namespace pellary::ui

namespace pellary::app {

class ShellDiagnostics;

// Key of the panel's saved frame in the user's defaults.
inline constexpr const char* searchPanelFrameKey = "PellarySearchPanelFrame";

// The search panel: a frameless tool window, above other windows and on every
// desktop, hosting TabrelSearchView over the search model. It comes up on the
// screen under the pointer (or where the user last left it), takes the
// keyboard, lets the keyboard map see each key before the view does, hides
// (never closes) on Escape, a close request or focus loss, and carries out a
// choice: the chosen entries' payloads, from the payload provider or their
// text, go to the clipboard through the clipboard writer in one write, all
// or nothing.
//
// GUI thread only. Payloads are looked up on a worker of the panel's own; the
// write happens back on the GUI thread. Failures leave the clipboard and the
// panel as they were and go to the diagnostics channel.
class TabrelSearchPanelController : public QObject {
  Q_OBJECT

 public:
  // Looks an entry up by identity; nothing when it has no payload. Blocking,
  // may throw; called on the panel's worker.
  using PayloadProvider = std::function<std::optional<ClipPayload>(const Uuid&)>;

  struct Environment {
    // Gives the engine the window's view is made in, asked on the first
    // show; none makes no window (tests): showing and hiding then only
    // change isVisible().
    std::function<QQmlEngine*()> engine;
    // Keeps the frame under searchPanelFrameKey; null keeps none.
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // The screens and the pointer; the application's when absent.
    std::function<std::vector<SearchPanelScreen>()> screens;
    std::function<QPoint()> pointer;
    // Index into screens() of the screen to use when the pointer is on none.
    std::function<std::optional<std::size_t>()> fallbackScreen;
    // The "Open on" choice, read at each opening; absent keeps the panel
    // where it was last.
    std::function<SearchWindowPlacement()> placement;
    // The centre of the window that has the focus before the panel opens;
    // nothing when unknown.
    std::function<std::optional<QPoint>()> focusedWindowCentre;
  };

  static constexpr QSize initialSize{780, 520};
  static constexpr const char* separator = "\n";

  TabrelSearchPanelController(ui::TabrelSearchViewModel* model, std::shared_ptr<ClipboardWriting> clipboardWriter,
                              Environment environment, QObject* parent = nullptr);
  ~TabrelSearchPanelController() override;

  ui::TabrelSearchViewModel* model() const { return model_; }
  void setClipboardWriter(std::shared_ptr<ClipboardWriting> writer) { clipboardWriter_ = std::move(writer); }
  void setPayloadProvider(PayloadProvider provider) { payloadProvider_ = std::move(provider); }
  bool hasPayloadProvider() const { return static_cast<bool>(payloadProvider_); }
  // What the history keeps cached for the panel's reads, both run on the
  // panel's worker: `widen` as it shows, since the searches typed then read
  // mostly the same pages; `release` after it hides, while nobody looks.
  struct StoreCache {
    std::function<void()> widen;
    std::function<void()> release;
  };
  void setStoreCache(StoreCache cache) { storeCache_ = std::move(cache); }

  // Shows the panel with the search field focused. `userTime` is the X time
  // of the user action that asked for it (a hotkey press), 0 when unknown.
  void show(std::uint32_t userTime = 0);
  // Hides a visible panel, shows a hidden one.
  void toggle(std::uint32_t userTime = 0);
  void hide();
  bool isVisible() const;
  // The panel's frame: where the window is, or where it would be without one.
  QRect frame() const { return frame_; }
  bool hasRestoredFrame() const { return hasRestoredFrame_; }
  // The smallest the panel may be made on the screen it last opened on: the
  // view's own minimum, cut to what that screen holds.
  QSize minimumSize() const { return effectiveMinimumSize_; }

  // One key press: true when the keyboard map had a command for it that the
  // panel carries out (the key then stops here). While a search for the
  // query typed is under way, the commands that act on the entries wait,
  // and those after them too, and run in order on its results.
  bool handleKeyCommand(QKeyCombination press);
  // A choice from the view: the selection when the entry is part of it, else
  // that entry alone.
  void choose(const Clip& entry, ClipboardWriteMode mode, bool keepOpen);
  // Puts the entries on the clipboard (see the class comment). Returns at
  // once; restoreFinished() tells how it ended.
  void restore(std::vector<Clip> entries, ClipboardWriteMode mode, bool keepOpen);

  // The window, made on the first show: a Qt Quick window starts the
  // graphics stack, which would otherwise stay resident all the time the
  // panel is never opened. Null before then and without an engine.
  QQuickWindow* window() const;
  // Makes the window now if it is not made yet, and lays it out as its
  // first showing would, while hidden; returns window().
  QQuickWindow* prepareWindow();
  // Loads Qt Quick's own module and makes the list model the view binds to,
  // unless the window is made: the share of a first show that is quick to
  // take ahead for what it keeps resident. The view's controls, its
  // component and the window would keep about 9 MiB more resident while
  // the panel is never opened, so the first show loads and makes them.
  void prepareView();
  // Whether the prepared view waits for the first show; false once the
  // window holds the view.
  bool hasPreparedView() const { return viewPrepared_; }

 Q_SIGNALS:
  void visibleChanged();
  // Ctrl+, in the panel: the panel has hidden for the settings window.
  void settingsRequested();
  // A restore ended: written or not (nothing to write, masked, no payload, a
  // failure).
  void restoreFinished(bool written);
  // Just before restoreFinished(true): the entries that went to the clipboard.
  void entriesWritten(const std::vector<pellary::Clip>& entries);
  // After a hide, once what the panel held for its showing has been given
  // back (on the worker: the store's cache, the allocator's free pages).
  void memoryReleased();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes the window unless it is made; false without one.
  bool makeWindow();
  void buildWindow(QQmlEngine& engine);
  void place();
  void placeOnChosenScreen();
  void fitToScreen();
  std::optional<std::size_t> fallbackScreen() const;
  void applyFrame(const QRect& frame);
  void frameMoved();
  void saveFrame();
  void didHide();
  void carryOut(const ui::TabrelKeyboardCommand& command);
  void carryOutWaitingCommands();
  void finishRestore(std::vector<ClipPayload> payloads, ClipboardWriteMode mode, bool keepOpen,
                     std::shared_ptr<ClipboardWriting> writer);
  std::vector<SearchPanelScreen> currentScreens() const;
  bool startsBackgroundDrag(QPointF position) const;

  QPointer<ui::TabrelSearchViewModel> model_;
  std::shared_ptr<ClipboardWriting> clipboardWriter_;
  PayloadProvider payloadProvider_;
  StoreCache storeCache_;
  Environment environment_;
  bool hasRestoredFrame_ = false;
  QRect frame_{QPoint(0, 0), initialSize};
  QSize minimumSize_{620, 400};
  QSize effectiveMinimumSize_{620, 400};
  bool visibleWithoutWindow_ = false;
  std::uint32_t pendingActivationTime_ = 0;
  bool applyingFrame_ = false;
  std::vector<ui::TabrelKeyboardCommand> waitingCommands_;
  QTimer frameSave_;

  std::unique_ptr<ui::TabrelSearchViewAdapter> adapter_;
  // Set by prepareView() until the window is made.
  bool viewPrepared_ = false;
  std::unique_ptr<QQuickView> view_;
  // Declared last: destroyed first, so no lookup outlives what it uses.
  std::unique_ptr<ThreadDispatchQueue> worker_;
};

}  // namespace pellary::app

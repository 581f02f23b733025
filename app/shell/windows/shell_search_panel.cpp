#include "app/shell/windows/shell_search_panel.h"

#include <QTimer>
#include <utility>
#include <vector>

#include "app/runtime/pasteboard_writer.h"
#include "app/shell/windows/search_panel_x11.h"

namespace pellary::app {

ShellSearchPanel::ShellSearchPanel(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {}

ShellSearchPanel::~ShellSearchPanel() {
  delete controller_.data();  // before the model it reads
}

void ShellSearchPanel::build() {
  if (controller_) return;
  model_ = new ui::TabrelSearchViewModel({}, this);
  model_->connectSnippetLibrary(dependencies_.snippetLibrary);
  // Before the runtime, writes are nobody's to skip: there is no capture yet.
  std::shared_ptr<ClipboardWriting> launchWriter;
  if (dependencies_.pasteboard) {
    launchWriter =
        std::make_shared<TabrelClipboardWriter>(std::make_shared<DesktopPasteboardClient>(dependencies_.pasteboard),
                                                &Date::now, TabrelClipboardWriter::OwnWriteCallback{});
  }
  TabrelSearchPanelController::Environment environment;
  environment.engine = dependencies_.engine;
  environment.defaults = dependencies_.defaults;
  environment.diagnostics = dependencies_.diagnostics;
  environment.placement = dependencies_.placement;
  environment.focusedWindowCentre = &focusedX11WindowCentre;
  controller_ = new TabrelSearchPanelController(model_, std::move(launchWriter), environment, this);
  connect(controller_, &TabrelSearchPanelController::settingsRequested, this, &ShellSearchPanel::settingsRequested);
  connect(controller_, &TabrelSearchPanelController::entriesWritten, this, [this](const std::vector<Clip>& entries) {
    if (!entries.empty()) Q_EMIT entryChosen(entries.front());
  });
}

void ShellSearchPanel::connectRuntime(ShellRuntime& runtime) {
  if (!controller_) return;
  // The runtime's writer marks its writes, so the capture skips them.
  if (std::shared_ptr<ClipboardWriting> writer = runtime.clipboardWriter()) {
    controller_->setClipboardWriter(std::move(writer));
  }
  // A stored entry's own payload; an identity the store does not hold is a snippet's.
  controller_->setPayloadProvider([store = runtime.store(), snippet = dependencies_.snippetPayload](
                                      const Uuid& uuid) -> std::optional<ClipPayload> {
    if (store) {
      if (std::optional<ClipPayload> payload = store->clip(uuid)) return payload;
    }
    return snippet ? snippet(uuid) : std::nullopt;
  });
  // Weak: the runtime alone decides when the history closes.
  const std::weak_ptr<ClipStore> history = runtime.store();
  controller_->setStoreCache({.widen =
                                  [history] {
                                    if (std::shared_ptr<ClipStore> open = history.lock())
                                      open->widenCacheForSearching();
                                  },
                              .release =
                                  [history] {
                                    if (std::shared_ptr<ClipStore> open = history.lock()) open->releaseCachedMemory();
                                  }});
  if (auto engine = runtime.searchEngine()) model_->connectSearchEngine(std::move(engine));
  if (auto store = runtime.store()) model_->connectStore(std::move(store));
  // Qt Quick's module is loaded ahead; the view's controls, items and window
  // are made by the first press, so that a panel nobody opens keeps none of
  // them resident.
  QTimer::singleShot(dependencies_.viewDelay, controller_, [this] {
    if (controller_ && !stopped_) controller_->prepareView();
  });
}

void ShellSearchPanel::setPresentation(const ui::TabrelSearchPresentation& presentation) {
  if (!model_ || model_->presentation() == presentation) return;
  model_->setPresentation(presentation);
}

void ShellSearchPanel::showRecentEntries(const std::vector<Clip>& clips) {
  if (model_) model_->replaceRecentClips(clips);
}

void ShellSearchPanel::toggle(std::uint32_t time) {
  if (controller_ && !stopped_) controller_->toggle(time);
}

void ShellSearchPanel::requestToggle(std::uint32_t time) {
  if (stopped_) return;
  Q_EMIT toggleRequested();
  toggle(time);
}

void ShellSearchPanel::show(const QString& query) {
  if (!controller_ || stopped_) return;
  model_->setQuery(query);
  controller_->show();
}

}  // namespace pellary::app

#include "app/shell/windows/tabrel_search_panel_controller.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/windows/search_panel_x11.h"
#include "core/automation/pellary_integration_error.h"
#include "core/clip/type_identifiers.h"
#include "core/snippets/snippet_expansion.h"
#include "core/store/database/database_clip_store.h"
#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_keyboard_commands.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::app {
namespace {

constexpr std::chrono::milliseconds frameSaveDelay{300};

const QUrl& viewSource() {
  static const QUrl source(QStringLiteral("qrc:/qt/qml/Pellary/Foundation/TabrelSearchView.qml"));
  return source;
}

// The most the hidden window's background rows may hold the GUI thread.
constexpr std::chrono::milliseconds aheadIncubationLimit{100};

// The entry's text as a plain-text payload; nothing for an entry without
// text, or with only the start of its text, which is never written for it.
std::optional<ClipPayload> textPayload(const Clip& entry) {
  if (entry.wholeText) return std::nullopt;
  const std::optional<std::string>& text = entry.fullText ? entry.fullText : entry.previewText;
  if (!text) return std::nullopt;
  return ClipPayload{
      entry, {ClipRepresentation{type_identifier::utf8PlainText, Bytes(text->begin(), text->end()), std::nullopt}}};
}

// As plain text, a copy that brought no plain text of its own gives the text
// its markup shows, as its row does, never the markup itself.
// What the user is offered when an entry's payload could not be made.
struct RestoreRefusal {
  std::optional<Uuid> damaged;     // offer to delete this entry
  std::optional<QString> message;  // say this
};

bool isDamagedContent(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseClipStoreError& store) {
    return store.code() == DatabaseClipStoreError::Code::damagedContent;
  } catch (const PellaryIntegrationError& integration) {
    return integration.code() == PellaryIntegrationError::Code::damagedEntryContent;
  } catch (...) {
    return false;
  }
}

// One diagnostic line each, never with the entry's content.
RestoreRefusal refusalOf(std::exception_ptr error, const Uuid& entry, ShellDiagnostics* diagnostics) {
  RestoreRefusal refusal;
  if (isDamagedContent(error)) {
    if (diagnostics) {
      diagnostics->report("search panel", "damaged entry",
                          "an entry's stored content is damaged, so it was not put on the clipboard");
    }
    refusal.damaged = entry;
    return refusal;
  }
  try {
    std::rethrow_exception(error);
  } catch (const SnippetValidationFailure& invalid) {
    const bool titleTooLong = std::any_of(
        invalid.issues().begin(), invalid.issues().end(),
        [](const SnippetValidationIssue& issue) { return issue.code == SnippetValidationIssue::Code::titleTooLong; });
    if (titleTooLong) {
      if (diagnostics) diagnostics->report("search panel", "snippet title too long", "a snippet was not used");
      refusal.message = QCoreApplication::translate("TabrelSearchPanelController",
                                                    "This snippet’s title is longer than %1 characters, so it "
                                                    "cannot be used. Shorten the title in Settings → Snippets.")
                            .arg(SnippetValidator::maximumTitleLength);
    } else {
      if (diagnostics) diagnostics->report("search panel", "snippet not valid", "a snippet was not used");
      refusal.message = QCoreApplication::translate("TabrelSearchPanelController",
                                                    "This snippet cannot be used: %1 Edit it in Settings → Snippets.")
                            .arg(QString::fromStdString(invalid.issues().empty() ? std::string()
                                                                                 : invalid.issues().front().message()));
    }
  } catch (...) {
    if (diagnostics) diagnostics->report("search panel", error);
  }
  return refusal;
}

// Lays a hidden window's items out as its first frame would: the layouts
// top down, then the lists, which make their rows. Most of a first showing
// is that work; done here, at idle, the showing mostly draws. The window is
// not resized while hidden, so its root is sized by hand.
void layOutAhead(QQuickItem& root, QSize size) {
  root.setSize(size);
  std::vector<QQuickItem*> level{&root};
  std::vector<QQuickItem*> lists;
  while (!level.empty()) {
    std::vector<QQuickItem*> next;
    for (QQuickItem* item : level) {
      if (item->inherits("QQuickLayout")) item->ensurePolished();
      if (item->inherits("QQuickItemView")) lists.push_back(item);
      const QList<QQuickItem*> children = item->childItems();
      next.insert(next.end(), children.begin(), children.end());
    }
    level = std::move(next);
  }
  for (QQuickItem* list : lists) QMetaObject::invokeMethod(list, "forceLayout");
  // A list makes the rows beyond its view in the background, and only a
  // window on screen drives that: the time is taken now instead.
  QQmlEngine* engine = qmlEngine(&root);
  if (QQmlIncubationController* incubation = engine ? engine->incubationController() : nullptr) {
    incubation->incubateFor(static_cast<int>(aheadIncubationLimit.count()));
  }
}

ClipPayload asPlainText(ClipPayload payload) {
  const auto has = [&](const char* type) {
    return std::any_of(
        payload.representations.begin(), payload.representations.end(),
        [&](const ClipRepresentation& representation) { return representation.uti == type && representation.data; });
  };
  if (has(type_identifier::utf8PlainText) || has(type_identifier::utf8PlainString)) return payload;
  for (const char* type : {type_identifier::html, type_identifier::rtf}) {
    const auto markup = std::find_if(
        payload.representations.begin(), payload.representations.end(),
        [&](const ClipRepresentation& representation) { return representation.uti == type && representation.data; });
    if (markup == payload.representations.end()) continue;
    Clip document = payload.clip;
    document.kind = ClipKind::richText;
    document.fullText = std::string(markup->data->begin(), markup->data->end());
    const std::string text = ui::clipDisplayText(document).toStdString();
    payload.clip.fullText = text;
    payload.representations = {
        ClipRepresentation{type_identifier::utf8PlainText, Bytes(text.begin(), text.end()), std::nullopt}};
    return payload;
  }
  return payload;
}

}  // namespace

TabrelSearchPanelController::TabrelSearchPanelController(ui::TabrelSearchViewModel* model,
                                                         std::shared_ptr<ClipboardWriting> clipboardWriter,
                                                         Environment environment, QObject* parent)
    : QObject(parent),
      model_(model),
      clipboardWriter_(std::move(clipboardWriter)),
      environment_(std::move(environment)),
      worker_(std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.search-panel")) {
  frameSave_.setSingleShot(true);
  frameSave_.setInterval(frameSaveDelay);
  connect(&frameSave_, &QTimer::timeout, this, &TabrelSearchPanelController::saveFrame);
  if (model_) {
    connect(model_, &ui::TabrelSearchViewModel::searchSettled, this,
            &TabrelSearchPanelController::carryOutWaitingCommands);
  }
}

TabrelSearchPanelController::~TabrelSearchPanelController() {
  worker_.reset();
  if (frameSave_.isActive()) saveFrame();
  if (view_) view_->removeEventFilter(this);
  view_.reset();
  adapter_.reset();
}

QQuickWindow* TabrelSearchPanelController::window() const {
  return view_.get();
}

QQuickWindow* TabrelSearchPanelController::prepareWindow() {
  if (!view_ && makeWindow()) {
    if (QQuickItem* root = view_->rootObject()) layOutAhead(*root, view_->size());
  }
  return view_.get();
}

void TabrelSearchPanelController::prepareView() {
  if (view_ || viewPrepared_ || !environment_.engine) return;
  QQmlEngine* engine = environment_.engine();
  if (!engine) return;
  if (!adapter_) adapter_ = std::make_unique<ui::TabrelSearchViewAdapter>(model_.data());
  // The engine keeps an import once resolved: the view's own compiling, at
  // the first show, finds the module loaded. Errors are told by that loading.
  QQmlComponent quickModule(engine);
  quickModule.setData(QByteArrayLiteral("import QtQuick\nQtObject {}\n"), QUrl());
  viewPrepared_ = true;
}

bool TabrelSearchPanelController::makeWindow() {
  if (view_ || !environment_.engine) return view_ != nullptr;
  QQmlEngine* engine = environment_.engine();
  if (engine) buildWindow(*engine);
  return view_ != nullptr;
}

void TabrelSearchPanelController::buildWindow(QQmlEngine& engine) {
  if (!adapter_) adapter_ = std::make_unique<ui::TabrelSearchViewAdapter>(model_.data());
  view_ = std::make_unique<QQuickView>(&engine, nullptr);
  view_->setObjectName(QStringLiteral("tabrelSearchPanel"));
  view_->setTitle(QStringLiteral("Pellary"));
  view_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  view_->setColor(Qt::white);
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  view_->setInitialProperties({{QStringLiteral("adapter"), QVariant::fromValue(adapter_.get())}});
  view_->setSource(viewSource());
  viewPrepared_ = false;
  if (QQuickItem* root = view_->rootObject()) {
    // The view knows how small it still reads well.
    minimumSize_ =
        minimumSize_.expandedTo(QSize(root->property("minimumWidth").toInt(), root->property("minimumHeight").toInt()));
  } else if (environment_.diagnostics) {
    QStringList errors;
    for (const QQmlError& error : view_->errors()) errors << error.toString();
    environment_.diagnostics->report("windows", "QML error", errors.join(QLatin1Char('\n')).toStdString());
  }
  effectiveMinimumSize_ = minimumSize_;
  view_->setMinimumSize(minimumSize_);
  view_->resize(initialSize);
  view_->installEventFilter(this);

  QPointer<TabrelSearchPanelController> self(this);
  connect(adapter_.get(), &ui::TabrelSearchViewAdapter::choose, this,
          [self](const Clip& clip, ClipboardWriteMode mode, bool keepOpen) {
            if (self) self->choose(clip, mode, keepOpen);
          });
  connect(adapter_.get(), &ui::TabrelSearchViewAdapter::close, this, [self] {
    if (self) self->hide();
  });
  // Settings take the panel's place.
  connect(adapter_.get(), &ui::TabrelSearchViewAdapter::openSettings, this, [self] {
    if (!self) return;
    self->hide();
    Q_EMIT self->settingsRequested();
  });
  // No command palette: its requests go nowhere.
  connect(view_.get(), &QWindow::activeChanged, this, [self] {
    // Losing the keyboard to another window hides the panel.
    if (self && self->view_ && self->view_->isVisible() && !self->view_->isActive() &&
        self->pendingActivationTime_ == 0 && QGuiApplication::focusWindow() != self->view_.get() &&
        !searchPanelHasX11Focus(*self->view_)) {
      self->hide();
    }
  });
  for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
    connect(view_.get(), signal, this, [self] {
      if (self) self->frameMoved();
    });
  }
  connect(view_.get(), &QWindow::visibleChanged, this, [self](bool visible) {
    if (!self) return;
    if (!visible) self->didHide();
    Q_EMIT self->visibleChanged();
  });
}

bool TabrelSearchPanelController::isVisible() const {
  return view_ ? view_->isVisible() : visibleWithoutWindow_;
}

void TabrelSearchPanelController::toggle(std::uint32_t userTime) {
  if (isVisible()) {
    hide();
  } else {
    show(userTime);
  }
}

std::vector<SearchPanelScreen> TabrelSearchPanelController::currentScreens() const {
  if (environment_.screens) return environment_.screens();
  std::vector<SearchPanelScreen> screens;
  for (QScreen* screen : QGuiApplication::screens())
    screens.push_back({screen->geometry(), screen->availableGeometry()});
  return screens;
}

void TabrelSearchPanelController::show(std::uint32_t userTime) {
  if (!model_) return;
  // Made now, the window is laid out by its first frame, not ahead of it.
  makeWindow();
  if (!hasRestoredFrame_) {
    std::optional<QRect> saved;
    if (environment_.defaults) {
      if (const std::optional<std::string> text = environment_.defaults->string(searchPanelFrameKey)) {
        saved = decodeSearchPanelFrame(*text);
      }
    }
    const std::optional<QRect> restorable = restorableSearchPanelFrame(currentScreens(), saved, minimumSize_);
    hasRestoredFrame_ = restorable.has_value();
    if (restorable) {
      applyFrame(*restorable);
    } else {
      place();
    }
  }
  if (!isVisible()) {
    // Queued ahead of the searches the panel's typing will run.
    if (storeCache_.widen && worker_) worker_->async(storeCache_.widen);
    placeOnChosenScreen();
    fitToScreen();
    // What the panel opens on is what Return acts on: the top row, unless a
    // search is still entered.
    if (ui::trimmedWhitespaceAndNewlines(model_->query()).isEmpty()) {
      model_->moveSelection(ui::TabrelSelectionMove::first, false);
    }
    if (adapter_) adapter_->showSelection();
  }
  model_->requestSearchFocus();
  model_->refreshSnippets();
  if (!view_) {
    if (!visibleWithoutWindow_) {
      visibleWithoutWindow_ = true;
      Q_EMIT visibleChanged();
    }
    return;
  }
  const bool wasVisible = view_->isVisible();
  if (!wasVisible) setSearchPanelWindowState(*view_);
  pendingActivationTime_ = userTime;
  view_->show();
  view_->raise();
  if (userTime == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) {
    pendingActivationTime_ = 0;
    view_->requestActivate();
  } else if (wasVisible && view_->isExposed()) {
    pendingActivationTime_ = 0;
    activateSearchPanelWindow(*view_, userTime);
  }
  // Otherwise the activation waits until the window is mapped (its first expose).
}

void TabrelSearchPanelController::hide() {
  if (!view_) {
    if (!visibleWithoutWindow_) return;
    visibleWithoutWindow_ = false;
    didHide();
    Q_EMIT visibleChanged();
    return;
  }
  view_->hide();
}

void TabrelSearchPanelController::didHide() {
  pendingActivationTime_ = 0;
  // Keys still waiting were meant for the panel that is gone.
  waitingCommands_.clear();
  if (frameSave_.isActive()) {
    frameSave_.stop();
    saveFrame();
  }
  if (model_) model_->concealRevealedEntries();
  // The panel stays hidden most of the time: what it drew and ran is given
  // back now. The window's drawing caches are made again at its next showing.
  if (view_) {
    view_->releaseResources();
    if (QQmlEngine* engine = view_->engine()) engine->collectGarbage();
  }
  // The window hides while the controller is destroyed too, after the worker.
  if (!worker_) return;
  // A huge entry's texts and layouts leave megabytes freed but held by the
  // allocator, and the history's page cache holds what the panel read.
  QPointer<TabrelSearchPanelController> self(this);
  worker_->async([self, release = storeCache_.release] {
    if (release) release();
    malloc_trim(0);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (self) Q_EMIT self->memoryReleased();
        },
        Qt::QueuedConnection);
  });
}

std::optional<std::size_t> TabrelSearchPanelController::fallbackScreen() const {
  if (environment_.fallbackScreen) return environment_.fallbackScreen();
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    const QList<QScreen*> all = QGuiApplication::screens();
    return static_cast<std::size_t>(std::max<qsizetype>(0, all.indexOf(primary)));
  }
  return std::nullopt;
}

void TabrelSearchPanelController::place() {
  const std::vector<SearchPanelScreen> screens = currentScreens();
  const QPoint pointer = environment_.pointer ? environment_.pointer() : QCursor::pos();
  const QSize size = view_ ? view_->size() : frame_.size();
  if (const std::optional<QRect> placed = placeSearchPanel(screens, pointer, fallbackScreen(), size)) {
    applyFrame(*placed);
  }
}

void TabrelSearchPanelController::placeOnChosenScreen() {
  if (!environment_.placement) return;
  const QPoint pointer = environment_.pointer ? environment_.pointer() : QCursor::pos();
  std::optional<QPoint> focused;
  if (environment_.placement() == SearchWindowPlacement::keyWindowScreen && environment_.focusedWindowCentre) {
    focused = environment_.focusedWindowCentre();
  }
  const QRect current(frame_.topLeft(), view_ ? view_->size() : frame_.size());
  const std::optional<QRect> opening = searchPanelFrameOpeningOn(environment_.placement(), currentScreens(), pointer,
                                                                 focused, fallbackScreen(), current);
  if (opening && *opening != current) applyFrame(*opening);
}

void TabrelSearchPanelController::fitToScreen() {
  const QPoint pointer = environment_.pointer ? environment_.pointer() : QCursor::pos();
  const QRect current(frame_.topLeft(), view_ ? view_->size() : frame_.size());
  const std::vector<SearchPanelScreen> screens = currentScreens();
  const SearchPanelScreen* screen = screenOfSearchPanelFrame(screens, current, pointer, fallbackScreen());
  if (!screen) return;
  // A small screen, or a large scale, gets a smaller panel: its minimum too,
  // else the window system would grow it past the screen again.
  const QRect& area = screen->availableGeometry;
  effectiveMinimumSize_ = area.isEmpty() ? minimumSize_ : minimumSize_.boundedTo(area.size());
  if (view_) view_->setMinimumSize(effectiveMinimumSize_);
  const QRect fitted = fittedSearchPanelFrame(current, area);
  if (fitted != current) applyFrame(fitted);
}

void TabrelSearchPanelController::applyFrame(const QRect& frame) {
  frame_ = frame;
  if (view_) {
    applyingFrame_ = true;
    view_->setGeometry(frame);
    applyingFrame_ = false;
  }
  // The window system keeps every frame the panel takes, the placed one too.
  frameSave_.start();
}

void TabrelSearchPanelController::frameMoved() {
  if (!view_ || applyingFrame_) return;
  frame_ = view_->geometry();
  if (view_->isVisible()) frameSave_.start();
}

void TabrelSearchPanelController::saveFrame() {
  if (!environment_.defaults) return;
  try {
    environment_.defaults->set(searchPanelFrameKey, DefaultsValue::fromString(encodeSearchPanelFrame(frame_)));
  } catch (...) {
    if (environment_.diagnostics) environment_.diagnostics->report("windows", std::current_exception());
  }
}

// ---- keys

bool TabrelSearchPanelController::handleKeyCommand(QKeyCombination press) {
  if (!model_) return false;
  const std::optional<ui::TabrelKeyboardCommand> command = ui::panelCommand(*model_, press);
  if (!command) return false;
  // Keys typed right after a letter mean the list that letter asks for: what
  // acts on the entries waits for its search to answer, and what follows a
  // waiting key waits behind it.
  if ((model_->isSearchPending() && ui::actsOnEntries(*command)) || !waitingCommands_.empty()) {
    waitingCommands_.push_back(*command);
    return true;
  }
  carryOut(*command);
  return true;
}

void TabrelSearchPanelController::carryOut(const ui::TabrelKeyboardCommand& command) {
  ui::TabrelKeyboardOutcome outcome = ui::applyKeyboardCommand(*model_, command);
  switch (outcome.kind) {
    case ui::TabrelKeyboardOutcome::Kind::choose:
      restore(std::move(outcome.clips), outcome.mode, outcome.keepOpen);
      break;
    case ui::TabrelKeyboardOutcome::Kind::close:
      hide();
      break;
    case ui::TabrelKeyboardOutcome::Kind::handled:
    case ui::TabrelKeyboardOutcome::Kind::notHandled:
      break;
  }
}

void TabrelSearchPanelController::carryOutWaitingCommands() {
  while (model_ && !waitingCommands_.empty() && !model_->isSearchPending()) {
    // A prompt that came up takes the keys from here on.
    if (model_->deletionConfirmation() || model_->deletionErrorMessage()) {
      waitingCommands_.clear();
      return;
    }
    const ui::TabrelKeyboardCommand command = waitingCommands_.front();
    waitingCommands_.erase(waitingCommands_.begin());
    carryOut(command);
  }
}

bool TabrelSearchPanelController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_.get()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress: {
      const std::optional<QKeyCombination> press = ui::TabrelKeyboardMap::keyPress(*static_cast<QKeyEvent*>(event));
      return press && handleKeyCommand(*press);
    }
    case QEvent::Close:
      // Never closed, only hidden.
      event->ignore();
      hide();
      return true;
    case QEvent::Expose:
      if (pendingActivationTime_ != 0 && view_->isExposed()) {
        const std::uint32_t time = pendingActivationTime_;
        pendingActivationTime_ = 0;
        activateSearchPanelWindow(*view_, time);
      }
      return false;
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton && startsBackgroundDrag(press->position())) {
        view_->startSystemMove();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// The background is where no item takes the press (no field, button, list
// or menu): dragging there moves the panel.
bool TabrelSearchPanelController::startsBackgroundDrag(QPointF position) const {
  QQuickItem* item = view_->contentItem();
  while (item) {
    if (item != view_->contentItem() && (item->acceptedMouseButtons() & Qt::LeftButton)) return false;
    const QPointF local = view_->contentItem()->mapToItem(item, position);
    QQuickItem* child = item->childAt(local.x(), local.y());
    if (!child) break;
    item = child;
  }
  return true;
}

// ---- choosing

void TabrelSearchPanelController::choose(const Clip& entry, ClipboardWriteMode mode, bool keepOpen) {
  if (!model_) return;
  if (model_->selectedUUIDs().contains(entry.uuid)) {
    restore(model_->selectedClips(), mode, keepOpen);
  } else {
    restore({entry}, mode, keepOpen);
  }
}

void TabrelSearchPanelController::restore(std::vector<Clip> entries, ClipboardWriteMode mode, bool keepOpen) {
  if (entries.empty() || !model_) {
    Q_EMIT restoreFinished(false);
    return;
  }
  for (const Clip& entry : entries) {
    // A masked entry goes out only once the user has revealed it.
    if (entry.isMasked && !model_->isRevealed(entry.uuid)) {
      Q_EMIT restoreFinished(false);
      return;
    }
  }
  QPointer<TabrelSearchPanelController> self(this);
  worker_->async([self, entries = std::move(entries), writer = clipboardWriter_, provider = payloadProvider_, mode,
                  keepOpen, diagnostics = environment_.diagnostics] {
    std::vector<ClipPayload> payloads;
    RestoreRefusal refusal;
    for (const Clip& entry : entries) {
      try {
        std::optional<ClipPayload> payload = provider ? provider(entry.uuid) : std::nullopt;
        if (!payload) payload = textPayload(entry);
        if (!payload) break;  // all or nothing
        payloads.push_back(mode == ClipboardWriteMode::plainText ? asPlainText(std::move(*payload))
                                                                 : std::move(*payload));
      } catch (...) {
        refusal = refusalOf(std::current_exception(), entry.uuid, diagnostics.get());
        break;
      }
    }
    if (payloads.size() != entries.size()) payloads.clear();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, payloads = std::move(payloads), mode, keepOpen, writer, refusal = std::move(refusal)]() mutable {
          if (!self) return;
          if (self->model_ && refusal.damaged) self->model_->offerDeletionOfDamagedEntry(*refusal.damaged);
          if (self->model_ && refusal.message) self->model_->publishRestoreError(*refusal.message);
          self->finishRestore(std::move(payloads), mode, keepOpen, std::move(writer));
        },
        Qt::QueuedConnection);
  });
}

void TabrelSearchPanelController::finishRestore(std::vector<ClipPayload> payloads, ClipboardWriteMode mode,
                                                bool keepOpen, std::shared_ptr<ClipboardWriting> writer) {
  if (payloads.empty() || !writer) {
    Q_EMIT restoreFinished(false);
    return;
  }
  try {
    writer->write(payloads, separator, mode);
  } catch (...) {
    if (environment_.diagnostics) environment_.diagnostics->report("search panel", std::current_exception());
    Q_EMIT restoreFinished(false);
    return;
  }
  if (!keepOpen) hide();
  std::vector<Clip> written;
  written.reserve(payloads.size());
  for (ClipPayload& payload : payloads) written.push_back(std::move(payload.clip));
  Q_EMIT entriesWritten(written);
  Q_EMIT restoreFinished(true);
}

}  // namespace pellary::app

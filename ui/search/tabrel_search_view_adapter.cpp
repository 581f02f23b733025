/*
 * Stands between the search panel's QML and its view model: it offers the model's state as
 * properties, passes user actions on to the model, and emits signals such as choose and close for
 * its owner. Changes to the entries, selection, reveals or preview visibility lead to
 * updatePreview, which derives the preview and starts an image load when the load identity
 * changes. Image bytes are decoded on a pool thread and come back through the application's event
 * loop, where a generation number tells a current result from an abandoned one.
 */
#include "ui/search/tabrel_search_view_adapter.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMetaObject>
#include <QQmlEngine>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/display_format.h"
#include "ui/foundation/qt_text.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tabrel_keyboard_commands.h"
#include "ui/search/tabrel_keyboard_map.h"
#include "ui/search/tabrel_preview_image_provider.h"
#include "ui/search/tabrel_search_view_model.h"
#include "ui/search/tabrel_search_view_texts.h"

namespace pellary::ui {
namespace {

std::optional<Uuid> parseUuid(const QString& text) {
  return Uuid::parse(text.toStdString());
}

// Gives each adapter in the process its own number, starting at 1, so the image keys of two
// adapters do not collide in the shared picture store.
std::uint64_t nextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

}  // namespace

TabrelSearchViewAdapter::TabrelSearchViewAdapter(TabrelSearchViewModel* model, std::function<Date()> now,
                                                 ImageLoader loader, QObject* parent)
    : QObject(parent),
      model_(model),
      entries_(model, std::move(now)),
      loader_(std::move(loader)),
      serial_(nextSerial()) {
  if (!loader_) {
    // The default loader looks at model_ when it is called, not when it is made. Without a model
    // it still answers, with nothing, so the load ends as failed instead of staying at loading.
    loader_ = [this](const Uuid& uuid, std::function<void(std::optional<Bytes>)> done) {
      if (model_) {
        model_->imagePreviewData(uuid, std::move(done));
      } else {
        done(std::nullopt);
      }
    };
  }
  if (model_) {
    // The empty-state texts are built from the query and the filter, so a change of either also
    // announces the list.
    connect(model_, &TabrelSearchViewModel::queryChanged, this, [this] {
      Q_EMIT queryChanged();
      Q_EMIT listChanged();
    });
    connect(model_, &TabrelSearchViewModel::selectedFilterChanged, this, [this] {
      Q_EMIT filterChanged();
      Q_EMIT listChanged();
    });
    connect(model_, &TabrelSearchViewModel::presentationChanged, this, &TabrelSearchViewAdapter::presentationChanged);
    connect(model_, &TabrelSearchViewModel::isPreviewVisibleChanged, this, [this] {
      Q_EMIT presentationChanged();
      updatePreview();
    });
    connect(model_, &TabrelSearchViewModel::searchDurationMillisecondsChanged, this,
            &TabrelSearchViewAdapter::listChanged);
    connect(model_, &TabrelSearchViewModel::focusRequestIDChanged, this, &TabrelSearchViewAdapter::focusRequested);
    connect(model_, &TabrelSearchViewModel::deletionConfirmationChanged, this, &TabrelSearchViewAdapter::alertsChanged);
    connect(model_, &TabrelSearchViewModel::deletionErrorMessageChanged, this, &TabrelSearchViewAdapter::alertsChanged);
    connect(model_, &TabrelSearchViewModel::errorAlertTitleChanged, this, &TabrelSearchViewAdapter::alertsChanged);
    connect(model_, &TabrelSearchViewModel::clipsChanged, this, [this] {
      // A new list without a selected entry is followed at once by the
      // model's new selection: the preview goes straight to that entry
      // rather than laying out the placeholder in between.
      if (selectionLeftList()) return;
      // The order matters: updatePreview finds its entry through the UUID that
      // updatePrimarySelection stores.
      updatePrimarySelection();
      updatePreview();
    });
    for (auto signal : {&TabrelSearchViewModel::selectedUUIDsChanged, &TabrelSearchViewModel::revealedUUIDsChanged,
                        &TabrelSearchViewModel::entryTitlesChanged}) {
      connect(model_, signal, this, [this] {
        updatePrimarySelection();
        updatePreview();
      });
    }
    // The list model rebuilds on the model's signals; the counts follow it.
    connect(&entries_, &TabrelEntryListModel::countChanged, this, &TabrelSearchViewAdapter::listChanged);
  }
  // The model may already have a selection, made before the connections above existed, so both are
  // brought up to date once by hand.
  updatePrimarySelection();
  updatePreview();
}

// The picture store outlives the adapter, so the picture has to be taken out here. A decode still
// running finishes, but its result is dropped because its QPointer is null by then.
TabrelSearchViewAdapter::~TabrelSearchViewAdapter() {
  dropImage();
}

QString TabrelSearchViewAdapter::query() const {
  return model_ ? model_->query() : QString();
}

void TabrelSearchViewAdapter::setQuery(const QString& query) {
  if (model_) model_->setQuery(query);
}

QString TabrelSearchViewAdapter::selectedFilter() const {
  return raw(model_ ? model_->selectedFilter() : TabrelTypeFilter::all);
}

// Takes a raw name such as "links"; a name that matches no filter is ignored and the current
// filter stays.
void TabrelSearchViewAdapter::setSelectedFilter(const QString& name) {
  const std::optional<TabrelTypeFilter> filter = fromRawValue<TabrelTypeFilter>(name.toStdString());
  if (model_ && filter) model_->setSelectedFilter(*filter);
}

QVariantList TabrelSearchViewAdapter::filters() const {
  QVariantList list;
  for (TabrelTypeFilter filter : allCases<TabrelTypeFilter>()) {
    // The name is what setSelectedFilter takes back; the other two values are texts for people.
    list.append(QVariantMap{{QStringLiteral("name"), raw(filter)},
                            {QStringLiteral("title"), filterTitle(filter)},
                            {QStringLiteral("accessibilityLabel"), filterAccessibilityLabel(filter)}});
  }
  return list;
}

bool TabrelSearchViewAdapter::isPreviewVisible() const {
  return model_ && model_->isPreviewVisible();
}

QString TabrelSearchViewAdapter::searchShortcut() const {
  return model_ ? model_->presentation().searchShortcut : QString();
}

double TabrelSearchViewAdapter::rowPoints() const {
  // The fallbacks here and in gutterPoints equal the comfortable row height's sizes, 46 and 62.
  return model_ ? model_->presentation().rowPoints() : 46;
}

double TabrelSearchViewAdapter::gutterPoints() const {
  return model_ ? model_->presentation().gutterPoints() : 62;
}

bool TabrelSearchViewAdapter::showsMetadataLine() const {
  return model_ && model_->presentation().showsMetadataLine();
}

void TabrelSearchViewAdapter::setHasCommandPalette(bool has) {
  if (has == hasCommandPalette_) return;
  hasCommandPalette_ = has;
  Q_EMIT presentationChanged();
}

QString TabrelSearchViewAdapter::resultSummary() const {
  return ui::resultSummary(entries_.count(), model_ ? model_->searchDurationMilliseconds() : 0);
}

QString TabrelSearchViewAdapter::resultAccessibilityLabel() const {
  const double duration = model_ ? model_->searchDurationMilliseconds() : 0;
  return TabrelSearchAccessibilitySummary::localized(entries_.count(), format::oneFractionDigit(duration));
}

TabrelEmptyStateTexts TabrelSearchViewAdapter::emptyTexts() const {
  return TabrelEmptyStateTexts::make(query(), model_ ? model_->selectedFilter() : TabrelTypeFilter::all);
}

QString TabrelSearchViewAdapter::previewBody() const {
  switch (preview_.body) {
    case TabrelPreviewBody::placeholder:
      return QStringLiteral("placeholder");
    case TabrelPreviewBody::text:
      return QStringLiteral("text");
    case TabrelPreviewBody::image:
      return QStringLiteral("image");
    case TabrelPreviewBody::loading:
      return QStringLiteral("loading");
    // Leaves the switch for the return below, which also serves a value outside the enumerators.
    case TabrelPreviewBody::unavailable:
      break;
  }
  return QStringLiteral("unavailable");
}

QVariantList TabrelSearchViewAdapter::previewDetails() const {
  QVariantList list;
  for (const TabrelPreviewDetail& detail : preview_.details) {
    // Title and value go in through a single arg call, so a "%1" or "%2" inside either of them is
    // not taken for a placeholder.
    list.append(QVariantMap{{QStringLiteral("title"), detail.title},
                            {QStringLiteral("value"), detail.value},
                            {QStringLiteral("accessibilityLabel"),
                             QCoreApplication::translate("TabrelPreview", "%1: %2").arg(detail.title, detail.value)}});
  }
  return list;
}

QUrl TabrelSearchViewAdapter::previewImageSource() const {
  if (imageKey_.isEmpty()) return {};
  return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(TabrelPreviewImageProvider::providerId), imageKey_));
}

bool TabrelSearchViewAdapter::hasDeletionConfirmation() const {
  return model_ && model_->deletionConfirmation().has_value();
}

QString TabrelSearchViewAdapter::deletionTitle() const {
  // The check covers a null model as well, so the model and its confirmation can be dereferenced.
  return hasDeletionConfirmation() ? model_->deletionConfirmation()->title : QString();
}

QString TabrelSearchViewAdapter::deletionMessage() const {
  return hasDeletionConfirmation() ? model_->deletionConfirmation()->message : QString();
}

bool TabrelSearchViewAdapter::hasDeletionError() const {
  return model_ && model_->deletionErrorMessage().has_value();
}

QString TabrelSearchViewAdapter::errorAlertTitle() const {
  return model_ ? model_->errorAlertTitle() : QString();
}

QString TabrelSearchViewAdapter::errorAlertMessage() const {
  if (!model_) return {};
  const std::optional<QString>& message = model_->deletionErrorMessage();
  return message ? *message
                 : QCoreApplication::translate("TabrelSearchView", "The entry remains in your tabrel. Try again.");
}

// Null when the text is no UUID or the entry is not in the current list. The row actions below do
// nothing then, so a call from a row that has just gone is harmless. The shared pointer keeps the
// entry alive while the model changes.
std::shared_ptr<const Clip> TabrelSearchViewAdapter::listed(const QString& uuid) const {
  const std::optional<Uuid> parsed = parseUuid(uuid);
  return parsed ? entries_.clip(*parsed) : nullptr;
}

void TabrelSearchViewAdapter::select(const QString& uuid) {
  const auto clip = listed(uuid);
  if (model_ && clip) model_->select(clip->uuid, false);
}

void TabrelSearchViewAdapter::restore(const QString& uuid, bool plainText) {
  const auto clip = listed(uuid);
  if (!clip) return;
  Q_EMIT choose(*clip, plainText ? ClipboardWriteMode::plainText : ClipboardWriteMode::complete, false);
}

// The model reveals its selection, so the entry is selected first. For an entry that is not masked
// or is already revealed nothing happens, and the selection stays as it was.
void TabrelSearchViewAdapter::revealEntry(const QString& uuid) {
  const auto clip = listed(uuid);
  if (!model_ || !clip || !clip->isMasked || model_->isRevealed(clip->uuid)) return;
  model_->select(clip->uuid, false);
  model_->revealSelection();
}

// The model deletes its selection, so the row decides what that is. With A, B and C selected,
// deleting from B's row keeps all three selected; deleting from D's row selects D first. Snippets
// are refused.
void TabrelSearchViewAdapter::deleteEntry(const QString& uuid) {
  const auto clip = listed(uuid);
  if (!model_ || !clip || clip->kind == ClipKind::snippet) return;
  if (!model_->selectedUUIDs().contains(clip->uuid)) model_->select(clip->uuid, false);
  model_->deleteSelection();
}

void TabrelSearchViewAdapter::submit() {
  if (!model_) return;
  const std::optional<Clip> first = model_->primarySelection();
  if (first) Q_EMIT choose(*first, ClipboardWriteMode::complete, false);
}

// Rebuilds a key event from QML's values so that TabrelKeyboardMap can read it. The scan code is
// needed because digits count by their place: code 12 gives Key_1 + (12 - 10), which is Key_3,
// whatever the layout prints there. The result is false when the panel has no use for the key.
bool TabrelSearchViewAdapter::pressKey(int key, int modifiers, quint32 nativeScanCode) {
  if (!model_) return false;
  const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers::fromInt(modifiers), nativeScanCode, 0, 0);
  const std::optional<QKeyCombination> press = TabrelKeyboardMap::keyPress(event);
  const std::optional<TabrelKeyboardCommand> command = press ? panelCommand(*model_, *press) : std::nullopt;
  if (!command) return false;
  TabrelKeyboardOutcome outcome = applyKeyboardCommand(*model_, *command);
  switch (outcome.kind) {
    // An outcome of this kind must carry at least one clip, as front() requires a list that is not
    // empty.
    case TabrelKeyboardOutcome::Kind::choose:
      // The owner puts the whole selection down when the entry is part of it.
      Q_EMIT choose(outcome.clips.front(), outcome.mode, outcome.keepOpen);
      break;
    case TabrelKeyboardOutcome::Kind::close:
      Q_EMIT close();
      break;
    case TabrelKeyboardOutcome::Kind::handled:
    case TabrelKeyboardOutcome::Kind::notHandled:
      break;
  }
  return outcome.kind != TabrelKeyboardOutcome::Kind::notHandled;
}

// Keeps the selected filter and asks for the focus.
void TabrelSearchViewAdapter::clearSearch() {
  if (!model_) return;
  model_->setQuery(QString());
  Q_EMIT focusRequested();
}

// Resets the filter too but, unlike clearSearch, does not ask for the focus.
void TabrelSearchViewAdapter::clearSearchAndFilters() {
  if (!model_) return;
  model_->setQuery(QString());
  model_->setSelectedFilter(TabrelTypeFilter::all);
}

void TabrelSearchViewAdapter::confirmDeletion() {
  if (model_) model_->confirmDeletion();
}

void TabrelSearchViewAdapter::cancelDeletion() {
  if (model_) model_->cancelDeletion();
}

void TabrelSearchViewAdapter::dismissDeletionError() {
  if (model_) model_->dismissDeletionError();
}

void TabrelSearchViewAdapter::requestCommandPalette() {
  if (hasCommandPalette_) Q_EMIT openCommandPalette();
}

void TabrelSearchViewAdapter::requestSettings() {
  Q_EMIT openSettings();
}

void TabrelSearchViewAdapter::showSelection() {
  Q_EMIT selectionShown();
}

// Does nothing for a null item or one that belongs to no engine. Repeated calls are fine, since
// installInto leaves an engine that has the provider alone.
void TabrelSearchViewAdapter::installImageProvider(QObject* item) {
  if (QQmlEngine* engine = item ? qmlEngine(item) : nullptr) TabrelPreviewImageProvider::installInto(*engine);
}

// Keeps the primary entry's UUID as text, empty for no entry, and signals only when it differs, so
// repeated model signals cause no extra work in QML.
void TabrelSearchViewAdapter::updatePrimarySelection() {
  const TabrelSearchViewModel::Entry first = model_ ? model_->primaryEntry() : nullptr;
  const QString uuid = first ? QString::fromStdString(first->uuid.text()) : QString();
  if (uuid == primarySelectionUUID_) return;
  primarySelectionUUID_ = uuid;
  Q_EMIT primarySelectionChanged();
}

// True as soon as one selected UUID has no entry in the list. An empty selection gives false, so
// the preview is then updated without waiting for a new selection.
bool TabrelSearchViewAdapter::selectionLeftList() const {
  if (!model_) return false;
  return std::any_of(model_->selectedUUIDs().begin(), model_->selectedUUIDs().end(),
                     [this](const Uuid& uuid) { return entries_.clip(uuid) == nullptr; });
}

// Works in two steps. A changed load identity first drops the old picture and, if the entry needs
// one, starts a new load. Then the whole state is derived again and compared with the one shown;
// if they are equal, nothing is emitted.
void TabrelSearchViewAdapter::updatePreview() {
  // The text was written from a Uuid by updatePrimarySelection, so parsing it back is relied on to
  // give a value. An entry no longer in the list gives null, which shows the placeholder.
  const std::shared_ptr<const Clip> clip =
      primarySelectionUUID_.isEmpty() ? nullptr : entries_.clip(*parseUuid(primarySelectionUUID_));
  const bool revealed = clip && model_ && model_->isRevealed(clip->uuid);
  // The load runs while the preview is shown; hiding it abandons the load.
  const QString identity = isPreviewVisible() ? ui::previewLoadIdentity(clip.get(), revealed) : QString();
  if (identity != loadIdentity_) {
    loadIdentity_ = identity;
    // Makes results of earlier loads out of date. If load 4 is running for one entry and another
    // is selected, the number becomes 5, and whatever arrives with 4 is thrown away.
    ++loadGeneration_;
    dropImage();
    imageLoad_ = TabrelPreviewImageLoad::idle;
    if (!identity.isEmpty() && previewNeedsImage(clip.get(), revealed)) {
      // Set before the load starts because the loader may answer at once. In that case
      // finishImageLoad and a nested updatePreview run first, and this call goes on with the
      // imageLoad_ they left.
      imageLoad_ = TabrelPreviewImageLoad::loading;
      startImageLoad(clip->uuid);
    }
  }
  std::optional<QString> displayText;
  if (clip && model_) displayText = model_->displayTexts().textIfReady(clip, ClipDisplayTextExtent::preview);
  TabrelPreviewState state = TabrelPreviewState::make(clip.get(), revealed, displayText, imageLoad_);
  if (state == preview_) return;
  // Read before the state is moved into preview_, since state.text cannot be relied on afterwards.
  const bool wrapsAnywhere = state.text.size() > wordWrapLength;
  preview_ = std::move(state);
  // Wrapping anywhere is switched on before a long text is announced, and off only after a short
  // one has replaced it. In the other order the view could lay out the long text with word wrap.
  if (wrapsAnywhere && !wrapsAnywhere_) {
    wrapsAnywhere_ = true;
    Q_EMIT previewWrapChanged();
  }
  Q_EMIT previewChanged();
  if (!wrapsAnywhere && wrapsAnywhere_) {
    wrapsAnywhere_ = false;
    Q_EMIT previewWrapChanged();
  }
}

// Runs in three stages: the loader delivers the bytes, a pool thread decodes them, and a queued
// call brings the picture to finishImageLoad. Each stage carries the generation the load started
// with.
void TabrelSearchViewAdapter::startImageLoad(const Uuid& uuid) {
  const std::uint64_t generation = loadGeneration_;
  QPointer<TabrelSearchViewAdapter> self(this);
  loader_(uuid, [self, generation](std::optional<Bytes> bytes) {
    // The bytes may arrive after the adapter is gone or another load has begun; checking here
    // saves a useless decode.
    if (!self || generation != self->loadGeneration_) return;
    if (!bytes || bytes->empty()) {
      // A null image stands for failure, the same as bytes that do not decode.
      self->finishImageLoad(generation, QImage());
      return;
    }
    // Decoding a large picture takes longer than a frame: on a worker.
    QThreadPool::globalInstance()->start([self, generation, bytes = std::move(*bytes)] {
      QImage image = decodePreviewImage(bytes);
      // The application object is the target, not the adapter, which may be destroyed while the
      // worker decodes. The worker only passes the QPointer along; it is tested again in the
      // queued call.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, generation, image = std::move(image)]() mutable {
            if (self) self->finishImageLoad(generation, std::move(image));
          },
          Qt::QueuedConnection);
    });
  });
}

void TabrelSearchViewAdapter::finishImageLoad(std::uint64_t generation, QImage image) {
  // Checked a second time because the selection, reveal state or visibility may have changed
  // during the decode.
  if (generation != loadGeneration_) return;
  dropImage();
  if (image.isNull()) {
    // The load identity stays as it is, so the updatePreview below does not start the load again.
    // A failed picture is tried anew only once the identity changes.
    imageLoad_ = TabrelPreviewImageLoad::failed;
  } else {
    imageKey_ = QStringLiteral("%1-%2").arg(serial_).arg(generation);
    // The picture has to be in the store before the change is announced, as QML may ask for the
    // new key right away.
    TabrelPreviewImages::put(imageKey_, std::move(image));
    imageLoad_ = TabrelPreviewImageLoad::loaded;
  }
  updatePreview();
  // The same state with a new picture still needs a new source.
  Q_EMIT previewChanged();
}

// Removes the picture and clears its key together, so previewImageSource does not name a picture
// that has left the store. Without a key it does nothing, so callers need not check first.
void TabrelSearchViewAdapter::dropImage() {
  if (imageKey_.isEmpty()) return;
  TabrelPreviewImages::remove(imageKey_);
  imageKey_.clear();
}

}  // namespace pellary::ui

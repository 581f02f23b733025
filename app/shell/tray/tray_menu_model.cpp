/*
 * Holds what the tray window shows and does: the rows with their ages, the hovered and previewed
 * entry, and the image of that preview. New clips or a new limit rebuild the rows. Hovering goes
 * through delayed actions that check on arrival whether they still apply. Store reads, clipboard
 * writes and image decoding run in the background, and a decoded image comes back to the
 * application's thread before it touches the model. The image then reaches the window through a
 * locked store shared with the image provider, which Qt Quick may call from another thread.
 */
#include "app/shell/tray/tray_menu_model.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <utility>

#include "ui/foundation/display_format.h"
#include "ui/search/tabrel_clip_image.h"
#include "ui/search/tray_entries.h"

namespace pellary::app {
namespace {

QString idText(const std::optional<Uuid>& id) {
  // The window sees an empty string where there is no entry.
  return id ? QString::fromStdString(id->text()) : QString();
}

std::optional<Uuid> parseId(const QString& text) {
  return Uuid::parse(text.toStdString());
}

}  // namespace

void MenuPreviewImageStore::set(QImage image) {
  // Setting and reading can happen on different threads. The image is shared rather than copied
  // pixel by pixel, so the lock is held only briefly.
  MutexLock lock(mutex_);
  image_ = std::move(image);
}

QImage MenuPreviewImageStore::get() const {
  MutexLock lock(mutex_);
  return image_;
}

MenuPreviewImageProvider::MenuPreviewImageProvider(std::shared_ptr<MenuPreviewImageStore> store)
    : QQuickImageProvider(QQuickImageProvider::Image), store_(std::move(store)) {}

QImage MenuPreviewImageProvider::requestImage(const QString&, QSize* size, const QSize& requestedSize) {
  // The requested id is ignored because the store holds one image; the id only serves to make the
  // address new.
  QImage image = store_->get();
  // Reports the full size, taken before scaling. An 800 by 600 image asked for at 200 by 200 is
  // reported as 800 by 600 and returned as 200 by 150.
  if (size) *size = image.size();
  if (!image.isNull() && requestedSize.isValid()) {
    image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

TrayMenuModel::TrayMenuModel(Dependencies dependencies, QObject* parent)
    : ui::TrayMenuViewModel(parent),
      dependencies_(std::move(dependencies)),
      imageStore_(std::make_shared<MenuPreviewImageStore>()) {
  if (!dependencies_.now) dependencies_.now = &Date::now;
  if (!dependencies_.runInBackground) {
    // Without a background runner the task runs at once on the caller's thread, so choosing an
    // entry or loading a preview blocks until it is done.
    dependencies_.runInBackground = [](std::function<void()> task) { task(); };
  }
  if (!dependencies_.schedule) {
    dependencies_.schedule = [this](std::chrono::milliseconds delay, std::function<void()> action) {
      // With the model as its context, the timer drops the action when the model is destroyed.
      QTimer::singleShot(delay, this, std::move(action));
    };
  }
  if (!dependencies_.report) dependencies_.report = [](const std::string&, std::exception_ptr) {};
}

TrayMenuModel::~TrayMenuModel() {
  // Does not wait for the load. The task keeps the flag alive itself and skips decoding if it sees
  // the flag in time.
  cancelPreviewTask();
}

// ---- entries

void TrayMenuModel::setRecentClips(std::vector<Clip> clips) {
  recentClips_ = std::move(clips);
  refreshEntries();
}

void TrayMenuModel::setEntryLimit(int limit) {
  if (limit == entryLimit_) return;
  entryLimit_ = limit;
  refreshEntries();
}

void TrayMenuModel::refreshEntries() {
  recentEntries_ = ui::TrayRecentEntries::select(recentClips_, entryLimit_);
  QVariantList rows;
  rows.reserve(static_cast<qsizetype>(recentEntries_.size()));
  for (const Clip& clip : recentEntries_) {
    const ui::TrayEntryPresentation presentation(clip, maximumTitleLength);
    QVariantMap row;
    row.insert(QStringLiteral("id"), QString::fromStdString(clip.uuid.text()));
    row.insert(QStringLiteral("title"), presentation.title);
    row.insert(QStringLiteral("tooltip"), presentation.tooltip);
    row.insert(QStringLiteral("systemImage"), presentation.systemImage);
    row.insert(QStringLiteral("isMasked"), clip.isMasked);
    row.insert(QStringLiteral("isImage"), clip.kind == ClipKind::image);
    row.insert(QStringLiteral("sourceAppName"), clip.sourceAppName
                                                    ? QString::fromStdString(*clip.sourceAppName)
                                                    : QCoreApplication::translate("TrayMenu", "Unknown app"));
    row.insert(QStringLiteral("size"), ui::format::byteCount(clip.byteSize));
    rows.append(row);
  }
  rows_ = std::move(rows);
  // The ages are rebuilt from the same entries before entriesChanged goes out, so a listener finds
  // one age for each row.
  refreshAges();
  Q_EMIT entriesChanged();
}

void TrayMenuModel::setRuntime(std::optional<TrayRuntime> runtime) {
  // Sends no signal, as the runtime is only read when an entry is chosen or a preview loads.
  // Without one, choosing just dismisses the window and image previews stay empty.
  runtime_ = std::move(runtime);
}

void TrayMenuModel::setRuntimeProblem(bool failed, const QString& message) {
  if (failed == runtimeFailed_ && message == runtimeFailureMessage_) return;
  runtimeFailed_ = failed;
  runtimeFailureMessage_ = message;
  Q_EMIT runtimeProblemChanged();
}

void TrayMenuModel::refreshAges() {
  QStringList ages;
  ages.reserve(static_cast<qsizetype>(recentEntries_.size()));
  // Read once, so all rows are measured from the same moment.
  const Date now = dependencies_.now();
  for (const Clip& clip : recentEntries_) {
    ages.append(ui::format::relativeDate(clip.createdAt, now, ui::format::RelativeDateStyle::named,
                                         ui::format::RelativeDateWidth::abbreviated));
  }
  ages_ = std::move(ages);
  Q_EMIT agesChanged();
}

void TrayMenuModel::windowWillAppear() {
  refreshAges();
}

int TrayMenuModel::listHeight(int entryCount) {
  // 45 for each row plus 6, up to 384: 8 entries give 366, while 9 would give 411 and are cut to
  // 384. A negative count is treated as 0.
  return std::min(45 * std::max(entryCount, 0) + 6, 384);
}

int TrayMenuModel::listHeight() const {
  return listHeight(entryCount());
}

const Clip* TrayMenuModel::recentClip(const Uuid& id) const {
  // The application's list, not only the rows shown: a preview of an entry
  // that left the rows is still cleared.
  const auto found =
      std::find_if(recentClips_.begin(), recentClips_.end(), [&](const Clip& clip) { return clip.uuid == id; });
  // Points into recentClips_, so it is valid only until the next setRecentClips().
  return found == recentClips_.end() ? nullptr : &*found;
}

// ---- choosing and hovering

void TrayMenuModel::choose(const QString& clipId) {
  const std::optional<Uuid> id = parseId(clipId);
  const Clip* clip = id ? recentClip(*id) : nullptr;
  // A masked or unknown entry, or a missing runtime, restores nothing, but the window is dismissed
  // all the same.
  if (clip && !clip->isMasked && runtime_) {
    const Clip chosen = *clip;  // the row may go with the next refresh
    restoreMenuEntry(chosen, *runtime_);
    // Sent once the restore has been handed over; it does not say that the clipboard was written.
    Q_EMIT entryChosen(chosen);
  }
  Q_EMIT dismissRequested();
}

QString TrayMenuModel::hoveredClipId() const {
  return idText(hoveredClipID_);
}

QString TrayMenuModel::previewClipId() const {
  return idText(previewClipID_);
}

void TrayMenuModel::setHovered(std::optional<Uuid> id) {
  if (id == hoveredClipID_) return;
  hoveredClipID_ = id;
  Q_EMIT hoverStateChanged();
}

void TrayMenuModel::setPreviewClip(std::optional<Uuid> id) {
  if (id == previewClipID_) return;
  previewClipID_ = id;
  Q_EMIT hoverStateChanged();
}

void TrayMenuModel::hoverChanged(const QString& clipId, bool isHovering) {
  const std::optional<Uuid> id = parseId(clipId);
  if (!id) return;
  const Clip* clip = recentClip(*id);
  if (!clip || clip->isMasked) return;
  cancelHoverTask();
  // The actions scheduled below carry this number and do nothing if the model's number has changed
  // when they run.
  const std::uint64_t generation = hoverGeneration_;
  QPointer<TrayMenuModel> self(this);
  if (isHovering) {
    setHovered(id);
    // Returning to the row already previewed keeps its preview instead of clearing it and waiting
    // again.
    if (previewClipID_ == id) return;
    // The preview of another row goes at once; the new one appears only after the delay.
    clearPreview();
    dependencies_.schedule(previewDelay, [self, generation, id = *id] {
      if (!self || self->hoverGeneration_ != generation || self->hoveredClipID_ != id) return;
      self->setPreviewClip(id);
      // Looked up again because the list may have been replaced during the delay, which would
      // leave an earlier pointer dangling.
      const Clip* rested = self->recentClip(id);
      if (rested && rested->kind == ClipKind::image) self->loadMenuPreview(*rested);
    });
    return;
  }
  if (hoveredClipID_ != id) return;
  setHovered(std::nullopt);
  // The preview stays up for the grace time. If another row is hovered by then, this action leaves
  // the preview to that row.
  dependencies_.schedule(previewGrace, [self, generation] {
    if (!self || self->hoverGeneration_ != generation || self->hoveredClipID_) return;
    self->clearPreview();
  });
}

void TrayMenuModel::clearPreview() {
  if (previewClipID_) {
    const Clip* clip = recentClip(*previewClipID_);
    // The loaded image is tracked apart from the previewed row, so it has to be released
    // separately, while previewClipID_ still names its entry.
    if (clip && clip->kind == ClipKind::image) clearMenuPreview(*clip);
  }
  setPreviewClip(std::nullopt);
}

void TrayMenuModel::windowDisappeared() {
  cancelHoverTask();
  clearPreview();
  // With no hovered entry, a preview action still waiting fails its own check, so nothing is
  // previewed in a hidden window.
  setHovered(std::nullopt);
}

void TrayMenuModel::requestSearch() {
  // Dismissing comes first in these requests, so the tray window is told to hide before whatever
  // opens next is asked for.
  Q_EMIT dismissRequested();
  Q_EMIT searchRequested();
}

void TrayMenuModel::requestCheckForUpdates() {
  Q_EMIT dismissRequested();
  Q_EMIT checkForUpdatesRequested();
}

void TrayMenuModel::requestSettings() {
  Q_EMIT dismissRequested();
  Q_EMIT settingsRequested();
}

void TrayMenuModel::requestWelcome() {
  Q_EMIT dismissRequested();
  Q_EMIT welcomeRequested();
}

void TrayMenuModel::requestQuit() {
  Q_EMIT quitRequested();
}

void TrayMenuModel::requestTryAgain() {
  Q_EMIT tryAgainRequested();
}

// ---- restoring

void TrayMenuModel::restoreMenuEntry(const Clip& clip, const TrayRuntime& runtime) {
  if (!runtime.store || !runtime.writer) return;
  // The task captures copies and not the model, so it can finish after the model is gone.
  dependencies_.runInBackground([id = clip.uuid, runtime, now = dependencies_.now, report = dependencies_.report] {
    try {
      const std::optional<ClipPayload> stored = runtime.store->clip(id);
      // The entry may have been deleted since the row was made; then nothing is written or
      // counted.
      if (!stored) return;
      // Written before the use is recorded: if the write throws, the stored entry keeps its old
      // count and dates.
      runtime.writer->write(*stored, ClipboardWriteMode::complete);
      // The stored clip, not the row's, which may be older.
      Clip used = stored->clip;
      used.lastUsedAt = now();
      used.modifiedAt = now();
      used.useCount += 1;
      runtime.store->update(used);
    } catch (...) {
      // Caught here because the task may run on a pool thread, where no caller could handle the
      // exception.
      report("menu", std::current_exception());
    }
  });
}

// ---- the preview the application holds

QString TrayMenuModel::previewImageSource() const {
  if (menuPreviewImage_.isNull()) return {};
  // The number rises whenever the image changes. Qt Quick caches images by address, so under a
  // fixed address it could go on showing the old one.
  return QStringLiteral("image://%1/%2").arg(QLatin1String(imageProviderName)).arg(imageGeneration_);
}

void TrayMenuModel::setPreviewState(std::optional<Uuid> id, QImage image, bool loading) {
  // Only going from no image to no image counts as unchanged. Two real images are never compared,
  // so setting the same one twice still gives a new address.
  const bool imageChanged = !(image.isNull() && menuPreviewImage_.isNull());
  if (id == menuPreviewClipID_ && !imageChanged && loading == menuPreviewIsLoading_) return;
  menuPreviewClipID_ = id;
  if (imageChanged) {
    menuPreviewImage_ = std::move(image);
    // The store is filled before previewChanged is sent, so a request for the new address already
    // finds the new image.
    imageStore_->set(menuPreviewImage_);
    ++imageGeneration_;
  }
  menuPreviewIsLoading_ = loading;
  Q_EMIT previewChanged();
}

void TrayMenuModel::cancelPreviewTask() {
  if (menuPreviewTask_) menuPreviewTask_->store(true);
}

QImage TrayMenuModel::decodePreviewImage(const Bytes& bytes) {
  if (bytes.empty() || static_cast<std::int64_t>(bytes.size()) > maximumImageBytes) return {};
  // fromRawData() does not copy, so the bytes must outlive the reader. They do, as the decoded
  // image is the only thing that leaves this function.
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // Sizes are read from the header first, so a bomb is never decoded.
  if (!size.isValid() || size.width() > maximumImageSide || size.height() > maximumImageSide) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

void TrayMenuModel::loadMenuPreview(const Clip& clip) {
  cancelPreviewTask();
  // Drops the previous image at once, so it is not shown for the new entry. An entry that cannot
  // be loaded stays in this state, with neither an image nor a loading sign.
  setPreviewState(clip.uuid, QImage(), false);
  if (clip.kind != ClipKind::image || clip.isMasked || !runtime_ || !runtime_->store) return;
  setPreviewState(clip.uuid, QImage(), true);
  // Each load gets its own flag, which cancels it and also identifies it when it finishes.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  menuPreviewTask_ = cancelled;
  QPointer<TrayMenuModel> self(this);
  dependencies_.runInBackground(
      [self, cancelled, id = clip.uuid, store = runtime_->store, report = dependencies_.report] {
        QImage image;
        try {
          const std::optional<ClipPayload> stored = store->clip(id);
          // Checked after the store read, so a cancelled load skips the costly decoding. It still
          // posts its empty image, which finishPreviewLoad() ignores.
          if (stored && !cancelled->load()) {
            if (const std::optional<Bytes> bytes = ui::TabrelClipImage::data(*stored))
              image = decodePreviewImage(*bytes);
          }
        } catch (...) {
          report("menu", std::current_exception());
        }
        // Posted after a failure too, since the empty image is what ends the loading state. The
        // model's pointer is tested only inside the posted call, on the application's thread, so
        // the background task never touches the model.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cancelled, id, image = std::move(image)]() mutable {
              if (self) self->finishPreviewLoad(id, cancelled, std::move(image));
            },
            Qt::QueuedConnection);
      });
}

void TrayMenuModel::finishPreviewLoad(const Uuid& id, const std::shared_ptr<std::atomic<bool>>& cancelled,
                                      QImage image) {
  // Only the latest load of the entry still previewed may touch the preview:
  // a load overtaken by another (even of the same entry) leaves it alone.
  if (menuPreviewClipID_ != id || menuPreviewTask_ != cancelled || cancelled->load()) return;
  // The load is over, so a later cancel has nothing to mark.
  menuPreviewTask_.reset();
  setPreviewState(id, std::move(image), false);
}

void TrayMenuModel::clearMenuPreview(const Clip& clip) {
  // Does nothing when the held preview belongs to another entry.
  if (!menuPreviewClipID_ || *menuPreviewClipID_ != clip.uuid) return;
  // Has to come before the reset, which lets go of the flag that stops the load.
  cancelPreviewTask();
  menuPreviewTask_.reset();
  setPreviewState(std::nullopt, QImage(), false);
}

}  // namespace pellary::app

// The tray window's model: the newest entries as rows, the list's height,
// which row the pointer rests on and which preview is open, the one image
// preview held (loaded off the GUI thread, a stale load never overwriting a
// newer one), and putting an entry back on the clipboard. The window's QML
// only binds to it; tests drive it without a window.
#pragma once

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/date.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "ui/shell/tray_menu_view_model.h"

namespace pellary::app {

// What restoring and previews need of a running capture runtime.
struct TrayRuntime {
  std::shared_ptr<ClipStore> store;
  // The runtime's writer, which marks its writes as the application's own.
  std::shared_ptr<ClipboardWriting> writer;
};

// The image the preview shows, shared with the QML image provider (which
// may read it from a loader thread).
class MenuPreviewImageStore {
 public:
  void set(QImage image);
  QImage get() const;

 private:
  mutable Mutex mutex_;
  QImage image_ PELLARY_GUARDED_BY(mutex_);
};

// Serves the preview picture to QML under TrayMenuModel::imageProviderName.
class MenuPreviewImageProvider final : public QQuickImageProvider {
 public:
  explicit MenuPreviewImageProvider(std::shared_ptr<MenuPreviewImageStore> store);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  std::shared_ptr<MenuPreviewImageStore> store_;
};

// The tray window binds to it through the view model it implements.
class TrayMenuModel : public ui::TrayMenuViewModel {
  Q_OBJECT

 public:
  static constexpr int menuWidth = 360;
  static constexpr int maximumTitleLength = 56;
  static constexpr int maximumEntries = 200;
  static constexpr std::chrono::milliseconds previewDelay{300};
  static constexpr std::chrono::milliseconds previewGrace{250};
  // Pictures larger than this are not decoded.
  static constexpr int maximumImageSide = 16'384;
  static constexpr std::int64_t maximumImageBytes = 64LL * 1024 * 1024;
  static constexpr const char* imageProviderName = "pellary-menu-preview";

  struct Dependencies {
    Clock now = &Date::now;
    // Runs blocking store and clipboard work off the GUI thread.
    std::function<void(std::function<void()>)> runInBackground;
    // Calls `action` on the GUI thread after `delay`; a QTimer when absent.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> action)> schedule;
    // Where a failed restore or load is reported (never with clip text).
    std::function<void(const std::string& source, std::exception_ptr error)> report;
  };

  explicit TrayMenuModel(Dependencies dependencies, QObject* parent = nullptr);
  ~TrayMenuModel() override;

  // The newest stored entries as last observed, and the entry-count setting.
  void setRecentClips(std::vector<Clip> clips);
  void setEntryLimit(int limit);
  void setRuntime(std::optional<TrayRuntime> runtime);
  void setRuntimeProblem(bool failed, const QString& message);

  // Built once per list change.
  QVariantList entries() const override { return rows_; }
  // As of the list change or the last time the window appeared.
  QStringList ages() const override { return ages_; }
  const std::vector<Clip>& recentEntries() const { return recentEntries_; }
  int entryCount() const override { return static_cast<int>(recentEntries_.size()); }
  // min(45 × n + 6, 384) for n entries.
  int listHeight() const override;
  static int listHeight(int entryCount);

  QString hoveredClipId() const override;
  QString previewClipId() const override;
  std::optional<Uuid> hoveredClipID() const { return hoveredClipID_; }
  std::optional<Uuid> previewClipID() const { return previewClipID_; }

  // The preview the application holds (outlives the window).
  std::optional<Uuid> menuPreviewClipID() const { return menuPreviewClipID_; }
  const QImage& menuPreviewImage() const { return menuPreviewImage_; }
  bool menuPreviewIsLoading() const { return menuPreviewIsLoading_; }
  bool previewIsLoading() const override { return menuPreviewIsLoading_; }
  bool hasPreviewImage() const override { return !menuPreviewImage_.isNull(); }
  QString previewImageSource() const override;
  const std::shared_ptr<MenuPreviewImageStore>& imageStore() const { return imageStore_; }

  bool runtimeFailed() const override { return runtimeFailed_; }
  QString runtimeFailureMessage() const override { return runtimeFailureMessage_; }

  // A click on a row: an unmasked entry with a runtime is restored; the
  // window is dismissed in every case, without waiting for the write.
  void choose(const QString& clipId) override;
  // The pointer entered or left a row or its preview.
  void hoverChanged(const QString& clipId, bool isHovering) override;
  // Closes the open preview.
  void clearPreview();
  // The window is about to show: the ages are brought up to date.
  void windowWillAppear();
  // The window was hidden: no pending hover, no preview.
  void windowDisappeared();

  // The window's buttons.
  void requestSearch() override;
  void requestCheckForUpdates() override;
  void requestSettings() override;
  void requestWelcome() override;
  void requestQuit() override;
  void requestTryAgain() override;

  // Puts the stored entry with all its representations on the clipboard and
  // records the use; reports nothing. Runs in the background.
  void restoreMenuEntry(const Clip& clip, const TrayRuntime& runtime);
  // Makes the clip the preview entry; for an unmasked image with a runtime,
  // loads its picture.
  void loadMenuPreview(const Clip& clip);
  // Empties the preview when it is the clip's; otherwise nothing.
  void clearMenuPreview(const Clip& clip);

  // Decodes picture bytes unless they are too large; a null image otherwise.
  static QImage decodePreviewImage(const Bytes& bytes);

 Q_SIGNALS:
  void dismissRequested();
  // A click put this entry back on the clipboard (the write runs in the background).
  void entryChosen(const pellary::Clip& entry);
  void searchRequested();
  void checkForUpdatesRequested();
  void settingsRequested();
  void welcomeRequested();
  void quitRequested();
  void tryAgainRequested();

 private:
  void refreshEntries();
  void refreshAges();
  const Clip* recentClip(const Uuid& id) const;
  void setHovered(std::optional<Uuid> id);
  void setPreviewClip(std::optional<Uuid> id);
  void cancelHoverTask() { ++hoverGeneration_; }
  void cancelPreviewTask();
  void finishPreviewLoad(const Uuid& id, const std::shared_ptr<std::atomic<bool>>& cancelled, QImage image);
  void setPreviewState(std::optional<Uuid> id, QImage image, bool loading);

  Dependencies dependencies_;
  std::vector<Clip> recentClips_;
  std::vector<Clip> recentEntries_;
  QVariantList rows_;
  QStringList ages_;
  int entryLimit_ = 25;
  std::optional<TrayRuntime> runtime_;
  bool runtimeFailed_ = false;
  QString runtimeFailureMessage_;

  std::optional<Uuid> hoveredClipID_;
  std::optional<Uuid> previewClipID_;
  std::uint64_t hoverGeneration_ = 0;

  std::optional<Uuid> menuPreviewClipID_;
  QImage menuPreviewImage_;
  bool menuPreviewIsLoading_ = false;
  std::shared_ptr<std::atomic<bool>> menuPreviewTask_;
  std::uint64_t imageGeneration_ = 0;
  std::shared_ptr<MenuPreviewImageStore> imageStore_;
};

}  // namespace pellary::app

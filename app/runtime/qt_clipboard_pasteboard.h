#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/runtime/pasteboard.h"
#include "app/runtime/published_contents.h"
#include "app/runtime/x11/x11_selection_reader.h"
#include "core/foundation/mutex.h"

class QClipboard;
class QMimeData;

namespace pellary::app {

// The desktop's CLIPBOARD selection (never PRIMARY) behind the Pasteboard
// contract. The desktop keeps no change count, so this adapter keeps one: it
// grows on every change of the clipboard and on every write of ours. Each
// change is read at once: under X11 through a connection of its own on a
// worker thread, so a slow owner never blocks the GUI thread; elsewhere
// through the clipboard itself. Under X11 that connection also watches the
// selection's owner, so other clients' changes are noticed without the GUI
// thread, and each change is reported (observeChanges) as soon as it was
// read. Create and destroy it on the GUI thread of a running
// QGuiApplication; the Pasteboard functions may be called from any thread
// (writes are carried over to the GUI thread).
class QtClipboardPasteboard : public QObject, public Pasteboard {
  Q_OBJECT

 public:
  // How other clients' changes are noticed under X11.
  enum class ChangeWatch {
    // By watching the selection's owner (XFixes) where the server offers it;
    // each change is reported once read.
    selectionOwner,
    // Only through the clipboard's own notice, and not reported: the
    // clipboard has to be polled, as without XFixes.
    none,
  };

  // `readLimits` bound each read through X11.
  explicit QtClipboardPasteboard(QObject* parent = nullptr, ChangeWatch watch = ChangeWatch::selectionOwner,
                                 X11SelectionReader::Limits readLimits = {});
  ~QtClipboardPasteboard() override;

  std::int64_t changeCount() const override;
  std::shared_ptr<const PasteboardContents> contents() const override;
  std::int64_t write(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange) override;
  bool reportsChanges() const override;
  Subscription observeChanges(ChangeHandler handler) override;
  void limitReadSize(SizeLimit limit) override;
  // Under X11, another client's change of at least keptByteSize bytes is let
  // go: holding a second copy of a big copy for as long as it stays on the
  // clipboard costs more than reading it again when contents() asks.
  void releaseBytes(std::int64_t changeCount) override;
  // Under X11, while the owner is watched, takes the clipboard manager's
  // part (see X11SelectionReader::acceptHandOvers).
  void acceptHandOvers(HandOverQuery keepsCurrent) override;

  static constexpr std::int64_t keptByteSize = 1024 * 1024;
  // How long contents() waits for bytes it let go to be read again.
  static constexpr std::chrono::milliseconds rereadTimeout{5000};

  // Whether changes are read through a separate X connection.
  bool readsThroughX11() const { return static_cast<bool>(selectionReader_); }

 private:
  void clipboardChanged();
  std::int64_t writeOnGuiThread(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange);
  std::int64_t nextChange();
  // Reads the clipboard again through X11 under the newest change number,
  // which a change numbered meanwhile may have moved on: a read under an
  // older one would be dropped as stale, and a read of a newer change in
  // progress starts over under its own.
  void rereadNewestChange() const;
  // `rereadable`: read from another client through X11, so it can be read
  // again.
  void publish(PasteboardContents contents, bool rereadable = false);
  PasteboardContents contentsOf(std::int64_t changeCount, const QMimeData* mimeData) const;
  // The contents last published, under another change count.
  PasteboardContents contentsAt(std::int64_t changeCount) const;
  // Only on the GUI thread.
  bool ownsSelectionOnServer() const;

  QPointer<QClipboard> clipboard_;
  std::unique_ptr<X11SelectionReader> selectionReader_;
  QPointer<QMimeData> lastWritten_;
  bool writing_ = false;
  std::atomic<bool> watchesOwner_{false};
  bool silencedClipboard_ = false;           // its signals blocked here, to be let go
  mutable std::uint32_t clipboardAtom_ = 0;  // GUI thread only

  mutable Mutex mutex_;
  std::int64_t latestChange_ PELLARY_GUARDED_BY(mutex_) = 0;  // the newest change reported, read or not
  PublishedContents published_;

  Broadcast<std::shared_ptr<const PasteboardContents>> changes_;
};

}  // namespace pellary::app

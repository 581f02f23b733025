#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>

#include "app/runtime/pasteboard.h"

class QClipboard;
class QMimeData;

namespace pellary::app {

class X11SelectionReader;

// The desktop's CLIPBOARD selection (never PRIMARY) behind the Pasteboard
// contract. The desktop keeps no change count, so this adapter keeps one: it
// grows on every change the clipboard reports and on every write of ours. Each
// change is read at once, when it is reported: under X11 through a connection
// of its own on a worker thread, so a slow owner never blocks the GUI thread;
// elsewhere through the clipboard itself. Create and destroy it on the GUI
// thread of a running QGuiApplication; the Pasteboard functions may be called
// from any thread (writes are carried over to the GUI thread).
class QtClipboardPasteboard : public QObject, public Pasteboard {
  Q_OBJECT

 public:
  explicit QtClipboardPasteboard(QObject* parent = nullptr);
  ~QtClipboardPasteboard() override;

  std::int64_t changeCount() const override;
  std::shared_ptr<const PasteboardContents> contents() const override;
  std::int64_t write(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange) override;

  // Whether changes are read through a separate X connection.
  bool readsThroughX11() const { return static_cast<bool>(selectionReader_); }

 private:
  void clipboardChanged();
  std::int64_t writeOnGuiThread(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange);
  std::int64_t nextChange();
  void publish(PasteboardContents contents);
  PasteboardContents contentsOf(std::int64_t changeCount, const QMimeData* mimeData) const;
  bool ownsSelectionOnServer() const;

  QClipboard* clipboard_ = nullptr;
  std::unique_ptr<X11SelectionReader> selectionReader_;
  QPointer<QMimeData> lastWritten_;
  bool writing_ = false;

  mutable std::mutex mutex_;
  std::int64_t latestChange_ = 0;  // the newest change reported, read or not
  std::shared_ptr<const PasteboardContents> contents_;
};

}  // namespace pellary::app

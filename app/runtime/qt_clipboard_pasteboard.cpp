#include "app/runtime/qt_clipboard_pasteboard.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "app/runtime/clipboard_type_mapping.h"
#include "app/runtime/x11/x11_selection_reader.h"

namespace pellary::app {
namespace {

// The window ids of Qt's own X connection: its windows are this process's.
struct ClientIds {
  std::uint32_t base = 0;
  std::uint32_t mask = 0;

  bool holds(std::uint32_t window) const { return (window & ~mask) == base; }
};

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

std::optional<ClientIds> qtClientIds() {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return std::nullopt;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  return ClientIds{setup->resource_id_base, setup->resource_id_mask};
}

}  // namespace

QtClipboardPasteboard::QtClipboardPasteboard(QObject* parent, ChangeWatch watch, X11SelectionReader::Limits readLimits)
    : QObject(parent), clipboard_(QGuiApplication::clipboard()), published_(rereadTimeout) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    std::optional<X11SelectionReader::OwnerWatch> ownerWatch;
    std::optional<ClientIds> ours = qtClientIds();
    if (watch == ChangeWatch::selectionOwner && ours) {
      // Changes of ours are counted where they are made (write(), or the
      // clipboard's notice for a copy inside this process).
      ownerWatch = X11SelectionReader::OwnerWatch{
          [this] { return nextChange(); }, [ours = *ours](std::uint32_t window) { return ours.holds(window); },
          [this] { QMetaObject::invokeMethod(this, &QtClipboardPasteboard::clipboardChanged, Qt::QueuedConnection); }};
    }
    selectionReader_ = X11SelectionReader::open(
        [this](std::int64_t change, PasteboardContents contents) {
          contents.changeCount = change;
          publish(std::move(contents), true);
        },
        readLimits, std::move(ownerWatch));
    watchesOwner_ = selectionReader_ && selectionReader_->watchesOwner();
  }
  if (watchesOwner_) {
    // Qt's text fields ask the clipboard's owner for its types at every
    // change, on the GUI thread, where an owner that hangs holds everything
    // for five seconds. The owner is watched here: the clipboard's notices
    // are not needed, and this process's own copies are reported by the
    // watch.
    silencedClipboard_ = !clipboard_->signalsBlocked();
    clipboard_->blockSignals(true);
  } else {
    connect(clipboard_, &QClipboard::dataChanged, this, &QtClipboardPasteboard::clipboardChanged);
  }
  // What the clipboard holds already is read as change 0, so that a read on
  // request sees it while the monitor never takes it for a change.
  if (selectionReader_) {
    selectionReader_->request(0);
  } else {
    publish(contentsOf(0, clipboard_->mimeData()));
  }
}

QtClipboardPasteboard::~QtClipboardPasteboard() {
  // The worker publishes into this object; stop it first.
  selectionReader_.reset();
  // The application may have let its clipboard go first.
  if (silencedClipboard_ && clipboard_) clipboard_->blockSignals(false);
}

std::int64_t QtClipboardPasteboard::changeCount() const {
  return published_.changeCount();
}

std::shared_ptr<const PasteboardContents> QtClipboardPasteboard::contents() const {
  return published_.contents([this](std::int64_t) { rereadNewestChange(); });
}

void QtClipboardPasteboard::releaseBytes(std::int64_t changeCount) {
  published_.releaseBytes(changeCount, keptByteSize);
}

void QtClipboardPasteboard::acceptHandOvers(HandOverQuery keepsCurrent) {
  // Without the owner watched, a quit owner would go unnoticed: nothing
  // could be put back.
  if (selectionReader_ && watchesOwner_) selectionReader_->acceptHandOvers(std::move(keepsCurrent));
}

std::int64_t QtClipboardPasteboard::nextChange() {
  MutexLock lock(mutex_);
  return ++latestChange_;
}

void QtClipboardPasteboard::rereadNewestChange() const {
  std::int64_t newest = 0;
  {
    MutexLock lock(mutex_);
    newest = latestChange_;
  }
  selectionReader_->request(newest);
}

bool QtClipboardPasteboard::reportsChanges() const {
  return watchesOwner_;
}

Subscription QtClipboardPasteboard::observeChanges(ChangeHandler handler) {
  return changes_.subscribe(std::move(handler));
}

void QtClipboardPasteboard::limitReadSize(SizeLimit limit) {
  if (selectionReader_) selectionReader_->setSizeLimit(std::move(limit));
}

void QtClipboardPasteboard::publish(PasteboardContents contents, bool rereadable) {
  auto published = std::make_shared<const PasteboardContents>(std::move(contents));
  if (published_.publish(published, rereadable) != PublishedContents::Outcome::newChange) return;
  if (watchesOwner_) changes_.publish(published);
}

void QtClipboardPasteboard::clipboardChanged() {
  if (writing_) return;  // our own write, counted by write()
  // The server, not Qt, says who holds the clipboard: after a write the
  // server refused, Qt still takes itself for the owner.
  if (!selectionReader_ || ownsSelectionOnServer()) {
    // Held in this process (or no other way to read): no owner to wait for.
    const QMimeData* data = clipboard_->mimeData();
    if (data && data == lastWritten_.data()) return;  // a late report of our own write
    std::int64_t change = nextChange();
    publish(contentsOf(change, data));
    return;
  }
  // Another client's change; a watching reader has counted it already.
  if (watchesOwner_) return;
  selectionReader_->request(nextChange());
}

PasteboardContents QtClipboardPasteboard::contentsOf(std::int64_t changeCount, const QMimeData* mimeData) const {
  std::vector<std::string> targets;
  if (mimeData) {
    for (const QString& format : mimeData->formats()) targets.push_back(format.toStdString());
  }
  return clipboard_types::contentsFromTargets(changeCount, targets,
                                              [mimeData](const std::string& target) -> std::optional<Bytes> {
                                                QString format = QString::fromStdString(target);
                                                if (!mimeData || !mimeData->hasFormat(format)) return std::nullopt;
                                                QByteArray bytes = mimeData->data(format);
                                                return Bytes(bytes.begin(), bytes.end());
                                              });
}

std::int64_t QtClipboardPasteboard::write(const std::vector<PasteboardItem>& items,
                                          const OwnChangeMarker& markOwnChange) {
  if (QThread::currentThread() == thread()) return writeOnGuiThread(items, markOwnChange);
  std::int64_t change = 0;
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          change = writeOnGuiThread(items, markOwnChange);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
  return change;
}

std::int64_t QtClipboardPasteboard::writeOnGuiThread(const std::vector<PasteboardItem>& items,
                                                     const OwnChangeMarker& markOwnChange) {
  // Everything is checked before the clipboard is touched: a write lands whole
  // or not at all.
  auto mimeData = std::make_unique<QMimeData>();
  for (const PasteboardItem& form : clipboard_types::mimeItemsForWrite(items, false)) {
    mimeData->setData(QString::fromStdString(form.type), QByteArray(reinterpret_cast<const char*>(form.data.data()),
                                                                    static_cast<qsizetype>(form.data.size())));
  }

  if (selectionReader_) selectionReader_->cancel();
  std::int64_t change = nextChange();
  if (markOwnChange) markOwnChange(change);
  QMimeData* written = mimeData.release();
  lastWritten_ = written;
  writing_ = true;
  clipboard_->setMimeData(written);  // takes ownership
  writing_ = false;
  if (!ownsSelectionOnServer()) {
    // The clipboard stayed with its owner: what it holds is read afresh under
    // this change, which is marked as ours, so it is not captured again.
    if (selectionReader_) {
      // The owner's own change may have been numbered after ours meanwhile.
      rereadNewestChange();
    } else {
      publish(contentsAt(change));
    }
    throw PasteboardWriteError::ownershipRefused();
  }
  publish(contentsOf(change, written));
  return change;
}

PasteboardContents QtClipboardPasteboard::contentsAt(std::int64_t changeCount) const {
  PasteboardContents contents = *published_.current();
  contents.changeCount = changeCount;
  return contents;
}

bool QtClipboardPasteboard::ownsSelectionOnServer() const {
  // Qt reports success even when the X server refused the ownership. One
  // round trip to the server, which answers itself: no owner is asked.
  xcb_connection_t* connection = qtConnection();
  std::optional<ClientIds> ours = qtClientIds();
  if (!connection || !ours) return true;
  if (clipboardAtom_ == XCB_NONE) {
    auto atomCookie = xcb_intern_atom(connection, 0, 9, "CLIPBOARD");
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom) return false;
    clipboardAtom_ = atom->atom;
  }
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboardAtom_), nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE && ours->holds(owner->owner);
}

}  // namespace pellary::app

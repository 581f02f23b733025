#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/runtime/desktop_entries.h"
#include "core/foundation/broadcast.h"
#include "core/foundation/bytes.h"

namespace pellary::app {

// What the clipboard held at one change, in the system's own type
// identifiers ("public.html", …; types without a mapping keep their name).
struct PasteboardContents {
  std::int64_t changeCount = 0;
  // Every offered type, in the order offered, without duplicates.
  std::vector<std::string> types;
  // The bytes of the types that were read (the captured ones only).
  std::map<std::string, Bytes> data;
  // Set when reading stopped because the bytes received passed the size
  // limit: the type being read then and the bytes received or announced by
  // then, all types together. No data is kept then.
  struct Oversize {
    std::string type;
    std::int64_t byteSize = 0;

    bool operator==(const Oversize&) const = default;
  };
  std::optional<Oversize> oversize;
  // What the clipboard's owner says about its program, where the clipboard
  // can ask it (X11: the owner window's properties); nothing otherwise.
  std::optional<ActiveWindowIdentity> owner;
  // Set when the owner is the Wayland compositor's bridge, holding a copy of
  // a Wayland program: no program can be named, not even the active one.
  bool bridged = false;

  std::optional<Bytes> dataForType(const std::string& type) const;
  // The bytes taken as UTF-8 text.
  std::optional<std::string> stringForType(const std::string& type) const;
  // The bytes of every type read, together.
  std::int64_t byteSize() const;
  // The same change with its bytes let go: what a clipboard keeps of a big
  // copy once it was captured.
  std::shared_ptr<const PasteboardContents> withoutBytes() const;
};

// One type of a write and its bytes.
struct PasteboardItem {
  std::string type;
  Bytes data;

  bool operator==(const PasteboardItem&) const = default;
};

// A write the clipboard did not take: a type it refused, or the clipboard
// itself, which the X server left with its owner.
class PasteboardWriteError : public std::runtime_error {
 public:
  explicit PasteboardWriteError(std::string refusedType)
      : std::runtime_error("the clipboard refused a representation"), refusedType_(std::move(refusedType)) {}

  static PasteboardWriteError ownershipRefused() { return PasteboardWriteError(); }

  // Empty when the ownership was refused.
  const std::string& refusedType() const { return refusedType_; }
  bool isOwnershipRefused() const { return ownershipRefused_; }

 private:
  PasteboardWriteError()
      : std::runtime_error("the X server kept the clipboard with its owner"), ownershipRefused_(true) {}

  std::string refusedType_;
  bool ownershipRefused_ = false;
};

// The desktop clipboard as the capture loop sees it. The change count grows
// with every change, by any client, including our own writes; a change counts
// once its contents have been read, so contents() always belongs to the
// current count or, when a change lands in between, a newer one. Every
// function may be called from any thread.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  virtual std::int64_t changeCount() const = 0;
  virtual std::shared_ptr<const PasteboardContents> contents() const = 0;
  // Replaces the whole clipboard with the items in one operation and returns
  // the change count of that write. Throws PasteboardWriteError. Whenever the
  // write changed the clipboard, even when it then failed, `markOwnChange`
  // (when set) gets that change's count before the new contents can be read,
  // so that no reader takes our own write for new content.
  using OwnChangeMarker = std::function<void(std::int64_t changeCount)>;
  virtual std::int64_t write(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange) = 0;

  // Whether observeChanges() reports every change as soon as it was read;
  // otherwise only polling the change count finds changes.
  virtual bool reportsChanges() const { return false; }
  // Calls the handler with the contents of each change once they were read,
  // on the thread that read them.
  using ChangeHandler = std::function<void(const std::shared_ptr<const PasteboardContents>& contents)>;
  virtual Subscription observeChanges(ChangeHandler handler) {
    (void)handler;
    return {};
  }
  // The most bytes worth reading for one change (asked at the start of each
  // read). A reader that stops there keeps no data and says so in the
  // contents' `oversize`; one that cannot stop ignores the limit.
  using SizeLimit = std::function<std::int64_t()>;
  virtual void limitReadSize(SizeLimit limit) { (void)limit; }
  // Told once a reader holds its own copy of the change's bytes: a clipboard
  // that can read them again may let its copy go and read them afresh when
  // contents() is next asked for that change.
  virtual void releaseBytes(std::int64_t changeCount) { (void)changeCount; }
  // Whether the clipboard's current content is kept, so that it can be put
  // back once its owner is gone. A clipboard that hears from programs about
  // to quit (the X11 clipboard manager's hand-over) asks this to answer
  // them, from any thread, until it is given an empty query.
  using HandOverQuery = std::function<bool()>;
  virtual void acceptHandOvers(HandOverQuery keepsCurrent) { (void)keepsCurrent; }
};

}  // namespace pellary::app

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/runtime/clipboard_monitor.h"
#include "app/runtime/pasteboard.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/clip/clipboard_writer.h"

namespace pellary::app {

// Given the change count of each of our own clipboard writes.
using OwnWriteCallback = TabrelClipboardWriter::OwnWriteCallback;

// The own-write callback of a clipboard writer: tells the monitor, when there
// is one, so that the capture pipeline skips the change; without one it does
// nothing.
OwnWriteCallback makeOwnWriteCallback(std::shared_ptr<ClipboardMonitor> monitor);

// Puts representations on the desktop clipboard in one write and returns the
// change count of that write.
class DesktopPasteboardClient final : public ClipboardPasteboardClient {
 public:
  // `markOwnWrite` learns of the write's change as soon as the clipboard has
  // it, before it can be read, and also when the write then fails.
  explicit DesktopPasteboardClient(std::shared_ptr<Pasteboard> pasteboard, OwnWriteCallback markOwnWrite = {});

  // Data wins over a path; a path alone is written as a file URL for
  // "public.file-url" and as its text otherwise; a representation with
  // neither is skipped. Throws ClipboardWriterError.
  std::int64_t write(const std::vector<ClipRepresentation>& representations) override;

 private:
  std::shared_ptr<Pasteboard> pasteboard_;
  OwnWriteCallback markOwnWrite_;
};

}  // namespace pellary::app

/*
 * Turns clip representations into one clipboard write, keeping their order, and turns the
 * clipboard's errors into the writer's own. The own-write callback travels with that write, so the
 * monitor can learn the change count before the contents become readable.
 */
#include "app/runtime/pasteboard_writer.h"

#include <stdexcept>

#include "app/runtime/clipboard_type_mapping.h"
#include "core/foundation/url.h"

namespace pellary::app {

OwnWriteCallback makeOwnWriteCallback(std::shared_ptr<ClipboardMonitor> monitor) {
  // Without a monitor the result is still a callable function, so callers need no check for an
  // empty one.
  if (!monitor) return [](std::int64_t) {};
  return [monitor = std::move(monitor)](std::int64_t changeCount) { monitor->markOwnWrite(changeCount); };
}

DesktopPasteboardClient::DesktopPasteboardClient(std::shared_ptr<Pasteboard> pasteboard, OwnWriteCallback markOwnWrite)
    : pasteboard_(std::move(pasteboard)), markOwnWrite_(std::move(markOwnWrite)) {}

std::int64_t DesktopPasteboardClient::write(const std::vector<ClipRepresentation>& representations) {
  std::vector<PasteboardItem> items;
  for (const ClipRepresentation& representation : representations) {
    // Data that is present but empty still counts as data; the path is then not consulted.
    if (representation.data) {
      items.push_back({representation.uti, *representation.data});
    } else if (representation.path) {
      std::string text = *representation.path;
      if (representation.uti == clipboard_types::fileUrl) {
        try {
          text = url::fileUrlFromPath(*representation.path);
        } catch (const std::invalid_argument&) {
          // A relative path has no file URL; it goes out as written.
        }
      }
      items.push_back({representation.uti, bytesFromString(text)});
    }
  }
  try {
    return pasteboard_->write(items, markOwnWrite_);
  } catch (const PasteboardWriteError& error) {
    // Tested first, because an ownership error carries no refused type to report.
    if (error.isOwnershipRefused()) throw ClipboardWriterError::clipboardOwnershipRefused();
    throw ClipboardWriterError::pasteboardRejectedRepresentation(error.refusedType());
  }
}

}  // namespace pellary::app

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/runtime/pasteboard.h"
#include "app/runtime/x11/clipboard_source_resolver.h"
#include "core/clip/capture_types.h"
#include "core/foundation/date.h"

namespace pellary::app {

// Turns what the clipboard holds into one read: the captured types in the
// capture pipeline's order, every offered type, the source application and
// the change count taken after reading.
class ClipboardReader {
 public:
  ClipboardReader(std::shared_ptr<Pasteboard> pasteboard,
                  std::shared_ptr<const X11ClipboardSourceResolver> sourceResolver, Clock now = &Date::now);

  ClipboardRead read() const;
  // The read of one change whose contents were handed over as it was
  // reported; the change count is that change's.
  ClipboardRead read(const PasteboardContents& contents) const;

  const std::shared_ptr<Pasteboard>& pasteboard() const { return pasteboard_; }

  // A "public.file-url" as a read holds it: the URL text as data, the file's
  // path as path and the file's size as byte size (a URL of another scheme
  // keeps its text as path, and the size of its text). Nothing when the text
  // is no URL. Several URLs, one a line, stay together as the data; the
  // first gives the path and their files' sizes add up.
  static std::optional<ClipboardRepresentationRead> fileURLRepresentation(const std::string& text);

 private:
  ClipboardRead representationsOf(const PasteboardContents& contents) const;
  ClipboardSource sourceOf(const PasteboardContents& contents) const;
  std::optional<ClipboardRepresentationRead> readFileURL(const PasteboardContents& contents,
                                                         const std::string& type) const;

  std::shared_ptr<Pasteboard> pasteboard_;
  std::shared_ptr<const X11ClipboardSourceResolver> sourceResolver_;
  Clock now_;
};

}  // namespace pellary::app

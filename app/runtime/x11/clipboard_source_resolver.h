#pragma once

#include <memory>

#include "app/runtime/desktop_entries.h"
#include "app/runtime/x11/x11_active_window.h"
#include "core/clip/clipboard_interfaces.h"

namespace pellary::app {

// Names the application a clipboard change came from: the application of the
// active window when the clipboard is read. Its desktop-entry id stands for
// the bundle identifier.
class X11ClipboardSourceResolver {
 public:
  // The X server's active window and the XDG application folders; under
  // Wayland, or without a display, every source is unknown.
  X11ClipboardSourceResolver();
  X11ClipboardSourceResolver(std::shared_ptr<const ActiveWindowQuery> windows, DesktopEntryIndex entries);

  // Both fields absent when the application is unknown.
  ClipboardSource currentSource() const;

 private:
  std::shared_ptr<const ActiveWindowQuery> windows_;
  DesktopEntryIndex entries_;
};

}  // namespace pellary::app

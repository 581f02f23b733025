#pragma once

#include <memory>

#include "app/runtime/desktop_entries.h"
#include "app/runtime/x11/x11_active_window.h"
#include "core/clip/clipboard_interfaces.h"

namespace pellary::app {

// Names the application a clipboard change came from: the program that owns
// the clipboard where its window says who it is, else the application of the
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
  // The owner's application when the owner says who it is (unknown when no
  // desktop entry matches: a script's copy is never put on the program that
  // had the focus); the active window's only when the owner says nothing.
  ClipboardSource sourceFor(const std::optional<ActiveWindowIdentity>& owner) const;

 private:
  std::shared_ptr<const ActiveWindowQuery> windows_;
  DesktopEntryIndex entries_;
};

}  // namespace pellary::app

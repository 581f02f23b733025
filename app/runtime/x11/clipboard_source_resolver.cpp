/*
 * Turns a window's identity into the id and name of a desktop entry. Both lookups end in the same
 * entry index and differ only in where the identity comes from: the active-window query, or the
 * owner passed in by the caller. A step that finds nothing ends in an empty ClipboardSource.
 */
#include "app/runtime/x11/clipboard_source_resolver.h"

#include <cstdlib>
#include <string_view>

namespace pellary::app {
namespace {

std::shared_ptr<const ActiveWindowQuery> desktopWindows() {
  // Under Wayland the X server (if any) knows only the X clients: it cannot
  // name the active application.
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // Only the exact value "wayland" rules the query out; an unset variable still tries the X
  // server.
  if (session && std::string_view(session) == "wayland") return nullptr;
  return X11ActiveWindowQuery::open();
}

}  // namespace

X11ClipboardSourceResolver::X11ClipboardSourceResolver()
    : X11ClipboardSourceResolver(desktopWindows(), DesktopEntryIndex::fromEnvironment()) {}

X11ClipboardSourceResolver::X11ClipboardSourceResolver(std::shared_ptr<const ActiveWindowQuery> windows,
                                                       DesktopEntryIndex entries)
    : windows_(std::move(windows)), entries_(std::move(entries)) {}

ClipboardSource X11ClipboardSourceResolver::currentSource() const {
  // Null under Wayland or when no display could be opened.
  if (!windows_) return {};
  std::optional<ActiveWindowIdentity> window = windows_->activeWindow();
  if (!window) return {};
  std::optional<DesktopApplication> application = entries_.applicationFor(*window);
  if (!application) return {};
  return ClipboardSource{application->id, application->name};
}

ClipboardSource X11ClipboardSourceResolver::sourceFor(const std::optional<ActiveWindowIdentity>& owner) const {
  if (!owner) return currentSource();
  std::optional<DesktopApplication> application = entries_.applicationFor(*owner);
  if (!application) return {};
  return ClipboardSource{application->id, application->name};
}

}  // namespace pellary::app

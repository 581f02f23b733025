#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/runtime/desktop_entries.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace pellary::app {

// What a window says about the program that made it (_GTK_APPLICATION_ID,
// WM_CLASS, _NET_WM_PID), with what its client leader says where the window
// itself is silent, as on the hidden windows that own selections. Nothing
// when neither says anything or the window is gone.
std::optional<ActiveWindowIdentity> x11WindowIdentity(xcb_connection_t* xcb, std::uint32_t window);

// Tells which window is active.
class ActiveWindowQuery {
 public:
  virtual ~ActiveWindowQuery() = default;
  // Nothing when no window is active or the desktop does not say.
  virtual std::optional<ActiveWindowIdentity> activeWindow() const = 0;
};

// The window manager's _NET_ACTIVE_WINDOW, through an X connection of its own
// (usable from any thread).
class X11ActiveWindowQuery final : public ActiveWindowQuery {
 public:
  // Nothing when no X display can be opened.
  static std::unique_ptr<X11ActiveWindowQuery> open();
  ~X11ActiveWindowQuery() override;

  X11ActiveWindowQuery(const X11ActiveWindowQuery&) = delete;
  X11ActiveWindowQuery& operator=(const X11ActiveWindowQuery&) = delete;

  std::optional<ActiveWindowIdentity> activeWindow() const override;

  struct Connection;  // the X connection and its atoms; opaque

 private:
  explicit X11ActiveWindowQuery(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace pellary::app

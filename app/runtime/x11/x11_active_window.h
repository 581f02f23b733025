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
// The atoms it reads and whether the server names a client's process
// (X-Resource), asked once per connection.
struct X11IdentityAtoms {
  std::uint32_t gtkApplicationId = 0;
  std::uint32_t wmPid = 0;
  std::uint32_t clientLeader = 0;
  bool namesProcesses = false;
};
X11IdentityAtoms x11IdentityAtoms(xcb_connection_t* xcb);
std::optional<ActiveWindowIdentity> x11WindowIdentity(xcb_connection_t* xcb, std::uint32_t window,
                                                      const X11IdentityAtoms& atoms);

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

#pragma once

#include <memory>
#include <optional>

#include "app/runtime/desktop_entries.h"

namespace pellary::app {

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

 private:
  struct Connection;
  explicit X11ActiveWindowQuery(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace pellary::app

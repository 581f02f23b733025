#include "app/runtime/x11/x11_active_window.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/runtime/x11/xcb_support.h"

namespace pellary::app {

struct X11ActiveWindowQuery::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t activeWindow = XCB_NONE;
  xcb_atom_t gtkApplicationId = XCB_NONE;
  xcb_atom_t wmPid = XCB_NONE;

  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }

  // The property's bytes; nothing when absent, of another format, or when the
  // window is gone.
  std::optional<std::string> property(xcb_window_t window, xcb_atom_t atom, std::uint8_t format) const {
    if (atom == XCB_NONE) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), &error));
    std::free(error);
    if (!reply || reply->type == XCB_NONE || reply->format != format) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }

  std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t atom) const {
    std::optional<std::string> bytes = property(window, atom, 32);
    if (!bytes || bytes->size() < sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
  }
};

std::unique_ptr<X11ActiveWindowQuery> X11ActiveWindowQuery::open() {
  std::optional<xcb::OpenedDisplay> display = xcb::openDisplay();
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->xcb = display->connection;
  connection->root = display->root;
  connection->activeWindow = xcb::internAtom(connection->xcb, "_NET_ACTIVE_WINDOW");
  connection->gtkApplicationId = xcb::internAtom(connection->xcb, "_GTK_APPLICATION_ID");
  connection->wmPid = xcb::internAtom(connection->xcb, "_NET_WM_PID");
  return std::unique_ptr<X11ActiveWindowQuery>(new X11ActiveWindowQuery(std::move(connection)));
}

X11ActiveWindowQuery::X11ActiveWindowQuery(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11ActiveWindowQuery::~X11ActiveWindowQuery() = default;

std::optional<ActiveWindowIdentity> X11ActiveWindowQuery::activeWindow() const {
  std::optional<std::uint32_t> window = connection_->cardinal(connection_->root, connection_->activeWindow);
  if (!window || *window == XCB_NONE) return std::nullopt;

  ActiveWindowIdentity identity;
  if (auto id = connection_->property(*window, connection_->gtkApplicationId, 8); id && !id->empty()) {
    identity.gtkApplicationId = *id;
  }
  // WM_CLASS holds the instance and the class, each ending in a NUL byte.
  if (auto wmClass = connection_->property(*window, XCB_ATOM_WM_CLASS, 8)) {
    std::size_t end = wmClass->find('\0');
    std::string instance = wmClass->substr(0, end);
    if (!instance.empty()) identity.wmClassInstance = instance;
    if (end != std::string::npos) {
      std::string rest = wmClass->substr(end + 1);
      std::string name = rest.substr(0, rest.find('\0'));
      if (!name.empty()) identity.wmClassName = name;
    }
  }
  if (auto pid = connection_->cardinal(*window, connection_->wmPid); pid && *pid > 0) identity.pid = *pid;
  return identity;
}

}  // namespace pellary::app

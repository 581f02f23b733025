/*
 * Works out who a window belongs to from its X properties, filling gaps from the client leader it
 * names. Two paths share the decoding helpers: X11ActiveWindowQuery owns a connection, starts at
 * the root's active window and waits for one property at a time, while x11WindowIdentity uses the
 * caller's connection, sends its requests in batches and can fall back on the X server's own
 * record of the process. That second path needs the atoms from x11IdentityAtoms for the same
 * connection.
 */
#include "app/runtime/x11/x11_active_window.h"

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/runtime/x11/xcb_support.h"

namespace pellary::app {
namespace {

// WM_CLASS holds the instance and the class, each ending in a NUL byte.
void takeWmClass(const std::string& wmClass, ActiveWindowIdentity& identity) {
  // For "xterm\0XTerm\0", end is 5, the instance is "xterm" and the class is "XTerm". Without a
  // NUL the whole value is the instance and the class stays unset; an empty half stays unset too.
  const std::size_t end = wmClass.find('\0');
  std::string instance = wmClass.substr(0, end);
  if (!instance.empty()) identity.wmClassInstance = std::move(instance);
  if (end == std::string::npos) return;
  const std::string rest = wmClass.substr(end + 1);
  std::string name = rest.substr(0, rest.find('\0'));
  if (!name.empty()) identity.wmClassName = std::move(name);
}

// What the window leaves unnamed, taken from its client leader's word; the
// two halves of WM_CLASS only together.
void fillFromLeader(ActiveWindowIdentity& identity, const ActiveWindowIdentity& led) {
  if (!identity.gtkApplicationId) identity.gtkApplicationId = led.gtkApplicationId;
  // Filling one half alone could pair this window's instance with another window's class, so a
  // window that names only one half keeps the other unset.
  if (!identity.wmClassInstance && !identity.wmClassName) {
    identity.wmClassInstance = led.wmClassInstance;
    identity.wmClassName = led.wmClassName;
  }
  if (!identity.pid) identity.pid = led.pid;
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t atom) {
  // Only queues the request; propertyValue collects the reply through the cookie. The length
  // counts 32-bit units, so at most 16384 bytes come back and a longer value is cut there.
  return xcb_get_property(xcb, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
}

// The property's bytes; nothing when absent, of another format, or when the
// window is gone.
std::optional<std::string> propertyValue(xcb_connection_t* xcb, xcb_get_property_cookie_t cookie, std::uint8_t format) {
  // A failed request gives a null reply and an error that the caller must free; freeing null after
  // a success does nothing.
  xcb_generic_error_t* error = nullptr;
  xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, &error));
  std::free(error);
  if (!reply || reply->type == XCB_NONE || reply->format != format) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::uint32_t> cardinalValue(const std::optional<std::string>& bytes) {
  // Takes the first 32-bit value of a list. A property that exists but is empty gives nothing,
  // instead of a read past its end.
  if (!bytes || bytes->size() < sizeof(std::uint32_t)) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

}  // namespace

// Owns the connection and closes it when destroyed. An atom left at XCB_NONE makes property()
// answer nothing without asking the server.
struct X11ActiveWindowQuery::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t activeWindow = XCB_NONE;
  xcb_atom_t gtkApplicationId = XCB_NONE;
  xcb_atom_t wmPid = XCB_NONE;
  xcb_atom_t clientLeader = XCB_NONE;

  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }

  std::optional<std::string> property(xcb_window_t window, xcb_atom_t atom, std::uint8_t format) const {
    if (atom == XCB_NONE) return std::nullopt;
    return propertyValue(xcb, askProperty(xcb, window, atom), format);
  }

  std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t atom) const {
    return cardinalValue(property(window, atom, 32));
  }

  // The window's own word, filled in from its client leader's.
  std::optional<ActiveWindowIdentity> identity(xcb_window_t window) const {
    ActiveWindowIdentity identity = ownIdentity(window);
    if (!identity.gtkApplicationId || !identity.wmClassName || !identity.pid) {
      // A leader that names itself is skipped, since it would only repeat the same answers.
      if (auto leader = cardinal(window, clientLeader); leader && *leader != XCB_NONE && *leader != window) {
        fillFromLeader(identity, ownIdentity(*leader));
      }
    }
    // Keeps the rule that a returned identity has at least one field set.
    if (identity == ActiveWindowIdentity{}) return std::nullopt;
    return identity;
  }

  ActiveWindowIdentity ownIdentity(xcb_window_t window) const {
    ActiveWindowIdentity identity;
    // An empty id, like a process id of 0 below, counts as unset, so the leader may still supply
    // it.
    if (auto id = property(window, gtkApplicationId, 8); id && !id->empty()) identity.gtkApplicationId = *id;
    if (auto wmClass = property(window, XCB_ATOM_WM_CLASS, 8)) takeWmClass(*wmClass, identity);
    if (auto pid = cardinal(window, wmPid); pid && *pid > 0) identity.pid = *pid;
    return identity;
  }
};

std::unique_ptr<X11ActiveWindowQuery> X11ActiveWindowQuery::open() {
  std::optional<xcb::OpenedDisplay> display = xcb::openDisplay();
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  // Handing the connection over first lets the destructor close it however the rest of this
  // function ends.
  connection->xcb = display->connection;
  connection->root = display->root;
  connection->activeWindow = xcb::internAtom(connection->xcb, "_NET_ACTIVE_WINDOW");
  connection->gtkApplicationId = xcb::internAtom(connection->xcb, "_GTK_APPLICATION_ID");
  connection->wmPid = xcb::internAtom(connection->xcb, "_NET_WM_PID");
  connection->clientLeader = xcb::internAtom(connection->xcb, "WM_CLIENT_LEADER");
  return std::unique_ptr<X11ActiveWindowQuery>(new X11ActiveWindowQuery(std::move(connection)));
}

X11ActiveWindowQuery::X11ActiveWindowQuery(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// Defined here because destroying the unique_ptr needs the complete Connection type.
X11ActiveWindowQuery::~X11ActiveWindowQuery() = default;

std::optional<ActiveWindowIdentity> X11ActiveWindowQuery::activeWindow() const {
  // The root window's property holds a window id, read like any other 32-bit value; 0 means no
  // window is active.
  std::optional<std::uint32_t> window = connection_->cardinal(connection_->root, connection_->activeWindow);
  if (!window || *window == XCB_NONE) return std::nullopt;
  return connection_->identity(*window);
}

namespace {

// The process of the client that made the window, as the X server knows it
// (X-Resource): known for every local client, also one that names nothing
// on its windows, like a script's copy.
std::optional<std::int64_t> clientProcess(xcb_connection_t* xcb, xcb_window_t window) {
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  xcb::Reply<xcb_res_query_client_ids_reply_t> reply(
      xcb_res_query_client_ids_reply(xcb, xcb_res_query_client_ids(xcb, 1, &spec), nullptr));
  if (!reply) return std::nullopt;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    // The process id is one 32-bit word, so an entry without one must not be dereferenced.
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
    if (pid > 0) return pid;
  }
  return std::nullopt;
}

}  // namespace

X11IdentityAtoms x11IdentityAtoms(xcb_connection_t* xcb) {
  X11IdentityAtoms atoms;
  if (!xcb) return atoms;
  atoms.gtkApplicationId = xcb::internAtom(xcb, "_GTK_APPLICATION_ID");
  atoms.wmPid = xcb::internAtom(xcb, "_NET_WM_PID");
  atoms.clientLeader = xcb::internAtom(xcb, "WM_CLIENT_LEADER");
  // This data belongs to xcb and must not be freed, unlike the replies held in xcb::Reply.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(xcb, &xcb_res_id);
  if (extension && extension->present) {
    xcb::Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(xcb, xcb_res_query_version(xcb, 1, 2), nullptr));
    // Asking for client ids needs X-Resource 1.2: versions 1.2 and 2.0 pass, 1.1 does not.
    atoms.namesProcesses = version && (version->server_major > 1 || version->server_minor >= 2);
  }
  return atoms;
}

namespace {

// The window's own word, its requests sent at once: reads on the clipboard's
// path wait for one round trip, not one per property. `leader` gets the
// client leader named on the window.
ActiveWindowIdentity batchedIdentity(xcb_connection_t* xcb, xcb_window_t window, const X11IdentityAtoms& atoms,
                                     xcb_window_t* leader) {
  auto ask = [&](xcb_atom_t atom) { return askProperty(xcb, window, atom); };
  // The order here fixes the indices used below: 0 for the application id, 1 for WM_CLASS, 2 for
  // the process id and 3 for the leader. All four requests are queued before the first reply is
  // awaited, which is what keeps this to one round trip.
  const xcb_get_property_cookie_t cookies[] = {ask(atoms.gtkApplicationId), ask(XCB_ATOM_WM_CLASS), ask(atoms.wmPid),
                                               ask(atoms.clientLeader)};
  auto value = [&](std::size_t index, std::uint8_t format) { return propertyValue(xcb, cookies[index], format); };
  auto cardinal = [&](std::size_t index) { return cardinalValue(value(index, 32)); };
  ActiveWindowIdentity identity;
  if (auto id = value(0, 8); id && !id->empty()) identity.gtkApplicationId = *id;
  if (auto wmClass = value(1, 8)) takeWmClass(*wmClass, identity);
  if (auto pid = cardinal(2); pid && *pid > 0) identity.pid = *pid;
  // A window that is its own leader reports XCB_NONE, so the caller needs just one test before it
  // follows the leader.
  std::optional<std::uint32_t> named = cardinal(3);
  *leader = named && *named != window ? *named : XCB_NONE;
  return identity;
}

}  // namespace

std::optional<ActiveWindowIdentity> x11WindowIdentity(xcb_connection_t* xcb, std::uint32_t window,
                                                      const X11IdentityAtoms& atoms) {
  if (!xcb || window == XCB_NONE) return std::nullopt;
  xcb_window_t leader = XCB_NONE;
  ActiveWindowIdentity identity = batchedIdentity(xcb, window, atoms, &leader);
  // The second round trip is spent only when something is missing. The leader's own leader is
  // dropped, so the search goes one step and cannot loop.
  if (leader != XCB_NONE && (!identity.gtkApplicationId || !identity.wmClassName || !identity.pid)) {
    xcb_window_t unused = XCB_NONE;
    fillFromLeader(identity, batchedIdentity(xcb, leader, atoms, &unused));
  }
  // Comes last, as it costs another round trip and is needed only when neither the window nor its
  // leader gave a process id. The namesProcesses check must stay in front: xcb shuts the
  // connection down when a request is sent for an extension the server lacks.
  if (atoms.namesProcesses && !identity.pid) identity.pid = clientProcess(xcb, window);
  if (identity == ActiveWindowIdentity{}) return std::nullopt;
  return identity;
}

}  // namespace pellary::app

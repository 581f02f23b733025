// Takes the CLIPBOARD selection and offers the targets given as TARGET TEXT
// pairs, like an application that copies several formats at once. Prints
// "ready" once it owns the selection and serves until another client takes it
// or the X server goes away. With --app-id, it also plays the active window of
// an application with that GTK application id; with --hang, it never answers,
// like an owner that hangs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/runtime/x11/xcb_support.h"

namespace {

using pellary::app::xcb::internAtom;

}  // namespace

int main(int argc, char** argv) {
  std::string appId;
  bool hang = false;
  std::vector<std::pair<xcb_atom_t, std::string>> offers;
  const auto display = pellary::app::xcb::openDisplay();
  if (!display) return 2;
  xcb_connection_t* c = display->connection;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hang") {
      hang = true;
      continue;
    }
    if (arg == "--app-id" && i + 1 < argc) {
      appId = argv[++i];
      continue;
    }
    if (i + 1 >= argc) return 2;
    offers.emplace_back(internAtom(c, arg), argv[++i]);
  }

  xcb_window_t root = display->root;
  xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
  xcb_atom_t targets = internAtom(c, "TARGETS");
  if (!appId.empty()) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_GTK_APPLICATION_ID"),
                        internAtom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(appId.size()), appId.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &window);
  }
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  bool owns = owner && owner->owner == window;
  std::free(owner);
  if (!owns) return 3;
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) return 4;
    std::uint8_t type = event->response_type & ~0x80;
    if (type == XCB_SELECTION_CLEAR) {
      std::free(event);
      return 0;
    }
    if (type == XCB_SELECTION_REQUEST && !hang) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
      bool answered = false;
      if (request->target == targets) {
        std::vector<xcb_atom_t> atoms{targets};
        for (const auto& offer : offers) atoms.push_back(offer.first);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
        answered = true;
      } else {
        for (const auto& offer : offers) {
          if (offer.first != request->target) continue;
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                              static_cast<std::uint32_t>(offer.second.size()), offer.second.data());
          answered = true;
        }
      }
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = answered ? property : XCB_NONE;
      xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
      xcb_flush(c);
    }
    std::free(event);
  }
}

// Takes the CLIPBOARD selection and offers the targets given as TARGET TEXT
// pairs, like an application that copies several formats at once. Prints
// "ready" once it owns the selection and serves until another client takes it
// or the X server goes away. With --app-id, it also plays the active window of
// an application with that GTK application id; with --hang, it never answers,
// like an owner that hangs, but prints "asked" for every request. --fill
// TARGET SIZE offers SIZE bytes of text for the target; --incr CHUNK sends
// values larger than CHUNK bytes in chunks of that size (an incremental
// transfer, one requestor at a time), printing "sent N" with the bytes sent so
// far after each chunk; with --no-size it announces no size up front. With
// --primary it takes the PRIMARY selection (the text selected last) instead.
// With --answer-when-replaced it answers TARGETS at once but holds every other
// request, printing "asked", until another client takes the selection: then it
// answers the held ones, in order, and quits, like a slow owner.
// --leader-class CLASS names the program only on a client leader window (its
// WM_CLASS), as GTK's hidden selection windows do; --focus-app-id ID makes
// another window, of the application ID, the active one. --map shows the
// owner's window and waits until it has the keyboard focus before it copies,
// as a program's copy comes from its focused window (a Wayland compositor's
// bridge hands on only such copies).
#include <xcb/xcb.h>

#include <algorithm>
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

// One incremental transfer in progress: the next chunk goes out once the
// requestor deleted the previous one.
struct Transfer {
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  const std::string* value = nullptr;
  std::size_t offset = 0;
  bool ended = false;
};

int main(int argc, char** argv) {
  std::string appId;
  std::string leaderClass;
  std::string focusAppId;
  bool hang = false;
  bool answerWhenReplaced = false;
  std::size_t chunk = 0;
  bool announceSize = true;
  const char* selectionName = "CLIPBOARD";
  bool map = false;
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
    if (arg == "--answer-when-replaced") {
      answerWhenReplaced = true;
      continue;
    }
    if (arg == "--app-id" && i + 1 < argc) {
      appId = argv[++i];
      continue;
    }
    if (arg == "--leader-class" && i + 1 < argc) {
      leaderClass = argv[++i];
      continue;
    }
    if (arg == "--focus-app-id" && i + 1 < argc) {
      focusAppId = argv[++i];
      continue;
    }
    if (arg == "--map") {
      map = true;
      continue;
    }
    if (arg == "--primary") {
      selectionName = "PRIMARY";
      continue;
    }
    if (arg == "--no-size") {
      announceSize = false;
      continue;
    }
    if (arg == "--incr" && i + 1 < argc) {
      chunk = std::strtoul(argv[++i], nullptr, 10);
      continue;
    }
    if (arg == "--fill" && i + 2 < argc) {
      xcb_atom_t target = internAtom(c, argv[++i]);
      std::string text(std::strtoul(argv[++i], nullptr, 10), 'x');
      for (std::size_t at = 0; at < text.size(); at += 64) text[at] = '\n';
      offers.emplace_back(target, std::move(text));
      continue;
    }
    if (i + 1 >= argc) return 2;
    offers.emplace_back(internAtom(c, arg), argv[++i]);
  }

  xcb_window_t root = display->root;
  xcb_window_t window = xcb_generate_id(c);
  if (map) {
    // Painted, so that a compositor shows it.
    const std::uint32_t values[] = {xcb_setup_roots_iterator(xcb_get_setup(c)).data->white_pixel,
                                    XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    for (;;) {
      xcb_generic_event_t* event = xcb_wait_for_event(c);
      if (!event) return 4;
      const bool focused = (event->response_type & ~0x80) == XCB_FOCUS_IN;
      std::free(event);
      if (focused) break;
    }
  } else {
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  xcb_atom_t selection = internAtom(c, selectionName);
  xcb_atom_t targets = internAtom(c, "TARGETS");
  if (!appId.empty()) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_GTK_APPLICATION_ID"),
                        internAtom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(appId.size()), appId.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &window);
  }
  if (!leaderClass.empty()) {
    xcb_window_t leader = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, leader, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    std::string wmClass = leaderClass + '\0' + leaderClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, leader, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1,
                        &leader);
  }
  if (!focusAppId.empty()) {
    xcb_window_t focused = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, focused, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, focused, internAtom(c, "_GTK_APPLICATION_ID"),
                        internAtom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(focusAppId.size()),
                        focusAppId.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &focused);
  }
  xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  bool owns = owner && owner->owner == window;
  std::free(owner);
  if (!owns) return 3;
  std::printf("ready\n");
  std::fflush(stdout);

  xcb_atom_t incr = internAtom(c, "INCR");
  Transfer transfer;
  std::size_t sent = 0;
  auto sendChunk = [&] {
    const std::size_t size = std::min(chunk, transfer.value->size() - transfer.offset);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                        static_cast<std::uint32_t>(size), transfer.value->data() + transfer.offset);
    transfer.offset += size;
    transfer.ended = size == 0;
    sent += size;
    std::printf("sent %zu\n", sent);
    std::fflush(stdout);
    xcb_flush(c);
  };

  const auto answer = [&](const xcb_selection_request_event_t& asked) {
    const xcb_selection_request_event_t* request = &asked;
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
        if (chunk > 0 && offer.second.size() > chunk && !transfer.value) {
          // Announce the size, then send a chunk whenever the requestor
          // deleted the last one.
          transfer = Transfer{request->requestor, property, request->target, &offer.second};
          const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
          const auto size = announceSize ? static_cast<std::uint32_t>(offer.second.size()) : 0u;
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
        } else {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                              static_cast<std::uint32_t>(offer.second.size()), offer.second.data());
        }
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
  };
  std::vector<xcb_selection_request_event_t> held;
  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) return 4;
    std::uint8_t type = event->response_type & ~0x80;
    if (type == XCB_SELECTION_CLEAR) {
      std::free(event);
      for (const xcb_selection_request_event_t& request : held) answer(request);
      // A round trip: the answers are handled before the connection closes.
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      return 0;
    }
    if (type == XCB_PROPERTY_NOTIFY && transfer.value) {
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (notify->window == transfer.requestor && notify->atom == transfer.property &&
          notify->state == XCB_PROPERTY_DELETE) {
        if (transfer.ended) {
          transfer = Transfer{};
        } else {
          sendChunk();
        }
      }
    }
    if (type == XCB_SELECTION_REQUEST && hang) {
      std::printf("asked\n");
      std::fflush(stdout);
    }
    if (type == XCB_SELECTION_REQUEST && !hang) {
      const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (answerWhenReplaced && request.target != targets) {
        held.push_back(request);
        std::printf("asked\n");
        std::fflush(stdout);
      } else {
        answer(request);
      }
    }
    std::free(event);
  }
}

#include "app/runtime/x11/x11_selection_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "app/runtime/clipboard_type_mapping.h"
#include "app/runtime/x11/x11_active_window.h"
#include "app/runtime/x11/x11_compositor_bridge.h"
#include "app/runtime/x11/xcb_support.h"

namespace pellary::app {
namespace {

using SteadyClock = std::chrono::steady_clock;

template <class T>
using XcbReply = xcb::Reply<T>;

enum class WaitStatus { event, timeout, abandoned, broken };

constexpr const char* utf8Text = "UTF8_STRING";

}  // namespace

struct X11SelectionReader::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  // The selection read: CLIPBOARD or PRIMARY.
  xcb_atom_t selection = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  xcb_atom_t clipboardManager = XCB_NONE;
  xcb_atom_t saveTargets = XCB_NONE;
  // What the owner's window is asked to say who made it.
  X11IdentityAtoms identityAtoms;
  // Where owners answer. It lives as long as the connection: some owners
  // touch the requestor again after answering and die of an error if it is
  // gone, and an abandoned conversion may still be answered late.
  xcb_window_t window = XCB_NONE;
  // Conversions take turns over these properties, so a late answer to an
  // abandoned conversion does not land where the current one is awaited.
  std::vector<xcb_atom_t> properties;
  std::size_t nextProperty = 0;
  // The event the server sends when the selection's owner changes; 0 when
  // the owner is not watched.
  std::uint8_t ownerChangeEvent = 0;
  std::map<std::string, xcb_atom_t> atomsByName;
  std::map<xcb_atom_t, std::string> namesByAtom;

  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }

  // Asks the server (XFixes) for an event whenever the selection's owner
  // changes, and whenever an owner's window or client goes away. False when
  // the server cannot.
  bool watchOwner() {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(xcb, &xcb_xfixes_id);
    if (!extension || !extension->present) return false;
    // The version must be agreed on before any other request of the extension.
    XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        xcb, xcb_xfixes_query_version(xcb, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    if (!version || version->major_version < 1) return false;
    const std::uint32_t events = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                 XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                 XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(xcb, xcb_xfixes_select_selection_input_checked(xcb, window, selection, events)));
    if (error) return false;
    ownerChangeEvent = static_cast<std::uint8_t>(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    return true;
  }

  xcb_atom_t intern(const std::string& name) {
    if (auto found = atomsByName.find(name); found != atomsByName.end()) return found->second;
    auto cookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookie, nullptr));
    if (!reply) return XCB_NONE;
    atomsByName.emplace(name, reply->atom);
    namesByAtom.emplace(reply->atom, name);
    return reply->atom;
  }

  std::vector<std::string> names(const std::vector<xcb_atom_t>& atoms) {
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (xcb_atom_t atom : atoms) {
      if (!namesByAtom.contains(atom)) cookies.push_back(xcb_get_atom_name(xcb, atom));
    }
    std::size_t next = 0;
    for (xcb_atom_t atom : atoms) {
      if (namesByAtom.contains(atom)) continue;
      XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(xcb, cookies[next++], nullptr));
      if (!reply) continue;
      std::string name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
      namesByAtom.emplace(atom, name);
      atomsByName.emplace(name, atom);
    }
    std::vector<std::string> out;
    for (xcb_atom_t atom : atoms) {
      if (auto found = namesByAtom.find(atom); found != namesByAtom.end()) out.push_back(found->second);
    }
    return out;
  }
};

namespace {

// Properties are fetched this many 32-bit units at a time, so that no single
// reply holds a whole large value beside the copy being built.
constexpr std::uint32_t pieceWords = 256 * 1024;
// The list of targets is plumbing, not content: it gets a budget of its own.
constexpr std::int64_t targetListBudget = 1024 * 1024;

// One read of the selection.
class SelectionRead {
 public:
  using EventUse = X11SelectionReader::EventUse;
  // `onOtherEvent` sees every event that is not part of this read's transfer
  // and says whether it took it, and whether it numbered a new change.
  SelectionRead(X11SelectionReader::Connection& connection, int wakeFd, const std::atomic<std::uint64_t>& generation,
                std::uint64_t expectedGeneration, const X11SelectionReader::Limits& limits, std::int64_t sizeLimit,
                std::function<EventUse(const xcb_generic_event_t&)> onOtherEvent)
      : c_(connection),
        wakeFd_(wakeFd),
        generation_(generation),
        expected_(expectedGeneration),
        limits_(limits),
        sizeLimit_(sizeLimit),
        onOtherEvent_(std::move(onOtherEvent)),
        readDeadline_(SteadyClock::now() + limits.readTimeout) {}

  bool failed() const { return abandoned_ || broken_; }
  // The generation the read belongs to: the one it began under, moved on by
  // each owner change it outlived.
  std::uint64_t generation() const { return expected_; }
  // Whether the selection went to a new owner, or its owner went away,
  // during the read.
  bool ownerChanged() const { return formerOwner_ || ownerGone_; }
  bool ownerGone() const { return ownerGone_; }
  // The target whose bytes passed the size limit, and the bytes received or
  // announced by then; nothing was read after it.
  const std::optional<std::string>& oversizedTarget() const { return oversizedTarget_; }
  std::int64_t bytesSeen() const { return bytesSeen_; }

  // The text and the list of types, asked for together, the text first: a
  // copy that serves one request (a script's "paste once") answers it and
  // goes, and the one answer is then the one worth keeping. Either comes
  // back in whatever order the owner answers. No types when the owner lists
  // none or was gone before it could.
  struct Opening {
    std::optional<Bytes> text;
    std::vector<std::string> targets;
  };
  Opening open(const std::string& textTarget) {
    Opening opening;
    const xcb_atom_t text = c_.intern(textTarget);
    if (text == XCB_NONE || !mayAsk()) return opening;
    const Conversion textAsked = ask(text, sizeLimit_ - bytesSeen_);
    const Conversion listAsked = ask(c_.targets, targetListBudget);
    xcb_flush(c_.xcb);
    std::optional<Bytes> list;
    bool textDone = false;
    bool listDone = false;
    while (!textDone || !listDone) {
      auto awaited = [&](const xcb_selection_notify_event_t& notify) {
        return (!textDone && answers(notify, textAsked)) || (!listDone && answers(notify, listAsked));
      };
      std::optional<xcb_selection_notify_event_t> notify = awaitAnswer(awaited);
      if (!notify) break;
      if (!textDone && answers(*notify, textAsked)) {
        textDone = true;
        opening.text = keep(textTarget, collect(*notify, textAsked));
        // Past the size limit the read is over; an owner that serves one
        // transfer at a time would not answer the list before it ends.
        if (oversizedTarget_) break;
      } else {
        listDone = true;
        list = collect(*notify, listAsked);
      }
    }
    if (list) opening.targets = targetNames(*list);
    return opening;
  }

  std::optional<Bytes> data(const std::string& target) {
    if (failed() || oversizedTarget_) return std::nullopt;
    xcb_atom_t atom = c_.intern(target);
    if (atom == XCB_NONE) return std::nullopt;
    return keep(target, convert(atom, sizeLimit_ - bytesSeen_));
  }

 private:
  enum class Fetch { done, incremental, tooLarge, failed };

  // One conversion asked for: where its answer lands, and how many bytes it
  // may bring.
  struct Conversion {
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::int64_t budget = 0;
  };

  std::vector<std::string> targetNames(const Bytes& bytes) {
    // Some owners answer with a type other than ATOM; the list is 32-bit atoms either way.
    std::vector<xcb_atom_t> atoms(bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), bytes.data(), atoms.size() * sizeof(xcb_atom_t));
    return c_.names(atoms);
  }

  // Counts what a target gave against the size limit, or notes that it
  // passed it.
  std::optional<Bytes> keep(const std::string& target, std::optional<Bytes> bytes) {
    if (!bytes && oversized_) oversizedTarget_ = target;
    if (bytes) bytesSeen_ += static_cast<std::int64_t>(bytes->size());
    return bytes;
  }

  bool mayAsk() {
    if (failed() || ownerGone_ || SteadyClock::now() >= readDeadline_) return false;
    // Asked now, the new owner would answer: the rest of the read is not the
    // former owner's.
    if (formerOwner_) {
      abandoned_ = true;
      return false;
    }
    return true;
  }

  Conversion ask(xcb_atom_t target, std::int64_t budget) {
    xcb_atom_t property = c_.properties[c_.nextProperty++ % c_.properties.size()];
    xcb_delete_property(c_.xcb, c_.window, property);
    conversion_ = xcb_convert_selection(c_.xcb, c_.window, c_.selection, target, property, XCB_CURRENT_TIME).sequence;
    asked_ = true;
    return {target, property, budget};
  }

  // Asks the owner to convert the selection to the target and collects the
  // answer, incremental transfers included. Nothing when refused, late,
  // abandoned or larger than `budget`.
  std::optional<Bytes> convert(xcb_atom_t target, std::int64_t budget) {
    oversized_ = false;
    if (!mayAsk()) return std::nullopt;
    const Conversion asked = ask(target, budget);
    xcb_flush(c_.xcb);
    std::optional<xcb_selection_notify_event_t> notify =
        awaitAnswer([&](const xcb_selection_notify_event_t& event) { return answers(event, asked); });
    if (!notify) return std::nullopt;
    return collect(*notify, asked);
  }

  // Whether the notice answers the conversion: its bytes, or its refusal.
  bool answers(const xcb_selection_notify_event_t& notify, const Conversion& asked) const {
    return notify.requestor == c_.window && notify.target == asked.target &&
           (notify.property == XCB_NONE || notify.property == asked.property);
  }

  // The owner's notice for one of the conversions `awaited` takes; nothing
  // once the step's time is up or the read ended.
  template <class Awaited>
  std::optional<xcb_selection_notify_event_t> awaitAnswer(const Awaited& awaited) {
    auto stepDeadline = std::min(SteadyClock::now() + limits_.stepTimeout, readDeadline_);
    for (;;) {
      XcbReply<xcb_generic_event_t> event;
      if (wait(stepDeadline, event) != WaitStatus::event) return std::nullopt;
      if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY) continue;
      const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      if (awaited(notify)) return notify;
    }
  }

  // The bytes the notice announces. Nothing when refused or larger than the
  // conversion's budget.
  std::optional<Bytes> collect(const xcb_selection_notify_event_t& notify, const Conversion& asked) {
    oversized_ = false;
    if (notify.property == XCB_NONE) return std::nullopt;
    Bytes value;
    std::int64_t announced = 0;
    switch (fetch(asked.property, asked.budget, value, announced)) {
      case Fetch::done:
        answered_ = true;
        return value;
      case Fetch::incremental:
        return receiveIncrementally(asked.property, asked.budget, announced);
      case Fetch::tooLarge:
        tooLarge(announced);
        return std::nullopt;
      case Fetch::failed:
        return std::nullopt;
    }
    return std::nullopt;
  }

  // The owner sends the value in chunks, each once the previous one was
  // deleted. Stopping means deleting no more: the owner then sends nothing
  // further.
  std::optional<Bytes> receiveIncrementally(xcb_atom_t property, std::int64_t budget, std::int64_t announced) {
    // The owner announces a lower bound of the size.
    if (announced > budget) {
      tooLarge(announced);
      return std::nullopt;
    }
    // The owner's lower bound is often 0. The budget is reserved instead:
    // that takes address space only (pages become resident as they are
    // written), where growing would copy what came so far, several times.
    Bytes collected;
    collected.reserve(static_cast<std::size_t>(std::max(announced, budget)));
    xcb_delete_property(c_.xcb, c_.window, property);
    xcb_flush(c_.xcb);
    for (;;) {
      auto stepDeadline = std::min(SteadyClock::now() + limits_.stepTimeout, readDeadline_);
      XcbReply<xcb_generic_event_t> event;
      if (wait(stepDeadline, event) != WaitStatus::event) return std::nullopt;
      if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) continue;
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
      if (notify->window != c_.window || notify->atom != property || notify->state != XCB_PROPERTY_NEW_VALUE) continue;

      const std::size_t before = collected.size();
      std::int64_t chunk = 0;
      switch (fetch(property, budget - static_cast<std::int64_t>(before), collected, chunk, true)) {
        case Fetch::done:
          if (collected.size() == before) {  // the empty chunk ends the transfer
            answered_ = true;
            return collected;
          }
          xcb_flush(c_.xcb);  // the deletion asks for the next chunk
          break;
        case Fetch::tooLarge:
          tooLarge(static_cast<std::int64_t>(before) + chunk);
          return std::nullopt;
        case Fetch::incremental:
        case Fetch::failed:
          return std::nullopt;
      }
    }
  }

  // Appends the property's value to `out` piece by piece and deletes the
  // property. `announced` is the value's size, or for an incremental
  // transfer the lower bound of the size its owner gave (then nothing is
  // appended or deleted). A value larger than `budget` is not fetched; a
  // `chunk` of a transfer is then left in place, since deleting it would ask
  // for the next.
  Fetch fetch(xcb_atom_t property, std::int64_t budget, Bytes& out, std::int64_t& announced, bool chunk = false) {
    std::uint32_t offset = 0;
    for (;;) {
      auto cookie = xcb_get_property(c_.xcb, 0, c_.window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, pieceWords);
      XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c_.xcb, cookie, nullptr));
      if (!reply) {
        if (xcb_connection_has_error(c_.xcb)) broken_ = true;
        return Fetch::failed;
      }
      const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
      const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
      if (offset == 0) {
        if (reply->type == c_.incr) {
          std::uint32_t lowerBound = 0;
          if (length >= sizeof lowerBound) std::memcpy(&lowerBound, value, sizeof lowerBound);
          announced = lowerBound;
          return Fetch::incremental;
        }
        announced = static_cast<std::int64_t>(length) + reply->bytes_after;
        if (announced > budget) {
          if (!chunk) xcb_delete_property(c_.xcb, c_.window, property);
          return Fetch::tooLarge;
        }
        // Exact for a whole value; the chunks of a transfer have room already.
        out.reserve(out.size() + static_cast<std::size_t>(announced));
      }
      out.insert(out.end(), value, value + length);
      if (reply->bytes_after == 0) break;
      // Every piece but the last is whole 32-bit units.
      offset += static_cast<std::uint32_t>(length / 4);
    }
    xcb_delete_property(c_.xcb, c_.window, property);
    return Fetch::done;
  }

  void tooLarge(std::int64_t bytes) {
    oversized_ = true;
    bytesSeen_ += bytes;
  }

  // A new owner took the selection while an answer was awaited. The server
  // handles the requests of all clients one at a time, and the change's event
  // carries the number of the last request of ours it had handled by then: a
  // conversion up to that one went to the former owner, which still answers
  // it (in order, before it hears it lost the selection), so the read goes
  // on. A later one reached the new owner. An owner that went away sent what
  // it answered before it went, and nothing more will come: what it gave is
  // the read (a copy that serves one read goes right after it).
  void noteNewOwner(const xcb_generic_event_t& event) {
    ++expected_;  // the change's own step; a request meanwhile still abandons the read
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
      (answered_ ? ownerGone_ : abandoned_) = true;
      return;
    }
    const bool askedBefore = asked_ && static_cast<std::int32_t>(event.full_sequence - conversion_) >= 0;
    if (!askedBefore) {
      abandoned_ = true;
      return;
    }
    if (!formerOwner_) formerOwnerDeadline_ = SteadyClock::now() + limits_.formerOwnerTimeout;
    formerOwner_ = true;
  }

  WaitStatus wait(SteadyClock::time_point deadline, XcbReply<xcb_generic_event_t>& event) {
    int fd = xcb_get_file_descriptor(c_.xcb);
    for (;;) {
      if (abandoned_ || generation_.load() != expected_) {
        abandoned_ = true;
        return WaitStatus::abandoned;
      }
      if (xcb_generic_event_t* next = xcb_poll_for_event(c_.xcb)) {
        event.reset(next);
        const EventUse use = onOtherEvent_(*event);
        if (use == EventUse::numberedChange) noteNewOwner(*event);
        if (use != EventUse::notTaken) continue;
        return WaitStatus::event;
      }
      if (ownerGone_) return WaitStatus::timeout;
      if (xcb_connection_has_error(c_.xcb)) {
        broken_ = true;
        return WaitStatus::broken;
      }
      if (formerOwner_) deadline = std::min(deadline, formerOwnerDeadline_);
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (remaining.count() <= 0) return WaitStatus::timeout;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      ::poll(fds, 2, static_cast<int>(remaining.count()) + 1);
      if (fds[1].revents & POLLIN) {
        std::uint64_t drained = 0;
        [[maybe_unused]] auto ignored = ::read(wakeFd_, &drained, sizeof drained);
      }
    }
  }

  X11SelectionReader::Connection& c_;
  int wakeFd_;
  const std::atomic<std::uint64_t>& generation_;
  std::uint64_t expected_;
  const X11SelectionReader::Limits& limits_;
  std::int64_t sizeLimit_;
  std::function<EventUse(const xcb_generic_event_t&)> onOtherEvent_;
  SteadyClock::time_point readDeadline_;
  // The sequence number of the last conversion asked for.
  std::uint32_t conversion_ = 0;
  bool asked_ = false;
  // Set once a new owner took the selection and the former one is still awaited.
  bool formerOwner_ = false;
  // Whether the owner gave anything whole yet, and whether it went away since.
  bool answered_ = false;
  bool ownerGone_ = false;
  SteadyClock::time_point formerOwnerDeadline_;
  bool abandoned_ = false;
  bool broken_ = false;
  bool oversized_ = false;  // the last conversion passed its budget
  std::optional<std::string> oversizedTarget_;
  std::int64_t bytesSeen_ = 0;
};

}  // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(Completion completion, Limits limits,
                                                             std::optional<OwnerWatch> watch, Selection selection) {
  std::optional<xcb::OpenedDisplay> display = xcb::openDisplay();
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->xcb = display->connection;
  connection->root = display->root;
  connection->selection = connection->intern(selection == Selection::primary ? "PRIMARY" : "CLIPBOARD");
  connection->targets = connection->intern("TARGETS");
  connection->incr = connection->intern("INCR");
  connection->clipboardManager = connection->intern("CLIPBOARD_MANAGER");
  connection->saveTargets = connection->intern("SAVE_TARGETS");
  connection->identityAtoms = x11IdentityAtoms(connection->xcb);
  for (int i = 0; i < 16; ++i)
    connection->properties.push_back(connection->intern("_PELLARY_SELECTION_" + std::to_string(i)));
  if (connection->selection == XCB_NONE || connection->targets == XCB_NONE || connection->incr == XCB_NONE ||
      std::find(connection->properties.begin(), connection->properties.end(), XCB_NONE) !=
          connection->properties.end()) {
    return nullptr;
  }
  connection->window = xcb_generate_id(connection->xcb);
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection->xcb, XCB_COPY_FROM_PARENT, connection->window, connection->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  if (watch && !connection->watchOwner()) watch.reset();
  xcb_flush(connection->xcb);
  return std::unique_ptr<X11SelectionReader>(
      new X11SelectionReader(std::move(connection), std::move(completion), limits, std::move(watch)));
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<Connection> connection, Completion completion, Limits limits,
                                       std::optional<OwnerWatch> watch)
    : connection_(std::move(connection)),
      completion_(std::move(completion)),
      limits_(limits),
      watch_(std::move(watch)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("cannot create the clipboard reader's wake-up descriptor");
  worker_ = std::thread([this] { run(); });
}

X11SelectionReader::~X11SelectionReader() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    ++generation_;
  }
  wakeUp_.notify_all();
  wake();
  worker_.join();
  ::close(wakeFd_);
}

bool X11SelectionReader::watchesOwner() const {
  return watch_.has_value();
}

void X11SelectionReader::request(std::int64_t number) {
  {
    MutexLock lock(mutex_);
    pending_ = number;
    ++generation_;
  }
  wakeUp_.notify_all();
  wake();
}

void X11SelectionReader::cancel() {
  {
    MutexLock lock(mutex_);
    pending_.reset();
    ++generation_;
  }
  wake();
}

void X11SelectionReader::setSizeLimit(Pasteboard::SizeLimit limit) {
  MutexLock lock(mutex_);
  sizeLimit_ = std::move(limit);
}

void X11SelectionReader::acceptHandOvers(Pasteboard::HandOverQuery keepsCurrent) {
  const bool accepting = static_cast<bool>(keepsCurrent);
  {
    MutexLock lock(mutex_);
    keepsCurrent_ = std::move(keepsCurrent);
  }
  // xcb serialises requests from any thread; the worker answers the requests.
  xcb_connection_t* xcb = connection_->xcb;
  if (connection_->clipboardManager == XCB_NONE) return;
  if (accepting) {
    xcb_set_selection_owner(xcb, connection_->window, connection_->clipboardManager, XCB_CURRENT_TIME);
  } else {
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, connection_->clipboardManager), nullptr));
    if (owner && owner->owner == connection_->window) {
      xcb_set_selection_owner(xcb, XCB_NONE, connection_->clipboardManager, XCB_CURRENT_TIME);
    }
  }
  xcb_flush(xcb);
}

// A program about to quit asks whether its clipboard is saved. It is when
// the query says so: then the content goes back on the clipboard once the
// program is gone. Answered at once, so that no program waits on a read.
void X11SelectionReader::answerHandOver(const void* event) {
  const auto& request = *static_cast<const xcb_selection_request_event_t*>(event);
  Connection& c = *connection_;
  const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
  bool answered = false;
  if (request.selection == c.clipboardManager && request.owner == c.window) {
    if (request.target == c.targets) {
      const xcb_atom_t offered[] = {c.targets, c.saveTargets};
      xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
      answered = true;
    } else if (request.target == c.saveTargets) {
      Pasteboard::HandOverQuery keepsCurrent;
      {
        MutexLock lock(mutex_);
        keepsCurrent = keepsCurrent_;
      }
      if (keepsCurrent && keepsCurrent()) {
        xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 0, nullptr);
        answered = true;
      }
    }
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = answered ? property : XCB_NONE;
  xcb_send_event(c.xcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  xcb_flush(c.xcb);
}

void X11SelectionReader::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(wakeFd_, &one, sizeof one);
}

X11SelectionReader::EventUse X11SelectionReader::noteOwnerChange(const void* event) {
  const auto& generic = *static_cast<const xcb_generic_event_t*>(event);
  if ((generic.response_type & ~0x80) == XCB_SELECTION_REQUEST) {
    answerHandOver(event);
    return EventUse::taken;
  }
  if (!watch_ || (generic.response_type & ~0x80) != connection_->ownerChangeEvent) return EventUse::notTaken;
  const auto& notify = *static_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notify.selection != connection_->selection) return EventUse::taken;
  if (notify.owner != XCB_NONE && watch_->isOwn(notify.owner)) {
    if (watch_->ownChange) watch_->ownChange();
    return EventUse::taken;
  }
  const std::int64_t number = watch_->numberChange();
  {
    MutexLock lock(mutex_);
    pending_ = number;
    ++generation_;
  }
  return EventUse::numberedChange;
}

// Whether this process holds the selection now. Also takes in the events that
// arrived meanwhile.
bool X11SelectionReader::ownerIsOwn() {
  xcb_connection_t* xcb = connection_->xcb;
  XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, connection_->selection), nullptr));
  while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
    noteOwnerChange(event);
    std::free(event);
  }
  return owner && owner->owner != XCB_NONE && watch_->isOwn(owner->owner);
}

bool X11SelectionReader::awaitRequest(std::int64_t& number, std::uint64_t& generation, std::int64_t& limit) {
  xcb_connection_t* xcb = connection_->xcb;
  for (;;) {
    // Owner changes that arrived during the last read, or since, come first.
    while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
      noteOwnerChange(event);  // anything else is a late answer to an abandoned read
      std::free(event);
    }
    Pasteboard::SizeLimit sizeLimit;
    bool taken = false;
    {
      MutexLock lock(mutex_);
      if (stopping_) return false;
      if (pending_) {
        number = *pending_;
        pending_.reset();
        generation = generation_.load();
        sizeLimit = sizeLimit_;
        taken = true;
      } else if (xcb_connection_has_error(xcb)) {
        // No server to hear from: only requests (whose reads then fail) or the end.
        wakeUp_.wait(lock, [this]() PELLARY_REQUIRES(mutex_) { return stopping_ || pending_.has_value(); });
        continue;
      }
    }
    if (taken) {
      limit = limits_.maximumReadBytes;
      if (sizeLimit) limit = std::min(limit, sizeLimit());
      return true;
    }
    // A request writes the wake-up descriptor after setting pending_, so one
    // made since the check above ends this wait at once.
    pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents & POLLIN) {
      std::uint64_t drained = 0;
      [[maybe_unused]] auto ignored = ::read(wakeFd_, &drained, sizeof drained);
    }
  }
}

void X11SelectionReader::run() {
  for (;;) {
    std::int64_t number = 0;
    std::uint64_t generation = 0;
    std::int64_t limit = 0;
    if (!awaitRequest(number, generation, limit)) return;
    // Asked before the owner is, while it is there to say who it is: a
    // copy that serves one read goes as soon as it answered.
    std::optional<ActiveWindowIdentity> owner;
    XcbReply<xcb_get_selection_owner_reply_t> ownerWindow(xcb_get_selection_owner_reply(
        connection_->xcb, xcb_get_selection_owner(connection_->xcb, connection_->selection), nullptr));
    const bool bridged =
        ownerWindow && isCompositorBridgeWindow(connection_->xcb, connection_->root, ownerWindow->owner);
    if (ownerWindow && ownerWindow->owner != XCB_NONE && !bridged) {
      owner = x11WindowIdentity(connection_->xcb, ownerWindow->owner, connection_->identityAtoms);
    }
    SelectionRead read(*connection_, wakeFd_, generation_, generation, limits_, limit,
                       [this](const xcb_generic_event_t& event) { return noteOwnerChange(&event); });
    SelectionRead::Opening opening = read.open(utf8Text);
    // An owner that lists no types, or is gone before it could, offered the
    // text alone.
    std::vector<std::string> targets = std::move(opening.targets);
    if (targets.empty() && (opening.text || read.oversizedTarget())) targets = {utf8Text};
    // An owner that answered nothing (hung, or too slow once replaced) left
    // a read that failed, not an empty clipboard: nothing may be put back
    // over its copy.
    const bool hadOwner = ownerWindow && ownerWindow->owner != XCB_NONE;
    if (targets.empty() && hadOwner && !read.ownerGone()) continue;
    std::optional<Bytes> text = std::move(opening.text);
    bool textTaken = false;
    PasteboardContents contents =
        clipboard_types::contentsFromTargets(number, targets, [&](const std::string& target) -> std::optional<Bytes> {
          if (target != utf8Text) return read.data(target);
          if (std::exchange(textTaken, true)) return std::nullopt;
          return std::move(text);
        });
    if (read.failed() || generation_.load() != read.generation()) continue;
    // A change of ours made just as this one was numbered is what the read
    // may have found; it is counted where it was made. A read the former
    // owner finished is that owner's, whoever holds the selection now.
    if (watch_ && !read.ownerChanged() && (ownerIsOwn() || generation_.load() != read.generation())) continue;
    if (const std::optional<std::string>& target = read.oversizedTarget()) {
      contents.data.clear();
      for (const clipboard_types::TargetRequest& request : clipboard_types::readPlan(targets)) {
        if (std::find(request.targets.begin(), request.targets.end(), *target) != request.targets.end()) {
          contents.oversize = PasteboardContents::Oversize{request.type, read.bytesSeen()};
        }
      }
    }
    contents.owner = std::move(owner);
    contents.bridged = bridged;
    completion_(number, std::move(contents));
  }
}

}  // namespace pellary::app

#include "app/runtime/x11/x11_selection_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "app/runtime/clipboard_type_mapping.h"
#include "app/runtime/x11/xcb_support.h"

namespace pellary::app {
namespace {

using SteadyClock = std::chrono::steady_clock;

template <class T>
using XcbReply = xcb::Reply<T>;

enum class WaitStatus { event, timeout, abandoned, broken };

}  // namespace

struct X11SelectionReader::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  // Where owners answer. It lives as long as the connection: some owners
  // touch the requestor again after answering and die of an error if it is
  // gone, and an abandoned conversion may still be answered late.
  xcb_window_t window = XCB_NONE;
  // Conversions take turns over these properties, so a late answer to an
  // abandoned conversion does not land where the current one is awaited.
  std::vector<xcb_atom_t> properties;
  std::size_t nextProperty = 0;
  std::map<std::string, xcb_atom_t> atomsByName;
  std::map<xcb_atom_t, std::string> namesByAtom;

  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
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

// One read of the selection.
class SelectionRead {
 public:
  SelectionRead(X11SelectionReader::Connection& connection, int wakeFd, const std::atomic<std::uint64_t>& generation,
                std::uint64_t expectedGeneration, const X11SelectionReader::Limits& limits)
      : c_(connection),
        wakeFd_(wakeFd),
        generation_(generation),
        expected_(expectedGeneration),
        limits_(limits),
        readDeadline_(SteadyClock::now() + limits.readTimeout) {}

  bool failed() const { return abandoned_ || broken_; }

  std::vector<std::string> targets() {
    // Some owners answer with a type other than ATOM; the list is 32-bit atoms either way.
    std::optional<Bytes> bytes = convert(c_.targets, std::nullopt);
    if (!bytes) return {};
    std::vector<xcb_atom_t> atoms(bytes->size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), bytes->data(), atoms.size() * sizeof(xcb_atom_t));
    return c_.names(atoms);
  }

  std::optional<Bytes> data(const std::string& target) {
    if (failed()) return std::nullopt;
    xcb_atom_t atom = c_.intern(target);
    if (atom == XCB_NONE) return std::nullopt;
    return convert(atom, std::nullopt);
  }

 private:
  // Asks the owner to convert the selection to the target and collects the
  // answer, incremental transfers included. Nothing when refused, late or
  // abandoned; `requiredType` also refuses answers of another type.
  std::optional<Bytes> convert(xcb_atom_t target, std::optional<xcb_atom_t> requiredType) {
    if (failed() || SteadyClock::now() >= readDeadline_) return std::nullopt;
    xcb_atom_t property = c_.properties[c_.nextProperty++ % c_.properties.size()];
    xcb_delete_property(c_.xcb, c_.window, property);
    xcb_convert_selection(c_.xcb, c_.window, c_.clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c_.xcb);
    return receive(target, property, requiredType);
  }

  std::optional<Bytes> receive(xcb_atom_t target, xcb_atom_t property, std::optional<xcb_atom_t> requiredType) {
    auto stepDeadline = std::min(SteadyClock::now() + limits_.stepTimeout, readDeadline_);
    for (;;) {
      XcbReply<xcb_generic_event_t> event;
      if (wait(stepDeadline, event) != WaitStatus::event) return std::nullopt;
      if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY) continue;
      auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
      if (notify->requestor != c_.window || notify->target != target) continue;
      if (notify->property == XCB_NONE) return std::nullopt;
      if (notify->property != property) continue;

      XcbReply<xcb_get_property_reply_t> reply = takeProperty(property);
      if (!reply) return std::nullopt;
      if (reply->type == c_.incr) return receiveIncrementally(property, requiredType);
      if (requiredType && reply->type != *requiredType) return std::nullopt;
      return valueOf(*reply);
    }
  }

  std::optional<Bytes> receiveIncrementally(xcb_atom_t property, std::optional<xcb_atom_t> requiredType) {
    Bytes collected;
    for (;;) {
      auto stepDeadline = std::min(SteadyClock::now() + limits_.stepTimeout, readDeadline_);
      XcbReply<xcb_generic_event_t> event;
      if (wait(stepDeadline, event) != WaitStatus::event) return std::nullopt;
      if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) continue;
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
      if (notify->window != c_.window || notify->atom != property || notify->state != XCB_PROPERTY_NEW_VALUE) continue;

      XcbReply<xcb_get_property_reply_t> reply = takeProperty(property);
      if (!reply) return std::nullopt;
      if (requiredType && reply->type != *requiredType) return std::nullopt;
      int length = xcb_get_property_value_length(reply.get());
      if (length == 0) return collected;
      if (collected.size() + static_cast<std::size_t>(length) > limits_.maximumTargetBytes) {
        abandoned_ = true;
        return std::nullopt;
      }
      const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
      collected.insert(collected.end(), value, value + length);
    }
  }

  XcbReply<xcb_get_property_reply_t> takeProperty(xcb_atom_t property) {
    auto cookie = xcb_get_property(c_.xcb, 1, c_.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   static_cast<std::uint32_t>(limits_.maximumTargetBytes / 4 + 1));
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c_.xcb, cookie, nullptr));
    if (!reply && xcb_connection_has_error(c_.xcb)) broken_ = true;
    if (reply && reply->bytes_after > 0) {
      abandoned_ = true;  // larger than any target we take
      return nullptr;
    }
    return reply;
  }

  static Bytes valueOf(xcb_get_property_reply_t& reply) {
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(&reply));
    return Bytes(value, value + xcb_get_property_value_length(&reply));
  }

  WaitStatus wait(SteadyClock::time_point deadline, XcbReply<xcb_generic_event_t>& event) {
    int fd = xcb_get_file_descriptor(c_.xcb);
    for (;;) {
      if (generation_.load() != expected_) {
        abandoned_ = true;
        return WaitStatus::abandoned;
      }
      if (xcb_generic_event_t* next = xcb_poll_for_event(c_.xcb)) {
        event.reset(next);
        return WaitStatus::event;
      }
      if (xcb_connection_has_error(c_.xcb)) {
        broken_ = true;
        return WaitStatus::broken;
      }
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
  SteadyClock::time_point readDeadline_;
  bool abandoned_ = false;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(Completion completion, Limits limits) {
  std::optional<xcb::OpenedDisplay> display = xcb::openDisplay();
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->xcb = display->connection;
  connection->root = display->root;
  connection->clipboard = connection->intern("CLIPBOARD");
  connection->targets = connection->intern("TARGETS");
  connection->incr = connection->intern("INCR");
  for (int i = 0; i < 16; ++i) connection->properties.push_back(connection->intern("_PELLARY_SELECTION_" + std::to_string(i)));
  if (connection->clipboard == XCB_NONE || connection->targets == XCB_NONE || connection->incr == XCB_NONE ||
      std::find(connection->properties.begin(), connection->properties.end(), XCB_NONE) != connection->properties.end()) {
    return nullptr;
  }
  connection->window = xcb_generate_id(connection->xcb);
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection->xcb, XCB_COPY_FROM_PARENT, connection->window, connection->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection->xcb);
  return std::unique_ptr<X11SelectionReader>(
      new X11SelectionReader(std::move(connection), std::move(completion), limits));
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<Connection> connection, Completion completion, Limits limits)
    : connection_(std::move(connection)), completion_(std::move(completion)), limits_(limits) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("cannot create the clipboard reader's wake-up descriptor");
  worker_ = std::thread([this] { run(); });
}

X11SelectionReader::~X11SelectionReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ++generation_;
  }
  wakeUp_.notify_all();
  wake();
  worker_.join();
  ::close(wakeFd_);
}

void X11SelectionReader::request(std::int64_t number) {
  {
    std::lock_guard lock(mutex_);
    pending_ = number;
    ++generation_;
  }
  wakeUp_.notify_all();
  wake();
}

void X11SelectionReader::cancel() {
  {
    std::lock_guard lock(mutex_);
    pending_.reset();
    ++generation_;
  }
  wake();
}

void X11SelectionReader::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(wakeFd_, &one, sizeof one);
}

void X11SelectionReader::run() {
  for (;;) {
    std::int64_t number = 0;
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(mutex_);
      wakeUp_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
      if (stopping_) return;
      number = *pending_;
      pending_.reset();
      generation = generation_.load();
    }
    SelectionRead read(*connection_, wakeFd_, generation_, generation, limits_);
    std::vector<std::string> targets = read.targets();
    PasteboardContents contents = clipboard_types::contentsFromTargets(
        number, targets, [&read](const std::string& target) { return read.data(target); });
    if (read.failed() || generation_.load() != generation) continue;
    completion_(number, std::move(contents));
  }
}

}  // namespace pellary::app

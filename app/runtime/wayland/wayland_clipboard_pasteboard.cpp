#include "app/runtime/wayland/wayland_clipboard_pasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <utility>

#include "app/runtime/clipboard_type_mapping.h"
#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace pellary::app {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Both protocols have the same requests and events in the same order; only
// the interfaces differ, so one client serves either.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

struct Interfaces {
  const wl_interface* manager;
  const wl_interface* device;
  const wl_interface* source;
  const wl_interface* offer;
};

constexpr Interfaces extInterfaces{&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
                                   &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface};
constexpr Interfaces wlrInterfaces{&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
                                   &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface};

// The events of either protocol, as libwayland calls them.
struct DeviceListener {
  void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*finished)(void* data, wl_proxy* device);
  void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct OfferListener {
  void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};
struct SourceListener {
  void (*send)(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd);
  void (*cancelled)(void* data, wl_proxy* source);
};

void addListener(wl_proxy* proxy, const void* listener, void* data) {
  wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)), data);
}

void destroyProxy(wl_proxy* proxy, std::uint32_t opcode) {
  wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// A pipe's reader that has gone raises SIGPIPE in the thread that writes; the
// worker keeps it blocked and takes it back, so the write just fails.
void blockBrokenPipes() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void takeBackBrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec none{0, 0};
  while (sigtimedwait(&set, nullptr, &none) > 0) {
  }
}

enum class Received { done, tooLarge, timedOut, abandoned, broken };

}  // namespace

struct WaylandClipboardPasteboard::Worker {
  WaylandClipboardPasteboard& owner;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  Interfaces interfaces{};
  wl_proxy* seat = nullptr;
  wl_proxy* manager = nullptr;
  std::uint32_t managerVersion = 1;
  wl_proxy* device = nullptr;

  // Every offer alive, with its MIME types in the order offered.
  std::map<wl_proxy*, std::vector<std::string>> offers;
  wl_proxy* clipboardOffer = nullptr;
  wl_proxy* primaryOffer = nullptr;
  // Offers replaced while a read may still use them; destroyed after it.
  std::vector<wl_proxy*> retired;
  // Bumped by every change of the selection: a read stops once it moved.
  std::uint64_t clipboardGeneration = 0;
  std::uint64_t primaryGeneration = 0;
  // A change numbered and waiting to be read.
  std::optional<std::pair<std::int64_t, wl_proxy*>> pendingRead;
  // The first selection, reported as the device is made, is change 0.
  bool initial = true;
  // While the clipboard is read: whether the next change that came was the
  // selection emptied (its owner gone) rather than a newer copy.
  bool reading = false;
  std::optional<bool> clearedDuringRead;
  // When a newer copy came during the read: from then on the read has only
  // a short grace left, so that an owner that never answers does not hold up
  // the newer copy for long.
  std::optional<SteadyClock::time_point> replacedDuringRead;
  static constexpr std::chrono::milliseconds replacedGrace{500};

  // Our own sources: the bytes of each MIME type, and whether the compositor
  // let the source go.
  struct Source {
    std::map<std::string, std::shared_ptr<const Bytes>> data;
    bool cancelled = false;
  };
  std::map<wl_proxy*, Source> sources;
  // While one of our writes waits for the compositor: the selections that
  // came meanwhile (the last is the echo of ours, unless another client
  // replaced it, which cancels our source).
  struct OwnSet {
    wl_proxy* source = nullptr;
    bool sawSelection = false;
  };
  std::optional<OwnSet> ownSet;

  // Readers of our own data, served a piece at a time.
  struct Transfer {
    int fd = -1;
    std::shared_ptr<const Bytes> data;
    std::size_t offset = 0;
    SteadyClock::time_point deadline;
  };
  std::vector<Transfer> transfers;
  bool broken = false;

  explicit Worker(WaylandClipboardPasteboard& pasteboard) : owner(pasteboard) {}

  ~Worker() {
    for (Transfer& transfer : transfers) closeQuietly(transfer.fd);
    if (display) {
      for (auto& [offer, types] : offers) destroyProxy(offer, EXT_DATA_CONTROL_OFFER_V1_DESTROY);
      for (auto& [source, data] : sources) destroyProxy(source, EXT_DATA_CONTROL_SOURCE_V1_DESTROY);
      if (device) destroyProxy(device, EXT_DATA_CONTROL_DEVICE_V1_DESTROY);
      if (manager) destroyProxy(manager, EXT_DATA_CONTROL_MANAGER_V1_DESTROY);
      if (seat) wl_proxy_destroy(seat);
      if (registry) wl_registry_destroy(registry);
      wl_display_flush(display);
      wl_display_disconnect(display);
    }
  }

  // The registry's globals: the first seat and the data-control manager.
  struct Found {
    std::uint32_t seatName = 0;
    std::uint32_t extName = 0;
    std::uint32_t wlrName = 0;
    std::uint32_t wlrVersion = 0;
  } found;

  static void global(void* data, wl_registry* /*registry*/, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    Found& found = static_cast<Worker*>(data)->found;
    if (std::strcmp(interface, "wl_seat") == 0 && found.seatName == 0) found.seatName = name;
    if (std::strcmp(interface, "ext_data_control_manager_v1") == 0) found.extName = name;
    if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0) {
      found.wlrName = name;
      found.wlrVersion = version;
    }
  }
  static void globalRemoved(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
  static constexpr wl_registry_listener registryListener{global, globalRemoved};

  static void dataOffer(void* data, wl_proxy* /*device*/, wl_proxy* offer) {
    auto* self = static_cast<Worker*>(data);
    self->offers.emplace(offer, std::vector<std::string>{});
    addListener(offer, &offerListener, self);
  }
  static void offerType(void* data, wl_proxy* offer, const char* mimeType) {
    auto* self = static_cast<Worker*>(data);
    auto found = self->offers.find(offer);
    if (found == self->offers.end()) return;
    std::vector<std::string>& types = found->second;
    if (std::find(types.begin(), types.end(), mimeType) == types.end()) types.emplace_back(mimeType);
  }
  static void selection(void* data, wl_proxy* /*device*/, wl_proxy* offer) {
    static_cast<Worker*>(data)->selectionChanged(offer);
  }
  static void primarySelection(void* data, wl_proxy* /*device*/, wl_proxy* offer) {
    auto* self = static_cast<Worker*>(data);
    if (self->primaryOffer && self->primaryOffer != offer) self->retire(self->primaryOffer);
    self->primaryOffer = offer;
    ++self->primaryGeneration;
  }
  static void finished(void* data, wl_proxy* /*device*/) {
    // The seat went away: nothing more will be reported.
    static_cast<Worker*>(data)->broken = true;
  }
  static void send(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd) {
    static_cast<Worker*>(data)->serve(source, mimeType, fd);
  }
  static void cancelled(void* data, wl_proxy* source) {
    auto* self = static_cast<Worker*>(data);
    auto found = self->sources.find(source);
    if (found == self->sources.end()) return;
    found->second.cancelled = true;
    // Still needed while a write waits to learn whether it was replaced.
    if (self->ownSet && self->ownSet->source == source) return;
    self->sources.erase(found);
    destroyProxy(source, EXT_DATA_CONTROL_SOURCE_V1_DESTROY);
  }
  static constexpr DeviceListener deviceListener{dataOffer, selection, finished, primarySelection};
  static constexpr OfferListener offerListener{offerType};
  static constexpr SourceListener sourceListener{send, cancelled};

  bool connect() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    display = wl_display_connect(nullptr);
    if (!display) return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    if (wl_display_roundtrip(display) < 0 || found.seatName == 0) return false;
    if (found.extName != 0) {
      interfaces = extInterfaces;
      managerVersion = 1;
      owner.protocol_ = WaylandDataControl::ext;
      manager = static_cast<wl_proxy*>(wl_registry_bind(registry, found.extName, interfaces.manager, 1));
    } else if (found.wlrName != 0) {
      interfaces = wlrInterfaces;
      managerVersion = std::min<std::uint32_t>(found.wlrVersion, 2);
      owner.protocol_ = WaylandDataControl::wlr;
      manager = static_cast<wl_proxy*>(wl_registry_bind(registry, found.wlrName, interfaces.manager, managerVersion));
    } else {
      return false;
    }
    seat = static_cast<wl_proxy*>(wl_registry_bind(registry, found.seatName, &wl_seat_interface, 1));
    device = wl_proxy_marshal_flags(manager, EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE, interfaces.device,
                                    managerVersion, 0, nullptr, seat);
    addListener(device, &deviceListener, this);
    // The device reports what the selections hold at once.
    if (wl_display_roundtrip(display) < 0) return false;
    initial = false;
    if (!pendingRead) pendingRead = std::pair<std::int64_t, wl_proxy*>{0, clipboardOffer};
    return true;
  }

  void selectionChanged(wl_proxy* offer) {
    if (clipboardOffer && clipboardOffer != offer) retire(clipboardOffer);
    clipboardOffer = offer;
    ++clipboardGeneration;
    if (reading && !clearedDuringRead) {
      clearedDuringRead = offer == nullptr;
      replacedDuringRead = SteadyClock::now();
    }
    if (ownSet) {
      ownSet->sawSelection = true;
      return;
    }
    const std::int64_t change = initial ? 0 : owner.nextChange();
    pendingRead = std::pair<std::int64_t, wl_proxy*>{change, offer};
  }

  void retire(wl_proxy* offer) { retired.push_back(offer); }

  void destroyRetired() {
    for (wl_proxy* offer : retired) {
      if (offer == clipboardOffer || offer == primaryOffer) continue;
      offers.erase(offer);
      destroyProxy(offer, EXT_DATA_CONTROL_OFFER_V1_DESTROY);
    }
    retired.clear();
  }

  // --- the event loop -----------------------------------------------------

  struct Polled {
    bool extraReady = false;
  };

  // Waits until the descriptor `extra` (when not -1) can be read, an event
  // came, the worker is woken or the deadline passes; handles the
  // compositor's events and our transfers meanwhile.
  Polled pollOnce(int extra, std::optional<SteadyClock::time_point> deadline) {
    Polled polled;
    if (broken) {
      // No compositor to hear from: only the wake-up and the deadline.
      pollfd fds[1] = {{owner.wakeFd_, POLLIN, 0}};
      ::poll(fds, 1, timeoutUntil(deadline));
      drainWake(fds[0]);
      return polled;
    }
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return markBroken(polled);
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return markBroken(polled);
    }
    std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}, {owner.wakeFd_, POLLIN, 0}, {extra, POLLIN, 0}};
    for (const Transfer& transfer : transfers) fds.push_back({transfer.fd, POLLOUT, 0});
    const std::size_t bridgeIndex = fds.size();
    fds.push_back({owner.bridge_.descriptor, POLLIN, 0});
    std::optional<SteadyClock::time_point> until = deadline;
    for (const Transfer& transfer : transfers) {
      if (!until || transfer.deadline < *until) until = transfer.deadline;
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutUntil(until));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      if (wl_display_read_events(display) < 0) return markBroken(polled);
    } else {
      wl_display_cancel_read(display);
      if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP))) return markBroken(polled);
    }
    if (wl_display_dispatch_pending(display) < 0) return markBroken(polled);
    drainWake(fds[1]);
    polled.extraReady = extra >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR));
    if (fds[bridgeIndex].fd >= 0 && (fds[bridgeIndex].revents & POLLIN)) bridgeNews = true;
    serveTransfers(fds);
    return polled;
  }

  Polled markBroken(Polled polled) {
    broken = true;
    owner.broken_ = true;
    return polled;
  }

  static int timeoutUntil(std::optional<SteadyClock::time_point> deadline) {
    if (!deadline) return -1;
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now());
    return static_cast<int>(std::max<std::int64_t>(0, remaining.count()) + 1);
  }

  void drainWake(const pollfd& fd) {
    if (!(fd.revents & POLLIN)) return;
    std::uint64_t drained = 0;
    [[maybe_unused]] auto ignored = ::read(owner.wakeFd_, &drained, sizeof drained);
  }

  // --- serving our own data -----------------------------------------------

  void serve(wl_proxy* source, const char* mimeType, int fd) {
    auto found = sources.find(source);
    if (found == sources.end()) {
      closeQuietly(fd);
      return;
    }
    auto data = found->second.data.find(mimeType);
    if (data == found->second.data.end()) {
      closeQuietly(fd);
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    transfers.push_back({fd, data->second, 0, SteadyClock::now() + owner.limits_.serveTimeout});
  }

  void serveTransfers(const std::vector<pollfd>& fds) {
    const auto now = SteadyClock::now();
    std::vector<Transfer> kept;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      Transfer& transfer = transfers[i];
      const short events = i + 3 < fds.size() ? fds[i + 3].revents : 0;
      bool finished = false;
      if (events & (POLLOUT | POLLERR | POLLHUP)) {
        for (;;) {
          const std::size_t left = transfer.data->size() - transfer.offset;
          if (left == 0) {
            finished = true;
            break;
          }
          const ssize_t written = ::write(transfer.fd, transfer.data->data() + transfer.offset, left);
          if (written > 0) {
            transfer.offset += static_cast<std::size_t>(written);
            transfer.deadline = now + owner.limits_.serveTimeout;
            continue;
          }
          if (written < 0 && errno == EINTR) continue;
          if (written < 0 && errno == EPIPE) takeBackBrokenPipe();
          // EAGAIN: the reader has not caught up; anything else ends it.
          finished = !(written < 0 && errno == EAGAIN);
          break;
        }
      }
      if (finished || now >= transfer.deadline) {
        closeQuietly(transfer.fd);
      } else {
        kept.push_back(std::move(transfer));
      }
    }
    transfers = std::move(kept);
  }

  // --- reading ------------------------------------------------------------

  // The bytes of one MIME type of the offer, through a pipe: no more than
  // `budget` (beyond it: tooLarge, with what came by then in `seen`).
  Received receive(wl_proxy* offer, const std::string& mimeType, std::int64_t budget,
                   SteadyClock::time_point readDeadline, const std::function<bool()>& abandoned, Bytes& out,
                   std::int64_t& seen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Received::broken;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    wl_proxy_marshal_flags(offer, EXT_DATA_CONTROL_OFFER_V1_RECEIVE, nullptr, wl_proxy_get_version(offer), 0,
                           mimeType.c_str(), fds[1]);
    wl_display_flush(display);
    ::close(fds[1]);
    const int pipe = fds[0];
    auto stepDeadline = std::min(SteadyClock::now() + owner.limits_.stepTimeout, readDeadline);
    Received result = Received::timedOut;
    for (;;) {
      if (abandoned() || owner.writesWaiting_.load() > 0) {
        result = Received::abandoned;
        break;
      }
      if (broken) {
        result = Received::broken;
        break;
      }
      if (replacedDuringRead) stepDeadline = std::min(stepDeadline, *replacedDuringRead + replacedGrace);
      if (SteadyClock::now() >= stepDeadline) break;
      if (!pollOnce(pipe, stepDeadline).extraReady) continue;
      const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
          1024 * 1024, std::max<std::int64_t>(1, budget + 1 - static_cast<std::int64_t>(out.size()))));
      const std::size_t before = out.size();
      out.resize(before + room);
      const ssize_t got = ::read(pipe, out.data() + before, room);
      out.resize(before + static_cast<std::size_t>(std::max<ssize_t>(0, got)));
      if (got == 0) {
        result = Received::done;
        break;
      }
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        break;
      }
      if (static_cast<std::int64_t>(out.size()) > budget) {
        seen = static_cast<std::int64_t>(out.size());
        result = Received::tooLarge;
        break;
      }
      stepDeadline = std::min(SteadyClock::now() + owner.limits_.stepTimeout, readDeadline);
    }
    ::close(pipe);
    return result;
  }

  // What the offer holds: its types and the bytes of the captured ones.
  // Nothing when the read was abandoned (`abandoned` says so, or one of our
  // writes waits) or the compositor went away.
  std::optional<PasteboardContents> readOffer(std::int64_t change, wl_proxy* offer,
                                              const std::function<bool()>& abandoned, std::int64_t sizeLimit) {
    std::vector<std::string> types;
    if (offer) {
      if (auto found = offers.find(offer); found != offers.end()) types = found->second;
    }
    const auto readDeadline = SteadyClock::now() + owner.limits_.readTimeout;
    bool failed = false;
    std::optional<std::string> oversizedTarget;
    std::int64_t bytesSeen = 0;
    PasteboardContents contents =
        clipboard_types::contentsFromTargets(change, types, [&](const std::string& target) -> std::optional<Bytes> {
          if (failed || oversizedTarget || SteadyClock::now() >= readDeadline) return std::nullopt;
          Bytes bytes;
          std::int64_t seen = 0;
          switch (receive(offer, target, sizeLimit - bytesSeen, readDeadline, abandoned, bytes, seen)) {
            case Received::done:
              // A type the owner could not give comes as no bytes at all.
              if (bytes.empty()) return std::nullopt;
              bytesSeen += static_cast<std::int64_t>(bytes.size());
              return bytes;
            case Received::tooLarge:
              oversizedTarget = target;
              bytesSeen += seen;
              return std::nullopt;
            case Received::timedOut:
              return std::nullopt;
            case Received::abandoned:
            case Received::broken:
              failed = true;
              return std::nullopt;
          }
          return std::nullopt;
        });
    if (failed) return std::nullopt;
    if (oversizedTarget) {
      contents.data.clear();
      for (const clipboard_types::TargetRequest& request : clipboard_types::readPlan(types)) {
        if (std::find(request.targets.begin(), request.targets.end(), *oversizedTarget) != request.targets.end()) {
          contents.oversize = PasteboardContents::Oversize{request.type, bytesSeen};
        }
      }
    }
    // An owner that vanished closes its pipes as it goes, so its last bytes
    // look whole; the compositor then clears the selection. Two round trips
    // let that news in before the read counts, unless a newer copy came
    // already (the owner was replaced, not gone), which must not wait.
    if (!types.empty() && !replacedDuringRead) {
      for (int i = 0; i < 2; ++i) {
        if (wl_display_roundtrip(display) < 0) {
          markBroken({});
          return std::nullopt;
        }
      }
    }
    if (abandoned()) return std::nullopt;
    return contents;
  }

  std::int64_t sizeLimit() {
    SizeLimit limit;
    {
      MutexLock lock(owner.mutex_);
      limit = owner.sizeLimit_;
    }
    std::int64_t bytes = owner.limits_.maximumReadBytes;
    if (limit) bytes = std::min(bytes, limit());
    return bytes;
  }

  // A newer copy does not stop the read in progress: its owner has been
  // asked already and mostly still answers (a source that is replaced need
  // not exit at once), and a copy is lost only when it is replaced before it
  // could be asked. The read stops when the selection is emptied instead: its
  // owner is gone, and what came may be cut short.
  void readPending() {
    auto [change, offer] = *pendingRead;
    pendingRead.reset();
    reading = true;
    clearedDuringRead.reset();
    replacedDuringRead.reset();
    std::optional<PasteboardContents> contents = readOffer(
        change, offer, [this] { return clearedDuringRead.value_or(false); }, sizeLimit());
    reading = false;
    destroyRetired();
    if (contents) {
      // A copy whose program marked it on a side the compositor bridged from
      // carries that mark here too, so that it is never kept.
      if (owner.bridge_.marksOfNewCopy) {
        for (std::string& mark : owner.bridge_.marksOfNewCopy()) {
          if (std::find(contents->types.begin(), contents->types.end(), mark) == contents->types.end()) {
            contents->types.push_back(std::move(mark));
          }
        }
      }
      owner.publish(std::move(*contents), true);
    }
  }

  // Set when the bridged side of the desktop has news, taken in between reads.
  bool bridgeNews = false;

  // The program whose copy the compositor bridged last went away. Where the
  // compositor goes on offering that copy, it gives nothing for any type:
  // then the clipboard counts as empty, a change of its own, so that what
  // was kept of the copy can be put back. A copy that still answers is
  // left as it is, no new change.
  void checkBridgedCopyAnswers() {
    if (broken || pendingRead || !clipboardOffer) return;
    reading = true;
    clearedDuringRead.reset();
    replacedDuringRead.reset();
    std::optional<PasteboardContents> contents = readOffer(
        0, clipboardOffer, [this] { return clearedDuringRead.value_or(false); }, sizeLimit());
    const bool changedMeanwhile = replacedDuringRead.has_value();
    reading = false;
    destroyRetired();
    if (!contents || changedMeanwhile || contents->types.empty() || !contents->data.empty() || contents->oversize) {
      return;
    }
    PasteboardContents empty;
    empty.changeCount = owner.nextChange();
    owner.publish(std::move(empty), false);
  }

  // Reads the current offer again under `change` unless a newer change waits.
  void rereadCurrent(std::int64_t change) {
    if (pendingRead || broken) return;
    pendingRead = std::pair<std::int64_t, wl_proxy*>{change, clipboardOffer};
  }

  PasteboardContents readPrimary() {
    if (broken || !primaryOffer) return {};
    const std::uint64_t expected = primaryGeneration;
    std::optional<PasteboardContents> contents = readOffer(
        0, primaryOffer, [this, expected] { return primaryGeneration != expected; }, owner.limits_.maximumReadBytes);
    destroyRetired();
    return contents.value_or(PasteboardContents{});
  }

  // --- writing ------------------------------------------------------------

  // Sets the selection to a source of ours serving `items` (MIME type and
  // bytes); false when the compositor is gone.
  bool setSelection(const std::vector<PasteboardItem>& items) {
    if (broken) return false;
    // A change still waiting to be read is replaced by this write.
    pendingRead.reset();
    wl_proxy* source = wl_proxy_marshal_flags(manager, EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE,
                                              interfaces.source, managerVersion, 0, nullptr);
    Source& served = sources[source];
    addListener(source, &sourceListener, this);
    for (const PasteboardItem& item : items) {
      if (served.data.contains(item.type)) continue;
      served.data.emplace(item.type, std::make_shared<const Bytes>(item.data));
      wl_proxy_marshal_flags(source, EXT_DATA_CONTROL_SOURCE_V1_OFFER, nullptr, managerVersion, 0, item.type.c_str());
    }
    wl_proxy_marshal_flags(device, EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, managerVersion, 0, source);
    // Every selection reported up to the answer of this round trip came
    // before ours or is the echo of ours.
    ownSet = OwnSet{source, false};
    const bool answered = wl_display_roundtrip(display) >= 0;
    const OwnSet set = *ownSet;
    ownSet.reset();
    if (!answered) {
      markBroken({});
      return false;
    }
    auto kept = sources.find(source);
    if (kept != sources.end() && kept->second.cancelled) {
      // Another client's copy replaced ours already: that one is new.
      sources.erase(kept);
      destroyProxy(source, EXT_DATA_CONTROL_SOURCE_V1_DESTROY);
      if (set.sawSelection) replacedAfterOwnWrite = true;
    }
    return true;
  }
  // Set when a copy of another client replaced our write within its round
  // trip: it is numbered after our write is published.
  bool replacedAfterOwnWrite = false;

  void numberReplacement() {
    if (!replacedAfterOwnWrite) return;
    replacedAfterOwnWrite = false;
    pendingRead = std::pair<std::int64_t, wl_proxy*>{owner.nextChange(), clipboardOffer};
  }
};

std::shared_ptr<WaylandClipboardPasteboard> WaylandClipboardPasteboard::open(Limits limits) {
  return open(limits, Bridge{});
}

std::shared_ptr<WaylandClipboardPasteboard> WaylandClipboardPasteboard::open(Limits limits, Bridge bridge) {
  std::shared_ptr<WaylandClipboardPasteboard> pasteboard(new WaylandClipboardPasteboard());
  pasteboard->limits_ = limits;
  pasteboard->bridge_ = std::move(bridge);
  pasteboard->worker_ = std::make_unique<Worker>(*pasteboard);
  if (!pasteboard->worker_->connect()) return nullptr;
  pasteboard->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (pasteboard->wakeFd_ < 0) return nullptr;
  pasteboard->thread_ = std::thread([raw = pasteboard.get()] { raw->run(); });
  return pasteboard;
}

bool WaylandClipboardPasteboard::compositorAnswers(std::chrono::milliseconds timeout) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool answered = false;
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &listener, &answered);
  const auto deadline = SteadyClock::now() + timeout;
  // wl_display_roundtrip would wait for ever on a compositor that hangs.
  while (!answered) {
    if (wl_display_dispatch_pending(display) < 0) break;
    if (answered || wl_display_prepare_read(display) != 0) continue;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      break;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (remaining.count() <= 0 || ::poll(&fd, 1, static_cast<int>(remaining.count())) <= 0 || !(fd.revents & POLLIN)) {
      wl_display_cancel_read(display);
      break;
    }
    if (wl_display_read_events(display) < 0) break;
  }
  wl_callback_destroy(callback);
  wl_display_disconnect(display);
  return answered;
}

WaylandClipboardPasteboard::~WaylandClipboardPasteboard() {
  if (thread_.joinable()) {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  worker_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void WaylandClipboardPasteboard::run() {
  blockBrokenPipes();
  Worker& worker = *worker_;
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      MutexLock lock(mutex_);
      if (stopping_) break;
      tasks.swap(tasks_);
    }
    for (std::function<void()>& task : tasks) task();
    if (!tasks.empty()) continue;
    if (worker.pendingRead && !worker.broken) {
      worker.readPending();
      continue;
    }
    if (std::exchange(worker.bridgeNews, false) && bridge_.copyGone && bridge_.copyGone()) {
      worker.checkBridgedCopyAnswers();
      continue;
    }
    worker.destroyRetired();
    worker.pollOnce(-1, std::nullopt);
  }
  // Readers still taking our data get what is left before the end.
  while (!worker.transfers.empty() && !worker.broken) worker.pollOnce(-1, std::nullopt);
}

void WaylandClipboardPasteboard::post(std::function<void()> task) {
  {
    MutexLock lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake();
}

void WaylandClipboardPasteboard::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(wakeFd_, &one, sizeof one);
}

std::int64_t WaylandClipboardPasteboard::nextChange() {
  MutexLock lock(mutex_);
  return ++latestChange_;
}

std::int64_t WaylandClipboardPasteboard::changeCount() const {
  return published_.changeCount();
}

std::shared_ptr<const PasteboardContents> WaylandClipboardPasteboard::contents() const {
  return published_.contents([this](std::int64_t change) {
    // The offer of that change is read again under its number; a newer
    // change meanwhile makes the read stale, and is published instead.
    const_cast<WaylandClipboardPasteboard*>(this)->post([this, change] { worker_->rereadCurrent(change); });
  });
}

Subscription WaylandClipboardPasteboard::observeChanges(ChangeHandler handler) {
  return changes_.subscribe(std::move(handler));
}

void WaylandClipboardPasteboard::limitReadSize(SizeLimit limit) {
  MutexLock lock(mutex_);
  sizeLimit_ = std::move(limit);
}

void WaylandClipboardPasteboard::publish(PasteboardContents contents, bool rereadable) {
  auto published = std::make_shared<const PasteboardContents>(std::move(contents));
  if (published_.publish(published, rereadable) == PublishedContents::Outcome::newChange) changes_.publish(published);
}

void WaylandClipboardPasteboard::releaseBytes(std::int64_t changeCount) {
  published_.releaseBytes(changeCount, keptByteSize);
}

std::int64_t WaylandClipboardPasteboard::write(const std::vector<PasteboardItem>& items,
                                               const OwnChangeMarker& markOwnChange) {
  // Everything is checked before the clipboard is touched: a write lands
  // whole or not at all.
  std::vector<PasteboardItem> mimeItems = clipboard_types::mimeItemsForWrite(items, true);
  if (broken_) throw PasteboardWriteError::ownershipRefused();

  auto done = std::make_shared<std::promise<std::int64_t>>();
  std::future<std::int64_t> result = done->get_future();
  ++writesWaiting_;
  post([this, done, mimeItems = std::move(mimeItems), markOwnChange] {
    --writesWaiting_;
    try {
      // Numbered and marked on the worker, before the compositor hears of
      // the write: every change it reported before has a lower number.
      const std::int64_t change = nextChange();
      if (markOwnChange) markOwnChange(change);
      if (!worker_->setSelection(mimeItems)) throw PasteboardWriteError::ownershipRefused();
      std::vector<std::string> targets;
      for (const PasteboardItem& item : mimeItems) targets.push_back(item.type);
      publish(clipboard_types::contentsFromTargets(change, targets,
                                                   [&](const std::string& target) -> std::optional<Bytes> {
                                                     for (const PasteboardItem& item : mimeItems) {
                                                       if (item.type == target) return item.data;
                                                     }
                                                     return std::nullopt;
                                                   }),
              false);
      worker_->numberReplacement();
      done->set_value(change);
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result.get();
}

void WaylandClipboardPasteboard::readPrimarySelection(PrimaryCompletion done) {
  post([this, done = std::move(done)] { done(worker_->readPrimary()); });
}

}  // namespace pellary::app

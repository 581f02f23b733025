// What the benchmarks that make many copies through xclip share: a copy that
// returns once the X server names its owner, and the count of the copies the
// history lost with how long each was on the clipboard. A copy the next one
// replaced before the capture could read it cannot be kept; one held for
// `keptAfter` or more must be.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/x11/xcb_support.h"

namespace pellary::bench {

using CopyClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds keptAfter{100};

// Who owns the clipboard, asked on a connection of its own.
class ClipboardOwner {
 public:
  ClipboardOwner() {
    if (auto opened = app::xcb::openDisplay()) {
      connection_ = opened->connection;
      clipboard_ = app::xcb::internAtom(connection_, "CLIPBOARD");
    }
  }
  ~ClipboardOwner() {
    if (connection_) xcb_disconnect(connection_);
  }
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  xcb_window_t current() const {
    if (!connection_) return XCB_NONE;
    app::xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    return owner ? owner->owner : XCB_NONE;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t clipboard_ = XCB_NONE;
};

// xclip returns before its background child's claim on the clipboard has
// reached the X server, so two copies in quick succession could reach it in
// the other order: this waits until the server names a new owner and returns
// that moment (nothing when xclip failed or no owner came within 5 s). The
// command line is fixed; the text goes on stdin.
inline std::optional<CopyClock::time_point> xclipOwned(const std::string& text, const ClipboardOwner& owner) {
  const xcb_window_t before = owner.current();
  FILE* pipe = ::popen("xclip -selection clipboard -i", "w");
  if (pipe == nullptr) return std::nullopt;
  const bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
  if (::pclose(pipe) != 0 || !written) return std::nullopt;
  const auto started = CopyClock::now();
  while (owner.current() == before) {
    if (CopyClock::now() - started > std::chrono::seconds(5)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return CopyClock::now();
}

struct LostCopies {
  std::size_t missing = 0;
  std::size_t heldLong = 0;              // missing though held for keptAfter or more
  std::size_t unknown = 0;               // missing, and its copy failed: how long it was held is unknown
  std::vector<double> heldMilliseconds;  // of each missing copy with a known hold, in copy order
  std::string firstFew;                  // "copy N (held M ms)" of the first missing ones
};

// `owned[i]` is when copy i took the clipboard (nothing when it failed); it
// held it until the next copy took it, the last one until `ended`. `stored[i]` says whether the
// history has it.
inline LostCopies countLostCopies(const std::vector<std::optional<CopyClock::time_point>>& owned,
                                  const std::vector<bool>& stored, CopyClock::time_point ended) {
  LostCopies lost;
  for (std::size_t i = 0; i < owned.size() && i < stored.size(); ++i) {
    if (stored[i]) continue;
    ++lost.missing;
    // A failed copy replaced nothing: the next one that took the clipboard did.
    CopyClock::time_point replaced = ended;
    for (std::size_t next = i + 1; next < owned.size(); ++next) {
      if (owned[next]) {
        replaced = *owned[next];
        break;
      }
    }
    if (!owned[i]) {
      ++lost.unknown;
      continue;
    }
    const double held = std::chrono::duration<double, std::milli>(replaced - *owned[i]).count();
    lost.heldMilliseconds.push_back(held);
    if (held >= static_cast<double>(keptAfter.count())) ++lost.heldLong;
    if (lost.heldMilliseconds.size() <= 8) {
      char line[64];
      std::snprintf(line, sizeof line, " %zu (%.0f ms)", i, held);
      lost.firstFew += line;
    }
  }
  return lost;
}

// Fails on a lost copy held keptAfter or more, and on one whose hold is unknown.
inline bool acceptable(const LostCopies& lost) {
  return lost.heldLong == 0 && lost.unknown == 0;
}

inline void printLostCopies(const LostCopies& lost) {
  const double longest =
      lost.heldMilliseconds.empty() ? 0 : *std::max_element(lost.heldMilliseconds.begin(), lost.heldMilliseconds.end());
  std::printf("  lost %zu: %zu held %lld ms or more, %zu held less (longest %.0f ms), %zu unknown%s%s\n", lost.missing,
              lost.heldLong, static_cast<long long>(keptAfter.count()), lost.missing - lost.heldLong - lost.unknown,
              longest, lost.unknown, lost.firstFew.empty() ? "" : "; copy (held):", lost.firstFew.c_str());
}

}  // namespace pellary::bench

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/automation/hotkey_model.h"
#include "core/foundation/mutex.h"

struct xcb_connection_t;

namespace pellary::app {

// The desktop's global hotkeys under X11: each combination is grabbed on the
// root window through Qt's own X connection, four times (with and without
// Caps Lock and Num Lock, so that neither breaks a hotkey), and the presses
// are read from Qt's event stream on the GUI thread. A stored combination
// becomes a keysym and this desktop's modifiers through desktop_keys.h, and
// the keysym the key of the current keyboard map that sends it. Key events
// that match no grab of ours pass through untouched.
//
// Create and destroy it on the GUI thread of a running QGuiApplication; the
// HotkeySystemClient operations may be called from any thread, and handlers
// run on the GUI thread. Without an X11 session (Wayland, the offscreen
// platform) every registration fails with registrationFailed(noX11Session).
class X11HotkeyClient final : public HotkeySystemClient {
 public:
  // Status codes of registrationFailed. X error codes (1 to 255) pass as
  // they are; BadAccess (10), another client holding the key, is `conflict`.
  static constexpr std::int32_t noX11Session = HotkeySystemError::noSessionStatus;
  // The key code names no keysym, or no key of the keyboard map sends it.
  static constexpr std::int32_t unknownKeyCode = -2;
  // The mask holds bits other than command, shift, option and control.
  static constexpr std::int32_t unsupportedModifiers = -3;

  X11HotkeyClient();
  // Releases every grab still held.
  ~X11HotkeyClient() override;
  X11HotkeyClient(const X11HotkeyClient&) = delete;
  X11HotkeyClient& operator=(const X11HotkeyClient&) = delete;

  // Tokens count up from 1, one per attempt, failed attempts included. A
  // combination this client holds already is a `conflict` too.
  HotkeyToken registerCombination(const HotkeyCombination& combination, HotkeyAction action, Handler handler) override;
  void unregister(HotkeyToken token) override;
  // Answered by grabbing the combination for a moment (which uses a token).
  bool isAvailable(const HotkeyCombination& combination) override;

  bool hasX11Session() const { return connection_ != nullptr; }
  // The X server time of the last hotkey press, 0 before the first: what a
  // window that a press brings up hands the window manager, so that it is
  // not taken for stealing the focus.
  std::uint32_t lastPressTime() const { return lastPressTime_.load(); }

 private:
  class EventFilter;
  // One key with its exact modifiers, as grabbed (Caps Lock and Num Lock aside).
  struct Grab {
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    bool operator==(const Grab&) const = default;
  };

  bool holds(const Grab& grab) const PELLARY_REQUIRES(mutex_);
  // Grabs the four variants; on failure releases those that took and throws.
  void grabAllVariants(const Grab& grab);
  void ungrabAllVariants(const Grab& grab);
  // True when the event is one of ours (and was handled).
  bool handleKeyEvent(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t time);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::unique_ptr<EventFilter> filter_;
  std::atomic<std::uint32_t> lastPressTime_{0};

  // Guards the counter and the tables; never held across an X request or a handler.
  mutable Mutex mutex_;
  std::uint32_t nextIdentifier_ PELLARY_GUARDED_BY(mutex_) = 1;
  std::unordered_map<std::uint32_t, Grab> references_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_map<std::uint32_t, HotkeyAction> actions_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_map<std::uint32_t, Handler> handlers_ PELLARY_GUARDED_BY(mutex_);
  // Grabs being made now, so that two registrations of one key cannot both pass.
  std::vector<Grab> pending_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app

#pragma once

// The vocabulary in which the core speaks of global hotkeys: the actions, the
// key combinations, the handle of one system registration, why a combination
// cannot be used, and the narrow interface to the desktop's hotkey service
// that the application implements. Every type here is a plain value.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"

namespace pellary {

// The handle of one system registration; the system client chooses it.
struct HotkeyToken {
  std::uint32_t rawValue = 0;

  bool operator==(const HotkeyToken&) const = default;
};

// A key and its modifiers as they are stored: a virtual key code of the US
// layout the stored key table was drawn up for (49 is Space), or for a key
// that table lacks a code of our own (ownKeyCodeBit over its X keysym), and a
// modifier mask of command 0x100, shift 0x200, option 0x800 and control
// 0x1000. What they are on this desktop, an X keysym and its modifier keys,
// is decided in one place, core/automation/desktop_keys.h and .cpp; whatever
// grabs, shows or reads a stored key goes through it.
struct HotkeyCombination {
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;

  bool operator==(const HotkeyCombination&) const = default;
};

namespace hotkey_modifiers {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
}  // namespace hotkey_modifiers

inline constexpr std::uint32_t kSpaceKeyCode = 49;

enum class HotkeyAction { toggleSearch, toggleIncognito, cycleOlder, cycleNewer };

template <>
struct EnumTraits<HotkeyAction> {
  static constexpr std::array table{
      std::pair{HotkeyAction::toggleSearch, std::string_view{"toggleSearch"}},
      std::pair{HotkeyAction::toggleIncognito, std::string_view{"toggleIncognito"}},
      std::pair{HotkeyAction::cycleOlder, std::string_view{"cycleOlder"}},
      std::pair{HotkeyAction::cycleNewer, std::string_view{"cycleNewer"}},
  };
};

// A request to bind an action to a combination.
struct HotkeyRegistration {
  HotkeyAction action = HotkeyAction::toggleSearch;
  HotkeyCombination combination;

  bool operator==(const HotkeyRegistration&) const = default;
};

// Why a combination cannot be used: the system refuses it (the payload is the
// refused combination), or another action of the same centre holds it (the
// payload is that action).
class HotkeyConflict {
 public:
  enum class Kind { system, registered };

  static HotkeyConflict system(HotkeyCombination combination) { return HotkeyConflict(Kind::system, combination, {}); }
  static HotkeyConflict registered(HotkeyAction action) { return HotkeyConflict(Kind::registered, {}, action); }

  Kind kind() const { return kind_; }
  // The payload of `system`.
  const HotkeyCombination& combination() const { return combination_; }
  // The payload of `registered`.
  HotkeyAction action() const { return action_; }

  friend bool operator==(const HotkeyConflict& a, const HotkeyConflict& b) {
    if (a.kind_ != b.kind_) return false;
    return a.kind_ == Kind::system ? a.combination_ == b.combination_ : a.action_ == b.action_;
  }

 private:
  HotkeyConflict(Kind kind, HotkeyCombination combination, HotkeyAction action)
      : kind_(kind), combination_(combination), action_(action) {}

  Kind kind_;
  HotkeyCombination combination_;
  HotkeyAction action_;
};

// What a system client reports when it cannot register a combination. No
// error of the hotkey model carries a text for the user; whoever shows one
// words it.
class PELLARY_CORE_EXPORT HotkeySystemError : public std::runtime_error {
 public:
  enum class Code { registrationFailed, conflict };

  // The status of registrationFailed when the desktop session offers no
  // global hotkeys at all (no X11 session).
  static constexpr std::int32_t noSessionStatus = -1;

  static HotkeySystemError registrationFailed(std::int32_t status);
  static HotkeySystemError conflict();

  Code code() const { return code_; }
  // The system's status code (registrationFailed only).
  std::int32_t status() const { return status_; }

  friend bool operator==(const HotkeySystemError& a, const HotkeySystemError& b) {
    return a.code_ == b.code_ && (a.code_ == Code::conflict || a.status_ == b.status_);
  }

 private:
  HotkeySystemError(Code code, std::int32_t status, const char* message)
      : std::runtime_error(message), code_(code), status_(status) {}

  Code code_;
  std::int32_t status_;
};

// The one error of the hotkey centre's registration.
class PELLARY_CORE_EXPORT HotkeyCenterError : public std::runtime_error {
 public:
  static HotkeyCenterError conflict(const HotkeyConflict& conflict);

  const HotkeyConflict& hotkeyConflict() const { return conflict_; }

  friend bool operator==(const HotkeyCenterError& a, const HotkeyCenterError& b) { return a.conflict_ == b.conflict_; }

 private:
  explicit HotkeyCenterError(const HotkeyConflict& conflict);

  HotkeyConflict conflict_;
};

// The desktop's hotkey service as the hotkey centre sees it. A client may be
// called from any thread and guards its own state; it calls handlers on the
// thread on which the desktop delivers presses.
class HotkeySystemClient {
 public:
  using Handler = std::function<void(HotkeyAction)>;

  virtual ~HotkeySystemClient() = default;

  // Registers the combination and from then on calls the handler with the
  // action on every press. The token differs from every token handed out
  // before. Throws HotkeySystemError: `conflict` when the combination is
  // taken, `registrationFailed(status)` for any other refusal; on failure
  // nothing stays registered.
  virtual HotkeyToken registerCombination(const HotkeyCombination& combination, HotkeyAction action,
                                          Handler handler) = 0;
  // Removes the registration and forgets its handler; an unknown token is ignored.
  virtual void unregister(HotkeyToken token) = 0;
  // Whether the combination could be registered at this moment.
  virtual bool isAvailable(const HotkeyCombination& combination) = 0;
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<HotkeyCombination> {
  static Json encode(const HotkeyCombination& value, const JsonCoding& coding = {});
  static HotkeyCombination decode(const Json& json, const JsonCoding& coding = {});
};

}  // namespace pellary

template <>
struct std::hash<pellary::HotkeyCombination> {
  std::size_t operator()(const pellary::HotkeyCombination& c) const noexcept {
    return pellary::hashFields(c.keyCode, c.modifiers);
  }
};

template <>
struct std::hash<pellary::HotkeyRegistration> {
  std::size_t operator()(const pellary::HotkeyRegistration& r) const noexcept {
    return pellary::hashFields(r.action, r.combination.keyCode, r.combination.modifiers);
  }
};

template <>
struct std::hash<pellary::HotkeyConflict> {
  std::size_t operator()(const pellary::HotkeyConflict& c) const noexcept {
    if (c.kind() == pellary::HotkeyConflict::Kind::system) {
      return pellary::hashFields(0, c.combination().keyCode, c.combination().modifiers);
    }
    return pellary::hashFields(1, c.action());
  }
};

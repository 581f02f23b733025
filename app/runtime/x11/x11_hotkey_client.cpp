/*
 * Turns key combinations into X key grabs on the root window and runs a handler when a grabbed key
 * is pressed. Registration translates the combination to a keycode and modifier mask, reserves it
 * in pending_, grabs it without holding the lock, and then moves it to the tables keyed by token.
 * Key events come back through Qt's native event filter to handleKeyEvent(), which finds the token
 * by keycode and modifiers. The mutex guards the tables alone, so X requests and handlers run
 * outside it. The connection belongs to Qt and is not closed here.
 */
#include "app/runtime/x11/x11_hotkey_client.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/runtime/x11/xcb_support.h"
#include "core/automation/desktop_keys.h"

namespace pellary::app {
namespace {

constexpr std::uint8_t badAccess = 10;

// This desktop's modifiers as X names them for a grab.
constexpr std::uint16_t x11Mask(DesktopModifier modifier) {
  switch (modifier) {
    case DesktopModifier::shift:
      return XCB_MOD_MASK_SHIFT;
    case DesktopModifier::control:
      return XCB_MOD_MASK_CONTROL;
    case DesktopModifier::alt:
      return XCB_MOD_MASK_1;
    case DesktopModifier::super:
      return XCB_MOD_MASK_4;
  }
  return 0;
}

// Shift with control gives 1 | 4 = 5.
std::uint16_t x11Modifiers(DesktopModifiers modifiers) {
  std::uint16_t mask = 0;
  for (auto modifier :
       {DesktopModifier::shift, DesktopModifier::control, DesktopModifier::alt, DesktopModifier::super}) {
    if (modifiers.contains(modifier)) mask |= x11Mask(modifier);
  }
  return mask;
}

// Caps Lock and Num Lock (Mod2 on every common keyboard map), in every mix.
constexpr std::uint16_t lockModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
// X matches a grab's modifiers exactly, so a grab of control alone would not fire with Num Lock
// on. Grabbing, checking and releasing all walk this one list.
constexpr std::array<std::uint16_t, 4> lockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The key that produces the keysym in the current keyboard map: one whose
// first symbol it is, else any that has it.
std::optional<std::uint8_t> keycodeFor(xcb_connection_t* connection, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // Both ends are included: keycodes 8 to 255 make 248 keys.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
  if (!mapping || mapping->keysyms_per_keycode == 0) return std::nullopt;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perKey = mapping->keysyms_per_keycode;
  const int available = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
  std::optional<std::uint8_t> anyColumn;
  // The second condition stops at the last complete row, should the reply hold fewer symbols than
  // asked for.
  for (int key = 0; key < count && (key + 1) * perKey <= available; ++key) {
    for (int column = 0; column < perKey; ++column) {
      // Symbols lie key by key: with 7 per key, column 1 of key 2 is at index 15.
      if (symbols[key * perKey + column] != keysym) continue;
      const auto keycode = static_cast<std::uint8_t>(setup->min_keycode + key);
      if (column == 0) return keycode;
      // Keeps the lowest such keycode, while the search goes on for a key that has the keysym in
      // its first column.
      if (!anyColumn) anyColumn = keycode;
    }
  }
  return anyColumn;
}

// The root window of the screen the display name picks.
xcb_window_t rootWindow(xcb_connection_t* connection) {
  int screenNumber = 0;
  if (const char* name = std::getenv("DISPLAY")) {
    char* host = nullptr;
    int display = 0;
    // A result of 0 means the name could not be parsed, and the first screen is used; ":0.1" picks
    // screen 1. The host string is allocated by xcb, and free accepts null if none was set.
    if (xcb_parse_display(name, &host, &display, &screenNumber) == 0) screenNumber = 0;
    std::free(host);
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Stops on the last screen when the number is too high.
  for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
  return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

}  // namespace

class X11HotkeyClient::EventFilter final : public QAbstractNativeEventFilter {
 public:
  explicit EventFilter(X11HotkeyClient& client) : client_(client) {}

  // Returning true keeps the event from Qt; false lets it go on as usual.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release events share one layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    return client_.handleKeyEvent(type == XCB_KEY_PRESS, key->detail, key->state, key->time);
  }

 private:
  X11HotkeyClient& client_;
};

// connection_, root_ and filter_ are set together or not at all, so a null connection_ marks a
// client without a session, whose registrations all fail.
X11HotkeyClient::X11HotkeyClient() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr || xcb_connection_has_error(connection)) return;
  const xcb_window_t root = rootWindow(connection);
  if (root == XCB_NONE) return;
  connection_ = connection;
  root_ = root;
  filter_ = std::make_unique<EventFilter>(*this);
  QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

X11HotkeyClient::~X11HotkeyClient() {
  if (!filter_) return;
  // Once the application is gone, so is its connection, and the grabs with it.
  if (QCoreApplication::instance() == nullptr) return;
  // The filter goes first, so no key event reaches this object while its grabs are being released.
  QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
  std::vector<Grab> held;
  {
    MutexLock lock(mutex_);
    for (const auto& [identifier, grab] : references_) held.push_back(grab);
  }
  for (const Grab& grab : held) ungrabAllVariants(grab);
  // Ungrab requests are only buffered by xcb; the flush sends them.
  xcb_flush(connection_);
}

// Throws HotkeySystemError on failure and then leaves no entry in the tables. The lock is released
// while the server is asked, and the pending_ entry stands in for the grab during that time.
HotkeyToken X11HotkeyClient::registerCombination(const HotkeyCombination& combination, HotkeyAction action,
                                                 Handler handler) {
  std::uint32_t identifier = 0;
  {
    MutexLock lock(mutex_);
    identifier = nextIdentifier_++;
  }
  if (!connection_ || xcb_connection_has_error(connection_)) throw HotkeySystemError::registrationFailed(noX11Session);
  std::uint32_t storedModifiers = 0;
  // Gathers the modifier bits that have a meaning here; a combination with any other bit is
  // refused rather than grabbed without it.
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) storedModifiers |= meaning.stored;
  if ((combination.modifiers & ~storedModifiers) != 0)
    throw HotkeySystemError::registrationFailed(unsupportedModifiers);
  const std::optional<DesktopHotkey> hotkey = toDesktopHotkey(combination);
  const std::optional<std::uint8_t> keycode = hotkey ? keycodeFor(connection_, hotkey->keysym) : std::nullopt;
  if (!keycode) throw HotkeySystemError::registrationFailed(unknownKeyCode);

  const Grab grab{*keycode, x11Modifiers(hotkey->modifiers)};
  {
    MutexLock lock(mutex_);
    // X lets a client grab the same key twice; the second is a conflict here.
    if (holds(grab)) throw HotkeySystemError::conflict();
    pending_.push_back(grab);
  }
  // The error is held back until the pending entry is removed; otherwise the key would stay a
  // conflict for good.
  std::optional<HotkeySystemError> failure;
  try {
    grabAllVariants(grab);
  } catch (const HotkeySystemError& error) {
    failure = error;
  }
  MutexLock lock(mutex_);
  // The entry is certain to be found and unique, since holds() was checked under the same lock
  // that added it.
  pending_.erase(std::find(pending_.begin(), pending_.end(), grab));
  if (failure) throw *failure;
  references_.emplace(identifier, grab);
  actions_.emplace(identifier, action);
  handlers_.emplace(identifier, std::move(handler));
  return HotkeyToken{identifier};
}

// An unknown or already released token is ignored.
void X11HotkeyClient::unregister(HotkeyToken token) {
  std::optional<Grab> grab;
  Handler handler;
  {
    MutexLock lock(mutex_);
    const auto reference = references_.find(token.rawValue);
    if (reference == references_.end()) return;
    grab = reference->second;
    references_.erase(reference);
    actions_.erase(token.rawValue);
    if (auto entry = handlers_.find(token.rawValue); entry != handlers_.end()) {
      // Moved out so that the handler is destroyed after the lock is released, as its captured
      // objects may run code of their own.
      handler = std::move(entry->second);
      handlers_.erase(entry);
    }
  }
  ungrabAllVariants(*grab);
  xcb_flush(connection_);
}

// False covers every kind of failure: a key taken here or elsewhere, no session, or a combination
// that cannot be translated. The action and the empty handler are mere fillers.
bool X11HotkeyClient::isAvailable(const HotkeyCombination& combination) {
  try {
    unregister(registerCombination(combination, HotkeyAction::toggleSearch, [](HotkeyAction) {}));
    return true;
  } catch (const HotkeySystemError&) {
    return false;
  }
}

// Counts grabs still being made as held, so the second of two simultaneous registrations fails.
bool X11HotkeyClient::holds(const Grab& grab) const {
  for (const auto& [identifier, held] : references_) {
    if (held == grab) return true;
  }
  return std::find(pending_.begin(), pending_.end(), grab) != pending_.end();
}

// All or nothing: the four requests are sent together and then checked one by one. If two variants
// succeed and two are refused, the two are released again before the throw.
void X11HotkeyClient::grabAllVariants(const Grab& grab) {
  std::array<xcb_void_cookie_t, lockVariants.size()> cookies{};
  for (std::size_t i = 0; i < lockVariants.size(); ++i) {
    cookies[i] = xcb_grab_key_checked(connection_, 0, root_, grab.modifiers | lockVariants[i], grab.keycode,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  bool taken = false;
  std::optional<std::uint8_t> errorCode;
  std::vector<std::uint16_t> held;
  for (std::size_t i = 0; i < lockVariants.size(); ++i) {
    // A null result means that the grab succeeded.
    xcb::Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookies[i]));
    if (!error) {
      held.push_back(grab.modifiers | lockVariants[i]);
    } else if (error->error_code == badAccess) {
      taken = true;
    } else if (!errorCode) {
      errorCode = error->error_code;
    }
  }
  // A broken connection answers every check with success.
  const bool broken = xcb_connection_has_error(connection_) != 0;
  if (!taken && !errorCode && !broken) return;
  for (std::uint16_t modifiers : held) xcb_ungrab_key(connection_, grab.keycode, root_, modifiers);
  xcb_flush(connection_);
  // The broken connection is judged first because the checks then prove nothing; a conflict
  // outranks other errors.
  if (broken) throw HotkeySystemError::registrationFailed(noX11Session);
  if (taken) throw HotkeySystemError::conflict();
  // errorCode is set here, as the other two causes and full success have been ruled out above.
  throw HotkeySystemError::registrationFailed(*errorCode);
}

// Does not flush; callers do so once they have released all they need to.
void X11HotkeyClient::ungrabAllVariants(const Grab& grab) {
  for (std::uint16_t variant : lockVariants) {
    xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | variant);
  }
}

// Num Lock with control and the first pointer button gives a state of 0x114, which reduces to 0x04
// and matches a grab of control alone.
bool X11HotkeyClient::handleKeyEvent(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t time) {
  // The state also holds pointer buttons and the keyboard group; only the
  // eight modifiers count, Caps Lock and Num Lock aside.
  const Grab pressed{keycode, static_cast<std::uint16_t>(state & 0xff & ~lockModifiers)};
  Handler handler;
  HotkeyAction action = HotkeyAction::toggleSearch;
  {
    MutexLock lock(mutex_);
    const auto reference = std::find_if(references_.begin(), references_.end(),
                                        [&](const auto& entry) { return entry.second == pressed; });
    if (reference == references_.end()) return false;
    // The release of a grabbed key is consumed as well, so that Qt does not see it without its
    // press.
    if (!press) return true;
    const auto found = handlers_.find(reference->first);
    const auto named = actions_.find(reference->first);
    if (found == handlers_.end() || named == actions_.end()) return false;
    // Copied, not moved: the table keeps it for the next press, and the copy stays valid even if
    // the handler unregisters its own hotkey.
    handler = found->second;
    action = named->second;
  }
  // Stored before the handler runs, so that the handler can already read this press's time.
  lastPressTime_.store(time);
  handler(action);
  return true;
}

}  // namespace pellary::app

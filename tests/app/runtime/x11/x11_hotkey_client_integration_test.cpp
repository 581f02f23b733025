// The X11 hotkey client against a real X server, pressed with xdotool (run
// inside scripts/with-desktop).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QKeyEvent>
#include <QProcess>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/x11/x11_hotkey_client.h"
#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_center.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/other_x_client.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using testing::OtherXClient;
using testing::qt::waitFor;

// X11HotkeyClient is driven directly or through a HotkeyCenter, on a server that a second
// connection uses at the same time. That connection, OtherXClient, shows from outside what is
// grabbed: its grab returns 0 when the keys were free and 10 when they are held. Presses sent by
// xdotool pass through the server, the client and the centre into action streams, which the tests
// poll with tryNext. Grabs and lock states live in the server and not in these objects, so tests
// give back what the second client took.
const HotkeyCombination toggleSearchKeys = kDefaultHotkeyBindings[0].combination;     // Shift+Alt+Space
const HotkeyCombination toggleIncognitoKeys = kDefaultHotkeyBindings[1].combination;  // Super+Shift+Alt+Space
const HotkeyCombination cycleOlderKeys = kDefaultHotkeyBindings[2].combination;       // Ctrl+Alt+Space
const HotkeyCombination cycleNewerKeys = kDefaultHotkeyBindings[3].combination;       // Ctrl+Alt+Shift+Space

// The modifiers as X bits, with Alt as Mod1: Ctrl+Alt is 4 | 8 = 12 and Shift+Alt is 1 | 8 = 9.
constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint16_t shiftAlt = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1;

class X11HotkeyClientTest : public testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    ASSERT_TRUE(other.connected());
    client = std::make_shared<X11HotkeyClient>();
    ASSERT_TRUE(client->hasX11Session());
  }

  void TearDown() override {
    // Leave no lock on for the next test.
    const std::uint16_t state = other.modifierState();
    // Pressing a lock key toggles it, so it is pressed only when its bit is set; otherwise this
    // would switch the lock on. Num Lock is Mod2 here.
    if (state & XCB_MOD_MASK_2) key("Num_Lock");
    if (state & XCB_MOD_MASK_LOCK) key("Caps_Lock");
  }

  static void key(const QString& keys) {
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    ASSERT_EQ(QProcess::execute(outsideProgram("xdotool"), {"key", keys}), 0) << keys.toStdString();
  }

  // Lets the GUI thread take in what the server sent in the meantime.
  static void settle(std::chrono::milliseconds time = 150ms) {
    // The condition is never met, so the wait lasts for the whole time given.
    waitFor([] { return false; }, time);
  }

  // Presses the keys and collects what the stream receives until it is
  // quiet; waits for a first action only when one is expected.
  static std::vector<HotkeyAction> pressAndRead(const QString& keys, HotkeyActionStream& stream,
                                                bool expectAction = true) {
    key(keys);
    std::vector<HotkeyAction> read;
    if (expectAction) {
      waitFor([&] {
        while (auto action = stream.tryNext()) read.push_back(*action);
        return !read.empty();
      });
    }
    // Listening goes on after the first action, so that a duplicate lands in the result and breaks
    // the exact comparisons of the tests. When no action is expected there was no wait before
    // this, so silence has to last longer, 500 ms, to count.
    settle(expectAction ? 150ms : 500ms);
    while (auto action = stream.tryNext()) read.push_back(*action);
    return read;
  }

  OtherXClient other;
  std::shared_ptr<X11HotkeyClient> client;
};

TEST_F(X11HotkeyClientTest, TheFourDefaultsReachEverySubscriberWithAndWithoutLocks) {
  HotkeyCenter center(client);
  HotkeyActionStream first = center.actions();
  HotkeyActionStream second = center.actions();
  const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);
  for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.bound()) << rawString(outcome.registration.action);

  struct Lock {
    const char* name;
    // The presses that lead from the state of the previous row to this one, so the rows work only
    // in their given order.
    std::vector<QString> toggles;
    std::uint16_t state;
  };
  // With Lock as 2 and Mod2 as 16, the expected states run 0, 16, 2 and 18.
  const Lock locks[] = {
      {"no lock", {}, 0},
      {"Num Lock", {"Num_Lock"}, XCB_MOD_MASK_2},
      {"Caps Lock", {"Num_Lock", "Caps_Lock"}, XCB_MOD_MASK_LOCK},  // Num Lock goes off again
      {"both locks", {"Num_Lock"}, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2},
  };
  struct Press {
    QString keys;
    HotkeyAction action;
  };
  const Press presses[] = {
      {"ctrl+alt+space", HotkeyAction::cycleOlder},
      {"shift+alt+space", HotkeyAction::toggleSearch},
      {"super+shift+alt+space", HotkeyAction::toggleIncognito},
      {"ctrl+alt+shift+space", HotkeyAction::cycleNewer},
  };
  for (const Lock& lock : locks) {
    SCOPED_TRACE(lock.name);
    for (const QString& toggle : lock.toggles) key(toggle);
    // Makes sure the server is in the intended lock state before any hotkey is pressed; other
    // modifier bits are masked out.
    ASSERT_EQ(other.modifierState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), lock.state);
    for (const Press& press : presses) {
      SCOPED_TRACE(press.keys.toStdString());
      EXPECT_EQ(pressAndRead(press.keys, first), std::vector{press.action});
      // No wait is needed: pressAndRead has already let the events settle for the first stream.
      // The second read shows that one press gave this subscriber one action, not two.
      EXPECT_EQ(second.tryNext(), press.action);
      EXPECT_EQ(second.tryNext(), std::nullopt);
    }
  }
  EXPECT_NE(client->lastPressTime(), 0u);
}

TEST_F(X11HotkeyClientTest, ACombinationAnotherClientHoldsIsReportedAndTheOthersStillWork) {
  // Taken before the bindings are registered, so that the client under test is the one refused.
  ASSERT_EQ(other.grab(ctrlAlt), 0);
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();

  const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);

  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_TRUE(outcomes[0].bound());
  EXPECT_TRUE(outcomes[1].bound());
  // Outcomes follow the order of the default table, where index 2 is Ctrl+Alt+Space. The refusal
  // there does not keep the fourth binding from being tried.
  EXPECT_EQ(outcomes[2].conflict, HotkeyConflict::system(cycleOlderKeys));
  EXPECT_TRUE(outcomes[3].bound());
  EXPECT_EQ(pressAndRead("shift+alt+space", stream), std::vector{HotkeyAction::toggleSearch});
  EXPECT_EQ(center.conflict(cycleOlderKeys, std::nullopt), HotkeyConflict::system(cycleOlderKeys));
  other.ungrab(ctrlAlt);
}

TEST_F(X11HotkeyClientTest, AFailedVariantReleasesTheVariantsThatTook) {
  // The other client holds only the variant with both locks, the last one grabbed.
  const std::uint16_t bothLocks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
  ASSERT_EQ(other.grab(ctrlAlt | bothLocks), 0);
  try {
    client->registerCombination(cycleOlderKeys, HotkeyAction::cycleOlder, [](HotkeyAction) {});
    ADD_FAILURE() << "no error";
  } catch (const HotkeySystemError& error) {
    EXPECT_EQ(error, HotkeySystemError::conflict());
  }
  // Nothing of ours stayed grabbed: the other client can take every variant.
  for (std::uint16_t variant : {0, 0 | XCB_MOD_MASK_LOCK, 0 | XCB_MOD_MASK_2}) {
    // The variant with both locks is not in this loop because the other client still holds it. The
    // three here come back free only if the client undid the grabs it had made before the last one
    // failed.
    EXPECT_EQ(other.grab(ctrlAlt | variant), 0) << variant;
    other.ungrab(ctrlAlt | variant);
  }
  other.ungrab(ctrlAlt | bothLocks);
}

TEST_F(X11HotkeyClientTest, ACombinationThisClientHoldsIsAConflictAndKeepsTheFirst) {
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::toggleSearch, toggleSearchKeys});
  try {
    // This goes straight to the client, past the centre, so it is the client itself that has to
    // notice the conflict.
    client->registerCombination(toggleSearchKeys, HotkeyAction::cycleNewer, [](HotkeyAction) {});
    ADD_FAILURE() << "no error";
  } catch (const HotkeySystemError& error) {
    EXPECT_EQ(error, HotkeySystemError::conflict());
  }
  EXPECT_FALSE(client->isAvailable(toggleSearchKeys));
  // The handler of the refused attempt does nothing, so if it had replaced the first one the
  // stream would stay empty.
  EXPECT_EQ(pressAndRead("shift+alt+space", stream), std::vector{HotkeyAction::toggleSearch});
}

TEST_F(X11HotkeyClientTest, RegisteringAnActionWithAnotherActionsCombinationKeepsItsOwn) {
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::toggleSearch, toggleSearchKeys});
  center.registerBinding({HotkeyAction::cycleOlder, cycleOlderKeys});
  try {
    // toggleSearch already has keys, so this is a change of binding and not a first one. The
    // refusal must come without giving up the old keys.
    center.registerBinding({HotkeyAction::toggleSearch, cycleOlderKeys});
    ADD_FAILURE() << "no error";
  } catch (const HotkeyCenterError& error) {
    // The conflict names the action that owns the keys; keys held by another program are reported
    // as a system conflict instead.
    EXPECT_EQ(error.hotkeyConflict(), HotkeyConflict::registered(HotkeyAction::cycleOlder));
  }
  // Two presses are needed: this one shows that toggleSearch kept its keys, the next that
  // cycleOlder did not lose its own.
  EXPECT_EQ(pressAndRead("shift+alt+space", stream), std::vector{HotkeyAction::toggleSearch});
  EXPECT_EQ(pressAndRead("ctrl+alt+space", stream), std::vector{HotkeyAction::cycleOlder});
}

TEST_F(X11HotkeyClientTest, TokensCountEveryAttempt) {
  const auto ignore = [](HotkeyAction) {};
  EXPECT_EQ(client->registerCombination(toggleSearchKeys, HotkeyAction::toggleSearch, ignore), HotkeyToken{1});
  // A key code the client cannot place uses up a token too.
  try {
    client->registerCombination({200, 0x800}, HotkeyAction::cycleOlder, ignore);
    ADD_FAILURE() << "no error";
  } catch (const HotkeySystemError& error) {
    EXPECT_EQ(error, HotkeySystemError::registrationFailed(X11HotkeyClient::unknownKeyCode));
  }
  // The first registration got token 1 and the failed one used up 2, so this one gets 3.
  EXPECT_EQ(client->registerCombination(cycleOlderKeys, HotkeyAction::cycleOlder, ignore), HotkeyToken{3});
}

TEST_F(X11HotkeyClientTest, RefusesModifiersItCannotGrab) {
  const std::uint32_t capsLockBit = 0x400;
  try {
    // The modifiers add up to 0xC00. The client refuses the whole combination instead of dropping
    // the bit it cannot grab and registering the rest.
    client->registerCombination({49, 0x800 | capsLockBit}, HotkeyAction::cycleOlder, [](HotkeyAction) {});
    ADD_FAILURE() << "no error";
  } catch (const HotkeySystemError& error) {
    EXPECT_EQ(error, HotkeySystemError::registrationFailed(X11HotkeyClient::unsupportedModifiers));
  }
}

TEST_F(X11HotkeyClientTest, AvailabilityProbesLeaveNothingGrabbed) {
  EXPECT_TRUE(client->isAvailable(cycleNewerKeys));
  const std::uint16_t ctrlAltShift = ctrlAlt | XCB_MOD_MASK_SHIFT;
  // A probe that kept its trial grab would make this return 10.
  EXPECT_EQ(other.grab(ctrlAltShift), 0);
  EXPECT_FALSE(client->isAvailable(cycleNewerKeys));
  other.ungrab(ctrlAltShift);
  // Free, held and free again: the answer follows the state of the server at each call and is not
  // remembered from an earlier one.
  EXPECT_TRUE(client->isAvailable(cycleNewerKeys));
  // A key that has no place in the keyboard map is not available either.
  EXPECT_FALSE(client->isAvailable({200, 0}));
}

TEST_F(X11HotkeyClientTest, UnregisterStopsPressesAndFreesTheKey) {
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::toggleSearch, toggleSearchKeys});
  // 10 is BadAccess, which shows that the binding really is grabbed before it is removed.
  EXPECT_EQ(other.grab(shiftAlt), 10);

  center.unregister(HotkeyAction::toggleSearch);
  // This client issued token 1 first, for the binding just removed. Both calls have to pass
  // without an error.
  client->unregister(HotkeyToken{1});    // already gone
  client->unregister(HotkeyToken{999});  // never issued
  // Nothing may arrive here, so the helper is told not to wait for a first action and listens for
  // its longer quiet period.
  EXPECT_TRUE(pressAndRead("shift+alt+space", stream, false).empty());
  EXPECT_EQ(other.grab(shiftAlt), 0);
  other.ungrab(shiftAlt);
}

// A window of this process that records the keys it is given.
class KeyWindow final : public QWindow {
 public:
  bool received(int key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }
  std::vector<int> keys;

 protected:
  // Modifier keys arrive as presses of their own, so the list holds more than the letter typed;
  // tests look for one key with received and do not compare the whole list.
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

TEST_F(X11HotkeyClientTest, KeyEventsOfNoGrabPassThroughToTheFocusedWindow) {
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  center.registerBinding({HotkeyAction::cycleOlder, cycleOlderKeys});
  KeyWindow window;
  window.resize(200, 100);
  window.show();
  window.requestActivate();
  // Activation arrives some time after the request, and keys pressed before it could go to another
  // window.
  ASSERT_TRUE(waitFor([&] { return window.isActive(); }));

  key("ctrl+alt+a");
  EXPECT_TRUE(waitFor([&] { return window.received(Qt::Key_A); }));
  // The window already has the key by now, so the stream can be checked without a further wait.
  EXPECT_EQ(stream.tryNext(), std::nullopt);

  // The grabbed combination is the hotkey's, even with the focus in this process.
  window.keys.clear();
  EXPECT_EQ(pressAndRead("ctrl+alt+space", stream), std::vector{HotkeyAction::cycleOlder});
  // pressAndRead kept processing events after the action came, so a key also sent to the window
  // would have been recorded by now.
  EXPECT_FALSE(window.received(Qt::Key_Space));
}

TEST_F(X11HotkeyClientTest, ReleasingTheClientUngrabsEverything) {
  {
    HotkeyCenter center(client);
    const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);
    for (const auto& outcome : outcomes) ASSERT_TRUE(outcome.bound());
  }
  // The centre has gone out of scope, yet the keys are still held: the grabs last as long as the
  // client, not the centre.
  EXPECT_EQ(other.grab(ctrlAlt), 10);
  // The centre was given the same client, so it has to be gone first for this reset to destroy the
  // client.
  client.reset();
  for (std::uint16_t modifiers : {shiftAlt, static_cast<std::uint16_t>(shiftAlt | XCB_MOD_MASK_4), ctrlAlt,
                                  static_cast<std::uint16_t>(ctrlAlt | XCB_MOD_MASK_SHIFT)}) {
    // Tries the Num Lock variant of each of the four defaults, which shows that the extra grabs
    // made for the locks are gone and not just the plain ones.
    EXPECT_EQ(other.grab(modifiers | XCB_MOD_MASK_2), 0) << modifiers;
    other.ungrab(modifiers | XCB_MOD_MASK_2);
  }
}

}  // namespace
}  // namespace pellary::app

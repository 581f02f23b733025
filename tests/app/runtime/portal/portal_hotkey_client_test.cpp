// What the desktop portal's shortcuts are made of: the trigger form of a
// stored combination, the ids of the actions, and the shortcuts a portal
// answers with, read back per action.
#include "app/runtime/portal/portal_hotkey_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/runtime/portal/portal_trigger.h"
#include "core/automation/desktop_keys.h"
#include "core/automation/hotkey_bindings.h"

namespace pellary::app {
namespace {

namespace mod = hotkey_modifiers;

// Modifiers come out in one fixed order, CTRL, ALT, SHIFT, LOGO, then the key, joined by plus
// signs. The expected strings are compared whole, so a change of order or letter case fails here.
TEST(PortalTriggerTest, ACombinationIsWrittenInTheTriggerFormOrNotAtAll) {
  struct Case {
    const char* name;
    HotkeyCombination combination;
    // Empty when the combination has no trigger form; portalTrigger must then return nullopt, not
    // a partial string.
    std::optional<std::string> trigger;
  };
  // The first four cases index this table by position, so reordering the default bindings breaks
  // them even if each binding is unchanged.
  const auto& table = kDefaultHotkeyBindings;
  // The own-code case carries an X11 keysym under ownKeyCodeBit: 0xffc6 is F9, so with command it
  // gives LOGO+F9. In the last case the space key and shift are both valid, yet the stray bit 0x1
  // voids the whole combination instead of being dropped.
  const Case cases[] = {
      {"the search panel's default", table[0].combination, "ALT+SHIFT+space"},
      {"command is the logo key", table[1].combination, "ALT+SHIFT+LOGO+space"},
      {"cycling to older entries", table[2].combination, "CTRL+ALT+space"},
      {"cycling to newer entries", table[3].combination, "CTRL+ALT+SHIFT+space"},
      {"a letter, by its keysym name", {40, mod::control | mod::option}, "CTRL+ALT+k"},
      {"a key of its own code", {ownKeyCodeBit | 0xffc6u, mod::command}, "LOGO+F9"},
      {"a key code naming no key", {0x7777, mod::control}, std::nullopt},
      {"a bit that is no modifier", {kSpaceKeyCode, mod::shift | 0x1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QString> trigger = portalTrigger(c.combination);
    // Fatal on a mismatch, so the dereference of c.trigger below is reached only when both sides
    // hold a value.
    ASSERT_EQ(trigger.has_value(), c.trigger.has_value());
    if (trigger) {
      EXPECT_EQ(trigger->toStdString(), *c.trigger);
    }
  }
}

TEST(PortalHotkeyClientTest, EachActionHasTheIdOfItsShortcutsRowAndBack) {
  const std::pair<HotkeyAction, const char*> ids[] = {{HotkeyAction::toggleSearch, "search"},
                                                      {HotkeyAction::toggleIncognito, "incognito"},
                                                      {HotkeyAction::cycleOlder, "older"},
                                                      {HotkeyAction::cycleNewer, "newer"}};
  for (const auto& [action, id] : ids) {
    EXPECT_EQ(portalShortcutId(action).toStdString(), id);
    EXPECT_EQ(actionForPortalShortcutId(QString::fromLatin1(id)), action);
  }
  // Ids match by exact case: "search" names an action, "Search" does not.
  EXPECT_EQ(actionForPortalShortcutId("Search"), std::nullopt);
  EXPECT_EQ(actionForPortalShortcutId(""), std::nullopt);
}

TEST(PortalHotkeyClientTest, TheAnswerGivesEachBoundActionItsTriggerDescription) {
  const QString description = QStringLiteral("trigger_description");
  const std::map<HotkeyAction, std::string> triggers =
      portalBoundTriggers({{"search", {{description, "Meta+Space"}}},
                           {"older", {{QStringLiteral("description"), "Previous older entry"}}},
                           {"paste-plain", {{description, "Ctrl+V"}}}});
  // Incognito and newer are not in the answer and get no entry, which keeps an unbound action
  // distinct from one bound with an empty description.
  const std::map<HotkeyAction, std::string> expected{{HotkeyAction::toggleSearch, "Meta+Space"},
                                                     {HotkeyAction::cycleOlder, ""}};
  EXPECT_EQ(triggers, expected) << "an unknown id is left out, a missing description is empty";
  EXPECT_TRUE(portalBoundTriggers({}).empty());
}

}  // namespace
}  // namespace pellary::app

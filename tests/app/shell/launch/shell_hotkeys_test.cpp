// The shell's four bindings from the settings' shortcut rows, and what the
// diagnostics channel is told when one cannot be had.
#include "app/shell/launch/shell_hotkeys.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellary::app {
namespace {

namespace mod = hotkey_modifiers;

std::vector<ShortcutSetting> rows(std::vector<std::pair<std::string, std::string>> texts) {
  std::vector<ShortcutSetting> shortcuts;
  for (auto& [id, text] : texts) shortcuts.push_back({id, id, text, std::nullopt});
  return shortcuts;
}

TEST(ShellHotkeysTest, TheDefaultRowsGiveTheFixedTableInItsOrder) {
  const std::vector<ShellHotkeyBinding> bindings = shellHotkeyBindings(SettingsSnapshot::defaultShortcuts());
  ASSERT_EQ(bindings.size(), 4u);
  const char* names[] = {"Shift+Alt+Space", "Shift+Alt+Super+Space", "Ctrl+Alt+Space", "Ctrl+Shift+Alt+Space"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bindings[i].registration, kDefaultHotkeyBindings[i]);
    EXPECT_EQ(bindings[i].keyNames, names[i]);
  }
}

TEST(ShellHotkeysTest, EachRowGivesItsActionsBindingAndTheTableStandsInForABadOne) {
  const HotkeyCombination ctrlAltK{40, mod::control | mod::option};
  const HotkeyCombination superShiftV{9, mod::command | mod::shift};
  struct Case {
    const char* name;
    std::vector<ShortcutSetting> shortcuts;
    std::vector<HotkeyCombination> combinations;  // search, incognito, older, newer
    std::vector<std::string> keyNames;
  };
  const auto& table = kDefaultHotkeyBindings;
  const Case cases[] = {
      {"edited rows in another order, one in Linux key names",
       rows({{"newer", "Super+Shift+V"}, {"older", "⌃⌥K"}, {"incognito", "⇧⌥⌘Space"}, {"search", "⇧⌥Space"}}),
       {table[0].combination, table[1].combination, ctrlAltK, superShiftV},
       {"Shift+Alt+Space", "Shift+Alt+Super+Space", "Ctrl+Alt+K", "Super+Shift+V"}},
      {"missing rows",
       rows({{"older", "⌃⌥K"}}),
       {table[0].combination, table[1].combination, ctrlAltK, table[3].combination},
       {"Shift+Alt+Space", "Shift+Alt+Super+Space", "Ctrl+Alt+K", "Ctrl+Shift+Alt+Space"}},
      {"unreadable and empty rows",
       rows({{"search", "Ctrl+F36"}, {"incognito", ""}, {"older", "K"}, {"newer", "⌃⌥K"}}),
       {table[0].combination, table[1].combination, table[2].combination, ctrlAltK},
       {"Shift+Alt+Space", "Shift+Alt+Super+Space", "Ctrl+Alt+Space", "Ctrl+Alt+K"}},
      {"an unknown row is ignored",
       rows({{"paste-plain", "⌃⌥V"}}),
       {table[0].combination, table[1].combination, table[2].combination, table[3].combination},
       {"Shift+Alt+Space", "Shift+Alt+Super+Space", "Ctrl+Alt+Space", "Ctrl+Shift+Alt+Space"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ShellHotkeyBinding> bindings = shellHotkeyBindings(c.shortcuts);
    ASSERT_EQ(bindings.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(bindings[i].registration.action, table[i].action);
      EXPECT_EQ(bindings[i].registration.combination, c.combinations[i]);
      EXPECT_EQ(bindings[i].keyNames, c.keyNames[i]);
    }
  }
}

TEST(ShellHotkeysTest, AFailedBindingIsNamedWithWhatIsLeftWithoutAHotkey) {
  const HotkeyRegistration older = kDefaultHotkeyBindings[2];
  enum class Failure { none, conflict, noSession, otherStatus };
  struct Case {
    const char* name;
    std::optional<HotkeyConflict> conflict;
    Failure failure;
    std::optional<std::string> problem;
    bool noSession;
  };
  const std::string taken = "Ctrl+Alt+Space is taken by another program: cycling to older entries has no hotkey.";
  const Case cases[] = {
      {"bound", std::nullopt, Failure::none, std::nullopt, false},
      {"grabbed by another client", std::nullopt, Failure::conflict, taken, false},
      {"refused by the system as taken", HotkeyConflict::system(older.combination), Failure::none, taken, false},
      {"held by another action", HotkeyConflict::registered(HotkeyAction::toggleSearch), Failure::none,
       "Ctrl+Alt+Space is already another Pellary hotkey: cycling to older entries has no hotkey.", false},
      {"no X11 session", std::nullopt, Failure::noSession, hotkeysNeedX11Message, true},
      {"another refusal", std::nullopt, Failure::otherStatus,
       "Ctrl+Alt+Space could not be registered: cycling to older entries has no hotkey.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HotkeyBindingOutcome outcome{older, c.conflict, std::nullopt};
    switch (c.failure) {
      case Failure::none:
        break;
      case Failure::conflict:
        outcome.failure = HotkeySystemError::conflict();
        break;
      case Failure::noSession:
        outcome.failure = HotkeySystemError::registrationFailed(HotkeySystemError::noSessionStatus);
        break;
      case Failure::otherStatus:
        outcome.failure = HotkeySystemError::registrationFailed(2);
        break;
    }
    EXPECT_EQ(hotkeyBindingProblem(outcome, "Ctrl+Alt+Space"), c.problem);
    EXPECT_EQ(needsX11Session(outcome), c.noSession);
  }
  EXPECT_STREQ(hotkeysNeedX11Message,
               "Global hotkeys need an X11 session. Bind the command \"pellary toggle-search\" to a shortcut in "
               "your desktop's keyboard settings.");
}

}  // namespace
}  // namespace pellary::app

namespace pellary::app {
namespace {

TEST(ShellHotkeysTest, TheSessionChoosesThePathAndItsLineIsSaid) {
  EXPECT_EQ(chooseHotkeyPath(false, false), HotkeyPath::x11);
  EXPECT_EQ(chooseHotkeyPath(false, true), HotkeyPath::x11) << "an X11 session keeps its grabs";
  EXPECT_EQ(chooseHotkeyPath(true, true), HotkeyPath::portal);
  EXPECT_EQ(chooseHotkeyPath(true, false), HotkeyPath::none);
  EXPECT_EQ(hotkeyPathLine(HotkeyPath::x11), "");
  EXPECT_EQ(hotkeyPathLine(HotkeyPath::none),
            "Pellary: this Wayland desktop gives programs no global shortcuts. Bind the command \"pellary "
            "toggle-search\" to a key in the desktop's keyboard settings.");
  EXPECT_NE(hotkeyPathLine(HotkeyPath::portal).find("desktop portal"), std::string::npos);
}

TEST(ShellHotkeysTest, TheNoTrayNoticeNamesTheKeysThatWorkOrTheCommand) {
  EXPECT_EQ(noTrayNoticeFor(std::string("Shift+Alt+Space")),
            "Pellary is running without a tray icon. Press Shift+Alt+Space to open the search panel, or run "
            "\"pellary show-menu\" to open the Pellary menu.");
  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const std::string notice = noTrayNoticeFor(none);
    EXPECT_NE(notice.find("Run \"pellary toggle-search\" to open the search panel"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("Press"), std::string::npos) << notice;
  }
}

PortalBindingState stateOf(PortalBindingState::Phase phase, std::map<HotkeyAction, std::string> triggers = {}) {
  PortalBindingState state;
  state.phase = phase;
  state.triggers = std::move(triggers);
  return state;
}

TEST(ShellHotkeysTest, EachAnswerOfThePortalIsSaidInPlainWords) {
  using Phase = PortalBindingState::Phase;
  const std::vector<HotkeyAction> asked{HotkeyAction::toggleSearch, HotkeyAction::toggleIncognito,
                                        HotkeyAction::cycleOlder, HotkeyAction::cycleNewer};
  const std::string advice = "Bind the command \"pellary toggle-search\" to a key in the desktop's keyboard settings.";
  struct Case {
    const char* name;
    PortalBindingState state;
    std::string line;
    std::string searchRow;
    std::string olderRow;
  };
  const Case cases[] = {
      {"pending", stateOf(Phase::binding), "", "", ""},
      {"all bound",
       stateOf(Phase::bound, {{HotkeyAction::toggleSearch, "Meta+Space"},
                              {HotkeyAction::toggleIncognito, "Meta+I"},
                              {HotkeyAction::cycleOlder, "Meta+O"},
                              {HotkeyAction::cycleNewer, "Meta+N"}}),
       "Pellary: the desktop bound the search panel to Meta+Space, incognito to Meta+I, cycling to older entries to "
       "Meta+O and cycling to newer entries to Meta+N.",
       "The desktop assigned Meta+Space.", "The desktop assigned Meta+O."},
      {"some bound, one without its key's name",
       stateOf(Phase::bound, {{HotkeyAction::toggleSearch, ""}, {HotkeyAction::cycleNewer, "Meta+N"}}),
       "Pellary: the desktop bound the search panel (to a key it did not name) and cycling to newer entries to "
       "Meta+N. Incognito and cycling to older entries have no key: assign one in the desktop's shortcut settings.",
       "The desktop bound it to a key it did not name.",
       "The desktop bound no key for this: assign one in its shortcut settings."},
      {"none bound", stateOf(Phase::bound),
       "Pellary: the desktop bound none of Pellary's global shortcuts; assign them in its shortcut settings. " + advice,
       "The desktop bound no key for this: assign one in its shortcut settings.",
       "The desktop bound no key for this: assign one in its shortcut settings."},
      {"refused", stateOf(Phase::refused), "Pellary: the desktop refused Pellary's global shortcuts. " + advice,
       "The desktop refused this shortcut.", "The desktop refused this shortcut."},
      {"dismissed", stateOf(Phase::dismissed),
       "Pellary: the desktop's shortcut dialog was dismissed, so Pellary has no global shortcuts. " + advice,
       "The desktop's shortcut dialog was dismissed.", "The desktop's shortcut dialog was dismissed."},
      {"gone", stateOf(Phase::unavailable),
       "Pellary: the desktop portal went away; Pellary binds its global shortcuts again when it is back.",
       "The desktop portal is not running.", "The desktop portal is not running."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(portalStateLine(c.state, asked), c.line);
    EXPECT_EQ(portalRowMessage(c.state, HotkeyAction::toggleSearch), c.searchRow);
    EXPECT_EQ(portalRowMessage(c.state, HotkeyAction::cycleOlder), c.olderRow);
  }
}

}  // namespace
}  // namespace pellary::app

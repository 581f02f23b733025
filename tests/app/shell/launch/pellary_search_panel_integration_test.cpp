// The search panel in the pellary program (run inside scripts/with-desktop:
// an X server, a session bus and an unlocked Secret Service): the hotkey,
// what the window manager is told, typing, a choice read back from the
// clipboard, a snippet expanded against the clipboard, and the frame kept
// across a restart.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "core/foundation/defaults_store.h"
#include "core/snippets/snippet_library.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellary::testing::clipboardBecomes;
using pellary::testing::clipboardText;
using pellary::testing::copy;
using pellary::testing::pellaryProgram;
using pellary::testing::runTool;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

// The visible panel's window id, waiting for it; empty when it did not come up.
std::string visiblePanel(std::chrono::milliseconds limit = 10s) {
  return windowNamed("Pellary", limit);
}

// Goes by the same title as visiblePanel, so the two are opposites: one waits for a window to come
// up, this one for it to go, and false means it was still there at the limit.
bool panelHidden(std::chrono::milliseconds limit = 5s) {
  return windowGone("Pellary", limit);
}

// Keeps the order of the clips and gives each one a place: the full text, failing that the
// preview, failing that an empty string. Comparing the result with a list therefore checks the
// number of entries and their order as well as the words.
std::vector<std::string> textsOf(const std::vector<Clip>& clips) {
  std::vector<std::string> texts;
  for (const Clip& clip : clips) texts.push_back(clip.fullText.value_or(clip.previewText.value_or("")));
  return texts;
}

// Holds no state between tests beyond the application object: each test makes its own profile and
// starts its own program on it.
class PellarySearchPanelIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps referring to argc and argv after its constructor returns, so they are
    // static like the application itself and not locals that end with this function.
    static int argc = 1;
    static char name[] = "pellary-search-panel-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  // A fatal failure here keeps the test body from running, so a missing program is told once and
  // not as a row of timeouts.
  void SetUp() override { ASSERT_TRUE(fs::exists(pellaryProgram())) << "build the pellary target first"; }
};

TEST_F(PellarySearchPanelIntegrationTest, TheHotkeyBringsThePanelAndAChoiceGoesToTheClipboardOnce) {
  Profile profile;
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  // Copied only after the program said it is keeping the history. "two" comes last, so it is the
  // newest entry and also what the clipboard holds when the panel opens.
  copy("one");
  copy("two");

  runTool("xdotool", {"key", "shift+alt+space"});
  std::string panel = visiblePanel();
  ASSERT_FALSE(panel.empty()) << pellary.errors();
  const std::string properties =
      runTool("xprop", {"-id", QString::fromStdString(panel), "_NET_WM_STATE", "_NET_WM_DESKTOP"}).output;
  // The desktop number 4294967295 is 0xFFFFFFFF, which the window manager hints use for a window
  // on all desktops.
  for (const char* expected : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                               "_NET_WM_DESKTOP(CARDINAL) = 4294967295"}) {
    EXPECT_NE(properties.find(expected), std::string::npos) << expected << " in " << properties;
  }
  // It has the keyboard: typing narrows the list, Return chooses.
  EXPECT_EQ(runTool("xdotool", {"getwindowfocus"}).output.substr(0, panel.size()), panel);
  runTool("xdotool", {"type", "--delay", "30", "one"});
  std::this_thread::sleep_for(500ms);
  runTool("xdotool", {"key", "Return"});
  // The clipboard held "two" until now, so reading "one" shows that Return took the narrowed match
  // and not the newest entry.
  EXPECT_TRUE(clipboardBecomes("one"));
  EXPECT_TRUE(panelHidden());

  // The hotkey again, both entries (newest first), then Escape twice: the query, then the panel.
  runTool("xdotool", {"key", "shift+alt+space"});
  ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
  // The panel still holds the query from the last show; one BackSpace for each of the three
  // letters of "one" empties it.
  runTool("xdotool", {"key", "BackSpace", "BackSpace", "BackSpace"});
  // The search for the emptied query runs off the GUI thread: give it time
  // to list both entries on a busy machine.
  std::this_thread::sleep_for(1500ms);
  // The selection starts at the newest entry and is stretched to the one below, so Return writes
  // both in list order with a line break between: "two", then "one".
  runTool("xdotool", {"key", "ctrl+Up", "shift+Down", "Return"});
  EXPECT_TRUE(clipboardBecomes("two\none")) << clipboardText();
  EXPECT_TRUE(panelHidden());

  runTool("xdotool", {"key", "shift+alt+space"});
  ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
  runTool("xdotool", {"key", "shift+alt+space"});
  EXPECT_TRUE(panelHidden()) << "the hotkey toggles";

  // The history is read only after the program has ended, so nothing it might still write is
  // missed.
  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  // What the panel wrote was not captured again.
  const std::vector<std::string> stored = textsOf(profile.storedClips());
  // A third entry, such as the joined "two\none", would fail this, and so would "one" moving to
  // the top because it was chosen.
  EXPECT_EQ(stored, (std::vector<std::string>{"two", "one"}));
}

TEST_F(PellarySearchPanelIntegrationTest, ASnippetIsExpandedAgainstTheClipboardAndNotKept) {
  Profile profile;
  const Snippet greeting{Uuid::random(), "Greeting", "Hi {clipboard}", std::nullopt, 0};
  // Saved before the program starts, so the snippet is already in the profile's defaults at
  // launch.
  DefaultsSnippetPersistence(profile.defaults(), std::string(DefaultsSnippetPersistence::standardKey))
      .saveSnippets({greeting});
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  copy("X");

  runTool("xdotool", {"key", "shift+alt+space"});
  ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
  runTool("xdotool", {"type", "--delay", "30", "Greeting"});
  std::this_thread::sleep_for(700ms);
  runTool("xdotool", {"key", "Return"});
  // The placeholder took the text copied above: "Hi {clipboard}" with "X" gives "Hi X".
  EXPECT_TRUE(clipboardBecomes("Hi X")) << clipboardText();
  const std::string targets = runTool("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"}).output;
  EXPECT_EQ(targets.find("text/html"), std::string::npos) << targets;

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  // Only the copied "X" is in the history; the expanded "Hi X" went to the clipboard without
  // becoming an entry.
  EXPECT_EQ(textsOf(profile.storedClips()), std::vector<std::string>{"X"});
}

TEST_F(PellarySearchPanelIntegrationTest, TheMovedFrameIsKeptForTheNextShowAndLaunch) {
  Profile profile;
  {
    // Lives in its own block so that the first program is gone before the second one starts on the
    // same profile.
    RunningProgram pellary(profile);
    ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
    runTool("xdotool", {"key", "shift+alt+space"});
    const std::string panel = visiblePanel();
    ASSERT_FALSE(panel.empty()) << pellary.errors();
    // The profile is new, so this is where the panel comes up with no kept frame. It differs from
    // the 100,80 used below, so the later checks can't pass by default.
    EXPECT_NE(runTool("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).output.find("Position: 250,176"),
              std::string::npos);
    // With --sync, xdotool returns only once the window has moved; the pause after it gives the
    // program time to notice before Escape hides the panel.
    runTool("xdotool", {"windowmove", "--sync", QString::fromStdString(panel), "100", "80"});
    std::this_thread::sleep_for(500ms);
    runTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(panelHidden());
    runTool("xdotool", {"key", "shift+alt+space"});
    ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
    // Asks for the id found at the first show, so it also relies on the panel being hidden and
    // shown again as the same window.
    EXPECT_NE(runTool("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).output.find("Position: 100,80"),
              std::string::npos);
    ASSERT_TRUE(pellary.quit()) << pellary.errors() << " exit " << pellary.exitCode();
  }
  const auto defaults = profile.defaults();
  // Another process wrote the frame, so the values are read afresh before the check.
  defaults->reload();
  // Left, top, width and height: 100 and 80 come from the move, and the size stays 780 by 520
  // because only the position was changed.
  EXPECT_EQ(defaults->string(searchPanelFrameKey), "100 80 780 520");

  RunningProgram again(profile);
  ASSERT_TRUE(again.waitUntilSays("keeping the clipboard history")) << again.errors();
  runTool("xdotool", {"key", "shift+alt+space"});
  // The new process has a window of its own, so its id is looked up again.
  const std::string panel = visiblePanel();
  ASSERT_FALSE(panel.empty()) << again.errors();
  EXPECT_NE(runTool("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).output.find("Position: 100,80"),
            std::string::npos)
      << runTool("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).output;
  ASSERT_TRUE(again.quit()) << again.errors();
}

}  // namespace
}  // namespace pellary::app

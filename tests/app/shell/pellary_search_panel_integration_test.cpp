// The search panel in the pellary program (run inside scripts/with-desktop:
// an X server, a session bus and an unlocked Secret Service): the hotkey,
// what the window manager is told, typing, a choice read back from the
// clipboard, a snippet expanded against the clipboard, and the frame kept
// across a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/tabrel_runtime.h"
#include "app/shell/tabrel_search_panel_controller.h"
#include "core/foundation/defaults_store.h"
#include "core/snippets/snippet_library.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_store.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Goes from this test's own binary to its neighbour, whatever the working directory: /b/tests/t
// loses its file name and its folder, which leaves /b, and gives /b/app/pellary.
fs::path program() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary";
}

// Blocks until the tool ends and returns its standard output. A tool that does not start or finish
// in time fails the test without stopping it, and the exit code is not checked, so a window search
// without a match simply reads as empty output.
std::string run(const QString& tool, const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  process.start(tool, arguments);
  EXPECT_TRUE(process.waitForStarted(5'000));
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  // Ends the tool's input once the written bytes are out; xclip -i reads until that end and would
  // otherwise wait on.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(20'000));
  return process.readAllStandardOutput().toStdString();
}

std::string clipboardText() {
  return run("xclip", {"-selection", "clipboard", "-o"});
}

void copy(const std::string& text) {
  run("xclip", {"-selection", "clipboard", "-i"}, text);
  // The capture polls; a copy right after the next could be merged with it.
  std::this_thread::sleep_for(700ms);
}

// A throwaway user profile, filled before the program starts. Declare it before the RunningProgram
// that uses it: locals are destroyed in reverse order, so the program is stopped before its
// folders go.
class Profile {
 public:
  Profile() {
    fs::create_directories(folder_.path() / "data");
    fs::create_directories(folder_.path() / "config");
    ui::SettingsSnapshot snapshot = ui::SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    ui::UserDefaultsSettingsStore(defaults(), "pellary.settings.v1").save(ui::encodeSettingsDocument(snapshot));
  }
  // The program gets this folder as XDG_DATA_HOME and storedClips() opens the same one, which is
  // how the test sees what the program stored.
  fs::path data() const { return folder_.path() / "data"; }
  fs::path config() const { return folder_.path() / "config"; }
  // This is the test process's own view of the file. What the program writes there later shows
  // only after a reload().
  std::shared_ptr<DefaultsStore> defaults() const {
    return DefaultsStore::shared(config() / "pellary" / "defaults.json");
  }

 private:
  pellary::testing::TemporaryDirectory folder_{"pellary-search-panel-program"};
};

// One run of the program. Starting is asynchronous, so a test first waits with waitUntilSays() for
// the line that tells it is ready, and ends with quit().
class RunningProgram {
 public:
  explicit RunningProgram(const Profile& profile) {
    // Starts from a copy of the test's environment, so the program reaches the same X server and
    // session bus; only the two XDG folders differ.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(profile.data().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(profile.config().string()));
    process_.setProcessEnvironment(environment);
    process_.start(QString::fromStdString(program().string()), {});
  }
  // A failed ASSERT returns from the test before quit(), and this keeps the program from outliving
  // it. After a normal quit() there is nothing left to do.
  ~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }
  // Searches all the text gathered so far, so a message split over two reads is found and one that
  // came earlier returns at once. It gives up at the limit or as soon as the program has ended,
  // which spares a crashed start the full 30 seconds.
  bool waitUntilSays(const std::string& text, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (errors_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(20);
      errors_ += process_.readAllStandardError().toStdString();
    }
    return errors_.find(text) != std::string::npos;
  }
  // Asks for an orderly end with SIGTERM and succeeds only if the program exits with code 0 within
  // 20 seconds. The tests read the clip store and the saved frame only after this.
  bool quit() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    const bool finished = process_.waitForFinished(20'000);
    errors_ += process_.readAllStandardError().toStdString();
    return finished && process_.exitCode() == 0;
  }
  // Everything the program wrote to standard error so far.
  const std::string& errors() {
    errors_ += process_.readAllStandardError().toStdString();
    return errors_;
  }

 private:
  QProcess process_;
  std::string errors_;
};

// The visible panel's window id, waiting for it; empty when it did not come up.
std::string visiblePanel(std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    const std::string found = run("xdotool", {"search", "--onlyvisible", "--name", "^Pellary$"});
    // xdotool prints one id per line; the first is taken, without its newline, so that it can be
    // passed back as an argument.
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

// True at the first search that finds no visible panel. Called before the panel has come up it
// would succeed at once, so the tests wait for visiblePanel() first.
bool panelHidden(std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (run("xdotool", {"search", "--onlyvisible", "--name", "^Pellary$"}).empty()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Polls because the program writes the clipboard some time after the key press. The whole text
// must match, not a part of it.
bool clipboardBecomes(const std::string& expected, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (clipboardText() == expected) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Opens the program's store inside the test process, with a fake pasteboard so that the real
// clipboard plays no part. Both callers quit the program first, so the store is not in use by two
// processes.
std::vector<Clip> storedClips(const Profile& profile) {
  TabrelRuntimeEnvironment environment;
  environment.pasteboard = std::make_shared<testing::FakePasteboard>();
  environment.applicationSupportURL = profile.data();
  auto runtime =
      TabrelRuntime::make(TabrelKeyManager::makeForSystem(), ui::SettingsSnapshot::defaultSnapshot(), environment);
  return runtime->store()->recent(50);
}

std::vector<std::string> textsOf(const std::vector<Clip>& clips) {
  std::vector<std::string> texts;
  // A clip without any text still gives an empty string, so an unexpected entry changes the list
  // instead of vanishing from it.
  for (const Clip& clip : clips) texts.push_back(clip.fullText.value_or(clip.previewText.value_or("")));
  return texts;
}

class PellarySearchPanelIntegrationTest : public ::testing::Test {
 protected:
  // Qt allows one application object per process and keeps references to argc and argv, so all of
  // them are static and outlive the tests.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-search-panel-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  void SetUp() override { ASSERT_TRUE(fs::exists(program())) << "build the pellary target first"; }
};

TEST_F(PellarySearchPanelIntegrationTest, TheHotkeyBringsThePanelAndAChoiceGoesToTheClipboardOnce) {
  Profile profile;
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  copy("one");
  copy("two");

  run("xdotool", {"key", "shift+alt+space"});
  std::string panel = visiblePanel();
  ASSERT_FALSE(panel.empty()) << pellary.errors();
  // The window manager reads these properties. A desktop of 4294967295 (0xFFFFFFFF) means that the
  // window shows on all desktops.
  const std::string properties =
      run("xprop", {"-id", QString::fromStdString(panel), "_NET_WM_STATE", "_NET_WM_DESKTOP"});
  for (const char* expected : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                               "_NET_WM_DESKTOP(CARDINAL) = 4294967295"}) {
    EXPECT_NE(properties.find(expected), std::string::npos) << expected << " in " << properties;
  }
  // It has the keyboard: typing narrows the list, Return chooses.
  EXPECT_EQ(run("xdotool", {"getwindowfocus"}).substr(0, panel.size()), panel);
  run("xdotool", {"type", "--delay", "30", "one"});
  // Return must come after the list has narrowed; earlier it could choose "two", the newest entry.
  std::this_thread::sleep_for(500ms);
  run("xdotool", {"key", "Return"});
  EXPECT_TRUE(clipboardBecomes("one"));
  EXPECT_TRUE(panelHidden());

  // The hotkey again, both entries (newest first), then Escape twice: the query, then the panel.
  run("xdotool", {"key", "shift+alt+space"});
  ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
  // The panel comes back with its last query, "one", so three BackSpaces empty it.
  run("xdotool", {"key", "BackSpace", "BackSpace", "BackSpace"});
  // The search for the emptied query runs off the GUI thread: give it time
  // to list both entries on a busy machine.
  std::this_thread::sleep_for(1500ms);
  // Selects from the newest entry to the one below it; a choice of several is joined by newlines
  // in list order, hence "two\none".
  run("xdotool", {"key", "ctrl+Up", "shift+Down", "Return"});
  EXPECT_TRUE(clipboardBecomes("two\none")) << clipboardText();
  EXPECT_TRUE(panelHidden());

  run("xdotool", {"key", "shift+alt+space"});
  ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
  run("xdotool", {"key", "shift+alt+space"});
  EXPECT_TRUE(panelHidden()) << "the hotkey toggles";

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  // What the panel wrote was not captured again.
  const std::vector<std::string> stored = textsOf(storedClips(profile));
  // The panel wrote "one" and then "two\none". Capturing the second would add a third entry here.
  EXPECT_EQ(stored, (std::vector<std::string>{"two", "one"}));
}

TEST_F(PellarySearchPanelIntegrationTest, ASnippetIsExpandedAgainstTheClipboardAndNotKept) {
  Profile profile;
  const Snippet greeting{Uuid::random(), "Greeting", "Hi {clipboard}", std::nullopt, 0};
  // Saved before the launch, so the snippet is already in the profile when the program starts.
  UserDefaultsSnippetPersistence(profile.defaults(), std::string(UserDefaultsSnippetPersistence::standardKey))
      .saveSnippets({greeting});
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  copy("X");

  run("xdotool", {"key", "shift+alt+space"});
  ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
  run("xdotool", {"type", "--delay", "30", "Greeting"});
  std::this_thread::sleep_for(700ms);
  run("xdotool", {"key", "Return"});
  EXPECT_TRUE(clipboardBecomes("Hi X")) << clipboardText();
  // TARGETS lists the formats the clipboard's owner offers, which shows that the expanded snippet
  // comes without an HTML form.
  const std::string targets = run("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
  EXPECT_EQ(targets.find("text/html"), std::string::npos) << targets;

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  // Only the copied "X" is in the history; the expanded "Hi X" is not.
  EXPECT_EQ(textsOf(storedClips(profile)), std::vector<std::string>{"X"});
}

TEST_F(PellarySearchPanelIntegrationTest, TheMovedFrameIsKeptForTheNextShowAndLaunch) {
  Profile profile;
  {
    RunningProgram pellary(profile);
    ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
    run("xdotool", {"key", "shift+alt+space"});
    const std::string panel = visiblePanel();
    ASSERT_FALSE(panel.empty()) << pellary.errors();
    // Nothing is saved in this profile yet, so this is the default place. Checking it shows that
    // the 100,80 seen later comes from the move.
    EXPECT_NE(run("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).find("Position: 250,176"),
              std::string::npos);
    run("xdotool", {"windowmove", "--sync", QString::fromStdString(panel), "100", "80"});
    // --sync waits for the window to move; the pause gives the program time to notice it.
    std::this_thread::sleep_for(500ms);
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(panelHidden());
    run("xdotool", {"key", "shift+alt+space"});
    ASSERT_FALSE(visiblePanel().empty()) << pellary.errors();
    // Uses the id from the first show, so it also relies on the panel being hidden and shown again
    // as the same window.
    EXPECT_NE(run("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).find("Position: 100,80"),
              std::string::npos);
    ASSERT_TRUE(pellary.quit()) << pellary.errors();
  }
  const auto defaults = profile.defaults();
  // This process loaded the file before the program wrote the frame; without the reload the old
  // values would be compared.
  defaults->reload();
  // The value is x, y, width and height: moved to 100,80 with a size of 780 by 520.
  EXPECT_EQ(defaults->string(searchPanelFrameKey), "100 80 780 520");

  RunningProgram again(profile);
  ASSERT_TRUE(again.waitUntilSays("keeping the clipboard history")) << again.errors();
  run("xdotool", {"key", "shift+alt+space"});
  // A new process has a new window, so the id is looked up again.
  const std::string panel = visiblePanel();
  ASSERT_FALSE(panel.empty()) << again.errors();
  EXPECT_NE(run("xdotool", {"getwindowgeometry", QString::fromStdString(panel)}).find("Position: 100,80"),
            std::string::npos)
      << run("xdotool", {"getwindowgeometry", QString::fromStdString(panel)});
  ASSERT_TRUE(again.quit()) << again.errors();
}

}  // namespace
}  // namespace pellary::app

// The pellary program's global shortcuts in a Wayland session (inside
// scripts/with-desktop, with a headless sway) through the real desktop
// portal, with a small backend of the tests behind it (declared by a .portal
// file for the session's desktop): the shortcuts asked for with their
// preferred triggers and what the backend assigned said back; an activation
// opening the panel; a refused and an empty binding; the portal going away
// and coming back; and a desktop with no portal shortcuts at all, where the
// program names the command instead of a key.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/support/pellary_program.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::PellaryProfile;
using pellary::testing::RunningPellary;
using pellary::testing::runTool;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using pellary::testing::within;

constexpr const char* keeping = "Pellary is keeping the clipboard history.";
constexpr const char* backendName = "org.freedesktop.impl.portal.desktop.pellarytest";
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
const std::string panelTitle = "Pellary";
const std::string hudTitle = "Pellary clipboard position";
const std::string commandAdvice =
    "Bind the command \"pellary toggle-search\" to a key in the desktop's keyboard settings.";

std::string pasted() {
  return runTool("wl-paste", {"--no-newline"}).output;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Nothing in what the program said names one of its own keys.
void expectNoKeyNamed(const std::string& said) {
  for (const char* key : {"Shift+Alt+Space", "Ctrl+Alt+Space", "Super+Shift+Alt+Space", "Ctrl+Shift+Alt+Space"}) {
    EXPECT_EQ(said.find(key), std::string::npos) << key << " in: " << said;
  }
}

// The test backend, running until the test ends.
class ShortcutsBackend {
 public:
  explicit ShortcutsBackend(const char* mode) {
    process_.start(PELLARY_SHORTCUTS_BACKEND, {backendName, mode});
    EXPECT_TRUE(process_.waitForReadyRead(5'000)) << "the backend did not start";
    output_ += process_.readAllStandardOutput().toStdString();
  }
  ~ShortcutsBackend() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(2'000)) {
      process_.kill();
      process_.waitForFinished(2'000);
    }
  }
  // Presses the shortcut, as the desktop would.
  void activate(const std::string& id) {
    process_.write(QByteArray::fromStdString("activate " + id + "\n"));
    process_.waitForBytesWritten(1'000);
  }
  // What it printed: "bound ID TRIGGER" for each shortcut asked for.
  const std::string& output() {
    process_.waitForReadyRead(200);
    output_ += process_.readAllStandardOutput().toStdString();
    return output_;
  }

 private:
  QProcess process_;
  std::string output_;
};

class PellaryPortalShortcutsIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "needs a compositor (scripts/with-desktop)";
  }
  void TearDown() override { stopPortal(); }

  // The portal, started as a desktop session starts it, looking for backends
  // here for this desktop (one the bus starts on demand ends a few seconds
  // later here); the bus would start it with the same.
  void usePortals(bool withBackend) {
    if (withBackend) {
      std::ofstream file(portals_.path() / "pellarytest.portal");
      file << "[portal]\nDBusName=" << backendName
           << "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts\nUseIn=pellary-test\n";
    }
    const QString folder = QString::fromStdString("XDG_DESKTOP_PORTAL_DIR=" + portals_.path().string());
    const auto set = runTool("dbus-update-activation-environment", {folder, "XDG_CURRENT_DESKTOP=pellary-test"});
    ASSERT_EQ(set.exitCode, 0) << set.errors;
    startPortal();
  }

  void startPortal() {
    const char* program = "/usr/libexec/xdg-desktop-portal";
    ASSERT_TRUE(std::filesystem::exists(program)) << "install xdg-desktop-portal";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DESKTOP_PORTAL_DIR", QString::fromStdString(portals_.path().string()));
    environment.insert("XDG_CURRENT_DESKTOP", "pellary-test");
    portal_.setProcessEnvironment(environment);
    portal_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    portal_.start(program, {});
    ASSERT_TRUE(portal_.waitForStarted(5'000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(within(10s, [&] { return bus->isServiceRegistered(portalName).value(); }))
        << "the portal did not start";
  }

  // Ends the portal, as a crash would.
  bool stopPortal() {
    if (portal_.state() == QProcess::NotRunning) return false;
    ::kill(static_cast<pid_t>(portal_.processId()), SIGTERM);
    if (!portal_.waitForFinished(5'000)) return false;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return within(5s, [&] { return !bus->isServiceRegistered(portalName).value(); });
  }

  QProcess portal_;
  pellary::testing::TemporaryDirectory portals_{"pellary-portals"};
};

TEST_F(PellaryPortalShortcutsIntegrationTest, TheShortcutsAreAskedForAndTheAssignedTriggersSaid) {
  ShortcutsBackend backend("assign");
  usePortals(true);
  PellaryProfile profile;
  RunningPellary pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();
  const std::string bound =
      "Pellary: the desktop bound the search panel to Desk+ALT+SHIFT+space, incognito to Desk+ALT+SHIFT+LOGO+space, "
      "cycling to older entries to Desk+CTRL+ALT+space and cycling to newer entries to Desk+CTRL+ALT+SHIFT+space.";
  ASSERT_TRUE(pellary.waitUntilSays(bound, 10s)) << pellary.errors();
  EXPECT_TRUE(pellary.says("global shortcuts come from the desktop portal")) << pellary.errors();
  EXPECT_TRUE(pellary.waitUntilSays("Press Desk+ALT+SHIFT+space to open the search panel", 5s)) << pellary.errors();
  // Each with its preferred trigger, from the Shortcuts page's defaults.
  for (const char* line : {"bound search ALT+SHIFT+space", "bound incognito ALT+SHIFT+LOGO+space",
                           "bound older CTRL+ALT+space", "bound newer CTRL+ALT+SHIFT+space"}) {
    EXPECT_NE(backend.output().find(line), std::string::npos) << backend.output();
  }

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  EXPECT_EQ(occurrences(pellary.errors(), bound), 1u) << pellary.errors();
}

// The presses do what the X11 hotkeys do, through the same handling.
TEST_F(PellaryPortalShortcutsIntegrationTest, ActivationsOpenThePanelCycleAndToggleIncognito) {
  ShortcutsBackend backend("assign");
  usePortals(true);
  PellaryProfile profile;
  profile.storeTexts({{"alpha", false}, {"beta", false}});
  RunningPellary pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();
  ASSERT_TRUE(pellary.waitUntilSays("Pellary: the desktop bound the search panel", 10s)) << pellary.errors();

  backend.activate("search");
  EXPECT_FALSE(windowNamed(panelTitle).empty()) << pellary.errors();
  backend.activate("search");
  EXPECT_TRUE(windowGone(panelTitle)) << "a second press closes it";

  // Older entries in turn, with the display.
  backend.activate("older");
  EXPECT_TRUE(within(5s, [] { return pasted() == "beta"; })) << pasted();
  EXPECT_FALSE(windowNamed(hudTitle, 3s).empty()) << "the display shows";
  backend.activate("older");
  EXPECT_TRUE(within(5s, [] { return pasted() == "alpha"; })) << pasted();

  // Incognito on: a copy is not kept; off again: the next one is.
  backend.activate("incognito");
  std::this_thread::sleep_for(500ms);
  runTool("wl-copy", {"while incognito"});
  std::this_thread::sleep_for(700ms);
  backend.activate("incognito");
  std::this_thread::sleep_for(500ms);
  runTool("wl-copy", {"after incognito"});
  EXPECT_TRUE(within(5s, [&] {
    return runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()), {"search", "incognito"}, {},
                   profile.environment())
               .output == "1. after incognito\n";
  }));
  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  std::vector<std::string> texts;
  for (const Clip& clip : profile.storedClips()) texts.push_back(clip.fullText.value_or(""));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "while incognito"), 0);
}

TEST_F(PellaryPortalShortcutsIntegrationTest, ARefusedOrEmptyBindingIsSaidOnceAndNamesTheCommand) {
  struct Case {
    const char* mode;
    std::string says;
  };
  const Case cases[] = {
      {"refuse", "Pellary: the desktop refused Pellary's global shortcuts. " + commandAdvice},
      {"none",
       "Pellary: the desktop bound none of Pellary's global shortcuts; assign them in its shortcut "
       "settings. " +
           commandAdvice},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.mode);
    ShortcutsBackend backend(row.mode);
    usePortals(true);
    PellaryProfile profile;
    RunningPellary pellary(profile);
    ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();
    ASSERT_TRUE(pellary.waitUntilSays(row.says, 10s)) << pellary.errors();
    EXPECT_TRUE(pellary.waitUntilSays("Run \"pellary toggle-search\" to open the search panel", 5s))
        << pellary.errors();
    // The command still opens it.
    ASSERT_EQ(runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()), {"toggle-search"}, {},
                      profile.environment())
                  .exitCode,
              0);
    EXPECT_FALSE(windowNamed(panelTitle).empty()) << pellary.errors();
    ASSERT_TRUE(pellary.quit()) << pellary.errors();
    EXPECT_EQ(occurrences(pellary.errors(), row.says), 1u) << pellary.errors();
    expectNoKeyNamed(pellary.errors());
    stopPortal();
  }
}

TEST_F(PellaryPortalShortcutsIntegrationTest, ThePortalGoingAwayAndComingBackBindsAgain) {
  ShortcutsBackend backend("assign");
  usePortals(true);
  PellaryProfile profile;
  RunningPellary pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();
  const std::string bound = "Pellary: the desktop bound the search panel to Desk+ALT+SHIFT+space";
  ASSERT_TRUE(pellary.waitUntilSays(bound, 10s)) << pellary.errors();

  ASSERT_TRUE(stopPortal());
  EXPECT_TRUE(pellary.waitUntilSays("the desktop portal went away", 5s)) << pellary.errors();
  // Back again, it is asked again and binds the shortcuts anew.
  startPortal();
  ASSERT_TRUE(within(20s, [&] { return occurrences(pellary.errors(), bound) == 2; })) << pellary.errors();
  backend.activate("search");
  EXPECT_FALSE(windowNamed(panelTitle).empty()) << pellary.errors();
  ASSERT_TRUE(pellary.quit()) << pellary.errors();
}

TEST_F(PellaryPortalShortcutsIntegrationTest, WithoutPortalShortcutsTheCommandIsNamedAndNoKey) {
  usePortals(false);
  PellaryProfile profile;
  RunningPellary pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();
  const std::string line = "Pellary: this Wayland desktop gives programs no global shortcuts. " + commandAdvice;
  EXPECT_TRUE(pellary.says(line)) << pellary.errors();
  EXPECT_TRUE(pellary.waitUntilSays("Run \"pellary toggle-search\" to open the search panel", 5s)) << pellary.errors();
  // No grab through the X server either: its key would work only while one
  // of its windows has the focus.
  runTool("xdotool", {"key", "shift+alt+space"});
  EXPECT_TRUE(windowNamed(panelTitle, 2s).empty()) << pellary.errors();
  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  EXPECT_EQ(occurrences(pellary.errors(), line), 1u) << pellary.errors();
  expectNoKeyNamed(pellary.errors());
}

}  // namespace
}  // namespace pellary::app

// The pellary program's global shortcuts under KDE's own backend (inside
// scripts/with-desktop's headless KWin, with the real desktop portal and
// xdg-desktop-portal-kde): the four shortcuts reach kglobalaccel under the
// program's fixed session token, the triggers KDE assigned are what the
// program says, and a press through kglobalaccel's own D-Bus method (no
// keyboard needed) does what the X11 hotkeys do: the panel opens focused and
// Return restores the highlighted entry, the cycle steps to older entries
// and incognito keeps a copy out.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::PellaryProfile;
using pellary::testing::RunningPellary;
using pellary::testing::runTool;
using pellary::testing::ToolResult;
using pellary::testing::within;

constexpr const char* keeping = "Pellary is keeping the clipboard history.";
const std::string panelTitle = "Pellary";
const std::string hudTitle = "Pellary clipboard position";

// The program's windows and the tools that look at them are on KWin's Xwayland.
QProcessEnvironment onKWin(QProcessEnvironment environment) {
  environment.insert("DISPLAY", QString::fromLocal8Bit(std::getenv("PELLARY_XWAYLAND_DISPLAY")));
  return environment;
}

ToolResult onKWinTool(const char* tool, const QStringList& arguments) {
  return runTool(tool, arguments, {}, onKWin(QProcessEnvironment::systemEnvironment()));
}

std::string visibleWindow(const std::string& title) {
  const std::string found =
      onKWinTool("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")}).output;
  return found.substr(0, found.find('\n'));
}

bool windowShows(const std::string& title, std::chrono::milliseconds limit = 10s) {
  return within(limit, [&] { return !visibleWindow(title).empty(); });
}

std::string pasted() {
  return runTool("wl-paste", {"--no-newline"}).output;
}

// kglobalaccel's component for a program without an app id is named after
// its session token.
QDBusMessage componentCall(const char* method, const QVariantList& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/component/pellary",
                                                     "org.kde.kglobalaccel.Component", method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 5'000);
}

QStringList componentShortcuts() {
  const QDBusMessage reply = componentCall("shortcutNames");
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  QStringList names = reply.arguments().first().toStringList();
  names.sort();
  return names;
}

void press(const char* shortcut) {
  const QDBusMessage reply = componentCall("invokeShortcut", {QString::fromLatin1(shortcut)});
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class PellaryKdeShortcutsIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
    ASSERT_NE(std::getenv("PELLARY_XWAYLAND_DISPLAY"), nullptr) << "needs KWin (PELLARY_DESKTOP_KWIN=1)";
  }
};

TEST_F(PellaryKdeShortcutsIntegrationTest, KdeBindsTheFourShortcutsAndItsPressesActAsTheHotkeysDo) {
  PellaryProfile profile;
  profile.storeTexts({{"alpha", false}, {"beta", false}});
  QProcessEnvironment environment = onKWin(profile.environment());
  RunningPellary pellary(profile, {}, environment);
  ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();
  // KDE takes the preferred triggers and describes them its own way.
  const std::string bound =
      "Pellary: the desktop bound the search panel to Alt+Shift+Space, incognito to Meta+Alt+Shift+Space, "
      "cycling to older entries to Ctrl+Alt+Space and cycling to newer entries to Ctrl+Alt+Shift+Space.";
  ASSERT_TRUE(pellary.waitUntilSays(bound, 15s)) << pellary.errors();

  // The search shortcut: the panel, focused; Return restores the newest entry.
  press("search");
  ASSERT_TRUE(windowShows(panelTitle)) << pellary.errors();
  const std::string panel = visibleWindow(panelTitle);
  EXPECT_TRUE(within(5s, [&] { return onKWinTool("xdotool", {"getwindowfocus"}).output.rfind(panel, 0) == 0; }))
      << "the panel has the keyboard";
  // A picture of the panel for a person to look at: its hint names KDE's key.
  std::filesystem::create_directories(PELLARY_SCREENSHOT_DIR);
  onKWinTool("import",
             {"-window", QString::fromStdString(panel), PELLARY_SCREENSHOT_DIR "/kde_portal_search_panel.png"});
  onKWinTool("xdotool", {"key", "Return"});
  EXPECT_TRUE(within(5s, [] { return pasted() == "beta"; })) << pasted();
  EXPECT_TRUE(within(5s, [] { return visibleWindow(panelTitle).empty(); })) << "Return closes it";

  EXPECT_EQ(componentShortcuts(), (QStringList{"incognito", "newer", "older", "search"}));
  EXPECT_TRUE(pellary.waitUntilSays("Press Alt+Shift+Space to open the search panel", 5s)) << pellary.errors();

  // Older entries in turn, with the display.
  press("older");
  EXPECT_TRUE(within(5s, [] { return pasted() == "beta"; })) << pasted();
  EXPECT_TRUE(windowShows(hudTitle, 3s)) << "the display shows";
  press("older");
  EXPECT_TRUE(within(5s, [] { return pasted() == "alpha"; })) << pasted();

  // Incognito on: a copy is not kept; off again: the next one is.
  press("incognito");
  std::this_thread::sleep_for(500ms);
  runTool("wl-copy", {"while incognito"});
  std::this_thread::sleep_for(700ms);
  press("incognito");
  std::this_thread::sleep_for(500ms);
  runTool("wl-copy", {"after incognito"});
  EXPECT_TRUE(within(5s, [&] {
    return runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()), {"search", "incognito"}, {},
                   environment)
               .output == "1. after incognito\n";
  }));
  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  std::vector<std::string> texts;
  for (const Clip& clip : profile.storedClips()) texts.push_back(clip.fullText.value_or(""));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "while incognito"), 0);
}

}  // namespace
}  // namespace pellary::app

// The global hotkeys of the pellary program (run inside scripts/with-desktop):
// the search panel's, the cycle through the recent entries with its display
// (masked entries left out, the keyboard focus left alone), incognito, one
// combination held by another X client, and `pellary toggle-search` with and
// without a running instance.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/support/other_x_client.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::clipboardBecomes;
using pellary::testing::clipboardText;
using pellary::testing::copy;
using pellary::testing::PellaryProfile;
using pellary::testing::pellaryProgram;
using pellary::testing::RunningPellary;
using pellary::testing::runTool;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using pellary::testing::within;

const std::string hudTitle = "Pellary clipboard position";
const std::string panelTitle = "Pellary";
const std::string iban = "NL91ABNA0417164300";

void press(const char* keys) {
  runTool("xdotool", {"key", keys});
}

// The panel takes the keyboard a moment after it maps, not with it.
bool focusGoesTo(const std::string& window) {
  return within(std::chrono::seconds(5),
                [&] { return runTool("xdotool", {"getwindowfocus"}).output.substr(0, window.size()) == window; });
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class PellaryHotkeysIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(pellaryProgram())) << "build the pellary target first"; }
};

TEST_F(PellaryHotkeysIntegrationTest, CyclingWritesTheUnmaskedEntriesInTurnWithoutTakingTheFocus) {
  PellaryProfile profile;
  // The secret second of four, newest first.
  profile.storeTexts({{"alpha", false}, {"beta", false}, {iban, true}, {"delta", false}});
  RunningPellary pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();

  // The search panel's hotkey, twice.
  press("shift+alt+space");
  const std::string panel = windowNamed(panelTitle);
  ASSERT_FALSE(panel.empty()) << pellary.errors();
  EXPECT_TRUE(focusGoesTo(panel)) << "the field has the keyboard";
  press("shift+alt+space");
  EXPECT_TRUE(windowGone(panelTitle));

  // Another window has the keyboard while the display comes and goes.
  QWindow holder;
  holder.setTitle("Focus holder");
  holder.resize(300, 200);
  holder.show();
  ASSERT_TRUE(pellary::testing::qt::waitFor([&] { return holder.isExposed(); }));
  const std::string holderID = std::to_string(holder.winId());
  runTool("xdotool", {"windowfocus", "--sync", QString::fromStdString(holderID)});

  // Newest first, the masked one left out: delta, beta, alpha, alpha.
  const std::vector<std::string> expected{"delta", "beta", "alpha", "alpha"};
  for (const std::string& text : expected) {
    press("ctrl+alt+space");
    EXPECT_TRUE(clipboardBecomes(text)) << clipboardText();
    EXPECT_FALSE(windowNamed(hudTitle, 2s).empty()) << "the display shows";
    EXPECT_NE(clipboardText(), iban);
  }
  EXPECT_EQ(runTool("xdotool", {"getwindowfocus"}).output.substr(0, holderID.size()), holderID);
  EXPECT_TRUE(windowGone(hudTitle, 3s)) << "gone shortly after the last press";

  // Newer steps back; five seconds after the last press it starts again.
  press("ctrl+shift+alt+space");
  EXPECT_TRUE(clipboardBecomes("beta"));
  std::this_thread::sleep_for(5'200ms);
  press("ctrl+alt+space");
  EXPECT_TRUE(clipboardBecomes("delta"));

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  EXPECT_EQ(profile.storedClips().size(), 4u) << "the cycle's writes were not stored again";
}

TEST_F(PellaryHotkeysIntegrationTest, ACombinationAnotherClientHoldsLeavesTheOtherThreeWorking) {
  pellary::testing::OtherXClient other;
  ASSERT_TRUE(other.connected());
  ASSERT_EQ(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, XK_space), 0);
  PellaryProfile profile;
  RunningPellary pellary(profile);
  const std::string report = "Ctrl+Alt+Space is taken by another program: cycling to older entries has no hotkey.";
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  ASSERT_TRUE(pellary.waitUntilSays(report, 5s)) << pellary.errors();
  copy("one");
  copy("two");

  press("shift+alt+space");
  EXPECT_FALSE(windowNamed(panelTitle).empty());
  press("shift+alt+space");
  EXPECT_TRUE(windowGone(panelTitle));

  press("ctrl+shift+alt+space");
  EXPECT_FALSE(windowNamed(hudTitle, 3s).empty()) << "cycling to newer entries still works";

  // Incognito on: a copy is not kept; off again: the next one is.
  press("super+shift+alt+space");
  std::this_thread::sleep_for(500ms);
  copy("while incognito");
  press("super+shift+alt+space");
  std::this_thread::sleep_for(500ms);
  copy("after incognito");

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
  EXPECT_EQ(occurrences(pellary.errors(), "Ctrl+Alt+Space"), 1u) << pellary.errors();
  EXPECT_EQ(pellary.errors().find("Shift+Alt+Space is"), std::string::npos) << pellary.errors();
  std::vector<std::string> texts;
  for (const Clip& clip : profile.storedClips()) texts.push_back(clip.fullText.value_or(""));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "while incognito"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "after incognito"), 1);
}

TEST_F(PellaryHotkeysIntegrationTest, TheCommandTogglesTheRunningInstancesPanel) {
  PellaryProfile profile;
  RunningPellary pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();

  QProcess command;
  command.setProcessEnvironment(profile.environment());
  command.start(QString::fromStdString(pellaryProgram().string()), {"toggle-search"});
  ASSERT_TRUE(command.waitForFinished(20'000));
  EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
  EXPECT_FALSE(windowNamed(panelTitle).empty()) << pellary.errors();

  command.start(QString::fromStdString(pellaryProgram().string()), {"toggle-search"});
  ASSERT_TRUE(command.waitForFinished(20'000));
  EXPECT_EQ(command.exitCode(), 0);
  EXPECT_TRUE(windowGone(panelTitle));
  EXPECT_TRUE(pellary.quit()) << pellary.errors();
}

TEST_F(PellaryHotkeysIntegrationTest, TheCommandWithNoInstanceStartsPellaryWithThePanelOpen) {
  PellaryProfile profile;
  RunningPellary pellary(profile, {"toggle-search"});
  EXPECT_FALSE(windowNamed(panelTitle, 20s).empty()) << pellary.errors();
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  EXPECT_FALSE(pellary.says("is not running")) << pellary.errors();
  EXPECT_TRUE(pellary.quit()) << pellary.errors();
}

}  // namespace
}  // namespace pellary::app

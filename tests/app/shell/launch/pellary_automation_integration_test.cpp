// Other programs driving the pellary program (run inside
// scripts/with-desktop): pellary:// URLs from a second process and at a cold
// start, the commands that call its D-Bus actions, incognito notices on a
// fake notification server, and save-selection over PRIMARY selections that
// the runtime tests' offer helper holds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_notification_server.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::clipboardBecomes;
using pellary::testing::clipboardText;
using pellary::testing::copy;
using pellary::testing::PellaryProfile;
using pellary::testing::RunningPellary;
using pellary::testing::runTool;
using pellary::testing::ToolResult;
using pellary::testing::windowNamed;
using pellary::testing::qt::waitFor;

constexpr const char* keeping = "Pellary is keeping the clipboard history.";

ToolResult pellary(const PellaryProfile& profile, const QStringList& arguments) {
  return runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()), arguments, {},
                 profile.environment());
}

bool panelShown(std::chrono::milliseconds limit = 10s) {
  return !windowNamed("Pellary", limit).empty();
}

// Holds the PRIMARY selection with the targets given, until the test ends.
class SelectionOffer {
 public:
  explicit SelectionOffer(const QStringList& targets) {
    process_.start(PELLARY_CLIPBOARD_OFFER, QStringList{"--primary"} + targets);
    EXPECT_TRUE(process_.waitForReadyRead(5'000)) << "the helper did not take the selection";
  }
  ~SelectionOffer() {
    process_.kill();
    process_.waitForFinished(2'000);
  }

 private:
  QProcess process_;
};

class PellaryAutomationIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
  }
};

TEST_F(PellaryAutomationIntegrationTest, ASecondProcessHandsOverURLsAndCommands) {
  pellary::testing::FakeNotificationServer notifications;
  ASSERT_TRUE(notifications.registered());
  PellaryProfile profile;
  RunningPellary running(profile);
  ASSERT_TRUE(running.waitUntilSays(keeping)) << running.errors();
  copy("one");
  copy("two abc");
  copy("three");

  // The third newest entry, by URL and by command.
  ToolResult result = pellary(profile, {"pellary://set?index=3"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(clipboardBecomes("one")) << clipboardText();
  // A link that cannot be carried out is refused with the reason, not dropped.
  for (const char* refused : {"pellary://set?index=0", "pellary://set?index=201", "https://set?index=2"}) {
    const ToolResult refusal = pellary(profile, {refused});
    EXPECT_EQ(refusal.exitCode, 2) << refused;
    EXPECT_FALSE(refusal.errors.empty()) << refused;
  }
  result = pellary(profile, {"search", "abc"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "1. two abc\n");
  // The instance answers in the order it was called: the refusals before
  // this search changed nothing.
  EXPECT_EQ(clipboardText(), "one");
  result = pellary(profile, {"search", "nothing like it"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  result = pellary(profile, {"set", "0"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("There is no entry with that number."), std::string::npos) << result.errors;

  // Incognito on, then off, each with a notice.
  result = pellary(profile, {"toggle-incognito"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "Incognito is on. Pellary is not recording.\n");
  result = pellary(profile, {"toggle-incognito"});
  EXPECT_EQ(result.output, "Incognito is off. Pellary is recording again.\n");
  // (Without a tray the program also says how to reach it.)
  auto incognitoNotices = [&] {
    std::vector<QString> notices;
    for (const QString& summary : notifications.summaries()) {
      if (summary.startsWith("Incognito")) notices.push_back(summary);
    }
    return notices;
  };
  ASSERT_TRUE(waitFor([&] { return incognitoNotices().size() == 2; }, 5s));
  EXPECT_EQ(incognitoNotices(), (std::vector<QString>{"Incognito is on. Pellary is not recording.",
                                                      "Incognito is off. Pellary is recording again."}));

  // A search URL brings the panel with the query; Return takes its only match.
  result = pellary(profile, {"pellary://search?q=abc"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  ASSERT_TRUE(panelShown()) << running.errors();
  const std::string panel = runTool("xdotool", {"search", "--onlyvisible", "--name", "^Pellary$"}).output;
  // The panel has the keyboard.
  EXPECT_TRUE(waitFor([&] { return panel.find(runTool("xdotool", {"getwindowfocus"}).output) == 0; }, 5s))
      << panel << " / " << runTool("xdotool", {"getwindowfocus"}).output;
  // Return waits for the query's matches: it takes the only one.
  runTool("xdotool", {"key", "Return"});
  EXPECT_TRUE(clipboardBecomes("two abc")) << clipboardText();
  EXPECT_TRUE(running.quit()) << running.errors();
}

TEST_F(PellaryAutomationIntegrationTest, AColdStartBecomesTheInstanceAndRunsTheURLsAfterLaunch) {
  PellaryProfile profile;
  {
    RunningPellary first(profile);
    ASSERT_TRUE(first.waitUntilSays(keeping)) << first.errors();
    copy("first");
    copy("second abc");
    copy("third");
    ASSERT_TRUE(first.quit()) << first.errors();
  }
  runTool("xclip", {"-selection", "clipboard", "-i"}, "unrelated");
  RunningPellary cold(profile, {"pellary://search?q=abc", "pellary://set?index=3"});
  ASSERT_TRUE(cold.waitUntilSays(keeping)) << cold.errors();
  ASSERT_TRUE(panelShown()) << cold.errors();
  // A cold start on a busy machine takes its time.
  EXPECT_TRUE(clipboardBecomes("first", 15s)) << clipboardText();
  // The panel has the keyboard and its field the query: Return takes the
  // only match, not the newest entry.
  const std::string panel = runTool("xdotool", {"search", "--onlyvisible", "--name", "^Pellary$"}).output;
  EXPECT_TRUE(waitFor([&] { return panel.find(runTool("xdotool", {"getwindowfocus"}).output) == 0; }, 10s))
      << panel << " / " << runTool("xdotool", {"getwindowfocus"}).output;
  // Return waits for the query's matches: it takes the only one.
  runTool("xdotool", {"key", "Return"});
  EXPECT_TRUE(clipboardBecomes("second abc", 15s)) << clipboardText();
  // It is the instance now: a command reaches it.
  EXPECT_EQ(pellary(profile, {"search", "second"}).output, "1. second abc\n");
  EXPECT_TRUE(cold.quit()) << cold.errors();
}

TEST_F(PellaryAutomationIntegrationTest, SaveSelectionKeepsWhatIsSelectedOrSaysWhyNot) {
  PellaryProfile profile;
  std::string programErrors;
  {
    RunningPellary running(profile);
    ASSERT_TRUE(running.waitUntilSays(keeping)) << running.errors();
    {
      SelectionOffer unsupported({"application/x-custom", "opaque"});
      const ToolResult result = pellary(profile, {"save-selection"});
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.errors, "Pellary could not read supported clipboard content.\n");
    }
    {
      SelectionOffer secret({"UTF8_STRING", "hunter2", "x-kde-passwordManagerHint", "secret"});
      const ToolResult result = pellary(profile, {"save-selection"});
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(result.errors.find("marked as a password"), std::string::npos) << result.errors;
      EXPECT_EQ(result.errors.find("hunter2"), std::string::npos);
    }
    {
      SelectionOffer file({"UTF8_STRING", "a note", "text/uri-list", "file:///tmp/report.txt\r\n"});
      const ToolResult result = pellary(profile, {"save-selection"});
      EXPECT_EQ(result.exitCode, 0) << result.errors;
    }
    ASSERT_TRUE(running.quit()) << running.errors();
    programErrors = running.errors();
  }
  EXPECT_EQ(programErrors.find("hunter2"), std::string::npos);
  // What the clipboard held before may have been kept too; the selections
  // give one entry, and the refused ones none.
  std::vector<std::vector<ClipRepresentation>> saved;
  for (const Clip& clip : profile.storedClips()) {
    EXPECT_NE(clip.fullText.value_or(""), "hunter2");
    EXPECT_NE(clip.fullText.value_or(""), "opaque");
    std::vector<ClipRepresentation> representations = profile.representationsOf(clip);
    if (!representations.empty() && representations.front().uti == "public.file-url") saved.push_back(representations);
  }
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_EQ(saved[0].size(), 2u);
  EXPECT_EQ(saved[0][0].data, bytesFromString("file:///tmp/report.txt"));
  EXPECT_EQ(saved[0][1].uti, "public.utf8-plain-text");
  EXPECT_EQ(saved[0][1].data, bytesFromString("a note"));
}

TEST_F(PellaryAutomationIntegrationTest, TheSettingsCommandOpensSettingsAndTheKeyboardClosesThem) {
  PellaryProfile profile;
  RunningPellary running(profile);
  ASSERT_TRUE(running.waitUntilSays(keeping)) << running.errors();
  for (const char* closing : {"Escape", "ctrl+w"}) {
    const ToolResult result = pellary(profile, {"settings"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::string settings = windowNamed("Pellary Settings");
    ASSERT_FALSE(settings.empty()) << running.errors();
    runTool("xdotool", {"windowactivate", "--sync", QString::fromStdString(settings)});
    runTool("xdotool", {"key", closing});
    EXPECT_TRUE(pellary::testing::windowGone("Pellary Settings")) << closing;
  }
  EXPECT_TRUE(running.quit()) << running.errors();
}

TEST_F(PellaryAutomationIntegrationTest, WithoutAnInstanceCommandsSaySoAndBadUsageIsTold) {
  PellaryProfile profile;
  for (const QStringList& command : {QStringList{"search", "x"}, QStringList{"clear"}, QStringList{"save-selection"},
                                     QStringList{"toggle-incognito"}, QStringList{"settings"}}) {
    const ToolResult result = pellary(profile, command);
    EXPECT_EQ(result.exitCode, 3) << command.join(' ').toStdString();
    EXPECT_EQ(result.errors, "Pellary is not running. Start it first.\n");
  }
  const ToolResult wrong = pellary(profile, {"set", "three"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.errors.find("Usage: pellary"), std::string::npos) << wrong.errors;
}

}  // namespace
}  // namespace pellary::app

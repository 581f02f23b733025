// The search panel of the pellary program as a fast typist uses it (inside
// scripts/with-desktop; every key a real X key event): keys pressed in the
// same breath as the query act on that query's results, and the panel ranks
// the matches as `pellary search` does, the exact match above a near miss.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::clipboardBecomes;
using pellary::testing::clipboardText;
using pellary::testing::pellaryProgram;
using pellary::testing::runTool;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using pellary::testing::within;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

class PellarySearchKeysIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-search-keys-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(pellaryProgram())) << "build the pellary target first"; }

  // What `pellary search` prints for the query, one entry's text a line, in
  // its order ("1. text").
  std::vector<std::string> searched(const std::string& query) {
    const std::string output = runTool(QString::fromStdString(pellaryProgram().string()),
                                       {"search", QString::fromStdString(query)}, {}, profile.environment())
                                   .output;
    std::vector<std::string> texts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t dot = line.find(". ");
      if (dot != std::string::npos) texts.push_back(line.substr(dot + 2));
    }
    return texts;
  }

  // Copies the text as another program does and waits until it is stored.
  void copyAndWait(const std::string& text) {
    runTool("xclip", {"-selection", "clipboard", "-i"}, QByteArray::fromStdString(text));
    const bool stored = within(10s, [&] {
      for (const std::string& found : searched(text)) {
        if (found == text) return true;
      }
      return false;
    });
    ASSERT_TRUE(stored) << text << " never stored";
  }

  // Opens the panel, types the query (letters and digits) over the one it
  // kept and presses the keys in the same breath, as one run of X events.
  void typeThenPress(const std::string& query, const QStringList& keys) {
    runTool("xdotool", {"key", "shift+alt+space"});
    const std::string panel = windowNamed("Pellary");
    ASSERT_FALSE(panel.empty()) << pellary->errors();
    // Keys reach it once it has the keyboard.
    ASSERT_TRUE(within(5s, [&] { return runTool("xdotool", {"getwindowfocus"}).output.starts_with(panel); }));
    // The letters as keys of one run, the last of them 10 ms before the first key after them.
    QStringList arguments{"key", "--delay", "10", "ctrl+a"};
    for (const char letter : query) arguments << QString(QChar(letter));
    arguments << keys;
    runTool("xdotool", arguments);
  }

  Profile profile;
  std::unique_ptr<RunningProgram> pellary;
};

TEST_F(PellarySearchKeysIntegrationTest, KeysPressedWithTheQueryActOnItsResultsInTheEnginesOrder) {
  pellary = std::make_unique<RunningProgram>(profile);
  ASSERT_TRUE(pellary->waitUntilSays("keeping the clipboard history")) << pellary->errors();

  // An exact match copied before its near miss: the engine ranks it first,
  // the newest-first order would not.
  copyAndWait("zqg-sentinel4");
  copyAndWait("zqg-sentinel5");
  const std::vector<std::string> ranked = searched("sentinel4");
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(ranked.front(), "zqg-sentinel4");
  typeThenPress("sentinel4", {"Return"});
  EXPECT_TRUE(clipboardBecomes(ranked.front())) << clipboardText();
  EXPECT_TRUE(windowGone("Pellary"));

  // Down Down Return typed with the query: its third match, as ranked.
  for (const char* text : {"walk apple one", "walk pear", "walk apple two", "walk apple three", "walk banana"}) {
    copyAndWait(text);
  }
  const std::vector<std::string> apples = searched("apple");
  ASSERT_EQ(apples.size(), 3u);
  typeThenPress("apple", {"Down", "Down", "Return"});
  EXPECT_TRUE(clipboardBecomes(apples[2])) << "restored " << clipboardText() << ", not the third match";
  EXPECT_TRUE(windowGone("Pellary"));

  // Ctrl+2 right after the query: its second match.
  typeThenPress("apple", {"ctrl+2"});
  EXPECT_TRUE(clipboardBecomes(apples[1])) << "restored " << clipboardText() << ", not the second match";
  EXPECT_TRUE(windowGone("Pellary"));

  ASSERT_TRUE(pellary->quit()) << pellary->errors();
}

}  // namespace
}  // namespace pellary::app

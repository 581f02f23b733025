// The pellary program beside other programs' clipboards (inside
// scripts/with-desktop): owners that hang hold up neither the copies after
// them nor the program itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellary::testing::pellaryProgram;
using pellary::testing::runTool;
using pellary::testing::within;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

class PellaryOtherClipboardsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-other-clipboards-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }

  void TearDown() override {
    for (auto& owner : owners) {
      owner->kill();
      owner->waitForFinished(2000);
    }
  }

  std::string command(const QStringList& arguments) {
    return runTool(QString::fromStdString(pellaryProgram().string()), arguments, {}, profile.environment()).output;
  }
  bool found(const std::string& text) {
    return command({"search", QString::fromStdString(text)}).find(text) != std::string::npos;
  }

  // Another program takes the clipboard and hangs: asked for anything, it
  // never answers.
  void hungOwnerCopies() {
    owners.push_back(std::make_unique<QProcess>());
    QProcess& owner = *owners.back();
    owner.start(PELLARY_CLIPBOARD_OFFER, {"--hang", "UTF8_STRING", "never sent", "text/html", "<p>never sent</p>"});
    ASSERT_TRUE(owner.waitForStarted(5000));
    QByteArray said;
    ASSERT_TRUE(within(10s, [&] {
      said += owner.readAllStandardOutput();
      return said.contains("asked");
    })) << "the hung owner was never asked";
  }

  void copy(const std::string& text) {
    runTool("xclip", {"-selection", "clipboard", "-i"}, QByteArray::fromStdString(text));
  }

  Profile profile;
  std::vector<std::unique_ptr<QProcess>> owners;
};

// Qt's own clipboard asks an owner for its types on the GUI thread and waits
// five seconds for a hung one: the program must never do that.
TEST_F(PellaryOtherClipboardsTest, HungOwnersHoldUpNeitherTheNextCopyNorTheProgram) {
  ASSERT_TRUE(fs::exists(pellaryProgram())) << "build the pellary target first";
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  // The panel's search field is there, as it is once the panel was shown.
  command({"toggle-search"});
  ASSERT_FALSE(pellary::testing::windowNamed("Pellary").empty()) << pellary.errors();
  command({"toggle-search"});
  ASSERT_TRUE(pellary::testing::windowGone("Pellary")) << pellary.errors();

  hungOwnerCopies();
  copy("between the hung owners");
  ASSERT_TRUE(within(10s, [&] { return found("between the hung owners"); })) << pellary.errors();
  hungOwnerCopies();
  // Each step is far from Qt's five seconds: the program answers while the
  // hung owner holds the clipboard, and the next copy gets no more than the
  // quarter of a second a replaced owner is given.
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(found("between the hung owners"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the program was held up";
  started = std::chrono::steady_clock::now();
  copy("after the second hung owner");
  EXPECT_TRUE(within(10s, [&] { return found("after the second hung owner"); })) << pellary.errors();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the copy was held up";
}

}  // namespace
}  // namespace pellary::app

// The pellary program under KDE (scripts/with-desktop's headless KWin with its
// Xwayland): KWin's bridge goes on offering an X11 program's copy after the
// program quit, with nothing behind it, and hands on the password manager's
// mark of a secret.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/gui_application_test.h"
#include "tests/support/pellary_program.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::PellaryProfile;
using pellary::testing::RunningPellary;
using pellary::testing::runTool;
using pellary::testing::within;

constexpr const char* keeping = "Pellary is keeping the clipboard history.";

// The program's windows and the X11 programs are on KWin's Xwayland.
QProcessEnvironment onKWin(QProcessEnvironment environment) {
  environment.insert("DISPLAY", QString::fromLocal8Bit(std::getenv("PELLARY_XWAYLAND_DISPLAY")));
  return environment;
}

// KWin's bridge may keep a paste of a gone X11 program's copy waiting for
// ever: a paste that gives nothing in 2 s counts as nothing.
std::string pasted() {
  return runTool("/usr/bin/timeout", {"2", pellary::testing::outsideProgram("wl-paste"), "--no-newline"}).output;
}

class KdeClipboardIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
    ASSERT_NE(std::getenv("PELLARY_XWAYLAND_DISPLAY"), nullptr) << "needs KWin (PELLARY_DESKTOP_KWIN=1)";
  }
  void TearDown() override {
    if (owner) {
      owner->kill();
      owner->waitForFinished(2000);
    }
  }

  // An X11 program copies from its focused window, as KWin's bridge wants.
  void x11ProgramCopies(const QStringList& offered) {
    if (owner) {
      owner->kill();
      owner->waitForFinished(2000);
    }
    owner = std::make_unique<QProcess>();
    owner->setProcessEnvironment(onKWin(QProcessEnvironment::systemEnvironment()));
    owner->start(PELLARY_CLIPBOARD_OFFER, QStringList{"--map"} + offered);
    ASSERT_TRUE(owner->waitForReadyRead(10'000)) << "the X11 program did not take the clipboard";
  }

  bool found(const PellaryProfile& profile, const std::string& text) {
    return runTool(QString::fromStdString(pellary::testing::pellaryProgram().string()),
                   {"search", QString::fromStdString(text)}, {}, profile.environment())
               .output.find(text) != std::string::npos;
  }

  std::unique_ptr<QProcess> owner;
};

TEST_F(KdeClipboardIntegrationTest, AnX11ProgramsCopyOutlivesTheProgramAndItsSecretIsNeverKept) {
  PellaryProfile profile;
  RunningPellary pellary(profile, {}, onKWin(profile.environment()));
  ASSERT_TRUE(pellary.waitUntilSays(keeping)) << pellary.errors();

  // The password manager's copy: KWin's bridge hands its mark on.
  x11ProgramCopies({"UTF8_STRING", "secret of the vault", "x-kde-passwordManagerHint", "secret"});
  ASSERT_TRUE(within(10s, [&] { return pasted() == "secret of the vault"; }));

  // The program quits: the copy is put back from the history, where KWin
  // would go on offering types with nothing behind them.
  x11ProgramCopies({"UTF8_STRING", "outlives its program"});
  ASSERT_TRUE(within(10s, [&] { return found(profile, "outlives its program"); })) << pellary.errors();
  owner->kill();
  owner->waitForFinished(5000);
  EXPECT_TRUE(within(10s, [&] { return pasted() == "outlives its program"; }))
      << "the clipboard was left dead" << pellary.errors();
  EXPECT_FALSE(found(profile, "secret of the vault")) << "the password manager's copy was kept";
  EXPECT_TRUE(pellary.quit()) << pellary.errors();
}

}  // namespace
}  // namespace pellary::app

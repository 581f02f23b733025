// The tray presence of the pellary program (run inside scripts/with-desktop):
// on a bare X server it says how to reach it and `pellary show-menu` opens
// the window, a click on an entry puts it back whole, Ctrl+Q quits; with a
// tray host the icon is there and a click on it opens the window. A picture
// of the window with an image preview goes to the build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/tray/tabrel_tray_controller.h"
#include "tests/support/outside_programs.h"
#include "tests/support/pellary_program.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellary::testing::pellaryProgram;
using pellary::testing::runTool;
using pellary::testing::ToolResult;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

void settle(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

// Sets the clipboard as another application would: xclip's background
// process holds it until something else takes it.
void copy(const QString& target, const QByteArray& content) {
  runTool("xclip", {"-selection", "clipboard", "-t", target, "-i"}, content);
  settle(1'200ms);
}

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

Geometry geometryOf(const std::string& window) {
  const std::string shell = runTool("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(window)}).output;
  Geometry geometry;
  auto value = [&](const std::string& key) {
    const auto at = shell.find(key + "=");
    return at == std::string::npos ? 0 : std::stoi(shell.substr(at + key.size() + 1));
  };
  geometry.x = value("X");
  geometry.y = value("Y");
  geometry.width = value("WIDTH");
  geometry.height = value("HEIGHT");
  return geometry;
}

// The centre of row `index` (0 = newest) of the tray window at `window`: the
// search button (48), a divider, the header (about 30), then rows of 45.
std::pair<int, int> rowCentre(const Geometry& window, int index) {
  return {window.x + 180, window.y + 49 + 30 + 21 + 45 * index};
}

QByteArray pngBytes() {
  const ToolResult made = runTool("convert", {"-size", "120x80", "gradient:teal-orange", "png:-"});
  return QByteArray::fromStdString(made.output);
}

class PellaryTrayIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-tray-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  void SetUp() override { ASSERT_TRUE(fs::exists(pellaryProgram())) << "build the pellary target first"; }
};

TEST_F(PellaryTrayIntegrationTest, WithoutATrayItSaysHowToReachItAndShowMenuRestoresAnEntryWhole) {
  Profile profile;
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("Pellary is keeping the clipboard history.")) << pellary.errors();
  ASSERT_TRUE(pellary.waitUntilSays(TabrelTrayController::noTrayNotice, 5s)) << pellary.errors();
  const QByteArray picture = pngBytes();
  ASSERT_FALSE(picture.isEmpty());
  copy("image/png", picture);
  copy("text/plain", "Taken after the picture");

  runTool("xdotool", {"mousemove", "200", "150"});
  const ToolResult shown = runTool(QString::fromStdString(pellaryProgram().string()), {"show-menu"});
  EXPECT_EQ(shown.exitCode, 0) << shown.errors;
  const std::string window = windowNamed("Pellary", 15s);
  ASSERT_FALSE(window.empty()) << pellary.errors();
  const Geometry geometry = geometryOf(window);
  EXPECT_EQ(geometry.x, 200);
  EXPECT_EQ(geometry.y, 150);
  EXPECT_EQ(geometry.width, 360);

  // The picture is the second row.
  const auto [x, y] = rowCentre(geometry, 1);
  runTool("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
  EXPECT_TRUE(windowGone("Pellary", 10s));
  bool restored = false;
  for (int attempt = 0; attempt < 50 && !restored; ++attempt) {
    settle(100ms);
    restored = runTool("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}).output.find("image/png") !=
               std::string::npos;
  }
  EXPECT_TRUE(restored);
  EXPECT_EQ(runTool("xclip", {"-o", "-selection", "clipboard", "-t", "image/png"}).output, picture.toStdString());
  settle(1'000ms);

  // Ctrl+Q in the window quits.
  ASSERT_EQ(runTool(QString::fromStdString(pellaryProgram().string()), {"show-menu"}).exitCode, 0);
  ASSERT_FALSE(windowNamed("Pellary", 15s).empty());
  settle(300ms);
  runTool("xdotool", {"key", "ctrl+q"});
  ASSERT_TRUE(pellary.finish()) << pellary.errors();
  EXPECT_EQ(pellary.exitCode(), 0);

  // The restore was not captured again; the picture was used once more than the text.
  const std::vector<Clip> clips = profile.storedClips();
  ASSERT_EQ(clips.size(), 2u);
  const Clip& image = clips[0].kind == ClipKind::image ? clips[0] : clips[1];
  const Clip& text = clips[0].kind == ClipKind::image ? clips[1] : clips[0];
  EXPECT_EQ(image.useCount, text.useCount + 1);
  EXPECT_TRUE(image.lastUsedAt.has_value());
}

TEST_F(PellaryTrayIntegrationTest, ShowMenuWithoutARunningPellarySaysSo) {
  const ToolResult result = runTool(QString::fromStdString(pellaryProgram().string()), {"show-menu"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.errors.find("Pellary is not running"), std::string::npos) << result.errors;
}

TEST_F(PellaryTrayIntegrationTest, RestingOnAnImageEntryShowsItsPreview) {
  Profile profile;
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("Pellary is keeping the clipboard history.")) << pellary.errors();
  copy("image/png", pngBytes());
  copy("text/plain", "Call the printer service on Monday about the toner order");
  runTool("xdotool", {"mousemove", "100", "100"});
  ASSERT_EQ(runTool(QString::fromStdString(pellaryProgram().string()), {"show-menu"}).exitCode, 0);
  const std::string window = windowNamed("Pellary", 15s);
  ASSERT_FALSE(window.empty()) << pellary.errors();
  const auto [x, y] = rowCentre(geometryOf(window), 1);
  runTool("xdotool", {"mousemove", QString::number(x), QString::number(y)});
  settle(1'500ms);
  const fs::path folder = PELLARY_SCREENSHOT_DIR;
  fs::create_directories(folder);
  const fs::path picture = folder / "tray_menu_window_image_preview.png";
  const ToolResult grabbed =
      runTool("import", {"-window", "root", "-crop", "760x520+90+90", QString::fromStdString(picture.string())});
  EXPECT_EQ(grabbed.exitCode, 0) << grabbed.errors;
  EXPECT_TRUE(fs::exists(picture));
  pellary.terminate();
  EXPECT_TRUE(pellary.finish());
}

TEST_F(PellaryTrayIntegrationTest, WithATrayHostTheIconOpensTheWindow) {
  QProcess trayer;
  trayer.start(outsideProgram("trayer"), {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                                          "--heighttype", "pixel", "--height", "24", "--SetDockType", "false"});
  ASSERT_TRUE(trayer.waitForStarted(5'000)) << "install trayer (scripts/install-deps)";
  settle(1'000ms);
  {
    Profile profile;
    RunningProgram pellary(profile);
    ASSERT_TRUE(pellary.waitUntilSays("Pellary is keeping the clipboard history.")) << pellary.errors();
    settle(1'500ms);
    EXPECT_FALSE(pellary.says(TabrelTrayController::noTrayNotice));
    // The icon sits at the start of the tray.
    runTool("xdotool", {"mousemove", "10", "12", "click", "1"});
    EXPECT_FALSE(windowNamed("Pellary", 10s).empty()) << pellary.errors();
    pellary.terminate();
    EXPECT_TRUE(pellary.finish());
  }
  trayer.kill();
  trayer.waitForFinished(5'000);
}

}  // namespace
}  // namespace pellary::app

// What crosses the compositor's bridge between X11 and Wayland programs, under
// a headless sway with its Xwayland (scripts/with-desktop): a password
// manager's mark that the bridge drops, and the bridge's own window that owns
// X11's clipboard for a Wayland program's copy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/clipboard_monitor.h"
#include "app/runtime/wayland/wayland_clipboard_pasteboard.h"
#include "app/runtime/x11/x11_compositor_bridge.h"
#include "app/runtime/x11/x11_selection_reader.h"
#include "tests/support/outside_programs.h"
#include "tests/support/wait_for.h"

using pellary::testing::outsideProgram;
using pellary::testing::waitFor;

namespace pellary::app {
namespace {

using namespace std::chrono_literals;

class XwaylandBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "xwayland_bridge_integration_test";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  void SetUp() override {
    const char* xwayland = std::getenv("PELLARY_XWAYLAND_DISPLAY");
    ASSERT_NE(xwayland, nullptr) << "needs sway's Xwayland (scripts/with-desktop)";
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr);
    // This process's X clients talk to Xwayland, as the program's do in a
    // Wayland session.
    ::setenv("DISPLAY", xwayland, 1);
  }

  void TearDown() override {
    if (monitor) monitor->stop();
    monitor.reset();
    reader.reset();
    pasteboard.reset();
    for (auto& process : helpers) {
      process->kill();
      process->waitForFinished(2000);
    }
  }

  void openWaylandClipboard() {
    std::shared_ptr<XwaylandClipboardMarks> marks = XwaylandClipboardMarks::open();
    ASSERT_TRUE(marks) << "Xwayland offers XFixes";
    pasteboard = WaylandClipboardPasteboard::open({}, {[marks] { return marks->marksOfNewCopy(); }, marks->descriptor(),
                                                       [marks] { return marks->takeCopyGone(); }});
    ASSERT_TRUE(pasteboard) << "the compositor offers data control";
    reader = std::make_shared<ClipboardReader>(
        pasteboard, std::make_shared<X11ClipboardSourceResolver>(nullptr, DesktopEntryIndex({}, "")));
    monitor =
        ClipboardMonitor::create(reader, std::make_shared<ClipboardCapturePipeline>(ClipboardCapturePolicy{}),
                                 [this](const ClipboardCaptureEvent& event) {
                                   std::lock_guard lock(mutex);
                                   for (const ClipRepresentation& representation : event.snapshot.representations) {
                                     if (representation.uti == "public.utf8-plain-text" && representation.data) {
                                       captured.push_back(stringFromBytes(*representation.data));
                                     }
                                   }
                                 });
    monitor->start();
  }

  std::vector<std::string> capturedTexts() {
    std::lock_guard lock(mutex);
    return captured;
  }

  // An X11 program copies from its focused window on Xwayland (the bridge
  // hands on nothing else), with the types and bytes given.
  void x11ProgramCopies(const QStringList& offered) {
    QProcess& process = helper();
    process.start(PELLARY_CLIPBOARD_OFFER, QStringList{"--map"} + offered);
    ASSERT_TRUE(process.waitForReadyRead(10'000)) << "the X11 program did not take the clipboard";
  }

  // A Wayland program copies with several types at once.
  void waylandProgramCopies(const QStringList& offered) {
    QProcess& process = helper();
    process.start(PELLARY_WAYLAND_OFFER, offered);
    ASSERT_TRUE(process.waitForReadyRead(5'000)) << "the Wayland program did not take the clipboard";
  }

  static void wlCopy(const std::string& text) {
    QProcess process;
    process.start(outsideProgram("wl-copy"), {"--type", "text/plain;charset=utf-8", QString::fromStdString(text)});
    ASSERT_TRUE(process.waitForFinished(10'000));
  }

  // Whether the Wayland clipboard holds the text, as a Wayland program reads it.
  static bool waylandClipboardHolds(const std::string& text) {
    return waitFor([&] {
      QProcess process;
      process.start(outsideProgram("wl-paste"), {"--no-newline"});
      process.waitForFinished(5'000);
      return process.readAllStandardOutput().toStdString() == text;
    });
  }

  QProcess& helper() {
    helpers.push_back(std::make_unique<QProcess>());
    return *helpers.back();
  }

  static inline QCoreApplication* application = nullptr;
  std::shared_ptr<WaylandClipboardPasteboard> pasteboard;
  std::shared_ptr<ClipboardReader> reader;
  std::shared_ptr<ClipboardMonitor> monitor;
  std::vector<std::unique_ptr<QProcess>> helpers;
  std::mutex mutex;
  std::vector<std::string> captured;
};

// A password manager in Xwayland marks its copy on the X11 side; the bridge
// hands Wayland the text alone. Such a copy is never captured, and the copies
// around it are.
TEST_F(XwaylandBridgeTest, ACopyMarkedConcealedOnEitherSideIsNeverCaptured) {
  openWaylandClipboard();
  x11ProgramCopies({"UTF8_STRING", "an X11 program's text"});
  ASSERT_TRUE(waitFor([&] { return capturedTexts().size() == 1; }));

  x11ProgramCopies({"UTF8_STRING", "secret of the X11 vault", "x-kde-passwordManagerHint", "secret"});
  ASSERT_TRUE(waylandClipboardHolds("secret of the X11 vault")) << "the bridge handed the copy on";
  ASSERT_TRUE(waitFor([&] {
    return pasteboard->contents()->stringForType("public.utf8-plain-text") == "secret of the X11 vault";
  })) << "the copy was read before the next";
  wlCopy("a Wayland program's text");
  ASSERT_TRUE(waitFor([&] { return capturedTexts().size() == 2; }));

  waylandProgramCopies(
      {"text/plain;charset=utf-8", "secret of the Wayland vault", "x-kde-passwordManagerHint", "secret"});
  ASSERT_TRUE(waitFor([&] {
    return pasteboard->contents()->stringForType("public.utf8-plain-text") == "secret of the Wayland vault";
  }));
  wlCopy("after both vaults");
  ASSERT_TRUE(waitFor([&] { return capturedTexts().size() == 3; }));
  EXPECT_EQ(capturedTexts(),
            (std::vector<std::string>{"an X11 program's text", "a Wayland program's text", "after both vaults"}));
}

// On a desktop that gives clipboard managers no access of their own (GNOME),
// copies are read through Xwayland, where the compositor's bridge window owns
// a Wayland program's copy: it names no program. An X11 program's copy still
// names its program.
TEST_F(XwaylandBridgeTest, ACopyOwnedByTheBridgeNamesNoProgram) {
  std::mutex readMutex;
  std::condition_variable readDone;
  std::optional<PasteboardContents> read;
  std::unique_ptr<X11SelectionReader> x11 = X11SelectionReader::open([&](std::int64_t, PasteboardContents contents) {
    std::lock_guard lock(readMutex);
    read = std::move(contents);
    readDone.notify_all();
  });
  ASSERT_TRUE(x11);
  auto readNow = [&](std::int64_t number) {
    {
      std::lock_guard lock(readMutex);
      read.reset();
    }
    x11->request(number);
    std::unique_lock lock(readMutex);
    readDone.wait_for(lock, 5s, [&] { return read.has_value(); });
    return read;
  };

  // The bridge serves X11 programs only while one of their windows has the
  // focus: this one holds the text selected last, and stays.
  x11ProgramCopies({"--primary", "UTF8_STRING", "selected in an X11 program"});
  wlCopy("copied in a Wayland program");
  std::optional<PasteboardContents> bridged;
  ASSERT_TRUE(waitFor([&] {
    bridged = readNow(1);
    return bridged && bridged->stringForType("public.utf8-plain-text") == "copied in a Wayland program";
  })) << "the bridge handed the copy to X11";
  EXPECT_TRUE(bridged->bridged);
  EXPECT_FALSE(bridged->owner);

  x11ProgramCopies({"--app-id", "org.example.Writer", "UTF8_STRING", "copied in an X11 program"});
  std::optional<PasteboardContents> own = readNow(2);
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->bridged);
  ASSERT_TRUE(own->owner);
  EXPECT_EQ(own->owner->gtkApplicationId, "org.example.Writer");
}

}  // namespace
}  // namespace pellary::app

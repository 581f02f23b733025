// Real Debian desktop programs copy, the runtime keeps what they offered and
// puts it back (run inside scripts/with-desktop). xclip stands in for the
// program that pastes: it asks for the same X11 targets a terminal or a file
// manager does.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/tabrel_runtime.h"
#include "tests/app/runtime/support/running_tabrel_runtime.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using pellary::testing::qt::waitFor;

// A program starts slowly on a busy machine.
constexpr auto programStart = 30s;

class RealProgramsIntegrationTest : public testing::RunningTabrelRuntimeTest {
 protected:
  void TearDown() override {
    for (auto& program : programs) {
      program->kill();
      program->waitForFinished(5000);
    }
    RunningTabrelRuntimeTest::TearDown();
  }

  QProcess& start(const QString& program, const QStringList& arguments) {
    programs.push_back(std::make_unique<QProcess>());
    QProcess& process = *programs.back();
    process.start(outsideProgram(program), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    return process;
  }

  static std::string run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(outsideProgram(program), arguments);
    if (!process.waitForStarted(10000)) return {};
    waitFor([&] { return process.state() == QProcess::NotRunning; }, 10s);
    return process.readAllStandardOutput().toStdString();
  }

  // The first window whose name holds the text, once it is there.
  static std::string windowNamed(const std::string& name) {
    std::string window;
    waitFor(
        [&] {
          window = run("xdotool", {"search", "--name", QString::fromStdString(name)});
          return !window.empty();
        },
        programStart);
    return window.substr(0, window.find('\n'));
  }

  // Keys typed into the window, as a person would with the window focused.
  static void type(const std::string& window, const QStringList& keys) {
    run("xdotool", {"windowfocus", "--sync", QString::fromStdString(window)});
    run("xdotool", QStringList{"key", "--clearmodifiers"} + keys);
  }

  // Selects all and copies until the copy is stored: a program that just
  // showed its window may not take keys yet.
  template <class Stored>
  static bool copyAll(const std::string& window, Stored stored, const QString& copyKey = "ctrl+c") {
    return waitFor(
        [&] {
          if (stored()) return true;
          type(window, {"ctrl+a", copyKey});
          return waitFor(stored, 2s);
        },
        programStart);
  }

  static std::string paste(const QString& target) {
    return run("xclip", {"-selection", "clipboard", "-o", "-t", target});
  }

  // Copies as another program, and returns once Qt heard of it too: Qt
  // stamps a restore with the time of the last change it heard of, and the
  // server refuses one older than the copy. Qt's notices, silenced by the
  // runtime, are heard here for the while.
  void copyWithXclip(const std::string& text) {
    int notices = 0;
    QObject counter;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool silenced = clipboard->blockSignals(false);
    QObject::connect(clipboard, &QClipboard::dataChanged, &counter, [&] { ++notices; });
    QProcess process;
    process.start(outsideProgram("xclip"), {"-selection", "clipboard", "-i"});
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(text.data(), static_cast<qint64>(text.size()));
    process.closeWriteChannel();
    ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitFor([&] { return storedWithText(text).has_value(); }));
    EXPECT_TRUE(waitFor([&] { return notices > 0; }));
    clipboard->blockSignals(silenced);
  }

  std::optional<Clip> storedWithText(const std::string& text) {
    return RunningTabrelRuntimeTest::storedWithText(text, 50);
  }

  std::optional<Clip> storedFiles(const std::string& firstPath) {
    for (const Clip& clip : runtime->store()->recent(50)) {
      if (clip.kind == ClipKind::file && clip.fullText && clip.fullText->find(firstPath) != std::string::npos) {
        return clip;
      }
    }
    return std::nullopt;
  }

  // Puts the entry back as the panel's restore does.
  void restore(const Clip& clip) {
    std::optional<ClipPayload> payload = runtime->store()->clip(clip.uuid);
    ASSERT_TRUE(payload);
    runtime->writer()->write(*payload, ClipboardWriteMode::complete);
  }

  pellary::testing::TemporaryDirectory files;
  std::vector<std::unique_ptr<QProcess>> programs;
};

const std::string function = "def f():\n    return 1\n";

// Mousepad offers UTF8_STRING with LF and text/plain with CR LF; the
// restored text must paste into a terminal with single line breaks.
TEST_F(RealProgramsIntegrationTest, MousepadTextComesBackWithTheLineEndsX11ProgramsPaste) {
  const fs::path file = files.path() / "function.py";
  std::ofstream(file) << function;
  start("mousepad", {QString::fromStdString(file.string())});
  const std::string window = windowNamed("function.py");
  ASSERT_FALSE(window.empty()) << "Mousepad showed no window";
  ASSERT_TRUE(
      copyAll(window, [&] { return paste("UTF8_STRING") == function && storedWithText(function).has_value(); }));
  const Clip copied = *storedWithText(function);

  copyWithXclip("something else");
  restore(copied);
  for (const char* target : {"UTF8_STRING", "STRING", "TEXT"}) {
    EXPECT_EQ(paste(target), function) << target;
  }
}

// GTK writes each non-ASCII character of its text/plain form as an escape
// (\u4f60); its UTF-8 forms carry the text. Put back, the text pastes as it
// was copied, also where X11 serves a target from text/plain.
TEST_F(RealProgramsIntegrationTest, MousepadsNonAsciiTextComesBackAsItWasCopied) {
  const std::string copiedText = "\u0109 \u4f60\u597d caf\u00e9";
  const fs::path file = files.path() / "nonascii.txt";
  std::ofstream(file) << copiedText;
  start("mousepad", {QString::fromStdString(file.string())});
  const std::string window = windowNamed("nonascii.txt");
  ASSERT_FALSE(window.empty()) << "Mousepad showed no window";
  ASSERT_TRUE(copyAll(window, [&] { return storedWithText(copiedText).has_value(); }));
  ASSERT_NE(paste("text/plain"), copiedText) << "Mousepad's own text/plain form is escaped";
  const Clip copied = *storedWithText(copiedText);

  copyWithXclip("something else");
  restore(copied);
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
    EXPECT_EQ(paste(target), copiedText) << target;
  }
}

// PCManFM ends its lists with a NUL byte and no last CR LF: every file
// comes back, also a single one.
TEST_F(RealProgramsIntegrationTest, EveryFileOfAPcmanfmCopyComesBack) {
  struct Case {
    const char* folder;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{{"threefiles", {"alpha.txt", "beta.txt", "gamma.png"}}, {"onefile", {"gamma.png"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = files.path() / c.folder;
    fs::create_directories(folder);
    std::string expected;
    for (const std::string& name : c.names) {
      std::ofstream(folder / name) << name;
      expected += "file://" + (folder / name).string() + "\r\n";
    }
    start("pcmanfm", {QString::fromStdString(folder.string())});
    const std::string window = windowNamed(c.folder);
    ASSERT_FALSE(window.empty()) << "PCManFM showed no window";
    const std::string first = (folder / c.names.front()).string();
    ASSERT_TRUE(copyAll(window, [&] { return storedFiles(first).has_value(); }));
    const Clip copied = *storedFiles(first);

    copyWithXclip(std::string("not files ") + c.folder);
    restore(copied);
    EXPECT_EQ(paste("text/uri-list"), expected);
  }
}

// PCManFM takes a read of its own form of a cut for the paste of it and lets
// the clipboard go. The cut stays its own until the user pastes it in another
// folder, and then the file moves.
TEST_F(RealProgramsIntegrationTest, APcmanfmCutIsKeptAndMovesTheFileOnTheUsersPaste) {
  const fs::path from = files.path() / "cutsource";
  const fs::path to = files.path() / "cuttarget";
  fs::create_directories(from);
  fs::create_directories(to);
  std::ofstream(from / "moved.txt") << "moved";
  start("pcmanfm", {QString::fromStdString(from.string())});
  const std::string source = windowNamed("cutsource");
  ASSERT_FALSE(source.empty()) << "PCManFM showed no window";
  const std::string path = (from / "moved.txt").string();
  ASSERT_TRUE(copyAll(
      source, [&] { return storedFiles(path).has_value(); }, "ctrl+x"));
  EXPECT_NE(paste("text/uri-list").find("file://" + path), std::string::npos) << "the cut is still PCManFM's";

  start("pcmanfm", {QString::fromStdString(to.string())});
  const std::string target = windowNamed("cuttarget");
  ASSERT_FALSE(target.empty()) << "PCManFM showed no second window";
  type(target, {"ctrl+v"});
  EXPECT_TRUE(waitFor([&] { return fs::exists(to / "moved.txt") && !fs::exists(from / "moved.txt"); }, 10s));
}

// A script's "paste once" copy serves one read and quits: that read is the
// history's, and the copy, not the one before it, stays on the clipboard.
TEST_F(RealProgramsIntegrationTest, ACopyThatServesOneReadIsKeptAndStaysOnTheClipboard) {
  copyWithXclip("the copy before");
  const std::string text = "pasted once, then gone";
  QProcess& xclip = start("xclip", {"-selection", "clipboard", "-loops", "1"});
  xclip.write(text.data(), static_cast<qint64>(text.size()));
  xclip.closeWriteChannel();
  EXPECT_TRUE(waitFor([&] { return storedWithText(text).has_value(); }));
  ASSERT_TRUE(waitFor([&] { return xclip.state() == QProcess::NotRunning; }));
  EXPECT_TRUE(waitFor([&] { return paste("UTF8_STRING") == text; }, 10s));
}

// The clipboard outlives the program that copied: Mousepad quits, and the
// text is still there to paste.
TEST_F(RealProgramsIntegrationTest, MousepadsCopyOutlivesMousepad) {
  const fs::path file = files.path() / "quitting.py";
  std::ofstream(file) << function;
  QProcess& mousepad = start("mousepad", {QString::fromStdString(file.string())});
  const std::string window = windowNamed("quitting.py");
  ASSERT_FALSE(window.empty()) << "Mousepad showed no window";
  ASSERT_TRUE(
      copyAll(window, [&] { return paste("UTF8_STRING") == function && storedWithText(function).has_value(); }));

  type(window, {"ctrl+q"});
  ASSERT_TRUE(waitFor([&] { return mousepad.state() == QProcess::NotRunning; }, programStart));
  EXPECT_TRUE(waitFor([&] { return paste("UTF8_STRING") == function; }, 10s));
}

}  // namespace
}  // namespace pellary::app

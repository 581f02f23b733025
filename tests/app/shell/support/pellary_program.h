/*
 * Runs the built program as a separate process and watches it from outside, through the X
 * clipboard, window titles and its standard error. A test makes a Profile, may fill its history,
 * starts a RunningProgram over it, waits for a message or window, and quits before reading the
 * history back. The history helpers open the profile's store inside the test process, so they
 * belong before the start or after the exit. Since the desktop gives no signal when it has
 * settled, most checks poll until a limit.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/runtime/tabrel_runtime.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/digest.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_store.h"

// The pellary program as the desktop tests drive it (inside
// scripts/with-desktop): a profile of its own, the running process, X tools.
namespace pellary::app::testing::program {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Found from the test binary's own place, whatever the working directory: a test at /b/tests/t
// gives /b/app/pellary.
inline fs::path path() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary";
}

struct ToolResult {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// Arguments go to the tool directly, without a shell, so they need no quoting. A tool that fails
// to start or finish in time marks the test failed but does not end it.
inline ToolResult run(const QString& tool, const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start(tool, arguments);
  EXPECT_TRUE(process.waitForStarted(5'000)) << tool.toStdString();
  if (!input.isEmpty()) process.write(input);
  // Closing the channel gives the tool its end of input; one that reads to the end, such as xclip
  // -i, would otherwise keep waiting.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(20'000)) << tool.toStdString();
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

// The exit code is dropped, so an empty string can also mean that xclip failed.
inline std::string clipboardText() {
  return run("xclip", {"-selection", "clipboard", "-o"}).output;
}

// Sets the clipboard as another application would, then gives the capture
// time to take it before the next copy.
inline void copy(const std::string& text) {
  run("xclip", {"-selection", "clipboard", "-i"}, QByteArray::fromStdString(text));
  std::this_thread::sleep_for(700ms);
}

template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  // The steady clock keeps the limit unaffected by changes of the system time. The condition comes
  // before the deadline check, so it is tried at least once even with a limit of zero, and a slow
  // condition can run past the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

inline bool clipboardBecomes(const std::string& expected, std::chrono::milliseconds limit = 5s) {
  return within(limit, [&] { return clipboardText() == expected; });
}

// The first visible window with that exact title; empty when none came.
inline std::string windowNamed(const std::string& title, std::chrono::milliseconds limit = 10s) {
  std::string found;
  within(limit, [&] {
    // xdotool reads the name as a regular expression: the anchors demand the whole title, and
    // special characters in it act as a pattern.
    found = run("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")}).output;
    return !found.empty();
  });
  // xdotool prints one window id per line, so "12\n34\n" gives "12". With no newline, find()
  // returns npos and the whole string, here the empty one, is kept.
  return found.substr(0, found.find('\n'));
}

// A window that still exists but is hidden counts as gone.
inline bool windowGone(const std::string& title, std::chrono::milliseconds limit = 5s) {
  return within(limit, [&] {
    return run("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")})
        .output.empty();
  });
}

// A data and a config folder of its own, onboarding done.
class Profile {
 public:
  Profile() {
    fs::create_directories(data());
    fs::create_directories(config());
    ui::SettingsSnapshot snapshot = ui::SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    // Written before any program starts, at the place under config() that environment() later
    // names as XDG_CONFIG_HOME.
    ui::UserDefaultsSettingsStore(DefaultsStore::shared(config() / "pellary" / "defaults.json"), "pellary.settings.v1")
        .save(ui::encodeSettingsDocument(snapshot));
  }
  fs::path data() const { return folder_.path() / "data"; }
  fs::path config() const { return folder_.path() / "config"; }

  // The newest entries, read while the program does not run.
  std::vector<Clip> storedClips() const { return store()->recent(50); }

  // Stores text entries, oldest first a second apart, while the program does
  // not run; `masked` ones as the privacy rules would keep a secret.
  void storeTexts(const std::vector<std::pair<std::string, bool>>& texts) const {
    // Held for the whole loop, so one runtime serves all the saves.
    std::shared_ptr<ClipStore> clips = store();
    // Starts as many seconds back as there are texts: three texts at time 1000 get 997, 998 and
    // 999. All lie in the past, so what the program captures later sorts as newer.
    double createdAt = Date::now().secondsSince1970 - static_cast<double>(texts.size());
    for (const auto& [text, masked] : texts) {
      Clip clip;
      clip.uuid = Uuid::random();
      clip.createdAt = Date::fromSecondsSince1970(createdAt++);
      clip.modifiedAt = clip.createdAt;
      clip.kind = ClipKind::text;
      // Only the preview is hidden; the full text, size and hash are those of the real text.
      clip.previewText = masked ? std::string("\u2022\u2022\u2022\u2022") : text;
      clip.fullText = text;
      clip.byteSize = static_cast<std::int64_t>(text.size());
      clip.contentHash = sha256Hex(text);
      clip.isMasked = masked;
      clips->save({clip, {{"public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt}}});
    }
  }

 private:
  // Builds a new runtime on each call, with a FakePasteboard as its clipboard. The pointer
  // returned uses the aliasing constructor: it points at the store but shares ownership of the
  // runtime, which therefore lives until the last copy is dropped.
  std::shared_ptr<ClipStore> store() const {
    TabrelRuntimeEnvironment environment;
    environment.pasteboard = std::make_shared<FakePasteboard>();
    environment.applicationSupportURL = data();
    auto runtime =
        TabrelRuntime::make(TabrelKeyManager::makeForSystem(), ui::SettingsSnapshot::defaultSnapshot(), environment);
    // The store outlives the runtime built around it.
    return std::shared_ptr<ClipStore>(runtime, runtime->store().get());
  }

  pellary::testing::TemporaryDirectory folder_{"pellary-program"};
};

// The program over a profile, with its standard error kept.
class RunningProgram {
 public:
  // Does not wait for the start; use waitUntilSays() or windowNamed() before relying on the
  // program.
  explicit RunningProgram(const Profile& profile, const QStringList& arguments = {}) {
    process_.setProcessEnvironment(environment(profile));
    process_.start(QString::fromStdString(path().string()), arguments);
  }
  ~RunningProgram() {
    // A test that ends without quit() must not leave the program on the desktop for the next one.
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }

  static QProcessEnvironment environment(const Profile& profile) {
    // Begins with the test's own environment, so the display and session variables still reach the
    // program; just the two folders change.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(profile.data().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(profile.config().string()));
    return environment;
  }

  bool waitUntilSays(const std::string& text, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!says(text) && std::chrono::steady_clock::now() < deadline) {
      // Lets QProcess handle its pipes without an event loop. It waits on standard output, the
      // default channel, so the 20 ms also set how often standard error is looked at.
      process_.waitForReadyRead(20);
      errors_ += process_.readAllStandardError().toStdString();
      // Checked after the read, so the last words of a program that has just exited still count.
      if (process_.state() == QProcess::NotRunning) break;
    }
    return says(text);
  }
  // Searches all that was gathered so far without reading more. A message split over two reads is
  // still found, and one said earlier matches at once.
  bool says(const std::string& text) const { return errors_.find(text) != std::string::npos; }
  // SIGTERM, then the exit; true when it ended well.
  bool quit() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    const bool finished = process_.waitForFinished(20'000);
    // Collects what was written during shutdown, so says() can look for it afterwards.
    errors_ += process_.readAllStandardError().toStdString();
    return finished && process_.exitCode() == 0;
  }
  // Reads what is pending first, hence not const. The reference is to the live buffer, which later
  // reads extend.
  const std::string& errors() {
    errors_ += process_.readAllStandardError().toStdString();
    return errors_;
  }

 private:
  QProcess process_;
  std::string errors_;
};

}  // namespace pellary::app::testing::program

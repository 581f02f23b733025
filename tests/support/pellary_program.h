#pragma once

// The pellary program as the desktop tests start it (inside
// scripts/with-desktop): a profile of its own (data and settings folders,
// onboarding done), the running program with what it says on standard error,
// a helper that runs a tool (or `pellary <command>`) to its end, and the X
// tools that watch the clipboard and the windows from outside.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/runtime/tabrel_runtime.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/digest.h"
#include "core/settings/settings_store.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/wait_for.h"

namespace pellary::testing {

// The program beside the test executable's folder: build/app/pellary.
inline std::filesystem::path pellaryProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary";
}

struct ToolResult {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

inline ToolResult runTool(const QString& tool, const QStringList& arguments, const QByteArray& input = {},
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(outsideProgram(tool), arguments);
  EXPECT_TRUE(process.waitForStarted(5'000)) << tool.toStdString();
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30'000)) << tool.toStdString();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

inline std::string clipboardText() {
  return runTool("xclip", {"-selection", "clipboard", "-o"}).output;
}

// Sets the clipboard as another application would, then gives the capture
// time to take it: it may merge two copies that follow each other too closely.
inline void copy(const std::string& text) {
  runTool("xclip", {"-selection", "clipboard", "-i"}, QByteArray::fromStdString(text));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

// Polls the condition every 50 ms, the test's own events handled meanwhile
// (a fake D-Bus service in the test answers then), until it holds or the time
// is up. Polling faster would press the next key before the program settled.
template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  return waitFor(std::move(condition), limit, [] {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  });
}

inline bool clipboardBecomes(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return within(limit, [&] { return clipboardText() == expected; });
}

inline std::string visibleWindowsNamed(const std::string& title) {
  return runTool("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")}).output;
}

// The first visible window with that exact title; empty when none came.
inline std::string windowNamed(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::string found;
  within(limit, [&] {
    found = visibleWindowsNamed(title);
    return !found.empty();
  });
  return found.substr(0, found.find('\n'));
}

inline bool windowGone(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return within(limit, [&] { return visibleWindowsNamed(title).empty(); });
}

// Data and settings folders of one program's run, onboarding completed
// unless the profile is to be a fresh one (no settings at all).
class PellaryProfile {
 public:
  enum class Onboarding { completed, notStarted };

  explicit PellaryProfile(Onboarding onboarding = Onboarding::completed) {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(config());
    if (onboarding == Onboarding::notStarted) return;
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    DefaultsSettingsStore(defaults(), "pellary.settings.v1").save(encodeSettingsDocument(snapshot));
  }
  std::filesystem::path data() const { return folder_.path() / "data"; }
  std::filesystem::path config() const { return folder_.path() / "config"; }
  // The program's settings, to prepare before it starts.
  std::shared_ptr<DefaultsStore> defaults() const {
    return DefaultsStore::shared(config() / "pellary" / "defaults.json");
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config().string()));
    return environment;
  }

  // The newest entries, read while the program does not run.
  std::vector<Clip> storedClips() const { return store()->recent(50); }
  // The stored representations of an entry.
  std::vector<ClipRepresentation> representationsOf(const Clip& clip) const {
    const std::optional<ClipPayload> payload = store()->clip(clip.uuid);
    return payload ? payload->representations : std::vector<ClipRepresentation>{};
  }

  // Stores text entries, oldest first a second apart, while the program does
  // not run; `masked` ones as the privacy rules would keep a secret.
  void storeTexts(const std::vector<std::pair<std::string, bool>>& texts) const {
    std::shared_ptr<ClipStore> clips = store();
    double createdAt = Date::now().secondsSince1970 - static_cast<double>(texts.size());
    for (const auto& [text, masked] : texts) {
      Clip clip;
      clip.uuid = Uuid::random();
      clip.createdAt = Date::fromSecondsSince1970(createdAt++);
      clip.modifiedAt = clip.createdAt;
      clip.kind = ClipKind::text;
      clip.previewText = masked ? std::string("\u2022\u2022\u2022\u2022") : text;
      clip.fullText = text;
      clip.byteSize = static_cast<std::int64_t>(text.size());
      clip.contentHash = sha256Hex(text);
      clip.isMasked = masked;
      clips->save({clip, {{"public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt}}});
    }
  }

 private:
  std::shared_ptr<ClipStore> store() const {
    app::TabrelRuntimeEnvironment environment;
    environment.pasteboard = std::make_shared<app::testing::FakePasteboard>();
    environment.applicationSupportURL = data();
    auto runtime =
        app::TabrelRuntime::make(TabrelKeyManager::makeForSystem(), SettingsSnapshot::defaultSnapshot(), environment);
    // The store outlives the runtime built around it.
    return std::shared_ptr<ClipStore>(runtime, runtime->store().get());
  }

  TemporaryDirectory folder_{"pellary-program"};
};

// The program running over a profile, with the arguments given.
class RunningPellary {
 public:
  // `environment`: the profile's, unless another is given (one built on it).
  explicit RunningPellary(const PellaryProfile& profile, const QStringList& arguments = {},
                          std::optional<QProcessEnvironment> environment = std::nullopt) {
    process_.setProcessEnvironment(environment ? *environment : profile.environment());
    process_.start(QString::fromStdString(pellaryProgram().string()), arguments);
  }
  ~RunningPellary() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }

  bool waitUntilSays(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!says(text) && std::chrono::steady_clock::now() < deadline) {
      process_.waitForReadyRead(20);
      errors_ += process_.readAllStandardError().toStdString();
      if (process_.state() == QProcess::NotRunning) break;
    }
    return says(text);
  }
  bool says(const std::string& text) const { return errors_.find(text) != std::string::npos; }
  // Asks it to quit without waiting.
  void terminate() { ::kill(static_cast<pid_t>(process_.processId()), SIGTERM); }
  // Waits for it to end by itself; true when it did.
  bool finish(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const bool finished = process_.waitForFinished(static_cast<int>(limit.count()));
    errors_ += process_.readAllStandardError().toStdString();
    return finished;
  }
  // Asks it to quit and waits; true when it ended by itself with status 0.
  bool quit() {
    terminate();
    return finish() && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  int exitCode() const { return process_.exitCode(); }
  // What it said on standard error so far.
  const std::string& errors() {
    errors_ += process_.readAllStandardError().toStdString();
    return errors_;
  }

 private:
  QProcess process_;
  std::string errors_;
};

}  // namespace pellary::testing

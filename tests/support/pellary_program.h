#pragma once

// The pellary program as the desktop tests start it (inside
// scripts/with-desktop): a profile of its own (data and settings folders,
// onboarding done), the running program with what it says on standard error,
// and a helper that runs a tool (or `pellary <command>`) to its end.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/runtime/tabrel_runtime.h"
#include "core/foundation/defaults_store.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_store.h"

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
  process.start(tool, arguments);
  EXPECT_TRUE(process.waitForStarted(5'000)) << tool.toStdString();
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30'000)) << tool.toStdString();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Data and settings folders of one program's run, onboarding completed.
class PellaryProfile {
 public:
  PellaryProfile() {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(config());
    ui::SettingsSnapshot snapshot = ui::SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    ui::UserDefaultsSettingsStore(DefaultsStore::shared(config() / "pellary" / "defaults.json"), "pellary.settings.v1")
        .save(ui::encodeSettingsDocument(snapshot));
  }
  std::filesystem::path data() const { return folder_.path() / "data"; }
  std::filesystem::path config() const { return folder_.path() / "config"; }

  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config().string()));
    return environment;
  }

  // The newest entries, read while the program does not run.
  std::vector<Clip> storedClips() const {
    app::TabrelRuntimeEnvironment environment;
    environment.pasteboard = std::make_shared<app::testing::FakePasteboard>();
    environment.applicationSupportURL = data();
    auto runtime = app::TabrelRuntime::make(TabrelKeyManager::makeForSystem(), ui::SettingsSnapshot::defaultSnapshot(),
                                            environment);
    return runtime->store()->recent(50);
  }
  // The stored representations of an entry.
  std::vector<ClipRepresentation> representationsOf(const Clip& clip) const {
    app::TabrelRuntimeEnvironment environment;
    environment.pasteboard = std::make_shared<app::testing::FakePasteboard>();
    environment.applicationSupportURL = data();
    auto runtime = app::TabrelRuntime::make(TabrelKeyManager::makeForSystem(), ui::SettingsSnapshot::defaultSnapshot(),
                                            environment);
    const std::optional<ClipPayload> payload = runtime->store()->clip(clip.uuid);
    return payload ? payload->representations : std::vector<ClipRepresentation>{};
  }

 private:
  TemporaryDirectory folder_{"pellary-program"};
};

// The program running over a profile, with the arguments given.
class RunningPellary {
 public:
  explicit RunningPellary(const PellaryProfile& profile, const QStringList& arguments = {}) {
    process_.setProcessEnvironment(profile.environment());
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
  // Asks it to quit and waits; true when it ended by itself with status 0.
  bool quit() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    const bool finished = process_.waitForFinished(20'000);
    errors_ += process_.readAllStandardError().toStdString();
    return finished && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  const std::string& errors() const { return errors_; }

 private:
  QProcess process_;
  std::string errors_;
};

}  // namespace pellary::testing

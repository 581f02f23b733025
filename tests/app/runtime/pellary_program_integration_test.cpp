// The pellary program itself, started as a user would (run inside
// scripts/with-desktop: an X server and an unlocked Secret Service).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program beside this test in the build tree.
fs::path program() {
  // Goes up two folders from the real path of this test: /build/tests/some_test leads to
  // /build/app/pellary.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary";
}

// One started program and what it has said on standard error so far.
class RunningProgram {
 public:
  // Only the data folder is private to the profile. Everything else is inherited, including the
  // session's display, bus and settings, which is why markOnboardingCompleted has an effect on the
  // program.
  RunningProgram(const fs::path& dataHome, const fs::path& workingDirectory = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
    process_.setProcessEnvironment(environment);
    if (!workingDirectory.empty()) process_.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    process_.start(QString::fromStdString(program().string()), {});
  }
  // A failed ASSERT leaves the test early, and this keeps it from leaving a program behind to
  // disturb the next start.
  ~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }

  // Reads what has come in, waiting up to `wait` for more.
  void poll(std::chrono::milliseconds wait) {
    // No event loop runs here, so this wait is also what lets QProcess take in output and notice
    // that the program has ended.
    process_.waitForReadyRead(static_cast<int>(wait.count()));
    errors_ += process_.readAllStandardError().toStdString();
  }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  // Searches everything gathered so far, so a message that arrived in two pieces is still found.
  bool says(const std::string& text) const { return errors_.find(text) != std::string::npos; }
  int exitCode() const { return process_.exitCode(); }
  bool exitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }
  qint64 pid() const { return process_.processId(); }
  const std::string& errors() const { return errors_; }

  void terminate() {
    process_.terminate();
    process_.waitForFinished(10'000);
  }
  // Waits after sending, so that running() afterwards reflects what the signal did.
  void signal(int number) {
    ::kill(static_cast<pid_t>(process_.processId()), number);
    process_.waitForFinished(10'000);
  }

 private:
  QProcess process_;
  std::string errors_;
};

// Returns standard output followed by standard error. The exit code is not looked at, so callers
// judge by the text.
std::string runToEnd(const QString& name, const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  process.start(outsideProgram(name), arguments);
  EXPECT_TRUE(process.waitForStarted(5'000));
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  // Ends the tool's input. A tool that reads until end of file, such as xclip, would otherwise
  // wait until the timeout.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(10'000));
  return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
}

// Copies `text` and waits until the program's own search for `word` lists it.
bool copiedAndCaptured(const std::string& text, const QString& word) {
  runToEnd("xclip", {"-selection", "clipboard", "-i"}, text);
  const auto listed = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < listed) {
    // The search uses a short word but the match needs the whole text, so output that merely
    // repeats the word does not count.
    if (runToEnd(QString::fromStdString(program().string()), {"search", word}).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// How many key items the Secret Service holds for one service and account.
int keyItems(const char* service, const char* account) {
  const std::string listing = runToEnd("secret-tool", {"search", "--all", "service", service, "account", account});
  int count = 0;
  // Each item in the listing starts with its object path in brackets at the start of a line. The
  // first has no newline before it and is counted separately: "[/a]", a newline and "[/b]" give
  // one from the loop and one from the check below, so 2.
  for (std::size_t at = listing.find("\n[/"); at != std::string::npos; at = listing.find("\n[/", at + 1)) ++count;
  if (listing.rfind("[/", 0) == 0) ++count;
  return count;
}

// Only the service is given, so the items of all its accounts go, both "primary" and
// "local-storage" for the first one.
void clearKeyItems() {
  runToEnd("secret-tool", {"clear", "service", "com.norvik.pellary.tabrel-key"});
  runToEnd("secret-tool", {"clear", "service", "com.norvik.pellary.device-salt"});
}

// Onboarding done in the session's settings, so that a start goes straight
// to capturing.
void markOnboardingCompleted() {
  // Starts from the default snapshot, so saving also puts the session's other settings in this
  // document back to their defaults.
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.hasCompletedOnboarding = true;
  DefaultsSettingsStore(DefaultsStore::standard(), "pellary.settings.v1").save(encodeSettingsDocument(settings));
}

TEST(PellaryProgramIntegrationTest, TwoStartsTogetherOnAFreshProfileLeaveOneProgramAndOneKeyItemPerRole) {
  ASSERT_TRUE(fs::exists(program())) << "build the pellary target first";
  markOnboardingCompleted();
  // Which program wins depends on timing, so a single round would say little.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Without key items and with a new profile, both programs have to go through a first start in
    // every round.
    clearKeyItems();
    pellary::testing::TemporaryDirectory profile;
    std::vector<std::unique_ptr<RunningProgram>> programs;
    programs.push_back(std::make_unique<RunningProgram>(profile.path()));
    // Starting does not wait for the program to be ready, so the two really overlap.
    programs.push_back(std::make_unique<RunningProgram>(profile.path()));

    // One keeps running with the history; the other ends at once, content.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Needs exactly one of each. Two ready programs or two ended ones never settle and run into
    // the deadline, and a program that runs but has not reported yet counts as neither.
    auto settled = [&] {
      int ready = 0;
      int ended = 0;
      for (const auto& p : programs) {
        ready += p->running() && p->says("keeping the clipboard history") ? 1 : 0;
        ended += p->running() ? 0 : 1;
      }
      return ready == 1 && ended == 1;
    };
    while (!settled() && std::chrono::steady_clock::now() < deadline) {
      for (const auto& p : programs) p->poll(20ms);
    }
    ASSERT_TRUE(settled()) << "first: " << programs[0]->errors() << "\nsecond: " << programs[1]->errors();
    // Once settled, exactly one program runs, so the choice here is unambiguous.
    const RunningProgram& refused = programs[0]->running() ? *programs[1] : *programs[0];
    EXPECT_TRUE(refused.exitedNormally());
    EXPECT_EQ(refused.exitCode(), 0);
    EXPECT_TRUE(refused.says("Pellary is already running")) << refused.errors();

    // A count of 2 would mean that both programs added a key for the same role.
    EXPECT_EQ(keyItems("com.norvik.pellary.tabrel-key", "primary"), 1);
    EXPECT_EQ(keyItems("com.norvik.pellary.tabrel-key", "local-storage"), 1);
    EXPECT_EQ(keyItems("com.norvik.pellary.device-salt", "database"), 1);

    RunningProgram& running = programs[0]->running() ? *programs[0] : *programs[1];
    // Must end before the next round, which clears the key items and expects no program to be
    // running.
    running.terminate();
    EXPECT_EQ(running.exitCode(), 0) << running.errors();
  }
}

TEST(PellaryProgramIntegrationTest, ACrashOfTheRunningProgramWritesNoCoreDump) {
  ASSERT_TRUE(fs::exists(program())) << "build the pellary target first";
  markOnboardingCompleted();
  // The program must turn dumps off itself, whatever limit it inherits.
  rlimit inherited{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &inherited), 0);
  rlimit allowing{RLIM_INFINITY, RLIM_INFINITY};
  // Raising the hard limit can be refused without privileges. Then the soft limit is raised as far
  // as the inherited hard limit goes. Either way this comes before the start, because a child
  // takes over the limits of its parent.
  if (::setrlimit(RLIMIT_CORE, &allowing) != 0) {
    allowing = {inherited.rlim_max, inherited.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &allowing), 0);
  }

  pellary::testing::TemporaryDirectory profile;
  // A folder of its own, empty at the start and apart from the data, so any file found in it after
  // the crash was left by the crash.
  const fs::path workingDirectory = profile.path() / "cwd";
  fs::create_directories(workingDirectory);
  RunningProgram running(profile.path() / "data", workingDirectory);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!running.says("keeping the clipboard history") && running.running() &&
         std::chrono::steady_clock::now() < deadline) {
    running.poll(20ms);
  }
  ASSERT_TRUE(running.says("keeping the clipboard history")) << running.errors();

  // Has to be read while the program lives, since its /proc entry goes away with it.
  std::ifstream limits("/proc/" + std::to_string(running.pid()) + "/limits");
  const std::string table((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
  const std::string label = "Max core file size";
  const std::size_t row = table.find(label);
  ASSERT_NE(row, std::string::npos) << table;
  // Reading starts after the label, because its own words would otherwise be taken as values. From
  // a row ending in "0 0 bytes" the two reads take the soft and the hard limit.
  std::istringstream values(table.substr(row + label.size()));
  std::string soft;
  std::string hard;
  values >> soft >> hard;
  EXPECT_EQ(soft, "0");
  EXPECT_EQ(hard, "0");

  const std::string markerText = "core-dump-marker-7f3a9c-do-not-keep";
  // The text must have reached the program before the crash, or its absence from a dump would
  // prove nothing.
  ASSERT_TRUE(copiedAndCaptured(markerText, "7f3a9c")) << "the copy was never captured";
  // By default SIGSEGV ends a process with a core dump, also when another process sends it.
  running.signal(SIGSEGV);
  EXPECT_FALSE(running.running());

  for (const auto& entry : fs::directory_iterator(workingDirectory)) {
    // Records the failure and goes on, so the file is also checked for the copied text.
    ADD_FAILURE() << "a crash left " << entry.path().filename() << " behind";
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(markerText), std::string::npos) << "the dump holds the copied text";
  }
  ::setrlimit(RLIMIT_CORE, &inherited);
}

// Sync is off until the user sets it up: the HTTP library, with the TLS,
// LDAP and Kerberos libraries it brings, stays out of the program's memory.
TEST(PellaryProgramIntegrationTest, AProgramThatDoesNotSyncNeverLoadsTheHttpLibrary) {
  ASSERT_TRUE(fs::exists(program())) << "build the pellary target first";
  markOnboardingCompleted();
  pellary::testing::TemporaryDirectory profile;
  RunningProgram running(profile.path());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!running.says("keeping the clipboard history") && running.running() &&
         std::chrono::steady_clock::now() < deadline) {
    running.poll(20ms);
  }
  ASSERT_TRUE(running.says("keeping the clipboard history")) << running.errors();
  // Capturing and searching come before the mappings are read, so a library loaded only on first
  // use of these would show up.
  ASSERT_TRUE(copiedAndCaptured("http-library-marker-4d1e", "4d1e")) << "the copy was never captured";
  runToEnd(QString::fromStdString(program().string()), {"toggle-search"});

  // The maps file lists libraries loaded at run time as well as those linked in.
  std::ifstream maps("/proc/" + std::to_string(running.pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  // An empty read would let the next check pass for nothing, so a library the program is sure to
  // have must be found first.
  ASSERT_NE(mapped.find("/libQt6Core"), std::string::npos) << "the program's mappings were not read";
  EXPECT_EQ(mapped.find("/libcurl"), std::string::npos) << "the HTTP library is loaded";
  running.terminate();
  EXPECT_EQ(running.exitCode(), 0) << running.errors();
}

}  // namespace
}  // namespace pellary::app

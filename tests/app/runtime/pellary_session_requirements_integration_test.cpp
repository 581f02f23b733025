// The pellary program started in sessions that lack what it needs (run
// inside scripts/with-desktop for the X server; each keyring case gets a
// private session bus of its own). A start without a display or a bus must
// end with one clear line and a non-zero status; a start whose keyring fails
// must say so once and keep running with its problem window (so the user can
// try again). Neither creates a history or leaves a process behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program beside this test in the build tree.
QString program() {
  return QString::fromStdString(
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary").string());
}

struct Outcome {
  int exitCode = -1;
  std::string standardError;
};

Outcome runProgram(const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program(), {});
  EXPECT_TRUE(process.waitForFinished(30'000)) << "the program did not stop by itself";
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  return Outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 process.readAllStandardError().toStdString()};
}

// Starts the program, waits until it reports its failed start, then asks it
// to quit. `stillRunning`: it had kept running until then.
struct FailedStart {
  int exitCode = -1;
  std::string standardError;
  bool stillRunning = false;
};

FailedStart runUntilStartFails(const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program(), {});
  std::string errors;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (errors.find("runtime failed") == std::string::npos && process.state() != QProcess::NotRunning &&
         std::chrono::steady_clock::now() < deadline) {
    process.waitForReadyRead(20);
    errors += process.readAllStandardError().toStdString();
  }
  // The line is whole once its newline has come.
  std::this_thread::sleep_for(200ms);
  errors += process.readAllStandardError().toStdString();
  FailedStart outcome;
  outcome.stillRunning = process.state() != QProcess::NotRunning;
  process.terminate();
  EXPECT_TRUE(process.waitForFinished(10'000)) << "the program did not quit on SIGTERM";
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  errors += process.readAllStandardError().toStdString();
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.standardError = errors;
  return outcome;
}

std::string shown(const std::string& text) {
  return "stderr was:\n" + text;
}

void expectOneLine(const Outcome& outcome, const std::string& expected) {
  EXPECT_EQ(outcome.exitCode, 1) << shown(outcome.standardError);
  EXPECT_NE(outcome.standardError.find(expected), std::string::npos) << shown(outcome.standardError);
  ASSERT_FALSE(outcome.standardError.empty());
  EXPECT_EQ(outcome.standardError.find('\n'), outcome.standardError.size() - 1) << shown(outcome.standardError);
}

// One report of the failed start, naming the problem; the program waited for
// the user and quit cleanly when asked.
void expectShownOnce(const FailedStart& outcome, const std::string& expected) {
  EXPECT_TRUE(outcome.stillRunning) << shown(outcome.standardError);
  EXPECT_EQ(outcome.exitCode, 0) << shown(outcome.standardError);
  const std::string& errors = outcome.standardError;
  const std::size_t first = errors.find("runtime failed");
  ASSERT_NE(first, std::string::npos) << shown(errors);
  EXPECT_EQ(errors.find("runtime failed", first + 1), std::string::npos) << shown(errors);
  const std::string line = errors.substr(first, errors.find('\n', first) - first);
  EXPECT_NE(line.find(expected), std::string::npos) << shown(errors);
}

// The running processes whose environment holds the entry ("NAME=value").
std::vector<pid_t> processesWithEnvironmentEntry(const std::string& entry) {
  const std::string wanted = entry + '\0';
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(process.path() / "environ", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    if (content.find(wanted) != std::string::npos) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// A home, data and runtime folder of its own, so nothing reaches the
// session's keyring or history.
class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(program().toStdString())) << "build the pellary target first";
    ASSERT_TRUE(root.isValid());
    for (const char* folder : {"home", "data", "config", "cache", "run", "bus"}) {
      fs::create_directories(path(folder));
    }
    fs::permissions(path("run"), fs::perms::owner_all, fs::perm_options::replace);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(path("home")));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(path("data")));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(path("config")));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(path("cache")));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(path("run")));
    // Else gnome-keyring-daemon finds the session's daemon through it.
    environment.remove("GNOME_KEYRING_CONTROL");
    // Onboarding done: the start goes straight to the runtime.
    SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
    settings.hasCompletedOnboarding = true;
    DefaultsSettingsStore(DefaultsStore::shared(fs::path(path("config")) / "pellary" / "defaults.json"),
                          "pellary.settings.v1")
        .save(encodeSettingsDocument(settings));
  }

  void TearDown() override {
    for (QProcess* process : {keyring.get(), bus.get()}) {
      if (!process) continue;
      process->kill();
      process->waitForFinished(10'000);
    }
    // A daemon that replaced ours or forked away is found by its runtime folder.
    for (pid_t pid : processesWithEnvironmentEntry("XDG_RUNTIME_DIR=" + path("run"))) ::kill(pid, SIGKILL);
  }

  std::string path(const std::string& name) const { return (fs::path(root.path().toStdString()) / name).string(); }

  bool historyExists() const { return fs::exists(fs::path(path("data")) / "Pellary" / "tabrel.sqlite"); }

  // A session bus that starts no service on demand: what answers on it is
  // what the test starts.
  void startPrivateBus(const std::string& listen = {}) {
    const std::string config = path("bus.conf");
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << (listen.empty() ? "unix:dir=" + path("bus") : listen)
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    bus = std::make_unique<QProcess>();
    bus->setProcessEnvironment(environment);
    bus->start(outsideProgram("dbus-daemon"),
               {"--config-file=" + QString::fromStdString(config), "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus->waitForReadyRead(10'000)) << bus->readAllStandardError().toStdString();
    const QString address = QString::fromUtf8(bus->readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
  }

  // gnome-keyring on the private bus; with a password it creates and unlocks
  // the login keyring, without one the service has no default keyring.
  void startKeyring(const std::string& password = {}) {
    keyring = std::make_unique<QProcess>();
    keyring->setProcessEnvironment(environment);
    QStringList arguments = {"--foreground", "--components=secrets"};
    if (!password.empty()) arguments << "--unlock";
    keyring->start(outsideProgram("gnome-keyring-daemon"), arguments);
    ASSERT_TRUE(keyring->waitForStarted(10'000));
    if (!password.empty()) {
      keyring->write(password.data(), static_cast<qint64>(password.size()));
      ASSERT_TRUE(keyring->waitForBytesWritten(10'000));
    }
    keyring->closeWriteChannel();
    for (int attempt = 0; attempt < 200 && !secretServiceAnswers(); ++attempt) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(secretServiceAnswers()) << keyring->readAllStandardError().toStdString();
  }

  // Runs a tool against the private session; its standard output.
  std::string runTool(const QString& tool, const QStringList& arguments, const std::string& input = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(outsideProgram(tool), arguments);
    EXPECT_TRUE(process.waitForStarted(10'000));
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10'000));
    lastToolExitCode = process.exitCode();
    return process.readAllStandardOutput().toStdString();
  }

  std::string defaultKeyringPath() {
    const std::string reply = runTool(
        "dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                      "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
    const auto start = reply.find("object path \"");
    if (start == std::string::npos) return {};
    return reply.substr(start + 13, reply.find('"', start + 13) - start - 13);
  }

  bool secretServiceAnswers() {
    runTool("dbus-send",
            {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
             "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Service", "string:Collections"});
    return lastToolExitCode == 0;
  }

  QTemporaryDir root;
  QProcessEnvironment environment;
  std::unique_ptr<QProcess> bus;
  std::unique_ptr<QProcess> keyring;
  int lastToolExitCode = -1;
};

TEST_F(ProgramStartTest, WithoutADisplayItSaysX11IsNeeded) {
  environment.remove("DISPLAY");
  const Outcome outcome = runProgram(environment);
  expectOneLine(outcome, "Pellary needs an X11 session: DISPLAY is not set");
  EXPECT_EQ(outcome.standardError.find("Reinstalling"), std::string::npos);
  EXPECT_FALSE(historyExists());
}

TEST_F(ProgramStartTest, WithAnUnreachableDisplayItSaysSo) {
  environment.insert("DISPLAY", ":59999");
  expectOneLine(runProgram(environment), "Pellary needs an X11 session: the X server at DISPLAY=:59999");
  EXPECT_FALSE(historyExists());
}

TEST_F(ProgramStartTest, WithoutASessionBusItSaysSoAndLaunchesNone) {
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  // Autolaunched helpers inherit the environment, so the marker finds them.
  const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
  environment.insert("PELLARY_TEST_MARKER", token);
  const std::string marker = "PELLARY_TEST_MARKER=" + token.toStdString();
  expectOneLine(runProgram(environment), "DBUS_SESSION_BUS_ADDRESS is not set");
  EXPECT_TRUE(processesWithEnvironmentEntry(marker).empty()) << "a bus was launched";
  EXPECT_FALSE(historyExists());
}

TEST_F(ProgramStartTest, TheUserBusSocketCountsAsASessionBus) {
  startPrivateBus("unix:path=" + path("run") + "/bus");
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  // The program goes on to the bus and finds no Secret Service there.
  expectShownOnce(runUntilStartFails(environment), "no Secret Service is available on this session bus");
}

TEST_F(ProgramStartTest, ABusWithoutASecretServiceIsNamedAsSuch) {
  startPrivateBus();
  expectShownOnce(runUntilStartFails(environment), "no Secret Service is available on this session bus");
  EXPECT_FALSE(historyExists());
}

TEST_F(ProgramStartTest, ASecretServiceWithoutADefaultKeyringSaysHowToCreateOne) {
  startPrivateBus();
  startKeyring();
  ASSERT_EQ(defaultKeyringPath(), "/");
  const FailedStart outcome = runUntilStartFails(environment);
  expectShownOnce(outcome, "has no default keyring yet");
  EXPECT_NE(outcome.standardError.find("gnome-keyring-daemon --replace --unlock"), std::string::npos);
  EXPECT_FALSE(historyExists());

  // The advice works: the login keyring is created and becomes the default.
  runTool("gnome-keyring-daemon", {"--replace", "--unlock"}, "new password");
  EXPECT_EQ(lastToolExitCode, 0);
  // The replacing daemon takes the bus name over a moment after it returns.
  std::string path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = defaultKeyringPath();
    if (path == "/org/freedesktop/secrets/collection/login") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(path, "/org/freedesktop/secrets/collection/login");
}

TEST_F(ProgramStartTest, ALockedKeyringIsNamedAsSuch) {
  startPrivateBus();
  startKeyring("test password");
  const std::string collection = defaultKeyringPath();
  ASSERT_EQ(collection, "/org/freedesktop/secrets/collection/login");
  runTool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                        "org.freedesktop.Secret.Service.Lock", "array:objpath:" + QString::fromStdString(collection)});
  ASSERT_EQ(lastToolExitCode, 0);
  expectShownOnce(runUntilStartFails(environment), "is locked");
  EXPECT_FALSE(historyExists());
}

TEST_F(ProgramStartTest, TwoItemsForOneKeyStopTheStart) {
  startPrivateBus();
  startKeyring("test password");
  const QStringList salt = {"service", "com.norvik.pellary.device-salt", "account", "database", "synchronizable",
                            "false"};
  runTool("secret-tool", QStringList{"store", "--label=first"} + salt, "first-salt-0123456789abcdefghijk");
  runTool("secret-tool", QStringList{"store", "--label=second", "xdg:schema", "com.norvik.pellary.Key"} + salt,
          "second-salt-0123456789abcdefghij");
  const FailedStart outcome = runUntilStartFails(environment);
  expectShownOnce(outcome, "more than one item that could be the device salt item");
  EXPECT_EQ(outcome.standardError.find("salt-0123456789"), std::string::npos);
  EXPECT_FALSE(historyExists());
}

TEST_F(ProgramStartTest, WhenTheSessionBusGoesAwayItSaysSoAndStopsWithAFailureStatus) {
  startPrivateBus();
  startKeyring("test password");
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program(), {});
  std::string errors;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (errors.find("keeping the clipboard history") == std::string::npos && process.state() != QProcess::NotRunning &&
         std::chrono::steady_clock::now() < deadline) {
    process.waitForReadyRead(20);
    errors += process.readAllStandardError().toStdString();
  }
  ASSERT_NE(errors.find("keeping the clipboard history"), std::string::npos) << shown(errors);

  bus->kill();
  bus->waitForFinished(10'000);
  EXPECT_TRUE(process.waitForFinished(30'000)) << "still running without a bus";
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  errors += process.readAllStandardError().toStdString();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << shown(errors);
  EXPECT_EQ(process.exitCode(), 1) << shown(errors);
  EXPECT_NE(errors.find("the D-Bus session bus went away"), std::string::npos) << shown(errors);
  EXPECT_NE(errors.find("copies are no longer kept"), std::string::npos) << shown(errors);
}

}  // namespace
}  // namespace pellary::app

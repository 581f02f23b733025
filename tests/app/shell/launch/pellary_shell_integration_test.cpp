// The pellary program as a user starts it (run inside scripts/with-desktop:
// an X server, a session bus and an unlocked Secret Service): first launch,
// a launch after onboarding, a second instance, quitting and failed starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/tabrel_runtime.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "core/foundation/defaults_store.h"
#include "core/settings/settings_store.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path program() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary";
}

// Runs a tool to its end; its standard output.
std::string run(const QString& tool, const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  process.start(outsideProgram(tool), arguments);
  EXPECT_TRUE(process.waitForStarted(5'000));
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(20'000));
  return process.readAllStandardOutput().toStdString();
}

// A profile of its own: data and config folders.
class Profile {
 public:
  Profile() {
    fs::create_directories(data());
    fs::create_directories(config());
  }
  fs::path data() const { return folder_.path() / "data"; }
  fs::path config() const { return folder_.path() / "config"; }
  fs::path database() const { return data() / "Pellary" / "tabrel.sqlite"; }
  std::shared_ptr<DefaultsStore> defaults() const {
    return DefaultsStore::shared(config() / "pellary" / "defaults.json");
  }

  void storeSettings(const SettingsSnapshot& snapshot) const {
    DefaultsSettingsStore(defaults(), "pellary.settings.v1").save(encodeSettingsDocument(snapshot));
  }

 private:
  pellary::testing::TemporaryDirectory folder_;
};

SettingsSnapshot onboarded() {
  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  snapshot.hasCompletedOnboarding = true;
  return snapshot;
}

class RunningProgram {
 public:
  explicit RunningProgram(const Profile& profile) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(profile.data().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(profile.config().string()));
    process_.setProcessEnvironment(environment);
    process_.start(QString::fromStdString(program().string()), {});
  }
  ~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }

  bool waitUntilSays(const std::string& text, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!says(text) && std::chrono::steady_clock::now() < deadline) {
      process_.waitForReadyRead(20);
      errors_ += process_.readAllStandardError().toStdString();
      if (process_.state() == QProcess::NotRunning) {
        errors_ += process_.readAllStandardError().toStdString();
        break;
      }
    }
    return says(text);
  }
  bool says(const std::string& text) const { return errors_.find(text) != std::string::npos; }
  std::size_t occurrences(const std::string& text) const {
    std::size_t count = 0;
    for (auto at = errors_.find(text); at != std::string::npos; at = errors_.find(text, at + 1)) ++count;
    return count;
  }
  bool finish(std::chrono::milliseconds limit = 20s) {
    const bool finished = process_.waitForFinished(static_cast<int>(limit.count()));
    errors_ += process_.readAllStandardError().toStdString();
    return finished;
  }
  void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  int exitCode() const { return process_.exitCode(); }
  bool exitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }
  const std::string& errors() const { return errors_; }

 private:
  QProcess process_;
  std::string errors_;
};

// The window with that exact title, waiting for it to appear; empty when none did.
std::string windowNamed(const std::string& title, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string found =
        run("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString("^" + title + "$")});
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// The newest entries of the profile's history, read once the program has ended.
std::vector<Clip> storedClips(const Profile& profile) {
  TabrelRuntimeEnvironment environment;
  environment.pasteboard = std::make_shared<testing::FakePasteboard>();
  environment.applicationSupportURL = profile.data();
  auto runtime =
      TabrelRuntime::make(TabrelKeyManager::makeForSystem(), SettingsSnapshot::defaultSnapshot(), environment);
  return runtime->store()->recent(50);
}

bool holdsText(const std::vector<Clip>& clips, const std::string& text) {
  for (const Clip& clip : clips) {
    if (clip.fullText == text || clip.previewText == text) return true;
  }
  return false;
}

// A secret as the Secret Service carries it: (oayays).
struct ServiceSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace pellary::app

Q_DECLARE_METATYPE(pellary::app::ServiceSecret)

namespace pellary::app {
namespace {

constexpr const char* loginCollection = "/org/freedesktop/secrets/collection/login";

void lockLoginKeyring() {
  run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service.Lock", QString("array:objpath:") + loginCollection});
}

// Unlocks the login keyring with its password (scripts/with-desktop's), as a
// desktop login would, without a prompt: gnome-keyring's own interface, over
// a plain session opened on the same connection.
::testing::AssertionResult unlockLoginKeyring() {
  qDBusRegisterMetaType<ServiceSecret>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage open = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "OpenSession");
  open << QString("plain") << QVariant::fromValue(QDBusVariant(QString()));
  const QDBusMessage opened = bus.call(open);
  if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
    return ::testing::AssertionFailure() << "OpenSession: " << opened.errorMessage().toStdString();
  }
  const ServiceSecret secret{opened.arguments()[1].value<QDBusObjectPath>(), {}, "pellary-test", "text/plain"};
  QDBusMessage unlock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                       "UnlockWithMasterPassword");
  unlock << QVariant::fromValue(QDBusObjectPath(loginCollection)) << QVariant::fromValue(secret);
  const QDBusMessage unlocked = bus.call(unlock);
  if (unlocked.type() != QDBusMessage::ReplyMessage) {
    return ::testing::AssertionFailure() << "UnlockWithMasterPassword: " << unlocked.errorMessage().toStdString();
  }
  return ::testing::AssertionSuccess();
}

class PellaryShellIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-shell-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  void SetUp() override { ASSERT_TRUE(fs::exists(program())) << "build the pellary target first"; }
};

TEST_F(PellaryShellIntegrationTest, AFirstLaunchOpensTheWelcomeWindowWhoseCheckStartsCapturingWithoutAServer) {
  Profile profile;
  RunningProgram pellary(profile);
  const std::string window = windowNamed("Welcome to Pellary");
  ASSERT_FALSE(window.empty()) << pellary.errors();
  const std::string geometry = run("xdotool", {"getwindowgeometry", QString::fromStdString(window)});
  EXPECT_NE(geometry.find("Geometry: 780x640"), std::string::npos) << geometry;
  // No sync server is set: the window's check finds nothing to join, and
  // capturing begins before onboarding is finished.
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  EXPECT_TRUE(fs::exists(profile.database()));
  const auto defaults = profile.defaults();
  defaults->reload();
  EXPECT_FALSE(defaults->boolean(cloudRecoveryPromptedKey).value_or(false));
  EXPECT_FALSE(defaults->boolean(cloudConnectionOfferedKey).value_or(false));
  EXPECT_FALSE(defaults->boolean(TabrelSyncSession::bootstrapKey).value_or(false));
  auto stored = DefaultsSettingsStore(defaults, "pellary.settings.v1").load();
  EXPECT_FALSE(stored && decodeSettingsDocument(*stored).hasCompletedOnboarding);

  // Return is Continue: four of them walk the steps, the last finishes
  // onboarding and the window closes.
  run("xdotool", {"windowfocus", "--sync", QString::fromStdString(window)});
  for (int step = 0; step < 4; ++step) {
    run("xdotool", {"key", "Return"});
    std::this_thread::sleep_for(300ms);
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!windowNamed("Welcome to Pellary", 100ms).empty() && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_TRUE(windowNamed("Welcome to Pellary", 100ms).empty()) << "closed once finished";
  pellary.signal(SIGTERM);
  ASSERT_TRUE(pellary.finish());
  defaults->reload();
  stored = DefaultsSettingsStore(defaults, "pellary.settings.v1").load();
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(decodeSettingsDocument(*stored).hasCompletedOnboarding);
}

TEST_F(PellaryShellIntegrationTest, AfterOnboardingNoWindowOpensAndAKeyCopiedAtOnceIsNeverStored) {
  Profile profile;
  SettingsSnapshot settings = onboarded();
  settings.privacy.categoryRules = {
      {PrivacyCategorySettingID::apiKey, PrivacyStorageAction::never, TabrelDuration::oneDay, false}};
  profile.storeSettings(settings);
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  run("xclip", {"-selection", "clipboard", "-i"}, "AKIAIOSFODNN7EXAMPLE");
  std::this_thread::sleep_for(600ms);
  const std::string marker = "shell-marker-after-the-key";
  run("xclip", {"-selection", "clipboard", "-i"}, marker);
  std::this_thread::sleep_for(1'000ms);
  EXPECT_TRUE(windowNamed("Welcome to Pellary", 200ms).empty());
  EXPECT_TRUE(windowNamed("Pellary is not recording", 200ms).empty());

  pellary.signal(SIGTERM);
  ASSERT_TRUE(pellary.finish());
  EXPECT_EQ(pellary.exitCode(), 0) << pellary.errors();
  const std::vector<Clip> clips = storedClips(profile);
  EXPECT_TRUE(holdsText(clips, marker)) << "the copy after the key is stored";
  EXPECT_FALSE(holdsText(clips, "AKIAIOSFODNN7EXAMPLE"));
  EXPECT_EQ(pellary.errors().find("AKIAIOSFODNN7EXAMPLE"), std::string::npos);
}

TEST_F(PellaryShellIntegrationTest, ASecondInstanceSaysSoAndEndsContent) {
  Profile profile;
  profile.storeSettings(onboarded());
  RunningProgram first(profile);
  ASSERT_TRUE(first.waitUntilSays("keeping the clipboard history")) << first.errors();
  RunningProgram second(profile);
  ASSERT_TRUE(second.finish());
  EXPECT_TRUE(second.exitedNormally());
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.says("Pellary is already running.")) << second.errors();
  EXPECT_TRUE(first.running());
}

TEST_F(PellaryShellIntegrationTest, SigtermAndSigintQuitCleanly) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Profile profile;
    profile.storeSettings(onboarded());
    RunningProgram pellary(profile);
    ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
    pellary.signal(number);
    ASSERT_TRUE(pellary.finish());
    EXPECT_TRUE(pellary.exitedNormally());
    EXPECT_EQ(pellary.exitCode(), 0) << pellary.errors();
    EXPECT_TRUE(pellary.says("Pellary stopped.")) << pellary.errors();
  }
}

TEST_F(PellaryShellIntegrationTest, AFailedStartShowsTheProblemAndTryAgainStartsOneRuntime) {
  Profile profile;
  profile.storeSettings(onboarded());
  // A file where the history folder belongs stops the start (whoever runs the test).
  std::ofstream(profile.data() / "Pellary") << "in the way";
  RunningProgram pellary(profile);
  const std::string window = windowNamed("Pellary is not recording");
  ASSERT_FALSE(window.empty()) << pellary.errors();
  EXPECT_TRUE(pellary.waitUntilSays("runtime failed")) << pellary.errors();
  EXPECT_FALSE(pellary.says("keeping the clipboard history"));

  fs::remove(profile.data() / "Pellary");
  run("xdotool", {"windowfocus", "--sync", QString::fromStdString(window)});
  // Two quick presses of "Try again": one start.
  run("xdotool", {"key", "--delay", "0", "Return", "Return"});
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  std::this_thread::sleep_for(1'000ms);
  pellary.waitUntilSays("never said", 200ms);
  EXPECT_EQ(pellary.occurrences("keeping the clipboard history"), 1u) << pellary.errors();
  EXPECT_TRUE(windowNamed("Pellary is not recording", 300ms).empty()) << "the window goes once capturing runs";
  pellary.signal(SIGTERM);
  ASSERT_TRUE(pellary.finish());
  EXPECT_EQ(pellary.exitCode(), 0) << pellary.errors();
}

TEST_F(PellaryShellIntegrationTest, ALockedKeyringIsShownAndTryAgainAfterUnlockingStartsCapturing) {
  Profile profile;
  profile.storeSettings(onboarded());
  lockLoginKeyring();
  RunningProgram pellary(profile);
  const std::string window = windowNamed("Pellary is not recording");
  ASSERT_FALSE(window.empty()) << pellary.errors();
  EXPECT_TRUE(pellary.waitUntilSays("locked")) << pellary.errors();
  EXPECT_TRUE(pellary.running());
  EXPECT_FALSE(fs::exists(profile.database()));

  const ::testing::AssertionResult unlocked = unlockLoginKeyring();
  ASSERT_TRUE(unlocked);
  run("xdotool", {"windowfocus", "--sync", QString::fromStdString(window)});
  run("xdotool", {"key", "Return"});
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  EXPECT_TRUE(fs::exists(profile.database()));
  pellary.signal(SIGTERM);
  ASSERT_TRUE(pellary.finish());
  EXPECT_EQ(pellary.exitCode(), 0) << pellary.errors();
}

}  // namespace
}  // namespace pellary::app

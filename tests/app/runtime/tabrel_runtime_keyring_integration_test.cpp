// Starting without a usable Secret Service (run inside scripts/with-desktop,
// which provides an unlocked one that these tests take away).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>

#include "app/runtime/device_salt_keyring_store.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/store/database/runtime_paths.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;

fs::path databaseFile() {
  return TabrelRuntimePaths::defaultApplicationSupportDirectory() / "Pellary" / "tabrel.sqlite";
}

// The program beside this test in the build tree.
fs::path program() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "pellary";
}

TEST(TabrelRuntimeKeyringIntegrationTest, WithoutASecretServiceTheProgramSaysSoAndKeepsNothing) {
  ASSERT_TRUE(fs::exists(program())) << "build the pellary target first";
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  process.setProcessEnvironment(environment);
  process.start(QString::fromStdString(program().string()), {});
  ASSERT_TRUE(process.waitForFinished(20'000));
  EXPECT_EQ(process.exitCode(), 1);
  const std::string message = process.readAllStandardError().toStdString();
  EXPECT_NE(message.find("no Secret Service"), std::string::npos) << message;
  // The bus is asked first (for the single instance), so that is what is named.
  EXPECT_NE(message.find("cannot reach the D-Bus session bus"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(databaseFile()));
}

TEST(TabrelRuntimeKeyringIntegrationTest, ALockedKeyringIsNeverTakenForAMissingSalt) {
  QProcess lock;
  lock.start(outsideProgram("dbus-send"),
             {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
              "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"});
  ASSERT_TRUE(lock.waitForFinished(10'000));
  ASSERT_EQ(lock.exitCode(), 0) << lock.readAllStandardError().toStdString();

  auto keyManager = std::make_shared<TabrelKeyManager>(
      std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "primary"),
      std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "local-storage"),
      std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  TabrelRuntimeEnvironment environment;
  environment.pasteboard = std::make_shared<testing::FakePasteboard>();
  try {
    TabrelRuntime::make(keyManager, SettingsSnapshot::defaultSnapshot(), environment);
    FAIL() << "the runtime started over a locked keyring";
  } catch (const DeviceSaltKeyringError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::keyringFailure);
    EXPECT_EQ(error.status(), keyring_status::locked);
    const std::string message = runtimeStartFailureMessage(std::current_exception());
    EXPECT_NE(message.find("locked"), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(databaseFile()));
}

}  // namespace
}  // namespace pellary::app

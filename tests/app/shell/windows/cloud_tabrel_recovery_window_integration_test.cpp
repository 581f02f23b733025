// The cloud recovery window as the shell opens it on the X server, in its
// key-entry form after a failed connection, with a picture of it in the
// build folder for a person to look at.
#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/windows/cloud_tabrel_recovery_window.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/cloud_payload_cipher.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/app/shell/support/onboarded_defaults.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/in_memory_cloud_database.h"
#include "tests/support/sync_home.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;

using testing::itemNamed;

QRectF sceneBox(QQuickItem* item) {
  return item->mapRectToScene(item->boundingRect());
}

class CloudTabrelRecoveryWindowIntegrationTest : public pellary::testing::GuiApplicationTest {};

TEST_F(CloudTabrelRecoveryWindowIntegrationTest, TheKeyEntryFormShowsAFailedConnection) {
  pellary::testing::TemporaryDirectory folder;
  auto defaults = testing::onboardedDefaults(folder);
  auto keyManager = std::make_shared<TabrelKeyManager>(
      std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
      std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
      std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  keyManager->restoreTabrelKey(pellary::testing::freshRecoveryPhrase());
  auto database = std::make_shared<pellary::testing::InMemoryCloudDatabase>("tabrel", folder.path() / "cache");
  auto runtime = std::make_shared<testing::FakeShellRuntime>();

  PellaryAppDelegateDependencies dependencies;
  dependencies.defaults = defaults;
  dependencies.keyManager = keyManager;
  dependencies.startRuntime = [runtime](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> { return runtime; };
  std::ostringstream diagnostics;
  dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
  dependencies.syncServerURL = [](const SettingsSnapshot&) { return std::string("http://127.0.0.1:5984"); };
  dependencies.connectSyncServer = [&](const std::string&) {
    SyncServerConnection connection;
    connection.database = database;
    connection.transport = {"tabrel", folder.path() / "uploads"};
    return connection;
  };
  PellaryAppDelegate delegate(std::move(dependencies));
  delegate.launch();
  ASSERT_TRUE(waitFor([&] { return delegate.runtimeStart().state().phase == RuntimeStartPhase::running; }));

  // The other computer's tabrel: the window opens by itself, asking for words.
  const CloudPayloadCipher other(TabrelKeyManager::recoveredTabrelKey(pellary::testing::freshRecoveryPhrase()),
                                 std::make_shared<OpenSslCryptoBox>());
  delegate.cloudLinking().handleCloudRecoveryRequired(other.seal(SyncTombstonePayload{Uuid::random(), Date::now()}));
  ASSERT_TRUE(delegate.cloudLinking().recoveryWindow());
  QQuickWindow* window = delegate.cloudLinking().recoveryWindow()->window();
  ASSERT_TRUE(window) << diagnostics.str();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  EXPECT_EQ(window->title(), "Connect your sync server tabrel");
  EXPECT_EQ(window->width(), CloudTabrelRecoveryWindow::width);
  EXPECT_EQ(window->height(), CloudTabrelRecoveryWindow::height);

  // Words of yet another tabrel do not open it.
  CloudTabrelRecoveryViewModel* model = delegate.cloudLinking().recoveryWindow()->viewModel();
  QStringList words;
  for (const std::string& word : pellary::testing::freshRecoveryPhrase()) words << QString::fromStdString(word);
  model->setPhrase(words.join(' '));
  model->connectTabrel();
  ASSERT_TRUE(waitFor([&] { return !model->isRestoring(); }, 10s));

  QQuickItem* root = window->contentItem();
  QQuickItem* message = itemNamed(root, "recoveryMessage");
  QQuickItem* field = itemNamed(root, "recoveryKeyField");
  QQuickItem* error = itemNamed(root, "recoveryError");
  QQuickItem* later = itemNamed(root, "recoveryLaterButton");
  QQuickItem* connect = itemNamed(root, "recoveryConnectButton");
  ASSERT_TRUE(message && field && error && later && connect);
  ASSERT_TRUE(waitFor([&] { return error->isVisible(); }));
  // The error shown moves what is below it at the layout's next polish.
  ASSERT_TRUE(QQuickTest::qWaitForPolish(window, 5'000));
  EXPECT_EQ(error->property("text").toString(), CloudTabrelRecoveryViewModel::failureMessage);
  EXPECT_EQ(field->property("text").toString(), words.join(' ')) << "the words stay for another try";
  EXPECT_TRUE(later->isEnabled());
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_TRUE(delegate.settingsModel()->cloudRecoveryRequired());

  // Nothing overlaps or is cut.
  EXPECT_LE(sceneBox(message).bottom(), sceneBox(field).top());
  EXPECT_LE(sceneBox(field).bottom(), sceneBox(error).top());
  EXPECT_LE(sceneBox(error).bottom(), sceneBox(connect).top());
  EXPECT_LE(sceneBox(connect).bottom(), window->height());
  EXPECT_LE(sceneBox(connect).right(), window->width());
  EXPECT_LE(sceneBox(later).right(), sceneBox(connect).left());

  ASSERT_TRUE(QQuickTest::qWaitForPolish(window, 5'000));
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/cloud_recovery_window_key_entry_error.png")));
  delegate.quit();
}

}  // namespace
}  // namespace pellary::app

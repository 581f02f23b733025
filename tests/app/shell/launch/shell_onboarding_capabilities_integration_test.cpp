// The onboarding capabilities on a real desktop (scripts/with-desktop): the
// practice hears Shift+Alt+Space through the X server's key grab, and the
// copied phrase reaches the X clipboard with the password-manager hint,
// stays out of the tabrel and is gone after the delay.
#include <gtest/gtest.h>

#include <QFuture>
#include <QGuiApplication>
#include <QProcess>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "app/runtime/x11/x11_hotkey_client.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/launch/shell_onboarding_capabilities.h"
#include "core/automation/hotkey_center.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/couch_sync_transport.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/in_memory_cloud_database.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"
#include "ui/onboarding/onboarding_view_model.h"
#include "ui/settings-model/settings_view_model.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;

// Runs the shell against a real X server, with xdotool pressing keys and xclip reading and writing
// the clipboard from other processes. SetUp builds a delegate over the real clipboard, hotkey
// client and runtime, keeps the key stores and the sync server in memory, and puts an onboarding
// model on top. The runtime does not exist until the delegate starts it, so tests that look into
// the store go through startThroughTheCheck first. Each tool runs while the event loop turns, and
// the pauses in the tests are chosen against the delays set in SetUp.
struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Feeds the input to the tool and closes its standard input even when there is none, so that xclip
// -i sees the end of its text. A tool that does not start within 5 s, or does not end within 10 s,
// fails the test, yet the function still returns what it has.
ToolRun run(const QString& tool, const QStringList& arguments, const std::string& input = {}) {
  QProcess process;
  process.start(outsideProgram(tool), arguments);
  EXPECT_TRUE(process.waitForStarted(5'000));
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  // The clipboard owner is this process: keep its event loop turning.
  EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 10s));
  return {process.exitCode(), process.readAllStandardOutput().toStdString()};
}

// Without a target xclip asks for plain text; with one it asks for that format. TARGETS is the X
// name for the list of formats the owner offers.
ToolRun clipboard(const char* target = nullptr) {
  QStringList arguments{"-o", "-selection", "clipboard"};
  if (target) arguments << "-t" << target;
  return run("xclip", arguments);
}

class ShellOnboardingCapabilitiesIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server (scripts/with-desktop)";
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto keyManager = std::make_shared<TabrelKeyManager>(
        std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
        std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
        std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
    hotkeyClient = std::make_shared<X11HotkeyClient>();

    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    dependencies.keyManager = keyManager;
    dependencies.pasteboard = pasteboard;
    // Runs when the delegate starts the runtime, not during SetUp. The fixture keeps its own
    // reference because the delegate only gets the TabrelShellRuntime around it, while the tests
    // need the store and the search engine.
    dependencies.startRuntime = [this, keyManager](const SettingsSnapshot& settings) {
      TabrelRuntimeEnvironment environment;
      // The same object the delegate gets, so the runtime works on the very clipboard the phrase
      // is copied to.
      environment.pasteboard = pasteboard;
      environment.applicationSupportURL = folder.path() / "data";
      environment.deviceSaltKeyring =
          std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
      runtime = TabrelRuntime::make(keyManager, settings, environment);
      runtime->start(settings);
      return std::make_shared<TabrelShellRuntime>(runtime);
    };
    dependencies.hotkeyCenter = std::make_shared<HotkeyCenter>(hotkeyClient);
    dependencies.lastHotkeyPressTime = [client = hotkeyClient] { return client->lastPressTime(); };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
    dependencies.showsWindows = false;
    // Long enough to start xdotool after the 300 ms pause, and short enough for the practice
    // without a press to run out inside its 10 s limit.
    dependencies.shortcutPracticeWait = 3s;
    // Leaves time for the three xclip reads that follow a copy, and has passed by the end of the
    // 2500 ms pause after them.
    dependencies.recoveryPhraseClearDelay = 1500ms;
    dependencies.syncServerURL = [](const SettingsSnapshot&) { return std::string("https://sync.example"); };
    // The address is ignored and the connection goes to the in-memory database, so no request
    // leaves the process.
    dependencies.connectSyncServer = [this](const std::string&) {
      SyncServerConnection connection;
      connection.database = server;
      connection.transport = {CouchSyncTransport::zoneName, folder.path() / "uploads"};
      return connection;
    };
    delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    delegate->launch();
    // The positions of the words to ask back are fixed at 0, 1 and 2, whatever count the model
    // passes.
    model = std::make_unique<ui::OnboardingViewModel>(*delegate->settingsModel(),
                                                      delegate->onboarding().makeCapabilities(), [](int) {
                                                        return QList<int>{0, 1, 2};
                                                      });
  }

  void TearDown() override {
    // The model goes first because it was built on the delegate's settings model. The delegate is
    // told to quit before it is destroyed, and the fixture's own reference to the runtime is
    // dropped last.
    model.reset();
    delegate->quit();
    delegate.reset();
    runtime.reset();
  }

  // The server is empty: the check starts the runtime.
  void startThroughTheCheck() {
    model->inspectCloudTabrel();
    ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }, 20s))
        << diagnosticsOutput.str();
  }

  bool stored(const std::string& text) {
    // Looks at the 500 newest clips only, and needs runtime to be set.
    for (const Clip& clip : runtime->store()->recent(500)) {
      if (clip.fullText == text) return true;
    }
    return false;
  }

  // Searches for the query but compares the whole text, so another clip that merely contains the
  // word does not count. A cancelled search counts as not found, which lets a caller polling
  // through waitFor try again.
  bool searchFinds(const std::string& query, const std::string& text) {
    try {
      for (const SearchResult& result : runtime->searchEngine()->search({.query = query, .limit = 50}).results) {
        if (result.clip.fullText == text) return true;
      }
    } catch (const OperationCancelled&) {
    }
    return false;
  }

  // Declared first because the server's initializer takes its path from here and members are
  // initialised in the order of declaration. It is also destroyed after the members that use it.
  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<QtClipboardPasteboard> pasteboard;
  std::shared_ptr<X11HotkeyClient> hotkeyClient;
  // Null until the startRuntime callback has run.
  std::shared_ptr<TabrelRuntime> runtime;
  std::shared_ptr<pellary::testing::InMemoryCloudDatabase> server =
      std::make_shared<pellary::testing::InMemoryCloudDatabase>(CouchSyncTransport::zoneName,
                                                                folder.path() / "server-assets");
  std::ostringstream diagnosticsOutput;
  std::unique_ptr<PellaryAppDelegate> delegate;
  std::unique_ptr<ui::OnboardingViewModel> model;
};

TEST_F(ShellOnboardingCapabilitiesIntegrationTest, ThePracticeHearsTheShortcutAndOnlyIt) {
  model->practiceShortcut();
  // The grab is in place before the press.
  waitFor([] { return false; }, 300ms);
  // The press comes from another process, so it can reach the practice only through the X server.
  EXPECT_EQ(run("xdotool", {"key", "shift+alt+space"}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return model->operationStatus() != "running"; }, 10s));
  EXPECT_EQ(model->operationMessage(), "Shortcut recognized.");
  EXPECT_TRUE(model->shortcutPracticeSucceeded());

  // No key is pressed this time. The 3 s wait has to run out, which also shows that the earlier
  // press is not carried over into a new practice.
  model->practiceShortcut();
  ASSERT_TRUE(waitFor([&] { return model->operationStatus() != "running"; }, 10s));
  EXPECT_EQ(model->operationMessage(), "Shortcut not recognized. You can change it later in Settings.");
}

TEST_F(ShellOnboardingCapabilitiesIntegrationTest, ACopiedPhraseIsHintedUnrecordedAndClearedUnlessReplaced) {
  // Another program owns the clipboard first, so a failed attempt that touched it would be
  // noticed.
  run("xclip", {"-selection", "clipboard", "-i"}, "before the runtime");
  model->moveForward();
  model->moveForward();
  model->setSyncEnabled(true);
  model->createRecoveryPhrase();
  // Before the runtime: no phrase, and the clipboard is left as it was.
  ASSERT_TRUE(waitFor([&] { return model->operationStatus() == "failed"; }, 10s));
  EXPECT_TRUE(model->recoveryWords().isEmpty());
  EXPECT_EQ(clipboard().output, "before the runtime");

  startThroughTheCheck();
  model->createRecoveryPhrase();
  ASSERT_TRUE(waitFor([&] { return model->recoveryWords().size() == 24; }, 10s));
  const std::string phrase = model->recoveryWords().join(' ').toStdString();

  // Both rounds copy the same phrase; they differ only in whether another program takes the
  // clipboard before the delay ends.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "left alone");
    model->copyRecoveryPhrase();
    ASSERT_TRUE(waitFor([&] { return model->hasCopiedRecoveryPhrase(); }, 10s));
    const std::string targets = clipboard("TARGETS").output;
    EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
    EXPECT_EQ(clipboard("x-kde-passwordManagerHint").output, "secret");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the phrase when it fails.
    EXPECT_TRUE(clipboard().output == phrase) << "the phrase is on the clipboard";
    if (replaced) run("xclip", {"-selection", "clipboard", "-i"}, "a newer copy");
    // A condition that is never true makes waitFor a pause with the event loop turning, so the
    // clearing can happen: 2500 ms against a delay of 1500 ms.
    waitFor([] { return false; }, 2500ms);
    if (replaced) {
      EXPECT_EQ(clipboard().output, "a newer copy");
    } else {
      EXPECT_TRUE(clipboard().output.empty()) << "cleared after the delay";
    }
    // Checked after the pause, when the runtime has had time to record the copy if it were going
    // to.
    EXPECT_FALSE(stored(phrase)) << "never recorded";
  }
  EXPECT_EQ(diagnosticsOutput.str().find(phrase), std::string::npos);
}

TEST_F(ShellOnboardingCapabilitiesIntegrationTest, ErasingKeepsWhatThisComputerCopiedBefore) {
  startThroughTheCheck();
  const std::string text = "kept through the erase";
  run("xclip", {"-selection", "clipboard", "-i"}, text);
  // The clip has to be in the store before the erase, or finding it afterwards would say nothing
  // about what the erase keeps.
  ASSERT_TRUE(waitFor([&] { return stored(text); }, 10s));

  const QStringList phrase = [&] {
    QFuture<QStringList> reset = delegate->onboarding().makeCapabilities()->resetCloudTabrel();
    // The result is taken only once the future has finished, since blocking on it here would stop
    // the event loop of this thread.
    EXPECT_TRUE(waitFor([&] { return reset.isFinished(); }, 20s));
    return reset.result();
  }();
  EXPECT_EQ(phrase.size(), 24);
  EXPECT_TRUE(delegate->settingsModel()->snapshot().sync.isEnabled);
  // Found through the index and not just the store: the query is one word of the text, and it is
  // polled because the search may not answer at once after the erase.
  EXPECT_TRUE(waitFor([&] { return searchFinds("erase", text); }, 10s));
}

}  // namespace
}  // namespace pellary::app

// The integration service over the whole runtime against a real X server and
// a real Secret Service (run inside scripts/with-desktop): outside clients
// copy and read the clipboard with xclip.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/automation/url_router.h"
#include "core/snippets/snippet_expansion.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/store/keys/tabrel_key_store.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;

class TabrelIntegrationServiceIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server (scripts/with-desktop)";
    settings = SettingsSnapshot::defaultSnapshot();
    pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto keyManager = std::make_shared<TabrelKeyManager>(
        std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "primary"),
        std::make_shared<SystemTabrelKeyStore>("com.norvik.pellary.tabrel-key", "local-storage"),
        std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
    TabrelRuntimeEnvironment environment;
    environment.pasteboard = pasteboard;
    environment.applicationSupportURL = directory.path();
    runtime = TabrelRuntime::make(keyManager, settings, environment);
    runtime->start(settings);
    service = runtime->makeIntegrationService(library);
  }

  void TearDown() override {
    service.reset();
    if (runtime) runtime->stop();
    runtime.reset();
    pasteboard.reset();
  }

  void xclip(const std::string& text) {
    QProcess process;
    process.start(outsideProgram("xclip"), {"-selection", "clipboard", "-i"});
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(text.data(), static_cast<qint64>(text.size()));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0);
  }

  std::string clipboardText() {
    QProcess process;
    process.start(outsideProgram("xclip"), {"-selection", "clipboard", "-o"});
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
    return process.readAllStandardOutput().toStdString();
  }

  bool stored(const std::string& text) {
    for (const Clip& clip : runtime->store()->recent(500)) {
      if (clip.fullText == text) return true;
    }
    return false;
  }

  void copyAndWaitUntilStored(const std::string& text) {
    xclip(text);
    ASSERT_TRUE(waitFor([&] { return stored(text); })) << "not stored: " << text;
  }

  // Runs the call off the GUI thread, which keeps serving the clipboard
  // meanwhile; rethrows what the call threw.
  void offTheGuiThread(const std::function<void()>& call) {
    std::atomic<bool> done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        call();
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
    });
    const bool finished = waitFor([&] { return done.load(); }, std::chrono::seconds(10));
    worker.join();
    ASSERT_TRUE(finished);
    if (failure) std::rethrow_exception(failure);
  }

  pellary::testing::TemporaryDirectory directory;
  SettingsSnapshot settings;
  std::shared_ptr<QtClipboardPasteboard> pasteboard;
  std::shared_ptr<TabrelRuntime> runtime;
  std::shared_ptr<StaticSnippetLibrary> library = std::make_shared<StaticSnippetLibrary>(
      std::vector<Snippet>{}, SnippetExpansionContext::withoutClipboard(), nullptr);
  std::shared_ptr<LivePellaryIntegrationService> service;
};

TEST_F(TabrelIntegrationServiceIntegrationTest, URLCommandsPutEntriesBackOnTheClipboard) {
  copyAndWaitUntilStored("third newest copy");
  copyAndWaitUntilStored("second newest copy");
  copyAndWaitUntilStored("newest copy");
  const PellaryURLRouter router;
  const PellaryURLCommandHandler handler(service);

  offTheGuiThread([&] { handler.handle(router.route("pellary://set?index=2")); });
  EXPECT_EQ(clipboardText(), "second newest copy");
  offTheGuiThread([&] { handler.handle(router.route("pellary://set?index=+3")); });
  EXPECT_EQ(clipboardText(), "third newest copy");
  EXPECT_THROW(router.route("pellary://set?index=2.0"), PellaryIntegrationError);
  EXPECT_EQ(clipboardText(), "third newest copy");
  offTheGuiThread([&] { handler.handle(router.route("pellary://set?index=+2")); });
  EXPECT_EQ(clipboardText(), "second newest copy");
}

TEST_F(TabrelIntegrationServiceIntegrationTest, TheClipboardsTextIsSavedAsASnippet) {
  copyAndWaitUntilStored("\n\n  Hello world\nsecond");
  offTheGuiThread([&] { service->saveCurrentClipboardAsSnippet(std::nullopt); });
  ASSERT_EQ(library->allSnippets().size(), 1u);
  EXPECT_EQ(library->allSnippets()[0].title, "Hello world");  // as the library trims it
  EXPECT_EQ(library->allSnippets()[0].body, "\n\n  Hello world\nsecond");
}

TEST_F(TabrelIntegrationServiceIntegrationTest, ACopyMadeInIncognitoIsNotStored) {
  copyAndWaitUntilStored("before incognito");
  EXPECT_TRUE(service->toggleIncognito());
  xclip("copied in incognito");
  ASSERT_TRUE(waitFor(
      [&] { return pasteboard->contents()->stringForType("public.utf8-plain-text") == "copied in incognito"; }));
  // Time for the monitor to hand the read it took to the pipeline; a capture
  // after the resume would show below, before the next copy is stored.
  waitFor([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(service->toggleIncognito());
  copyAndWaitUntilStored("after incognito");
  EXPECT_FALSE(stored("copied in incognito"));
}

}  // namespace
}  // namespace pellary::app

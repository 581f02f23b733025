// The delegate's global hotkeys with a hotkey centre over a fake desktop
// client: the bindings from the settings' rows, each registered on its own,
// the presses dispatched, and the bindings released when quitting.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <atomic>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/automation/desktop_notifier.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/windows/clipboard_cycle_hud_controller.h"
#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "core/automation/hotkey_center.h"
#include "core/settings/settings_store.h"
#include "tests/app/shell/support/cycle_test_store.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/fake_hotkey_system_client.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::FakeHotkeySystemClient;
using pellary::testing::qt::waitFor;
using testing::CycleTestStore;
using testing::FakeShellRuntime;
using testing::RecordingClipboardWriter;
namespace mod = hotkey_modifiers;

// The default rows by index: 0 toggles the search panel, 1 toggles incognito, 2 cycles to older
// entries and 3 back to newer ones. The tests depend on this order, so a row inserted in
// kDefaultHotkeyBindings shifts all the names after it.
const HotkeyCombination shiftAltSpace = kDefaultHotkeyBindings[0].combination;
const HotkeyCombination superShiftAltSpace = kDefaultHotkeyBindings[1].combination;
const HotkeyCombination ctrlAltSpace = kDefaultHotkeyBindings[2].combination;
const HotkeyCombination ctrlShiftAltSpace = kDefaultHotkeyBindings[3].combination;

// Lets the event loop run for 50 ms on a condition that never holds. Used before checks that
// nothing happened, where there is no event to wait for; the result of the wait has no meaning.
void settle() {
  waitFor([] { return false; }, 50ms);
}

// Flips its state, or fails when told to.
class FakeIncognitoService final : public PellaryIntegrationServicing {
 public:
  std::vector<IntegrationSearchEntry> searchTabrel(const std::string&, std::int64_t) override { return {}; }
  void setClipboardToEntry(std::int64_t) override {}
  void clearTabrel() override {}
  // The attempt is counted before the failure is thrown, and the state flips only after it. A
  // failed toggle therefore raises toggles but leaves incognito as it was.
  bool toggleIncognito() override {
    ++toggles;
    if (fail) throw std::runtime_error("capture could not be paused");
    incognito = !incognito;
    return incognito;
  }
  void saveCurrentClipboardAsSnippet(const std::optional<std::string>&) override {}
  void saveServiceInput(const ServiceClipboardInput&) override {}

  std::atomic<bool> incognito{false};
  std::atomic<bool> fail{false};
  std::atomic<int> toggles{0};
};

// Takes what the panel writes (several entries in one write) and keeps the texts.
class PanelClipboardWriter final : public ClipboardWriting {
 public:
  // The receipt carries the number of texts so far, so the first write returns 1 and the second 2.
  // A clip without full text is kept as an empty string, which keeps the count in step with the
  // writes.
  ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode) override {
    texts.push_back(payload.clip.fullText.value_or(""));
    return {static_cast<std::int64_t>(texts.size()), Date::now()};
  }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>& payloads, const std::string&,
                              ClipboardWriteMode mode) override {
    // Each payload goes through the single write above, and the last receipt is returned. With no
    // payloads the receipt stays zero-initialized and nothing is recorded.
    ClipboardWriteReceipt receipt{};
    for (const ClipPayload& payload : payloads) receipt = write(payload, mode);
    return receipt;
  }
  std::vector<std::string> texts;  // GUI thread only
};

// Fixture for presses that travel the whole way: the fake client delivers a combination to a real
// HotkeyCenter, the delegate dispatches it, and the effect shows in the service, the writer, the
// display or the notices. A test first refuses combinations or sets onboarded, then stores
// settings, then launches, because the bindings are registered during the launch. The history
// store is shared by the whole suite and emptied before each test.
class PellaryAppDelegateHotkeysTest : public pellary::testing::GuiApplicationTest {
 protected:
  // The base class sets up first, and the store is made once because all tests can share it.
  static void SetUpTestSuite() {
    GuiApplicationTest::SetUpTestSuite();
    storeFolder_ = std::make_unique<pellary::testing::TemporaryDirectory>("pellary-delegate-cycle");
    store_ = std::make_shared<CycleTestStore>(*storeFolder_);
  }
  // The reverse of the setup: the store is let go before its folder is removed, and the base class
  // comes last.
  static void TearDownTestSuite() {
    store_.reset();
    storeFolder_.reset();
    GuiApplicationTest::TearDownTestSuite();
  }
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    // The store outlives each test, so entries from the one before have to go; positions such as
    // "1 of 3" depend on it.
    store_->deleteEntireTabrel(false);
    runtime->setStore(store_);
    runtime->setClipboardWriter(writer);
    runtime->setIntegrationService(service);
  }

  // Starts from the default snapshot on each call, so changes from an earlier call do not add up.
  // The change runs after the onboarded flag is set and could still override it.
  void storeSettings(const std::function<void(SettingsSnapshot&)>& change) {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = onboarded;
    change(snapshot);
    DefaultsSettingsStore(defaults, "pellary.settings.v1").save(encodeSettingsDocument(snapshot));
  }

  // Builds and launches a delegate over the shared centre, then waits for the runtime, so a test
  // can press keys as soon as it returns.
  std::unique_ptr<PellaryAppDelegate> launch(bool showsWindows = false) {
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.startRuntime = [this](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> { return runtime; };
    dependencies.hotkeyCenter = center;
    dependencies.lastHotkeyPressTime = [] { return std::uint32_t{4242}; };
    dependencies.diagnostics = diagnostics;
    dependencies.showsWindows = showsWindows;
    dependencies.notify = [this](const std::string& text) { notices.push_back(text); };
    auto delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    delegate->launch();
    // Without onboarding no runtime starts, and waiting for one would only run out. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    if (onboarded) {
      EXPECT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
    }
    return delegate;
  }

  // Flushes first, so that reports already made are in the stream when it is read.
  std::string diagnosticsText() {
    diagnostics->flush();
    return diagnosticsOutput.str();
  }

  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<DefaultsStore> defaults;
  // To be changed before storeSettings and launch, which both read it.
  bool onboarded = true;
  std::shared_ptr<FakeHotkeySystemClient> client = std::make_shared<FakeHotkeySystemClient>();
  // Built from client, so it has to stay declared after it: members are initialized in the order
  // of declaration.
  std::shared_ptr<HotkeyCenter> center = std::make_shared<HotkeyCenter>(client);
  std::shared_ptr<FakeShellRuntime> runtime = std::make_shared<FakeShellRuntime>();
  std::shared_ptr<RecordingClipboardWriter> writer = std::make_shared<RecordingClipboardWriter>();
  std::shared_ptr<FakeIncognitoService> service = std::make_shared<FakeIncognitoService>();
  std::ostringstream diagnosticsOutput;
  // Writes to diagnosticsOutput, which is therefore declared before it and outlives it within the
  // fixture.
  std::shared_ptr<ShellDiagnostics> diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
  std::vector<std::string> notices;
  static inline std::unique_ptr<pellary::testing::TemporaryDirectory> storeFolder_;
  static inline std::shared_ptr<CycleTestStore> store_;
};

TEST_F(PellaryAppDelegateHotkeysTest, TheFourRowsRegisterInOrderAndQuittingReleasesThem) {
  // What the "⌃⌥K" stored below must turn into: key code 40 with control and option.
  const HotkeyCombination ctrlAltK{40, mod::control | mod::option};
  storeSettings([](SettingsSnapshot& s) { s.shortcuts[2].keyEquivalent = "⌃⌥K"; });
  auto delegate = launch();
  std::vector<HotkeyCombination> registered;
  // The client records other kinds of calls too; only registrations count here, in the order they
  // were made.
  for (const FakeHotkeySystemClient::Call& call : client->calls()) {
    if (call.kind == FakeHotkeySystemClient::Call::Kind::registerCombination) registered.push_back(*call.combination);
  }
  // The changed row keeps its third place, and the other three keep their defaults.
  EXPECT_EQ(registered,
            (std::vector<HotkeyCombination>{shiftAltSpace, superShiftAltSpace, ctrlAltK, ctrlShiftAltSpace}));
  EXPECT_EQ(delegate->hotkeys().bindings()[2].keyNames, "Ctrl+Alt+K");
  EXPECT_EQ(diagnosticsText(), "");

  delegate->quit();
  // Quitting must release the bindings even though the centre and the client live on in the
  // fixture.
  EXPECT_TRUE(client->registered().empty());
}

TEST_F(PellaryAppDelegateHotkeysTest, ATakenCombinationStopsNoneOfTheOthersAndIsReportedOnce) {
  // Refused before the launch, since that is when the rows are registered.
  client->refuse(ctrlAltSpace, HotkeySystemError::conflict());
  storeSettings([](SettingsSnapshot&) {});
  auto delegate = launch();
  // Four rows less the refused one.
  EXPECT_EQ(client->registered().size(), 3u);
  std::atomic<int> toggles{0};
  QObject::connect(&delegate->searchPanel(), &ShellSearchPanel::toggleRequested, [&] { ++toggles; });
  ASSERT_TRUE(client->press(shiftAltSpace));
  EXPECT_TRUE(waitFor([&] { return toggles == 1; }));
  ASSERT_TRUE(client->press(ctrlShiftAltSpace)) << "the binding after the taken one holds";
  settle();
  const std::string text = diagnosticsText();
  EXPECT_NE(text.find("Ctrl+Alt+Space is taken by another program: cycling to older entries has no hotkey."),
            std::string::npos)
      << text;
  // The search text is also the tail of any longer name that ends in Shift+Alt+Space, so a report
  // about such a row would be caught too. The refused Ctrl+Alt+Space does not contain it.
  EXPECT_EQ(text.find("Shift+Alt+Space is"), std::string::npos) << text;
}

TEST_F(PellaryAppDelegateHotkeysTest, ThePanelsViewIsLoadedOnceRunningAndItsHotkeyMakesTheWindowWithTheEntries) {
  storeSettings([](SettingsSnapshot&) {});
  auto delegate = launch(true);
  std::vector<Clip> clips(2);
  clips[0].previewText = "first entry";
  clips[1].previewText = "second entry";
  for (Clip& clip : clips) clip.uuid = Uuid::random();
  // The entries arrive before the first press, so the window made later must already show them.
  runtime->publishRecent(clips);
  ASSERT_TRUE(waitFor([&] { return delegate->recentEntries().clips().size() == 2; }));
  TabrelSearchPanelController& panel = *delegate->searchPanel().controller();
  // The view is prepared once the runtime runs, which spares the first press the loading; the
  // window itself is still left out.
  ASSERT_TRUE(waitFor([&] { return panel.hasPreparedView(); })) << "loaded without any press";
  EXPECT_EQ(panel.window(), nullptr) << "no window until the first press";
  EXPECT_FALSE(panel.isVisible());

  ASSERT_TRUE(client->press(shiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return panel.window() != nullptr; }));
  // Kept to compare at the end: later presses must hide and show this same window and not make
  // another.
  QQuickWindow* made = panel.window();
  EXPECT_TRUE(waitFor([&] { return made->isExposed() && made->isActive(); })) << "shown with the keyboard";
  // Found by its object name, so renaming it in the view breaks this test.
  auto* list = made->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(waitFor([&] { return list->property("count").toInt() == 2; }));
  // The same combination hides the panel when it is visible and shows it when it is not.
  ASSERT_TRUE(client->press(shiftAltSpace));
  EXPECT_TRUE(waitFor([&] { return !made->isVisible(); }));
  ASSERT_TRUE(client->press(shiftAltSpace));
  EXPECT_TRUE(waitFor([&] { return made->isVisible(); }));
  EXPECT_EQ(panel.window(), made) << "made once";
}

TEST_F(PellaryAppDelegateHotkeysTest, WithoutX11OneReportNamesTheCommandToBind) {
  // Every row is refused with the status for a missing session, so four failures have one common
  // cause.
  for (const HotkeyRegistration& binding : kDefaultHotkeyBindings) {
    client->refuse(binding.combination, HotkeySystemError::registrationFailed(HotkeySystemError::noSessionStatus));
  }
  storeSettings([](SettingsSnapshot&) {});
  auto delegate = launch();
  const std::string text = diagnosticsText();
  const std::string message = hotkeysNeedX11Message;
  ASSERT_NE(text.find(message), std::string::npos) << text;
  // The second search begins one character after the first hit. Finding nothing more proves that
  // four failures gave a single message.
  EXPECT_EQ(text.find(message, text.find(message) + 1), std::string::npos) << "one report: " << text;
  EXPECT_EQ(text.find("taken"), std::string::npos) << text;
}

TEST_F(PellaryAppDelegateHotkeysTest, BeforeTheRuntimeIncognitoAndCyclingDoNothing) {
  // Set before storeSettings, which writes the flag, and before launch, which uses it to decide
  // whether to wait.
  onboarded = false;
  storeSettings([](SettingsSnapshot&) {});
  // With an entry in the history, a cycle that ran by mistake would have something to write and
  // would be noticed.
  store_->add("one");
  auto delegate = launch();
  ASSERT_EQ(delegate->runtimeStart().runtime(), nullptr);
  // The presses are accepted, so the hotkeys are registered even without a runtime; it is the
  // actions that must do nothing.
  ASSERT_TRUE(client->press(superShiftAltSpace));
  ASSERT_TRUE(client->press(ctrlAltSpace));
  settle();
  EXPECT_EQ(service->toggles, 0);
  EXPECT_FALSE(delegate->incognito().isIncognito());
  EXPECT_TRUE(writer->texts().empty());
  EXPECT_FALSE(delegate->cycleDisplay().hud()->isShowing());
}

TEST_F(PellaryAppDelegateHotkeysTest, IncognitoAsksTheServiceAndAFailureChangesNothing) {
  storeSettings([](SettingsSnapshot&) {});
  auto delegate = launch();
  std::atomic<int> finished{0};
  // Emitted when a toggle ends, whether it worked or not, so it can be waited for in the failing
  // case as well.
  QObject::connect(&delegate->incognito(), &ShellIncognito::toggleFinished, [&] { ++finished; });
  ASSERT_TRUE(client->press(superShiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return finished == 1; }));
  EXPECT_TRUE(delegate->incognito().isIncognito());

  service->fail = true;
  ASSERT_TRUE(client->press(superShiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return finished == 2; }));
  EXPECT_TRUE(delegate->incognito().isIncognito()) << "unchanged by the failure";
  // Both attempts reached the service; the failure came from there and not from a press that got
  // lost.
  EXPECT_EQ(service->toggles, 2);
  EXPECT_NE(diagnosticsText().find("capture could not be paused"), std::string::npos);
}

TEST_F(PellaryAppDelegateHotkeysTest, CyclePressesWriteTheEntriesAndShowTheirPosition) {
  storeSettings([](SettingsSnapshot&) {});
  // Added oldest first, so "third" is the newest entry and has position 1.
  for (const char* text : {"first", "second", "third"}) store_->add(text);
  auto delegate = launch();
  ClipboardCycleHUDController* hud = delegate->cycleDisplay().hud();
  ASSERT_NE(hud, nullptr);
  std::vector<QString> shown;
  // The text is copied at each signal, because the display itself keeps only the latest one.
  QObject::connect(hud, &ClipboardCycleHUDController::shown, [&] { shown.push_back(hud->currentText()); });
  // Four presses over three entries: positions 1, 2, 3, and then 3 again. The cycle stops at the
  // oldest entry and does not wrap round; the last press writes "first" a second time.
  for (int press = 0; press < 4; ++press) ASSERT_TRUE(client->press(ctrlAltSpace));
  ASSERT_TRUE(waitFor([&] { return shown.size() == 4; }));
  EXPECT_EQ(shown, (std::vector<QString>{"1 of 3", "2 of 3", "3 of 3", "3 of 3"}));
  EXPECT_EQ(writer->texts(), (std::vector<std::string>{"third", "second", "first", "first"}));
  // One step back towards the newer entries, from position 3 to 2.
  ASSERT_TRUE(client->press(ctrlShiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return shown.size() == 5; }));
  EXPECT_EQ(shown.back(), "2 of 3");
  EXPECT_TRUE(hud->isShowing());
  EXPECT_TRUE(waitFor([&] { return !hud->isShowing(); }, 2s)) << "hidden 0.8 s after the last press";
}

TEST_F(PellaryAppDelegateHotkeysTest, ACycleOverAnEmptyHistoryOrAFailedWriteShowsNothing) {
  storeSettings([](SettingsSnapshot&) {});
  auto delegate = launch();
  std::atomic<int> shown{0};
  QObject::connect(delegate->cycleDisplay().hud(), &ClipboardCycleHUDController::shown, [&] { ++shown; });
  ASSERT_TRUE(client->press(ctrlAltSpace));
  // An empty history gives no signal to wait for, so the loop is run for a while before the
  // checks.
  settle();
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(writer->texts().empty());

  // Now there is an entry, so the only thing left to stop the display is the writer that fails.
  store_->add("one");
  writer->setFailing(true);
  ASSERT_TRUE(client->press(ctrlAltSpace));
  EXPECT_TRUE(waitFor([&] { return diagnosticsText().find("refused the write") != std::string::npos; }));
  // Checked after the report has appeared, when the failed write is known to be over.
  EXPECT_EQ(shown, 0);
}

TEST_F(PellaryAppDelegateHotkeysTest, IncognitoByItsHotkeyGivesTheSameNoticeAsTheCommandLine) {
  storeSettings([](SettingsSnapshot&) {});
  auto delegate = launch();
  std::atomic<int> finished{0};
  QObject::connect(&delegate->incognito(), &ShellIncognito::toggleFinished, [&] { ++finished; });
  ASSERT_TRUE(client->press(superShiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return finished == 1; }));
  ASSERT_TRUE(client->press(superShiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return finished == 2; }));
  // One notice for each toggle, in the order on and off.
  EXPECT_EQ(notices, (std::vector<std::string>{incognitoOnNotice, incognitoOffNotice}));

  // A toggle that failed changed nothing, so it announces nothing.
  service->fail = true;
  // The toggle still finishes, which gives the test a moment at which a wrong notice would have
  // been counted.
  ASSERT_TRUE(client->press(superShiftAltSpace));
  ASSERT_TRUE(waitFor([&] { return finished == 3; }));
  EXPECT_EQ(notices.size(), 2u);
}

TEST_F(PellaryAppDelegateHotkeysTest, WithContentOnTheCycleDisplayShowsTheEntrysFirstCharacters) {
  struct Case {
    const char* name;
    ClipboardConfirmation confirmation;
    bool showContent;
    QString content;
  };
  // In the first case the 60-character entry is cut after 40 characters, in the middle of
  // "station", and an ellipsis is added. The third case shows that the content switch has no
  // effect unless the heads-up display is the chosen confirmation.
  const Case cases[] = {
      {"on", ClipboardConfirmation::headsUpDisplay, true, "Meet at the north entrance of the statio…"},
      {"off", ClipboardConfirmation::headsUpDisplay, false, ""},
      {"on but not in effect: the display is not the confirmation", ClipboardConfirmation::trayFlash, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store lasts through all the cases, so it is emptied each time to keep the position at "1
    // of 1".
    store_->deleteEntireTabrel(false);
    store_->add("Meet at the north entrance of the station at seven, not eight");
    storeSettings([&](SettingsSnapshot& s) {
      s.general.confirmation = c.confirmation;
      s.general.showClipboardPreviewInHUD = c.showContent;
    });
    auto delegate = launch();
    ClipboardCycleHUDController* hud = delegate->cycleDisplay().hud();
    std::vector<QString> contents;
    QObject::connect(hud, &ClipboardCycleHUDController::shown, [&] { contents.push_back(hud->currentContent()); });
    ASSERT_TRUE(client->press(ctrlAltSpace));
    ASSERT_TRUE(waitFor([&] { return contents.size() == 1; }));
    EXPECT_EQ(hud->currentText(), "1 of 1");
    EXPECT_EQ(contents.front(), c.content);
    // Releases the combinations, because the next case registers the same ones with the same
    // centre.
    delegate->quit();
  }
}

TEST_F(PellaryAppDelegateHotkeysTest, ChoosingAnEntryGivesTheConfirmationTheSettingsAskFor) {
  struct Case {
    const char* name;
    ClipboardConfirmation confirmation;
    bool showContent;
    bool shown;
    QString content;
  };
  // Whether the display appears and what it holds are expected separately. The preview "Invoice
  // 2041" is shown only with headsUpDisplay and the switch on. With trayFlash the display merely
  // stands in for the icon, so it says "Copied" without content although the switch is on.
  const Case cases[] = {
      {"cycle display", ClipboardConfirmation::headsUpDisplay, false, true, ""},
      {"cycle display with content", ClipboardConfirmation::headsUpDisplay, true, true, "Invoice 2041"},
      {"no visual confirmation", ClipboardConfirmation::none, true, false, ""},
      // Nothing to flash without a tray icon: the display says it instead.
      {"tray flash without a tray", ClipboardConfirmation::trayFlash, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_->deleteEntireTabrel(false);
    const Clip entry = store_->add("Invoice 2041");
    storeSettings([&](SettingsSnapshot& s) {
      s.general.confirmation = c.confirmation;
      s.general.showClipboardPreviewInHUD = c.showContent;
    });
    // Launched without windows, and so without a tray icon, which the last case depends on.
    auto delegate = launch();
    auto panelWriter = std::make_shared<PanelClipboardWriter>();
    // Can only be set after the launch, because the panel's controller belongs to the delegate.
    delegate->searchPanel().controller()->setClipboardWriter(panelWriter);
    ClipboardCycleHUDController* hud = delegate->cycleDisplay().hud();
    int shown = 0;
    QObject::connect(hud, &ClipboardCycleHUDController::shown, [&] { ++shown; });
    // Empty until the restore has finished, so a finished write that failed is not mistaken for
    // one still running.
    std::optional<bool> written;
    QObject::connect(delegate->searchPanel().controller(), &TabrelSearchPanelController::restoreFinished,
                     [&](bool result) { written = result; });
    // Restores through the controller directly, so no press and no panel window are needed to
    // choose the entry.
    delegate->searchPanel().controller()->restore({entry}, ClipboardWriteMode::complete, false);
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }));
    ASSERT_TRUE(*written) << diagnosticsText();
    EXPECT_EQ(panelWriter->texts, std::vector<std::string>{"Invoice 2041"});
    // Zero or one: the display must appear once at most, even where it stands in for the tray.
    EXPECT_EQ(shown, c.shown ? 1 : 0);
    if (c.shown) {
      EXPECT_EQ(hud->currentText(), "Copied");
      EXPECT_EQ(hud->currentContent(), c.content);
    }
    delegate->quit();
  }
}

}  // namespace
}  // namespace pellary::app

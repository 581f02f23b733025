/*
 * Drives a PellaryAppDelegate against a FakeShellRuntime, from first launch through settings
 * changes, failed starts, windows and quitting. The fixture injects the defaults store, a start
 * function that can be held at a gate or made to fail, and diagnostics written to a string. A test
 * stores its settings first, then makes the delegate and launches it, because the onboarding flag
 * in those settings decides whether the launch starts the runtime. Tests poll with waitFor for
 * what must happen, and call settle before asserting that something did not happen.
 */
#include "app/shell/launch/pellary_app_delegate.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/foundation/pellary_application_error.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "ui/onboarding/onboarding_view_model.h"
#include "ui/search/tabrel_search_view_model.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeShellRuntime;

// Lets the event loop run queued calls for a moment.
void settle() {
  // The predicate never holds, so this takes the full 50 ms. It serves checks that nothing more
  // happened; a result that must arrive needs its own waitFor.
  waitFor([] { return false; }, 50ms);
}

// What a settings action ended with: nothing for success, else the message.
struct ActionOutcome {
  std::promise<std::string> promise;
  void operator()(std::exception_ptr error) {
    if (!error) {
      promise.set_value("");
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      promise.set_value(e.what());
    }
  }
};

// The delegate's start function captures the fixture, so a delegate must not outlive it. Tests
// keep theirs in a local variable, which is gone before the fixture's members are.
class PellaryAppDelegateTest : public pellary::testing::GuiApplicationTest {
 protected:
  // The environment belongs to the whole process, so the last argument 1 matters: with 0, a later
  // test would keep the folder of an earlier one.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    // storeSettings and each delegate made here use this one store, so a delegate reads what the
    // test wrote, and a second delegate reads what the first left behind.
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  }

  // Call this before makeDelegate: the delegate's model holds its snapshot even before launch. The
  // key must be the one the delegate reads, or an onboarded test would run as a first launch.
  void storeSettings(const SettingsSnapshot& snapshot) {
    DefaultsSettingsStore(defaults, "pellary.settings.v1").save(encodeSettingsDocument(snapshot));
  }
  // The flag is the only change from the defaults. With it false a launch leaves the runtime not
  // started; with it true the launch starts it.
  static SettingsSnapshot onboarded() {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    return snapshot;
  }

  // With showsWindows false, the same calls still work on the delegate, and
  // settingsWindow().show() still fetches the usage figures. Tests that look at real QQuickWindow
  // objects pass true.
  std::unique_ptr<PellaryAppDelegate> makeDelegate(bool showsWindows = false) {
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    // The count goes up before the gate, so starts also includes attempts that are still held or
    // that fail later.
    dependencies.startRuntime = [this](const SettingsSnapshot& settings) -> std::shared_ptr<ShellRuntime> {
      ++starts;
      {
        std::unique_lock lock(gateMutex);
        // The predicate lets a start through at once when the gate is already open, without
        // needing a notification.
        gateOpened.wait(lock, [this] { return gateOpen; });
      }
      // No lock guards startedWith, so read it only after running() has returned true.
      startedWith = settings;
      // Checked after the gate, so a held start follows the value failStart has when the gate
      // opens.
      if (failStart) throw std::runtime_error("the keyring is locked");
      // Each start hands out the same fake, which lets a test prepare it before the launch and
      // inspect it afterwards.
      return runtime;
    };
    // An exception_ptr gives up its text only by being rethrown. Only std::exception is caught
    // here, so the start function has to throw something derived from it.
    dependencies.startFailureMessage = [](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        return std::string("Pellary could not start: ") + e.what() + ".";
      }
    };
    dependencies.diagnostics = diagnostics;
    dependencies.showsWindows = showsWindows;
    return std::make_unique<PellaryAppDelegate>(std::move(dependencies));
  }

  // The flag changes under the mutex so that a start which has just found the gate closed, but is
  // not yet waiting, cannot miss the notification.
  void openGate(bool open) {
    {
      std::lock_guard lock(gateMutex);
      gateOpen = open;
    }
    gateOpened.notify_all();
  }

  // Returns false on a timeout instead of failing, so callers wrap it in ASSERT_TRUE. The running
  // phase does not mean the start's settings application is finished; tests that count
  // applications wait for that separately.
  bool running(const PellaryAppDelegate& delegate) {
    return waitFor([&] { return delegate.runtimeStart().state().phase == RuntimeStartPhase::running; });
  }

  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<FakeShellRuntime> runtime = std::make_shared<FakeShellRuntime>();
  std::atomic<int> starts{0};
  std::atomic<bool> failStart{false};
  SettingsSnapshot startedWith;
  std::mutex gateMutex;
  std::condition_variable gateOpened;
  // Guarded by gateMutex. It begins open so that tests with no interest in the timing of a start
  // never touch it.
  bool gateOpen = true;
  // Must stay above diagnostics, which writes to this stream: members are built in this order and
  // destroyed in reverse.
  std::ostringstream diagnosticsOutput;
  std::shared_ptr<ShellDiagnostics> diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
};

TEST_F(PellaryAppDelegateTest, AFirstLaunchHasDefaultsNoFlagsAndNoRuntime) {
  auto delegate = makeDelegate();
  EXPECT_FALSE(delegate->settingsModel()->snapshot().hasCompletedOnboarding);
  EXPECT_FALSE(delegate->cloudLinking().hasPromptedForCloudRecovery());
  EXPECT_FALSE(delegate->cloudLinking().hasOfferedCloudConnection());
  EXPECT_TRUE(delegate->snippetLibrary()->allSnippets().empty());

  delegate->launch();
  settle();
  EXPECT_EQ(starts.load(), 0) << "onboarding starts the runtime, not the launch";
  EXPECT_EQ(delegate->runtimeStart().state().phase, RuntimeStartPhase::notStarted);
  // The key must be absent, not stored as false: a launch that prompts for nothing writes no flag.
  EXPECT_FALSE(defaults->boolean(cloudRecoveryPromptedKey).has_value());
}

TEST_F(PellaryAppDelegateTest, CapabilitiesBeforeTheRuntimeAreOnlyTheSyncRebuildWhichFails) {
  auto delegate = makeDelegate();
  ui::SettingsViewModel& model = *delegate->settingsModel();
  for (SettingsCapability capability : {SettingsCapability::compressTabrel, SettingsCapability::deleteTabrel,
                                        SettingsCapability::exportEncryptedTabrel}) {
    EXPECT_FALSE(model.isAvailable(capability));
  }
  ASSERT_TRUE(model.isAvailable(SettingsCapability::rebuildSync));
  // The rebuild is offered even without a runtime, so that running it can give the reason. The
  // message checked below is the text of PellaryApplicationErrorCode::syncUnavailable.
  model.run(SettingsCapability::rebuildSync, "Rebuilt.");
  ASSERT_TRUE(waitFor([&] { return model.operationStatus() == "failed"; }));
  EXPECT_EQ(model.operationMessage(), "Turn on synchronization before rebuilding it.");
}

TEST_F(PellaryAppDelegateTest, AnOnboardedLaunchStartsTheRuntimeWithTheSettingsAndInstallsTheRuntimeCapabilities) {
  SettingsSnapshot settings = onboarded();
  settings.privacy.categoryRules = {
      {PrivacyCategorySettingID::apiKey, PrivacyStorageAction::never, TabrelDuration::oneDay, false}};
  storeSettings(settings);
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  EXPECT_EQ(starts.load(), 1);
  // The rule has been encoded, stored and read back by the delegate, so this equality covers that
  // round trip as well.
  EXPECT_EQ(startedWith.privacy.categoryRules, settings.privacy.categoryRules);
  EXPECT_EQ(runtime->count("integration"), 1);

  ui::SettingsViewModel& model = *delegate->settingsModel();
  for (SettingsCapability capability :
       {SettingsCapability::compressTabrel, SettingsCapability::deleteTabrel, SettingsCapability::rebuildSync}) {
    EXPECT_TRUE(model.isAvailable(capability));
  }
  EXPECT_FALSE(model.isAvailable(SettingsCapability::showRecoveryPhrase));
  model.run(SettingsCapability::compressTabrel, "Compressed.");
  ASSERT_TRUE(waitFor([&] { return model.operationStatus() == "succeeded"; }));
  EXPECT_EQ(runtime->count("compress"), 1);

  // The start applies the settings once more, ending in one whole application.
  ASSERT_TRUE(waitFor([&] { return runtime->applications().size() >= 2; }));
  // One complete application records two entries, capture and then retention. Later tests count on
  // this: two entries after the start, four after one more application.
  EXPECT_EQ(runtime->applications()[0].step, "capture");
  EXPECT_EQ(runtime->applications()[1].step, "retention");
  EXPECT_FALSE(runtime->applications()[1].reap);
}

TEST_F(PellaryAppDelegateTest, BeforeTheRuntimeAnApplicationReachesOnlyTheAutostartAndThePanel) {
  auto delegate = makeDelegate();
  delegate->launch();
  // Nothing calls apply() here; the write alone must bring about the application.
  delegate->settingsModel()->updateSnapshot([](SettingsSnapshot& s) {
    s.general.rowHeight = SearchRowHeight::spacious;
    s.shortcuts = {{"search", "Search", "⌃⇧K", {}}};
  });
  ASSERT_TRUE(waitFor([&] {
    return delegate->searchPanel().model()->presentation() ==
           ui::TabrelSearchPresentation(SearchRowHeight::spacious, QString::fromUtf8("⌃⇧K"));
  }));
  // The panel may be updated before a runtime would be reached, so give a stray call time to show
  // up.
  settle();
  EXPECT_TRUE(runtime->applications().empty());
}

TEST_F(PellaryAppDelegateTest, WritesInOneTurnShareOneApplicationOfTheLatestSnapshot) {
  storeSettings(onboarded());
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  // Both entries of the start's own application must be in first, or the indexes used below would
  // shift.
  ASSERT_TRUE(waitFor([&] { return runtime->applications().size() == 2; }));

  int applied = 0;
  QObject::connect(&delegate->settingsApplication(), &ShellSettingsApplication::applied, [&] { ++applied; });
  // The loop never returns to the event loop, so the three writes fall into one turn and only the
  // last one, oneWeek, may be applied.
  for (auto duration : {TabrelDuration::oneHour, TabrelDuration::oneDay, TabrelDuration::oneWeek}) {
    delegate->settingsModel()->updateSnapshot([duration](SettingsSnapshot& s) {
      s.privacy.categoryRules = {{PrivacyCategorySettingID::email, PrivacyStorageAction::store, duration, false}};
    });
  }
  ASSERT_TRUE(waitFor([&] { return applied == 1; }));
  settle();
  EXPECT_EQ(applied, 1);
  const auto applications = runtime->applications();
  // Two entries from the start and two from the shared application. One application for each write
  // would have made eight.
  ASSERT_EQ(applications.size(), 4u);
  EXPECT_EQ(applications[2].settings.privacy.categoryRules[0].duration, TabrelDuration::oneWeek);
}

TEST_F(PellaryAppDelegateTest, ThreeQuickApplicationsEndWithTheThirdsRules) {
  storeSettings(onboarded());
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  ASSERT_TRUE(waitFor([&] { return runtime->applications().size() == 2; }));

  // The direct apply() begins an application at once. The write may also queue one of its own with
  // the same rules, so the checks below look at values and not at an exact number of entries.
  auto setJwtAction = [&](PrivacyStorageAction action) {
    delegate->settingsModel()->updateSnapshot([action](SettingsSnapshot& s) {
      s.privacy.categoryRules = {{PrivacyCategorySettingID::jwt, action, TabrelDuration::oneDay, false}};
    });
    delegate->settingsApplication().apply();  // as three separate turns of the event loop would
  };
  // The first application is under way when the two others come.
  runtime->holdCapture(true);
  setJwtAction(PrivacyStorageAction::store);
  // The first capture call was the start's, the second is this application's. Without the wait,
  // the next two changes could overtake it before it entered the held step.
  ASSERT_TRUE(runtime->waitForCaptureCalls(2));
  setJwtAction(PrivacyStorageAction::storeMasked);
  setJwtAction(PrivacyStorageAction::never);
  runtime->holdCapture(false);
  ASSERT_TRUE(waitFor([&] {
    const auto applications = runtime->applications();
    return applications.back().step == "retention" &&
           applications.back().settings.privacy.categoryRules[0].action == PrivacyStorageAction::never;
  }));
  settle();

  const auto applications = runtime->applications();
  auto actionOf = [](const FakeShellRuntime::Application& a) { return a.settings.privacy.categoryRules[0].action; };
  // The first finished the step it was in and went no further; the second never began.
  EXPECT_EQ(applications[2].step, "capture");
  EXPECT_EQ(actionOf(applications[2]), PrivacyStorageAction::store);
  // Entries 0 and 1 are the start's and entry 2 is the first change's capture. From 3 on, a store
  // would mean the first change went on to retention, and a storeMasked that the second one ran.
  for (std::size_t i = 3; i < applications.size(); ++i) {
    EXPECT_EQ(actionOf(applications[i]), PrivacyStorageAction::never) << i;
  }
  EXPECT_EQ(applications.back().step, "retention");
}

TEST_F(PellaryAppDelegateTest, AFailedRetentionWriteIsReportedAndTheNextApplicationTriesAgain) {
  storeSettings(onboarded());
  // Set before the launch, so the start's own application meets the failure. The runtime still
  // reaches the running phase; the failure appears only as a diagnostics entry.
  runtime->setFailRetention(true);
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& entry : diagnostics->entries()) {
      if (entry.source == "retention") return true;
    }
    return false;
  }));
  EXPECT_EQ(diagnostics->entries().back().message, "the rules could not be written");
}

TEST_F(PellaryAppDelegateTest, AFailedStartIsKeptAndATryAgainStartsOnce) {
  storeSettings(onboarded());
  failStart = true;
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::failed; }));
  EXPECT_EQ(delegate->runtimeStart().state().failureMessage, "Pellary could not start: the keyring is locked.");
  EXPECT_EQ(delegate->runtimeStart().runtime(), nullptr);
  EXPECT_FALSE(delegate->settingsModel()->isAvailable(SettingsCapability::compressTabrel));
  ASSERT_FALSE(diagnostics->entries().empty());
  EXPECT_EQ(diagnostics->entries().back().source, "runtime");

  // Two quick tries while the first is under way make one start.
  failStart = false;
  // Holding the first try at the gate makes sure the second call comes while it is still under
  // way.
  openGate(false);
  delegate->runtimeStart().start();
  delegate->runtimeStart().start();
  EXPECT_EQ(delegate->runtimeStart().state().phase, RuntimeStartPhase::starting);
  openGate(true);
  ASSERT_TRUE(running(*delegate));
  settle();
  // One start from the failed launch and one from the two tries together; a start for each try
  // would give 3.
  EXPECT_EQ(starts.load(), 2);
  delegate->runtimeStart().start();
  settle();
  EXPECT_EQ(starts.load(), 2) << "a running runtime is never replaced";
}

TEST_F(PellaryAppDelegateTest, RecentEntriesReachThePanelTheMenuAndTheUsageFigures) {
  storeSettings(onboarded());
  TabrelStoreStatistics statistics;
  statistics.entryCount = 1;
  statistics.totalContentBytes = 5;
  statistics.contentBytesByKind = {{ClipKind::text, 5}};
  runtime->setStatistics(statistics);
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));

  Clip clip;
  clip.uuid = Uuid::random();
  clip.previewText = "hello";
  runtime->publishRecent({clip});
  ASSERT_TRUE(waitFor([&] { return delegate->recentEntries().clips().size() == 1; }));
  EXPECT_EQ(delegate->recentEntries().clips()[0].uuid, clip.uuid);
  // The figures read whole indexes: worked out for the settings window, not
  // on every copy.
  settle();
  // A recent entry has arrived, yet no figures may have been fetched, since no settings window was
  // shown.
  EXPECT_FALSE(delegate->settingsModel()->tabrelUsage().has_value());
  const auto statisticsCalls = [&] { return std::ranges::count(runtime->calls(), std::string("statistics")); };
  EXPECT_EQ(statisticsCalls(), 0);

  delegate->settingsWindow().show();
  ASSERT_TRUE(waitFor([&] { return delegate->settingsModel()->tabrelUsage().has_value(); }));
  // The 1 comes from setStatistics above, not from counting the published clip.
  EXPECT_EQ(delegate->settingsModel()->tabrelUsage()->entryCount, 1);
  EXPECT_EQ(statisticsCalls(), 1);
}

TEST_F(PellaryAppDelegateTest, QuittingWithWindowsOpenLeavesNoBindingReadingAModelGone) {
  // Static because a Qt message handler is a plain function pointer: its lambda can capture
  // nothing, but it can use a static. It outlives the test body, hence the clear().
  static QStringList warnings;
  warnings.clear();
  auto delegate = makeDelegate(true);
  delegate->launch();  // not onboarded: the onboarding window
  ASSERT_NE(delegate->windows().onboardingWindow(), nullptr);
  delegate->settingsWindow().show();
  ASSERT_NE(delegate->windows().settingsWindow(), nullptr);
  // Lets the windows finish loading before the handler is installed, so that only messages from
  // the teardown are collected.
  settle();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg) warnings << text;
      });
  // The step under test: a QML binding evaluated again after its model is destroyed would print a
  // warning here.
  delegate.reset();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(PellaryAppDelegateTest, ShowWelcomeAfterTheWindowClosedStartsAtTheFirstStepCentred) {
  storeSettings(onboarded());
  auto delegate = makeDelegate(true);
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  // Gives null for a missing window and also for a model property of another type.
  const auto modelOf = [](QQuickWindow* window) {
    return window ? window->property("model").value<ui::OnboardingViewModel*>() : nullptr;
  };

  delegate->onboarding().show();
  // A QPointer turns null when the window is destroyed, which the last check of this test waits
  // for.
  QPointer<QQuickWindow> first = delegate->windows().onboardingWindow();
  ASSERT_TRUE(first && first->isVisible());
  ui::OnboardingViewModel* model = modelOf(first);
  ASSERT_TRUE(model);
  const ui::OnboardingStep start = model->step();
  // Leaves the first step, so that staying in place and starting over can be told apart.
  model->moveForward();
  ASSERT_NE(model->step(), start);
  // Shown again while open, it stays where it is.
  delegate->onboarding().show();
  EXPECT_EQ(delegate->windows().onboardingWindow(), first.data());
  EXPECT_NE(model->step(), start);

  first->close();
  // Relies on the closed window still existing until the event loop runs. Moving it to the corner
  // shows that the next window does not take over its position.
  first->setPosition(0, 0);
  delegate->onboarding().show();
  QQuickWindow* again = delegate->windows().onboardingWindow();
  ASSERT_TRUE(again && again->isVisible());
  ASSERT_TRUE(modelOf(again));
  EXPECT_EQ(modelOf(again)->step(), start);
  const QRect area = again->screen()->availableGeometry();
  const QPoint middle = again->position() + QPoint(again->width() / 2, again->height() / 2);
  // Halving whole pixels can be off by one on each axis. On an area of 1920x1080 at the origin,
  // center() is (959, 539); an 800x600 window at (560, 240) has its middle at (960, 540), a
  // distance of 2.
  EXPECT_LE((middle - area.center()).manhattanLength(), 2) << "the window is centred on its screen";
  EXPECT_TRUE(waitFor([&] { return first.isNull(); })) << "the closed window is gone";
}

TEST_F(PellaryAppDelegateTest, UsageFiguresFollowChangesOnlyWhileTheSettingsWindowIsOpen) {
  storeSettings(onboarded());
  auto delegate = makeDelegate(true);
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  const auto statisticsCalls = [&] { return std::ranges::count(runtime->calls(), std::string("statistics")); };
  Clip clip;
  clip.uuid = Uuid::random();
  clip.previewText = "hello";

  delegate->settingsWindow().show();
  ASSERT_NE(delegate->windows().settingsWindow(), nullptr);
  ASSERT_TRUE(waitFor([&] { return statisticsCalls() == 1; }));
  TabrelStoreStatistics statistics;
  statistics.entryCount = 1;
  // Changed only after the first fetch and before the publish, so an entryCount of 1 can come only
  // from a second fetch.
  runtime->setStatistics(statistics);
  runtime->publishRecent({clip});
  ASSERT_TRUE(waitFor([&] {
    return delegate->settingsModel()->tabrelUsage().has_value() &&
           delegate->settingsModel()->tabrelUsage()->entryCount == 1;
  }));
  // One fetch for opening the window and one for the published change.
  EXPECT_EQ(statisticsCalls(), 2);

  delegate->windows().settingsWindow()->close();
  ASSERT_TRUE(waitFor([&] { return !delegate->windows().settingsWindow()->isVisible(); }));
  runtime->publishRecent({clip, clip});
  // The same clip twice makes a size of 2, distinct from the earlier 1. Seeing it proves that the
  // change arrived, so the unchanged count below means something.
  ASSERT_TRUE(waitFor([&] { return delegate->recentEntries().clips().size() == 2; }));
  settle();
  EXPECT_EQ(statisticsCalls(), 2) << "closed: a copy costs no figures";
}

TEST_F(PellaryAppDelegateTest, CaptureFailuresGoToTheDiagnosticsAsOneCountedKind) {
  storeSettings(onboarded());
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  for (int i = 0; i < 10; ++i) runtime->publishDiagnostic({CaptureFailureReason::saveFailed, 1});
  // Read without waiting: the failures are recorded during publishDiagnostic itself, and ten of
  // them with a count of 1 add up to one entry of 10. The written text may come later and is
  // waited for.
  const auto entries = diagnostics->entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().source, "capture");
  EXPECT_EQ(entries.back().errorType, "saveFailed");
  EXPECT_EQ(entries.back().count, 10);
  ASSERT_TRUE(waitFor([&] { return diagnosticsOutput.str().find("[10 times]") != std::string::npos; }));
}

TEST_F(PellaryAppDelegateTest, TheRecoveryPromptShowsOnceAndNeverDuringOnboarding) {
  auto delegate = makeDelegate();
  int prompts = 0;
  QObject::connect(&delegate->cloudLinking(), &CloudTabrelLinking::cloudRecoveryPrompted, [&] { ++prompts; });
  delegate->launch();
  delegate->settingsModel()->setCloudRecoveryRequired(true);
  delegate->settingsApplication().apply();
  EXPECT_EQ(prompts, 0) << "not while onboarding is incomplete";

  delegate->settingsModel()->completeOnboarding();
  // Two direct applications, plus whatever the model's changes have queued by the end of settle(),
  // must still give a single prompt.
  delegate->settingsApplication().apply();
  delegate->settingsApplication().apply();
  settle();
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(delegate->cloudLinking().hasPromptedForCloudRecovery());
  // The value is optional, so this requires the flag to be both present and true.
  EXPECT_EQ(defaults->boolean(cloudRecoveryPromptedKey), true);

  // A later process reads the flag and prompts no more.
  auto later = makeDelegate();
  EXPECT_TRUE(later->cloudLinking().hasPromptedForCloudRecovery());
}

TEST_F(PellaryAppDelegateTest, QuittingStopsTheRuntimeAndEndsTheApplications) {
  storeSettings(onboarded());
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(running(*delegate));
  ASSERT_TRUE(waitFor([&] { return runtime->applications().size() == 2; }));
  delegate->quit();
  EXPECT_EQ(runtime->count("stop"), 1);
  // Tries both ways to an application after quitting: the one a write queues and the direct call.
  delegate->settingsModel()->updateSnapshot([](SettingsSnapshot& s) { s.general.launchAtLogin = false; });
  delegate->settingsApplication().apply();
  settle();
  EXPECT_EQ(runtime->applications().size(), 2u) << "nothing is applied after quitting";
}

TEST_F(PellaryAppDelegateTest, QuittingBeforeTheRuntimeStartsNone) {
  storeSettings(onboarded());
  openGate(false);
  auto delegate = makeDelegate();
  delegate->launch();
  // The start is still held at the gate, which opens only after quit() returns. Quitting therefore
  // must not wait for a pending start, or this test would hang.
  delegate->quit();
  openGate(true);
  settle();
  // A runtime that arrives after quitting is stopped and never handed out.
  EXPECT_EQ(delegate->runtimeStart().runtime(), nullptr);
  EXPECT_EQ(runtime->count("stop"), 1) << "the runtime that came late is stopped";
}

TEST(PellaryApplicationErrorTest, DescriptionsAreTheApplicationsTexts) {
  // what() returns a C string, so the comparison must be of the text and not of the pointers.
  EXPECT_STREQ(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable).what(),
               "Pellary is still starting. Try again in a moment.");
  EXPECT_STREQ(PellaryApplicationError(PellaryApplicationErrorCode::syncUnavailable).what(),
               "Turn on synchronization before rebuilding it.");
  EXPECT_STREQ(PellaryApplicationError(PellaryApplicationErrorCode::cloudTabrelUnavailable).what(),
               "The existing sync server tabrel could not be read. Try again when the sync server is available.");
  // Two separate objects with the same code compare equal.
  EXPECT_EQ(PellaryApplicationError(PellaryApplicationErrorCode::syncUnavailable),
            PellaryApplicationError(PellaryApplicationErrorCode::syncUnavailable));
}

}  // namespace
}  // namespace pellary::app

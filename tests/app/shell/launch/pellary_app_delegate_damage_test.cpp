// The delegate facing a damaged history and unusable settings: it says so
// on stderr and in the problem window, never claims to record while it
// cannot, and sets a damaged history aside only when the person asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "core/store/database/database.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeShellRuntime;

// Fixture for launches that meet trouble. The damaged flag decides whether startRuntime throws or
// returns the fake runtime, and the counters show how often a start or a setting aside was asked
// for. Tests first store their settings, then make the delegate, then launch it, since launch
// reads what is stored.
class PellaryAppDelegateDamageTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    defaults = DefaultsStore::shared(folder.path() / "config" / "defaults.json");
  }

  // Writes through the same kind of store and under the same key as the delegate's settings, so
  // launch finds the document as if an earlier run had saved it.
  void storeSettings(const SettingsSnapshot& snapshot) {
    DefaultsSettingsStore(defaults, "pellary.settings.v1").save(encodeSettingsDocument(snapshot));
  }
  // With onboarding completed, launch() starts the runtime without further steps.
  static SettingsSnapshot onboarded() {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    return snapshot;
  }

  // Only builds the delegate; the test calls launch() when its settings and flags are in place.
  std::unique_ptr<PellaryAppDelegate> makeDelegate(bool showsWindows = false) {
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    // Counts before it throws, so failed attempts are included in starts. The settings are kept
    // too, which lets a test see what the runtime was really given after any fallback.
    dependencies.startRuntime = [this](const SettingsSnapshot& settings) -> std::shared_ptr<ShellRuntime> {
      ++starts;
      startedWith = settings;
      if (damaged) throw DatabaseError(11, 11, "checking the history database: it is damaged");
      return runtime;
    };
    // Clearing the flag makes the next start succeed, as it would with a fresh database.
    dependencies.setDamagedHistoryAside = [this] {
      ++setAside;
      damaged = false;
    };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
    // Kept apart from the diagnostics, so a test can check that no claim to be recording was made
    // while an error was reported.
    dependencies.statusOutput = &statusOutput;
    dependencies.showsWindows = showsWindows;
    return std::make_unique<PellaryAppDelegate>(std::move(dependencies));
  }

  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<FakeShellRuntime> runtime = std::make_shared<FakeShellRuntime>();
  std::atomic<int> starts{0};
  std::atomic<int> setAside{0};
  std::atomic<bool> damaged{false};
  // A plain value beside the atomics: tests read it only after they have seen the start finish.
  SettingsSnapshot startedWith;
  std::ostringstream diagnosticsOutput;
  std::ostringstream statusOutput;
};

TEST_F(PellaryAppDelegateDamageTest, ADamagedHistoryIsToldAndSetAsideOnlyWhenThePersonChooses) {
  storeSettings(onboarded());
  damaged = true;
  auto delegate = makeDelegate(true);
  delegate->launch();
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::failed; }));
  EXPECT_TRUE(delegate->runtimeStart().state().historyDamaged);
  EXPECT_NE(delegate->runtimeStart().state().failureMessage.find("damaged"), std::string::npos);
  EXPECT_NE(diagnosticsOutput.str().find("damaged"), std::string::npos);
  // The status line that claims recording must be absent while the start has failed.
  EXPECT_EQ(statusOutput.str().find("keeping the clipboard history"), std::string::npos);
  ASSERT_NE(delegate->windows().problemWindow(), nullptr);
  EXPECT_TRUE(delegate->windows().problemWindow()->isVisible());
  EXPECT_TRUE(delegate->windows().problemWindow()->property("canStartNewHistory").toBool());
  EXPECT_EQ(setAside.load(), 0) << "nothing is moved before the person chooses";

  // "Try again" leaves the file where it is.
  QMetaObject::invokeMethod(delegate->windows().problemWindow(), "tryAgainRequested");
  // The phase was already failed before the request, so waiting for it alone would pass at once.
  // The count of 2 proves that a second attempt was made.
  ASSERT_TRUE(waitFor(
      [&] { return starts.load() == 2 && delegate->runtimeStart().state().phase == RuntimeStartPhase::failed; }));
  EXPECT_EQ(setAside.load(), 0);

  // The one request that may move the file: it sets the history aside and then starts again.
  QMetaObject::invokeMethod(delegate->windows().problemWindow(), "startNewHistoryRequested");
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
  EXPECT_EQ(setAside.load(), 1);
  // Three starts: the launch, the try again, and the one after the history was set aside.
  EXPECT_EQ(starts.load(), 3);
  EXPECT_NE(statusOutput.str().find("keeping the clipboard history"), std::string::npos);
  // The window is hidden once the runtime runs, but the pointer stays valid.
  EXPECT_FALSE(delegate->windows().problemWindow()->isVisible());
  delegate->quit();
}

TEST_F(PellaryAppDelegateDamageTest, DamageFoundWhileRunningStopsTheClaimAndShowsTheProblem) {
  storeSettings(onboarded());
  auto delegate = makeDelegate(true);
  delegate->launch();
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));

  // Here the start succeeded and the damage arrives later, as a diagnostic from the running
  // runtime instead of an exception from startRuntime. The phase has to move from running to
  // failed.
  runtime->publishDiagnostic({CaptureFailureReason::databaseDamaged, 1});
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::failed; }));
  EXPECT_NE(delegate->runtimeStart().state().failureMessage.find("damaged"), std::string::npos);
  ASSERT_NE(delegate->windows().problemWindow(), nullptr);
  EXPECT_TRUE(delegate->windows().problemWindow()->isVisible());
  // With the damaged file open, only quitting helps: no button promises more.
  EXPECT_FALSE(delegate->windows().problemWindow()->property("canTryAgain").toBool());
  EXPECT_FALSE(delegate->windows().problemWindow()->property("canStartNewHistory").toBool());
  // Waited for separately, because the report may be written after the phase has changed.
  ASSERT_TRUE(waitFor([&] { return diagnosticsOutput.str().find("damaged") != std::string::npos; }));
  delegate->quit();
}

TEST_F(PellaryAppDelegateDamageTest, AnUnreadableSettingsFileIsToldAndTheStrictRulesStart) {
  defaults.reset();  // the next look reads the file afresh
  // No settings were saved in this test, so the folder may not exist yet, and an ofstream does not
  // create it.
  std::filesystem::create_directories(folder.path() / "config");
  {
    // The inner block closes the stream, so the cut-off text is on disk before the store looks at
    // it.
    std::ofstream out(folder.path() / "config" / "defaults.json");
    out << "{\"format\": 1, \"values\": {";  // cut off
  }
  defaults = DefaultsStore::shared(folder.path() / "config" / "defaults.json");
  auto delegate = makeDelegate(true);
  delegate->launch();
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
  // The stored rules cannot be known, so the runtime gets the strict preset and does not stay
  // stopped.
  EXPECT_EQ(startedWith.privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
  EXPECT_NE(diagnosticsOutput.str().find("could not be read"), std::string::npos);
  ASSERT_NE(delegate->windows().settingsWindow(), nullptr);
  EXPECT_TRUE(delegate->windows().settingsWindow()->isVisible());
  // The person lands on the section whose rules were replaced.
  EXPECT_EQ(delegate->settingsModel()->selectedSection(), SettingsSection::privacy);
  delegate->quit();
}

TEST_F(PellaryAppDelegateDamageTest, AnInvalidSettingValueIsToldOnStderrByName) {
  SettingsSnapshot settings = onboarded();
  // A document that reads well but holds a value out of range. Only this field is replaced: the
  // start gets 50 in place of -1, and the report names the field.
  settings.tabrel.maximumEntryMegabytes = -1;
  storeSettings(settings);
  auto delegate = makeDelegate();
  delegate->launch();
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
  EXPECT_EQ(startedWith.tabrel.maximumEntryMegabytes, 50);
  EXPECT_NE(diagnosticsOutput.str().find("tabrel.maximumEntryMegabytes"), std::string::npos);
  delegate->quit();
}

TEST_F(PellaryAppDelegateDamageTest, ASettingsValueOfTheWrongTypeIsToldAndTheStrictRulesStart) {
  SettingsSnapshot chosen = onboarded();
  // Balanced is stored on purpose: strict rules at the start can then only come from the fallback,
  // not from the document.
  chosen.privacy.apply(PrivacyPreset::balanced);
  const Bytes document = encodeSettingsDocument(chosen);
  // The bytes are a valid document, but they are stored as a string value, so the failure lies in
  // the type and not in the content.
  defaults->set("pellary.settings.v1", DefaultsValue::fromString(std::string(document.begin(), document.end())));
  auto delegate = makeDelegate(true);
  delegate->launch();
  ASSERT_TRUE(waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; }));
  EXPECT_EQ(startedWith.privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
  EXPECT_NE(diagnosticsOutput.str().find("could not be read"), std::string::npos);
  // The flag for completed onboarding could not be read either, yet the person is not sent through
  // onboarding again; the settings window opens instead.
  EXPECT_EQ(delegate->windows().onboardingWindow(), nullptr);
  ASSERT_NE(delegate->windows().settingsWindow(), nullptr);
  EXPECT_TRUE(delegate->windows().settingsWindow()->isVisible());
  delegate->quit();
}

// The document loads; every save meets the given failure.
class FailingSettingsStore final : public SettingsPersisting {
 public:
  explicit FailingSettingsStore(std::errc failure) : failure_(failure) {}
  // Hands out an onboarded document, so the launch goes through and the save is the only thing
  // that fails.
  std::optional<Bytes> load() override {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.hasCompletedOnboarding = true;
    return encodeSettingsDocument(snapshot);
  }
  void save(const Bytes&) override {
    // The text of a filesystem_error includes the message of its error code, and that is where the
    // expected cause comes from.
    throw std::filesystem::filesystem_error("cannot create file", "/config/pellary/.defaults.json.tmp",
                                            std::make_error_code(failure_));
  }

 private:
  std::errc failure_;
};

TEST_F(PellaryAppDelegateDamageTest, ASettingsSaveThatFailsNamesItsCauseOnStderr) {
  struct Case {
    const char* name;
    std::errc failure;
    // The system's own message for the error code, as it must appear in the report.
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"full disk", std::errc::no_space_on_device, "No space left on device"},
      {"read-only folder", std::errc::read_only_file_system, "Read-only file system"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, or the line count below would include the report of the case before.
    diagnosticsOutput.str({});
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.settingsPersistence = std::make_shared<FailingSettingsStore>(c.failure);
    dependencies.startRuntime = [this](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> { return runtime; };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
    dependencies.statusOutput = &statusOutput;
    PellaryAppDelegate delegate(std::move(dependencies));
    delegate.launch();
    // Changing the snapshot saves it at once, through the failing store. The output is read on the
    // next line without waiting, so the report has to be written within this call.
    delegate.settingsModel()->updateSnapshot([](SettingsSnapshot& s) { s.tabrel.maximumEntryMegabytes = 40; });
    const std::string output = diagnosticsOutput.str();
    EXPECT_NE(output.find("settings"), std::string::npos) << c.name;
    EXPECT_NE(output.find(c.cause), std::string::npos) << c.name << ": " << output;
    // One newline means one report: a failed save must not be told twice.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << c.name << ": " << output;
    delegate.quit();
  }
}

}  // namespace
}  // namespace pellary::app

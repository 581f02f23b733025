// The welcome window at each of its steps as a screen reader reads it, with
// the desktop's accessibility bus on: every control has a name of its own,
// and is announced enabled, disabled, checked or not as it is drawn.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <functional>
#include <memory>
#include <ostream>

#include "support/onboarding_fixture.h"
#include "support/onboarding_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/accessibility_bus.h"
#include "ui/foundation/support/accessibility_tree.h"

namespace pellary::ui {
namespace {

using onboarding_test::OnboardingModelHarness;
using onboarding_test::OnboardingWindow;

// One step of onboarding: how to bring a fresh harness there, and what the window must then
// announce.
struct StepCase {
  const char* name;
  // Run before the window is built, so it may only drive the model and its capabilities.
  std::function<void(OnboardingModelHarness&)> reach;
  // A control the step must show, by accessible name: proof the tree was read.
  const char* control;
  // Whether Continue is greyed here: then it is announced unavailable and says why.
  bool continueBlocked = false;
};

// Without this, googletest would print the parameter as raw bytes, since it cannot print a struct
// that holds a std::function.
void PrintTo(const StepCase& step, std::ostream* out) {
  *out << step.name;
}

// SetUp makes only the harness. The window is built in the test body, after the model has reached
// its step, so it opens there directly.
class OnboardingAccessibilityTest : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    // A fatal failure here keeps googletest from running the test body, so h is not used while it
    // is still null.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    ASSERT_TRUE(qml_test::accessibilityBusOn()) << "the accessibility bus did not come up";
    h = std::make_unique<OnboardingModelHarness>();
  }

  std::unique_ptr<OnboardingModelHarness> h;
  AppearanceEnvironment environment;
  // Declared last and so destroyed first, while the model and the environment it was given still
  // exist.
  std::unique_ptr<OnboardingWindow> view;
};

TEST_P(OnboardingAccessibilityTest, EveryControlIsNamedAndAnnouncedAsDrawn) {
  GetParam().reach(*h);
  view = std::make_unique<OnboardingWindow>(h->model, environment);
  // The window is null when its QML did not load, and error then holds the reason.
  ASSERT_TRUE(view->window) << view->error.toStdString();
  ASSERT_TRUE(view->show());

  const QStringList problems = qml_test::accessibilityTreeProblems(view->window.get());
  // Joined into one message, so a single failed run lists each problem in the tree.
  EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  // An empty tree would have no problems to report either, so the check above counts only if a
  // control known to be on this step is found.
  const QStringList names = qml_test::interactiveNames(view->window.get());
  EXPECT_TRUE(names.contains(GetParam().control)) << names.join(" | ").toStdString();
  QAccessibleInterface* next = qml_test::findInteractive(view->window.get(), "Continue");
  // Only the CoreLoop step may lack a Continue button. On any other step a missing one fails here,
  // where the if below would quietly skip its checks. The name is a plain char pointer, so it is
  // compared through std::string to compare text and not addresses.
  ASSERT_TRUE(next || GetParam().name == std::string("CoreLoop"));
  if (next) {
    // disabled is a one-bit field of QAccessible::State, hence the cast before it is compared with
    // a bool.
    EXPECT_EQ(bool(next->state().disabled), GetParam().continueBlocked);
    // The description must be empty exactly when Continue is free: both sides are true on the
    // Privacy step and both false on SyncPhrase.
    EXPECT_EQ(next->text(QAccessible::Description).isEmpty(), !GetParam().continueBlocked)
        << next->text(QAccessible::Description).toStdString();
  }
}

// The start shared by five of the steps below: nothing found by the inspection, and the shortcut
// practised with success. It leaves the moves between steps to the caller.
void practised(OnboardingModelHarness& h) {
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  h.model.practiceShortcut();
  // practiceShortcut records a call that the test answers itself. It has to come first, since
  // back() on an empty list is undefined.
  h.capabilities->practiceCalls.back()->succeed(true);
  onboarding_test::settle();
}

INSTANTIATE_TEST_SUITE_P(Steps, OnboardingAccessibilityTest,
                         ::testing::Values(StepCase{"Shortcut",
                                                    [](OnboardingModelHarness& h) {
                                                      // No practice here: the model stays on the first
                                                      // step, where the practice button is the control to
                                                      // find.
                                                      h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
                                                    },
                                                    "Practice shortcut"},
                                           StepCase{"Privacy",
                                                    [](OnboardingModelHarness& h) {
                                                      practised(h);
                                                      h.model.moveForward();
                                                    },
                                                    "Continue"},
                                           StepCase{"SyncOff",
                                                    [](OnboardingModelHarness& h) {
                                                      practised(h);
                                                      // Sync is left off, and Continue is expected to be
                                                      // free; the next two cases differ by turning it on.
                                                      h.moveToSyncStep();
                                                    },
                                                    "Sync this tabrel with the sync server"},
                                           StepCase{"SyncPhrase",
                                                    [](OnboardingModelHarness& h) {
                                                      practised(h);
                                                      h.moveToSyncStep();
                                                      // Sync turned on and a phrase just made are what set
                                                      // this case apart from SyncOff, and Continue is now
                                                      // expected to be blocked.
                                                      h.model.setSyncEnabled(true);
                                                      h.createPhrase();
                                                    },
                                                    "I saved it", true},
                                           StepCase{"SyncVerification",
                                                    [](OnboardingModelHarness& h) {
                                                      practised(h);
                                                      h.moveToSyncStep();
                                                      h.model.setSyncEnabled(true);
                                                      h.createPhrase();
                                                      // One call further than SyncPhrase: the window now
                                                      // asks for words of the phrase, so a word field is
                                                      // the control to find.
                                                      h.model.beginRecoveryVerification();
                                                    },
                                                    "Recovery word 4", true},
                                           StepCase{"SyncUnlock",
                                                    [](OnboardingModelHarness& h) {
                                                      // The practice is spelled out here because
                                                      // practised() would inspect with noExistingTabrel,
                                                      // while this case needs a tabrel that asks for its
                                                      // recovery phrase.
                                                      h.inspectWith(OnboardingCloudTabrelState::recoveryRequired());
                                                      h.model.practiceShortcut();
                                                      h.capabilities->practiceCalls.back()->succeed(true);
                                                      onboarding_test::settle();
                                                      h.moveToSyncStep();
                                                    },
                                                    "24-word recovery phrase", true},
                                           StepCase{"CoreLoop",
                                                    [](OnboardingModelHarness& h) {
                                                      practised(h);
                                                      // Walks on without knowing how many steps lie
                                                      // between; it relies on each moveForward bringing
                                                      // the model nearer to the last one.
                                                      while (h.model.step() != OnboardingStep::coreLoop)
                                                        h.model.moveForward();
                                                    },
                                                    "Open at login"}),
                         [](const ::testing::TestParamInfo<StepCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace pellary::ui

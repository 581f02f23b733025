// The onboarding window from the keyboard alone, on the X server: every
// control of the privacy step is reached by Tab, the presets form a radio
// group the arrows move through, the store-everything question opens on its
// safe button and gives the focus back, and the focus ring shows in the
// grabbed pixels. The pictures are kept in the build folder for a person to
// look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "support/onboarding_fixture.h"
#include "support/onboarding_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/keyboard_focus.h"
#include "ui/foundation/support/qml_fixture.h"

namespace pellary::ui {
namespace {

using onboarding_test::OnboardingModelHarness;
using onboarding_test::OnboardingWindow;
using qml_test::press;

// Opens the window on the privacy step with the balanced preset chosen. The arrow tests derive
// from it, so a change to SetUp reaches them too.
class OnboardingKeyboardIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    qml_test::application();
    h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
    h.model.practiceShortcut();
    h.capabilities->practiceCalls.back()->succeed(true);
    onboarding_test::settle();
    // The model is taken to the privacy step before the window exists, so the window opens on it
    // and no change of step runs during the test.
    h.model.moveForward();
    // The chosen card is the group's Tab stop, so the tests that tab to presetCard-balanced depend
    // on this choice.
    h.model.applyPrivacyPreset(PrivacyPreset::balanced);
    view = std::make_unique<OnboardingWindow>(h.model, environment);
    ASSERT_TRUE(view->window) << view->error.toStdString();
    ASSERT_TRUE(view->show());
    ASSERT_TRUE(qml_test::waitUntil([&] { return view->window->isExposed(); }));
    // Qt Quick gives items active focus only while their window has the focus, so the window must
    // be active before the first key is pressed.
    ASSERT_TRUE(qml_test::activate(view->window.get()));
  }

  QQuickWindow* window() { return view->window.get(); }
  // Gives an empty name while nothing has the focus, so it can be polled as the focus moves from
  // one item to another.
  QString focusName() {
    QQuickItem* focus = window()->activeFocusItem();
    return focus ? qml_test::nameOf(focus) : QString();
  }
  void save(const QImage& picture, const QString& name) {
    // mkpath also makes missing parent folders and succeeds when the folder is already there.
    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/" + name + ".png"));
  }

  OnboardingModelHarness h;
  AppearanceEnvironment environment;
  // Built at the end of SetUp and, declared last, destroyed before the model and environment it
  // was given.
  std::unique_ptr<OnboardingWindow> view;
};

TEST_F(OnboardingKeyboardIntegrationTest, TabReachesEveryControlOfThePrivacyStepWithARing) {
  // One Tab stop for the preset group, then the window's buttons, round again.
  QSet<QString> reached;
  // Twelve presses go round three times if the four stops named below are the only ones, and still
  // leave room for further stops.
  for (int i = 0; i < 12; ++i) {
    press(window(), Qt::Key_Tab);
    QQuickItem* focus = window()->activeFocusItem();
    ASSERT_TRUE(focus) << "Tab " << i << " left no focus";
    reached.insert(qml_test::nameOf(focus));
    // The new focus has to be drawn before the grab, or the picture would show the ring round the
    // item before.
    ASSERT_TRUE(view->render());
    const QImage picture = qml_test::grab(window());
    // The focus can land on this card more than once; a later picture then replaces the earlier
    // one.
    if (qml_test::nameOf(focus) == "presetCard-balanced") save(picture, "onboarding_keyboard_preset_focus");
    EXPECT_TRUE(qml_test::ringDrawnAround(picture, focus)) << "Tab " << i;
    EXPECT_TRUE(qml_test::wholeInWindow(window(), focus)) << qml_test::nameOf(focus).toStdString();
  }
  for (const QString name : {"presetCard-balanced", "skipButton", "backButton", "primaryButton"}) {
    EXPECT_TRUE(reached.contains(name)) << name.toStdString();
  }
  // The group is one stop: the cards not chosen are reached by the arrows.
  EXPECT_FALSE(reached.contains("presetCard-strict"));
  EXPECT_FALSE(reached.contains("presetCard-storeEverything"));
}

// One arrow key pressed on the balanced card, with the item that has the focus afterwards and the
// preset the model then holds.
struct ArrowCase {
  const char* name;
  Qt::Key key;
  const char* focused;
  const char* chosen;
  // The card the arrow went to.
  const char* card;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one the fixture already has.
class OnboardingPresetArrowTest : public OnboardingKeyboardIntegrationTest,
                                  public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(OnboardingPresetArrowTest, ArrowsMoveAndChooseWithinTheGroup) {
  // Balanced is the middle card, so Left and Up lead to strict, Right and Down to store
  // everything.
  ASSERT_TRUE(qml_test::tabTo(window(), [](QQuickItem* item) { return item->objectName() == "presetCard-balanced"; }));
  press(window(), GetParam().key);
  // Polled, because the focus may arrive some time after the key, as when it has to pass into a
  // question that is just opening.
  EXPECT_TRUE(qml_test::waitUntil([&] { return focusName() == GetParam().focused; })) << focusName().toStdString();
  EXPECT_EQ(h.model.selectedPresetName(), GetParam().chosen);
  // Each card says whether it is the chosen one.
  for (const char* preset : {"strict", "balanced", "storeEverything"}) {
    QQuickItem* card = view->item(QStringLiteral("presetCard-") + preset);
    ASSERT_TRUE(card) << preset;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(card);
    // The query gives null for an item without an accessible interface, and the checks below would
    // then read through it.
    ASSERT_TRUE(accessible) << preset;
    EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
    // Compared with the model, so over the three rounds just the chosen card may be announced as
    // checked.
    EXPECT_EQ(accessible->state().checked, h.model.selectedPresetName() == preset) << preset;
    // After Right, balanced is still the checked card but no card is focused, because the focus is
    // on the question's Cancel button.
    EXPECT_EQ(accessible->state().focused, qml_test::nameOf(window()->activeFocusItem()) == card->objectName())
        << preset;
  }
  EXPECT_NE(view->item(GetParam().card), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OnboardingPresetArrowTest,
    ::testing::Values(
        ArrowCase{"Left", Qt::Key_Left, "presetCard-strict", "strict", "presetCard-strict"},
        ArrowCase{"Up", Qt::Key_Up, "presetCard-strict", "strict", "presetCard-strict"},
        // Store everything asks first: focus moves, the choice waits.
        ArrowCase{"Right", Qt::Key_Right, "storeEverythingCancel", "balanced", "presetCard-storeEverything"},
        ArrowCase{"Down", Qt::Key_Down, "storeEverythingCancel", "balanced", "presetCard-storeEverything"}),
    [](const ::testing::TestParamInfo<ArrowCase>& test) { return std::string(test.param.name); });

TEST_F(OnboardingKeyboardIntegrationTest, TheStoreEverythingQuestionOpensOnCancelAndGivesTheFocusBack) {
  ASSERT_TRUE(qml_test::tabTo(window(), [](QQuickItem* item) { return item->objectName() == "presetCard-balanced"; }));
  press(window(), Qt::Key_Right);
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusName() == "storeEverythingCancel"; })) << focusName().toStdString();
  ASSERT_TRUE(view->render());
  save(qml_test::grab(window()), "onboarding_keyboard_store_everything_question");
  press(window(), Qt::Key_Escape);
  // The focus returns to the card the arrow had gone to, not to balanced where it started,
  // although balanced is still the chosen preset.
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusName() == "presetCard-storeEverything"; }))
      << focusName().toStdString();
  EXPECT_EQ(h.model.selectedPresetName(), "balanced");
  EXPECT_EQ(h.model.step(), OnboardingStep::privacy) << "Escape in the question does not go back a step";

  // Space on the focused card asks again; Return on "Use preset" takes it.
  press(window(), Qt::Key_Space);
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusName() == "storeEverythingCancel"; })) << focusName().toStdString();
  // Cancel has the focus when the question opens, so one Tab is needed to get to the button that
  // accepts.
  press(window(), Qt::Key_Tab);
  ASSERT_EQ(focusName(), "storeEverythingUse");
  press(window(), Qt::Key_Space);
  ASSERT_TRUE(qml_test::waitUntil([&] { return h.model.selectedPresetName() == "storeEverything"; }));
  // Accepting gives the focus back to the same card as Escape does.
  EXPECT_EQ(focusName(), "presetCard-storeEverything");
}

// The sync step's erase question, asked from its link by the keyboard.
class SyncEraseKeyboardIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    qml_test::application();
    // Nothing moves the model forward here: after an inspection that ends in recoveryRequired, the
    // erase link is already among the Tab stops.
    h.inspectWith(OnboardingCloudTabrelState::recoveryRequired());
    view = std::make_unique<OnboardingWindow>(h.model, environment);
    ASSERT_TRUE(view->window) << view->error.toStdString();
    // Resized before it is shown, so the first layout already has this size.
    view->window->resize(780, 640);
    ASSERT_TRUE(view->show());
    ASSERT_TRUE(qml_test::waitUntil([&] { return view->window->isExposed(); }));
    ASSERT_TRUE(qml_test::activate(view->window.get()));
  }

  QQuickWindow* window() { return view->window.get(); }
  QString focusName() {
    QQuickItem* focus = window()->activeFocusItem();
    return focus ? focus->objectName() : QString();
  }

  OnboardingModelHarness h;
  AppearanceEnvironment environment;
  std::unique_ptr<OnboardingWindow> view;
};

TEST_F(SyncEraseKeyboardIntegrationTest, TheEraseQuestionOpensOnCancelAndEscapeErasesNothing) {
  QQuickItem* link =
      qml_test::tabTo(window(), [](QQuickItem* item) { return item->objectName() == "lostPhraseButton"; });
  // The item itself is kept, because the end of the test compares it with the one that has the
  // focus.
  ASSERT_TRUE(link);
  press(window(), Qt::Key_Space);
  // Looked up as a QObject, since a Qt Quick popup is not itself a QQuickItem; the buttons inside
  // it are, and are cast below.
  QObject* dialog = window()->findChild<QObject*>("eraseDialog");
  ASSERT_TRUE(dialog);
  // On a Qt Quick popup opened turns true only after the enter transition, so the grab below does
  // not catch a half-shown question.
  ASSERT_TRUE(qml_test::waitUntil([&] { return dialog->property("opened").toBool(); }));
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusName() == "eraseCancelButton"; })) << focusName().toStdString();
  ASSERT_TRUE(view->render());
  auto* cancel = qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("eraseCancelButton"));
  auto* erase = qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("eraseConfirmButton"));
  ASSERT_TRUE(cancel && erase);
  // Both corners are mapped to the scene, so the comparison holds whatever items the buttons are
  // nested in.
  EXPECT_LT(cancel->mapToScene({0, 0}).x(), erase->mapToScene({0, 0}).x()) << "Cancel stands left of Erase";
  EXPECT_TRUE(qml_test::ringDrawnAround(qml_test::grab(window()), cancel));

  press(window(), Qt::Key_Escape);
  // Waits on visible, because opened already turns false when the exit transition starts.
  ASSERT_TRUE(qml_test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
  // The harness records reset requests, so an empty list shows that Escape asked for none.
  EXPECT_TRUE(h.capabilities->resetCalls.empty());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(qml_test::waitUntil([&] { return window()->activeFocusItem() == link; })) << focusName().toStdString();
}

}  // namespace
}  // namespace pellary::ui

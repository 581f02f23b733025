// The onboarding window's views over the model, in an offscreen window:
// what each part shows, which controls are enabled, and what they call.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <memory>

#include "support/onboarding_fixture.h"
#include "support/onboarding_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/dialog_buttons.h"
#include "ui/foundation/support/qml_fixture.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/onboarding/core_loop_demonstration_clock.h"

namespace pellary::ui {
namespace {

using onboarding_test::OnboardingModelHarness;
using onboarding_test::OnboardingWindow;
using onboarding_test::settle;
using onboarding_test::words;
using Cloud = OnboardingCloudTabrelState;

// Compares the packed 8-bit-per-channel values. QColor's own == also compares the colour spec and
// the finer stored components, so two colours that paint alike could still count as different.
bool same(QColor a, QColor b) {
  return a.rgba() == b.rgba();
}

// Reads the colour through the property system. A property name the item lacks raises no error
// here: the result is an invalid QColor, whose rgba() is opaque black, so a mistyped name appears
// only as a failed comparison.
QColor colorOf(QQuickItem* item, const char* property = "color") {
  return item->property(property).value<QColor>();
}

class OnboardingViewTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built. The window is a member and is therefore created
  // in the constructor, ahead of SetUp, so the application has to be ready by then.
  static void SetUpTestSuite() { qml_test::application(); }

  // The window is already built here, but a constructor cannot use ASSERT, so its loading error is
  // reported now. A fatal failure in SetUp makes GoogleTest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(view.window) << view.error.toStdString();
    ASSERT_TRUE(view.show());
  }

  // Looks the item up afresh on each call. Items that belong to a step go away when the step is
  // left, so a pointer kept from one step must not be used after moving to another.
  QQuickItem* item(const char* name) { return view.item(QString::fromLatin1(name)); }
  QList<QQuickItem*> all(const char* name) { return view.all(QString::fromLatin1(name)); }
  // This and enabled() dereference the lookup directly, so the name must exist in the step on
  // show. Where its presence is itself in question, the tests assert on item() first.
  QString text(const char* name) { return item(name)->property("text").toString(); }
  bool enabled(const char* name) { return item(name)->property("enabled").toBool(); }
  // Emits the clicked signal instead of sending a mouse event, so the handler runs even on a
  // disabled control; whether a user could press it needs a separate enabled() check. The render
  // afterwards lets the view catch up with the model. A failed ASSERT returns from this helper
  // only, not from the test that called it.
  void click(const char* name) {
    QQuickItem* control = item(name);
    ASSERT_TRUE(control) << name;
    QMetaObject::invokeMethod(control, "clicked");
    ASSERT_TRUE(view.render());
  }
  // At most one of the two loops does anything: from step 0 to coreLoop, for example, the second
  // runs three times. They end only when the model arrives, so whatever a step requires before
  // moving on has to be arranged first, which is why tests heading for coreLoop call h.inspectWith
  // beforehand.
  void goTo(OnboardingStep step) {
    while (h.model.step() > step) h.model.moveBack();
    while (h.model.step() < step) h.model.moveForward();
    ASSERT_EQ(h.model.step(), step);
    ASSERT_TRUE(view.render());
  }

  // The order of these three members matters. The window is constructed from the model and the
  // environment, so it is declared last: it is built after them and destroyed before them.
  OnboardingModelHarness h;
  AppearanceEnvironment environment;
  OnboardingWindow view{h.model, environment};
};

// ---- the frame -------------------------------------------------------------------------

TEST_F(OnboardingViewTest, TheFirstStepHasBackOffAQuarterOfProgressAndOneFilledPill) {
  EXPECT_FALSE(enabled("backButton"));
  EXPECT_EQ(text("stepCounter"), "Step 1 of 4");
  EXPECT_EQ(text("primaryButton"), "Continue");
  EXPECT_TRUE(enabled("primaryButton"));
  EXPECT_FALSE(enabled("skipButton")) << "nothing checked yet";
  QQuickItem* track = item("progressTrack");
  EXPECT_DOUBLE_EQ(item("progressFill")->width(), 0.25 * track->width());
  EXPECT_DOUBLE_EQ(track->height(), 3);
  EXPECT_DOUBLE_EQ(item("header")->height(), 58);
  EXPECT_EQ(qml_test::accessibleName(item("stepRail")), "Setup progress");
}

TEST_F(OnboardingViewTest, TheRailCounterAndProgressFollowTheStep) {
  // Gives the cloud check an answer up front. With sync off, having no existing tabrel leaves
  // Continue enabled, so the walk can get past the sync step to the last one.
  h.inspectWith(Cloud::noExistingTabrel());
  const QStringList titles{"Shortcut", "Privacy", "Sync", "The loop"};
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    goTo(static_cast<OnboardingStep>(step));
    EXPECT_EQ(text("stepCounter"), QString("Step %1 of 4").arg(step + 1));
    // The filled share counts the current step as done: step index 2 is "Step 3 of 4" and fills
    // 0.75 of the track. The width is waited for because it need not have reached its target after
    // a single render.
    const double progress = (step + 1) * 0.25 * item("progressTrack")->width();
    EXPECT_TRUE(qml_test::waitUntil([&] { return qFuzzyCompare(item("progressFill")->width(), progress); }))
        << item("progressFill")->width() << " of " << progress;
    EXPECT_EQ(enabled("backButton"), step > 0);
    EXPECT_EQ(text("primaryButton"), step == 3 ? "Start using Pellary" : "Continue");

    // The lists are fetched again for each step and then indexed together, so entry i of every
    // list has to belong to rail position i.
    const QList<QQuickItem*> pills = all("railPill");
    const QList<QQuickItem*> badges = all("railBadge");
    const QList<QQuickItem*> checks = all("railCheckmark");
    const QList<QQuickItem*> numbers = all("railNumber");
    const QList<QQuickItem*> connectors = all("railConnector");
    const QList<QQuickItem*> railTitles = all("railTitle");
    ASSERT_EQ(pills.size(), 4);
    ASSERT_EQ(connectors.size(), 4);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(railTitles[i]->property("text").toString(), titles[i]);
      // Comparing two booleans checks both directions: the right pill is tinted and the others are
      // not. At step 2, only pill 2 is tinted, badges 0 to 2 are accented, checkmarks show on 0
      // and 1, numbers show on 2 and 3, and connectors 0 and 1 are accented.
      EXPECT_EQ(same(colorOf(pills[i]), TabrelPalette::accentTint()), i == step);
      EXPECT_EQ(same(colorOf(badges[i]), TabrelPalette::accent()), i <= step);
      EXPECT_EQ(checks[i]->isVisible(), i < step);
      EXPECT_EQ(numbers[i]->isVisible(), i >= step);
      EXPECT_EQ(numbers[i]->property("text").toString(), QString::number(i + 1));
      EXPECT_EQ(railTitles[i]->property("font").value<QFont>().weight() == QFont::DemiBold, i == step);
      // Each of the four rail entries has a connector, the last one included; that one is hidden,
      // not absent, which is why the list size above is 4 and not 3.
      EXPECT_EQ(connectors[i]->isVisible(), i < 3) << "none after the last step";
      if (i < 3) {
        EXPECT_EQ(same(colorOf(connectors[i]), TabrelPalette::accent()), i < step);
      }
    }
  }
}

TEST_F(OnboardingViewTest, SkipIsEnabledOnlyOnceTheCheckAllowsIt) {
  EXPECT_FALSE(enabled("skipButton"));
  // Starts a check that stays pending until the test answers it through inspectCalls, so the state
  // in between can be observed.
  h.model.inspectCloudTabrel();
  ASSERT_TRUE(view.render());
  EXPECT_FALSE(enabled("skipButton")) << "checking";
  h.capabilities->inspectCalls.back()->fail("offline");
  ASSERT_TRUE(view.render());
  EXPECT_TRUE(enabled("skipButton")) << "failed with sync off";
  // The same failed check gives the opposite answer once sync is on: without sync its result is
  // not needed, with sync it blocks skipping.
  h.model.setSyncEnabled(true);
  ASSERT_TRUE(view.render());
  EXPECT_FALSE(enabled("skipButton")) << "failed with sync on";

  h.model.setSyncEnabled(false);
  ASSERT_TRUE(view.render());
  click("skipButton");
  EXPECT_EQ(view.completions(), 1);
  EXPECT_TRUE(h.store->document().hasCompletedOnboarding);
}

// The notice and the banner on the sync step, by cloud state, sync and status.
TEST_F(OnboardingViewTest, TheNoticeShowsWhenContinueIsOffAndTheBannerGivesWayUnlessFailed) {
  // Each row sets up one situation and states what should be seen. The notice column doubles as
  // the expected state of Continue, which is disabled exactly when the notice shows. The banner
  // yields to the notice unless there is a failure to report, so the two failed rows with sync on
  // expect both.
  const struct {
    const char* name;
    std::optional<Cloud> state;  // nothing: the check is running
    bool sync;
    bool failStatus;
    bool notice;
    bool banner;
  } rows[] = {
      {"checking", std::nullopt, false, false, true, false},
      {"check failed, sync off", Cloud::unavailable("offline"), false, false, false, true},
      {"check failed, sync on", Cloud::unavailable("offline"), true, false, true, true},
      {"no tabrel, sync off", Cloud::noExistingTabrel(), false, false, false, true},
      {"no tabrel, sync on", Cloud::noExistingTabrel(), true, false, true, false},
      {"no tabrel, sync on, failed", Cloud::noExistingTabrel(), true, true, true, true},
      {"recovery required", Cloud::recoveryRequired(), true, false, true, false},
      {"key available", Cloud::existingTabrelKeyAvailable(), true, false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets its own model and window, so no status or answer carries over from the row
    // before. Only the appearance environment is shared.
    OnboardingModelHarness run;
    OnboardingWindow window(run.model, environment);
    ASSERT_TRUE(window.show());
    run.moveToSyncStep();
    run.model.inspectCloudTabrel();
    // An unavailable state is reached by failing the call, not by succeeding with that value, so
    // the model's own error path produces it. With no state at all, neither branch runs and the
    // check stays unanswered.
    if (row.state && row.state->kind() == Cloud::Kind::unavailable) {
      run.capabilities->inspectCalls.back()->fail("offline");
    } else if (row.state) {
      run.capabilities->inspectCalls.back()->succeed(*row.state);
    }
    settle();
    run.model.setSyncEnabled(row.sync);
    if (row.failStatus) {
      // Marking the capability as missing makes the next call for it end in a failed status, which
      // is what lets the banner appear beside the notice.
      run.capabilities->missing.insert(OnboardingCapability::createRecoveryPhrase);
      run.model.createRecoveryPhrase();
    }
    ASSERT_TRUE(window.render());

    QQuickItem* notice = window.item("continueBlockedNotice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->isVisible(), row.notice);
    // Compared in every row, hidden notice or not, so the text always mirrors the model's reason
    // and not only while it can be seen.
    EXPECT_EQ(window.item("continueBlockedText")->property("text").toString(), run.model.continueBlockReason());
    EXPECT_EQ(window.item("primaryButton")->property("enabled").toBool(), !row.notice);
    QQuickItem* banner = window.item("statusBanner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(run.model.showsStatusBanner(), row.banner);
    // An idle status draws no banner at all.
    EXPECT_EQ(banner->isVisible(), row.banner && run.model.operationStatus() != "idle");
    EXPECT_EQ(banner->property("status").toString(), run.model.operationStatus());
    EXPECT_EQ(banner->property("message").toString(), run.model.operationMessage());
    if (row.notice) {
      // A visible item can still have collapsed to almost nothing; the height shows that the
      // notice really takes up room.
      EXPECT_GT(notice->height(), 16);
      EXPECT_TRUE(same(notice->property("fill").value<QColor>(), TabrelPalette::warningTint()));
    }
  }
}

TEST_F(OnboardingViewTest, TheLastStepsPrimaryButtonFinishesOnceAndStays) {
  h.inspectWith(Cloud::noExistingTabrel());
  goTo(OnboardingStep::coreLoop);
  click("primaryButton");
  EXPECT_EQ(view.completions(), 1);
  EXPECT_TRUE(h.store->document().hasCompletedOnboarding);
  // Finishing does not move the model to another step; it reports completion and stays where it
  // is.
  EXPECT_EQ(h.model.step(), OnboardingStep::coreLoop);

  // Continue on an earlier step does not complete anything.
  h.model.moveBack();
  ASSERT_TRUE(view.render());
  // The model is on the sync step now, so this press is a plain Continue that leads back to
  // coreLoop and leaves the count at 1. Back then returns to syncAndKey, which confirms that the
  // press did move forward.
  click("primaryButton");
  EXPECT_EQ(view.completions(), 1);
  click("backButton");
  EXPECT_EQ(h.model.step(), OnboardingStep::syncAndKey);
}

TEST_F(OnboardingViewTest, TheBannerShowsAFailureAndItsDismissClearsTheStatus) {
  // With the capability missing, practising fails straight away, so there is no pending call to
  // answer before looking at the banner.
  h.capabilities->missing.insert(OnboardingCapability::practiceShortcut);
  click("practiceButton");
  QQuickItem* banner = item("statusBanner");
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(text("bannerMessage"), "Shortcut practice is not connected yet. You can continue and test it later.");
  EXPECT_GT(banner->height(), 0);
  click("bannerDismissButton");
  EXPECT_EQ(h.model.operationState(), SettingsOperationState::idle());
  // The pointer from before the dismissal is still used: dismissing hides the banner and does not
  // remove it.
  EXPECT_FALSE(banner->isVisible());
}

// ---- the shortcut step ----------------------------------------------------------------

TEST_F(OnboardingViewTest, TheShortcutShowsAsLinuxKeycaps) {
  QQuickItem* keycaps = item("shortcutKeycaps");
  ASSERT_TRUE(keycaps);
  EXPECT_EQ(keycaps->property("keycaps").toStringList(), (QStringList{"Shift", "Alt", "Space"}));
  EXPECT_EQ(keycaps->property("size").toString(), "large");
  // Replaces the stored shortcut while the step is on show. The caps must follow without the item
  // being rebuilt, as the same pointer is read again below.
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.shortcuts = {{"search", "Search", "⌘⇧K", std::nullopt}}; });
  ASSERT_TRUE(view.render());
  EXPECT_EQ(keycaps->property("keycaps").toStringList(), (QStringList{"Super", "Shift", "K"}))
      << "a global hotkey: ⌘ is Super";
  EXPECT_FALSE(item("shortcutCommand")->isVisible());
}

TEST_F(OnboardingViewTest, WhereNoKeyOpensThePanelTheStepNamesTheCommand) {
  h.capabilities->searchKeys = QString();
  // The test changes the capability object directly, which notifies nobody, so the model's change
  // signal is raised by hand to make the view read the keys again.
  h.model.searchShortcutKeysChanged();
  ASSERT_TRUE(view.render());
  EXPECT_FALSE(item("shortcutKeycaps")->isVisible());
  EXPECT_TRUE(item("shortcutCommand")->isVisible());
  EXPECT_EQ(text("shortcutCommand"),
            "Bind the command \u201Cpellary toggle-search\u201D to a key in the desktop's keyboard settings.");
}

TEST_F(OnboardingViewTest, ThePracticeButtonFollowsTheSuccessFlagBeforeTheRunningState) {
  // Checks the four things that change together in each practice state. The valid property is
  // tested as well as the name, because a symbol name can be set correctly and still match no
  // drawable symbol.
  const auto expectLabel = [&](const char* label, const char* symbol, const char* hint, bool isEnabled) {
    EXPECT_EQ(text("practiceButton"), label);
    EXPECT_EQ(item("practiceSymbol")->property("name").toString(), symbol);
    EXPECT_TRUE(item("practiceSymbol")->property("valid").toBool()) << symbol;
    EXPECT_EQ(text("practiceHint"), hint);
    EXPECT_EQ(enabled("practiceButton"), isEnabled);
  };
  const char* idleHint = "Give it a try, or skip ahead. Every shortcut can be changed later in Settings.";
  const char* successHint =
      "That is the only key you need to remember. Every shortcut can be changed later in Settings.";
  expectLabel("Practice shortcut", "hand.tap", idleHint, true);
  EXPECT_GE(item("practiceButton")->width(), 210);

  click("practiceButton");
  expectLabel("Listening…", "dot.radiowaves.left.and.right", "Press the shortcut now.", false);
  h.capabilities->practiceCalls.back()->succeed(true);
  ASSERT_TRUE(view.render());
  expectLabel("Shortcut recognized", "checkmark.circle.fill", successHint, true);

  // A second practice run begins while the earlier success still stands. The success wording wins
  // over "Listening…", and only the disabled button shows that a run is in progress.
  click("practiceButton");
  expectLabel("Shortcut recognized", "checkmark.circle.fill", successHint, false);
  // The call completes normally but with a negative result. That clears the earlier success, so
  // label, symbol and hint return to their starting state.
  h.capabilities->practiceCalls.back()->succeed(false);
  ASSERT_TRUE(view.render());
  expectLabel("Practice shortcut", "hand.tap", idleHint, true);
}

// ---- the privacy step ------------------------------------------------------------------

TEST_F(OnboardingViewTest, PresetCardsShowTheSelectionAndApplyAtOnce) {
  goTo(OnboardingStep::privacy);
  const char* cards[] = {"presetCard-strict", "presetCard-balanced", "presetCard-storeEverything"};
  // Takes the index of the card that should be selected. Passing -1 matches no index, so it
  // demands that all three cards are unselected. The marks are matched to the cards by position,
  // so cards must list the names in display order.
  const auto expectSelected = [&](int selected) {
    const QList<QQuickItem*> marks = all("presetMark");
    ASSERT_EQ(marks.size(), 3);
    for (int i = 0; i < 3; ++i) {
      QQuickItem* card = item(cards[i]);
      ASSERT_TRUE(card) << cards[i];
      EXPECT_EQ(card->property("selected").toBool(), i == selected) << cards[i];
      EXPECT_EQ(same(card->property("fill").value<QColor>(), TabrelPalette::accentTint()), i == selected);
      EXPECT_EQ(card->property("isEmphasized").toBool(), i == selected);
      EXPECT_EQ(marks[i]->property("name").toString(), i == selected ? "checkmark.circle.fill" : "circle");
      EXPECT_TRUE(marks[i]->property("valid").toBool());
    }
  };
  // The defaults keep everything: that card is selected.
  expectSelected(2);
  // Clears only the record of which preset was chosen and leaves the other privacy settings alone;
  // no card may claim the selection then.
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.privacy.selectedPreset.reset(); });
  ASSERT_TRUE(view.render());
  expectSelected(-1);

  click("presetCard-strict");
  expectSelected(0);
  EXPECT_EQ(h.store->document().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::strict));
  // Pressing the card that is already selected is not treated as a no-op: the save count has to
  // rise by exactly one.
  const int saves = h.store->saves;
  click("presetCard-strict");
  EXPECT_EQ(h.store->saves, saves + 1) << "applied and saved again";
  click("presetCard-balanced");
  expectSelected(1);
  EXPECT_EQ(h.store->document().privacy.selectedPreset, PrivacyPreset::balanced);

  for (QQuickItem* card : {item(cards[0]), item(cards[1]), item(cards[2])}) {
    EXPECT_GE(card->height(), 132);
    EXPECT_DOUBLE_EQ(card->height(), item(cards[0])->height()) << "one height for the row";
  }
  EXPECT_LE(item("presetCards")->width(), 620);
}

TEST_F(OnboardingViewTest, StoreEverythingAsksFirstAndCancelChangesNothing) {
  goTo(OnboardingStep::privacy);
  // Starts from strict so that cancelling has a visible selection to keep; with the defaults,
  // storeEverything would already be the selected card.
  h.model.applyPrivacyPreset(PrivacyPreset::strict);
  ASSERT_TRUE(view.render());
  // A copy taken by value, so later changes to the store cannot alter it and the whole document
  // can be compared, not just the privacy part.
  const SettingsSnapshot before = h.store->document();
  QObject* step = item("stepLoader")->property("item").value<QObject*>();
  ASSERT_TRUE(step);
  // The confirmation is found through the object tree of the loaded step and held as a plain
  // QObject, since only its properties are needed. The pointer stays usable across opening and
  // closing, because closing only makes it invisible.
  QObject* confirmation = step->findChild<QObject*>("storeEverythingConfirmation");
  ASSERT_TRUE(confirmation);
  EXPECT_FALSE(confirmation->property("visible").toBool());

  click("presetCard-storeEverything");
  EXPECT_TRUE(confirmation->property("visible").toBool());
  EXPECT_EQ(confirmation->property("title").toString(), "Store sensitive entries?");
  EXPECT_EQ(text("dialogMessage"),
            "Sensitive entries are stored visibly for three months. Private clipboard markers from apps are never "
            "recorded.");
  EXPECT_EQ(h.store->document(), before) << "asking changes nothing";

  click("storeEverythingCancel");
  // Closing need not be finished when click() returns, so the test waits for it before going on to
  // open the confirmation again.
  ASSERT_TRUE(qml_test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));
  EXPECT_EQ(h.store->document(), before);
  EXPECT_TRUE(item("presetCard-strict")->property("selected").toBool());

  click("presetCard-storeEverything");
  ASSERT_TRUE(confirmation->property("visible").toBool());
  click("storeEverythingUse");
  ASSERT_TRUE(qml_test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));
  // Accepting stores three things together: that the question was accepted, the chosen preset and
  // that preset's category rules.
  EXPECT_TRUE(h.store->document().privacy.passwordManagerConfirmationAccepted);
  EXPECT_EQ(h.store->document().privacy.selectedPreset, PrivacyPreset::storeEverything);
  EXPECT_EQ(h.store->document().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::storeEverything));
  ASSERT_TRUE(view.render());
  EXPECT_TRUE(item("presetCard-storeEverything")->property("selected").toBool());

  // Picking it again while selected asks again.
  click("presetCard-storeEverything");
  // The acceptance stored above does not silence the question for later presses.
  EXPECT_TRUE(confirmation->property("visible").toBool());
}

// ---- the core-loop step ----------------------------------------------------------------

class CoreLoopStepTest : public OnboardingViewTest {
 protected:
  // The base SetUp comes first because goTo renders the window it shows. The cloud check is
  // answered before moving, since the sync step lies on the way to coreLoop.
  void SetUp() override {
    OnboardingViewTest::SetUp();
    h.inspectWith(Cloud::noExistingTabrel());
    goTo(OnboardingStep::coreLoop);
  }

  // Null whenever another step is on show, so highlighted() may be called only while the coreLoop
  // step is loaded.
  QQuickItem* demonstration() { return item("coreLoopDemonstration"); }
  int highlighted() { return demonstration()->property("highlightedRow").toInt(); }
  // Which rows wear the highlight: accent tint behind, accent bar beside.
  QList<int> highlightedRows() {
    QList<int> rows;
    const QList<QQuickItem*> backgrounds = all("loopRow");
    const QList<QQuickItem*> bars = all("loopHighlightBar");
    for (int i = 0; i < backgrounds.size(); ++i) {
      const bool tinted = same(colorOf(backgrounds[i]), TabrelPalette::accentTint());
      EXPECT_EQ(tinted, same(colorOf(bars[i]), TabrelPalette::accent())) << i;
      if (tinted) rows.append(i);
    }
    return rows;
  }
};

TEST_F(CoreLoopStepTest, FiveRowsWithLinuxKeysAndFourDividers) {
  const QList<QQuickItem*> keys = all("loopKeys");
  ASSERT_EQ(keys.size(), 5);
  EXPECT_EQ(keys[0]->property("keycaps").toStringList(), (QStringList{"Shift", "Alt", "Space"}));
  EXPECT_EQ(keys[1]->property("keycaps").toStringList(), (QStringList{"type"}));
  EXPECT_EQ(keys[3]->property("keycaps").toStringList(), (QStringList{"Enter"}));
  EXPECT_EQ(keys[4]->property("keycaps").toStringList(), (QStringList{"Ctrl", "V"}));
  const QList<QQuickItem*> descriptions = all("loopDescription");
  EXPECT_EQ(descriptions[4]->property("text").toString(), "Ctrl+V pastes where your cursor already is");
  // The spoken name is the keys, a comma and the description, with several keys joined by a plus
  // sign, as in "Ctrl+V, …" below.
  EXPECT_EQ(qml_test::accessibleName(all("loopRow")[1]), "type, Typing filters entries immediately");
  EXPECT_EQ(qml_test::accessibleName(all("loopRow")[4]), "Ctrl+V, Ctrl+V pastes where your cursor already is");

  // Hidden dividers are passed over, so the count is of lines a user would see: one between each
  // pair of the five rows.
  int dividers = 0;
  for (QQuickItem* divider : all("loopDivider")) {
    if (!divider->isVisible()) continue;
    ++dividers;
    EXPECT_DOUBLE_EQ(divider->x(), 136);
  }
  EXPECT_EQ(dividers, 4);

  // The first row is the key that opens the panel on this desktop, or the command.
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.shortcuts = {{"search", "Search", "⌘⇧K", std::nullopt}}; });
  ASSERT_TRUE(view.render());
  EXPECT_EQ(all("loopKeys")[0]->property("keycaps").toStringList(), (QStringList{"Super", "Shift", "K"}));
  h.capabilities->searchKeys = QString();
  h.model.searchShortcutKeysChanged();
  ASSERT_TRUE(view.render());
  // The first row falls back to a single cap holding the short command name, unlike the shortcut
  // step, which spells out the full command in a sentence.
  EXPECT_EQ(all("loopKeys")[0]->property("keycaps").toStringList(), (QStringList{"toggle-search"}));
  for (QQuickItem* row : all("loopRow")) EXPECT_GE(row->height(), 40);
  EXPECT_LE(demonstration()->width(), 560);
}

TEST_F(CoreLoopStepTest, TheHighlightWalksTheRowsWrapsAndHoldsWhilePaused) {
  EXPECT_EQ(highlighted(), 0);
  EXPECT_EQ(highlightedRows(), QList<int>{0});
  QObject* clock = demonstration()->property("clock").value<QObject*>();
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->property("interval").toInt(), 1600);
  // The normal interval is checked first and then cut from 1600 to 15, so that the walk takes a
  // moment instead of many seconds.
  clock->setProperty("interval", 15);

  // Every step is recorded as it happens: polling could miss one on a busy machine.
  QList<int> seen{0};
  auto* walker = qobject_cast<CoreLoopDemonstrationClock*>(clock);
  ASSERT_TRUE(walker);
  const QMetaObject::Connection recording = QObject::connect(walker, &CoreLoopDemonstrationClock::highlightedRowChanged,
                                                             walker, [&] { seen.append(walker->highlightedRow()); });
  const bool walked = qml_test::waitUntil([&] { return seen.size() >= 7; });
  // Disconnected before anything is asserted: the clock keeps running, and the handler writes to a
  // local list that is gone once the test returns. Extra entries may already have arrived, so only
  // the first seven are compared.
  QObject::disconnect(recording);
  ASSERT_TRUE(walked);
  EXPECT_EQ(seen.mid(0, 7), (QList<int>{0, 1, 2, 3, 4, 0, 1}));

  clock->setProperty("paused", true);
  const int held = highlighted();
  settle();
  // The condition never holds, so this simply lets 80 milliseconds pass. At an interval of 15 an
  // unpaused clock would have moved about five times.
  qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(80));
  EXPECT_EQ(highlighted(), held);
  clock->setProperty("paused", false);
  EXPECT_TRUE(qml_test::waitUntil([&] { return highlighted() != held; }));
}

TEST_F(CoreLoopStepTest, ComingBackToTheStepStartsAtTheFirstRowAgain) {
  QObject* clock = demonstration()->property("clock").value<QObject*>();
  clock->setProperty("interval", 15);
  // Waits until the highlight has clearly left the first row; otherwise finding row 0 later would
  // prove nothing.
  ASSERT_TRUE(qml_test::waitUntil([&] { return highlighted() >= 2; }));
  h.model.moveBack();
  ASSERT_TRUE(view.render());
  // Leaving the step removes the demonstration along with its clock, so the clock pointer above
  // must not be used from here on. The shortened interval goes with it, and the new demonstration
  // does not race ahead before the checks below.
  EXPECT_EQ(demonstration(), nullptr);
  h.model.moveForward();
  ASSERT_TRUE(view.render());
  EXPECT_EQ(highlighted(), 0);
  ASSERT_TRUE(view.render());
  EXPECT_EQ(highlightedRows(), QList<int>{0});
}

TEST_F(CoreLoopStepTest, ReducedMotionHighlightsNothingAndNeverMoves) {
  environment.setReduceMotion(true);
  // Leaves the step and enters it again so that the demonstration is built with reduced motion
  // already on.
  h.model.moveBack();
  h.model.moveForward();
  ASSERT_TRUE(view.render());
  EXPECT_EQ(highlighted(), -1);
  EXPECT_TRUE(highlightedRows().isEmpty());
  QObject* clock = demonstration()->property("clock").value<QObject*>();
  // With so short an interval, a running clock would have advanced several times during the 60
  // milliseconds below, so a phase still at 0 means it never ran.
  clock->setProperty("interval", 10);
  qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(60));
  EXPECT_EQ(clock->property("phase").toInt(), 0);
  EXPECT_TRUE(highlightedRows().isEmpty());
}

TEST_F(CoreLoopStepTest, OpenAtLoginWritesTheDocumentAtOnce) {
  QQuickItem* toggle = item("openAtLoginSwitch");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->property("checked").toBool());
  // Two calls stand in for one press: toggle changes the switch itself, and toggled is then raised
  // by hand so that the view's handler writes the new value.
  QMetaObject::invokeMethod(toggle, "toggle");
  QMetaObject::invokeMethod(toggle, "toggled");
  ASSERT_TRUE(view.render());
  EXPECT_TRUE(h.store->document().general.launchAtLogin);
  EXPECT_FALSE(h.store->document().hasCompletedOnboarding);
  // The switch has just changed its own checked value. Changing the document from outside shows
  // that it is still tied to the document and did not keep its local value.
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.general.launchAtLogin = false; });
  ASSERT_TRUE(view.render());
  EXPECT_FALSE(toggle->property("checked").toBool()) << "follows the document";
  EXPECT_TRUE(item("autostartStatus"));
}

// ---- the step layout -----------------------------------------------------------------

TEST_F(OnboardingViewTest, RegularAndCompactLayouts) {
  // The shortcut step is regular.
  EXPECT_TRUE(item("regularHeader")->isVisible());
  EXPECT_FALSE(item("compactHeader")->isVisible());
  EXPECT_DOUBLE_EQ(item("symbolTile")->width(), 54);
  EXPECT_DOUBLE_EQ(item("symbolTile")->property("radius").toDouble(), 14);
  EXPECT_LE(item("stepDetail")->width(), 520);
  EXPECT_EQ(text("stepTitle"), "One shortcut opens your tabrel");
  EXPECT_EQ(text("stepDetail"),
            "Press it from any app. Pellary opens over your work, and Escape takes you straight back to it.");

  // The loader's item is the layout of the current step, so its properties can be set directly to
  // try titles and modes that the step itself does not use.
  QQuickItem* layout = item("stepLoader")->property("item").value<QQuickItem*>();
  ASSERT_TRUE(layout);
  // A long title wraps onto centred lines instead of being cut.
  layout->setProperty("title", QString("A title long enough to need more than one line in the onboarding window, "
                                       "so that it has to wrap"));
  ASSERT_TRUE(view.render());
  EXPECT_GT(item("stepTitle")->property("lineCount").toInt(), 1);
  EXPECT_EQ(item("stepTitle")->property("horizontalAlignment").toInt(), Qt::AlignHCenter);

  layout->setProperty("isCompact", true);
  ASSERT_TRUE(view.render());
  EXPECT_FALSE(item("regularHeader")->isVisible());
  EXPECT_TRUE(item("compactHeader")->isVisible());
  EXPECT_DOUBLE_EQ(item("symbolDisc")->width(), 32);
  // The long title set above is still in place: the regular header wrapped it over several lines,
  // while the compact one has to keep it on a single line.
  EXPECT_EQ(item("compactTitle")->property("lineCount").toInt(), 1);
  EXPECT_LE(item("compactHeader")->width(), 660);
}

TEST_F(OnboardingViewTest, StepContentStartsBelowTheHeaderAndScrollsWhenTaller) {
  QQuickItem* area = item("stepArea");
  ASSERT_TRUE(area);
  QQuickItem* content = item("stepContent");
  // Converts the content's bounds into the area's coordinates, so the comparison holds however
  // many items lie between the two.
  const QRectF box = content->mapRectToItem(area, content->boundingRect());
  EXPECT_GE(box.top(), 0);
  EXPECT_LE(box.bottom(), area->height()) << "the shortcut step fits";
  // A small window: the step scrolls instead of being squeezed.
  view.window->resize(760, 420);
  ASSERT_TRUE(view.render());
  // Content taller than the area shows that the step kept its natural size and can be scrolled.
  EXPECT_GT(area->property("contentHeight").toDouble(), area->height());
}

TEST_F(OnboardingViewTest, TheConfirmationsSafeButtonStandsLeftOfTheOneThatActs) {
  goTo(OnboardingStep::privacy);
  click("presetCard-storeEverything");
  QObject* step = item("stepLoader")->property("item").value<QObject*>();
  ASSERT_TRUE(step);
  QObject* confirmation = step->findChild<QObject*>("storeEverythingConfirmation");
  ASSERT_TRUE(confirmation && confirmation->property("visible").toBool());
  // Both buttons are looked up inside the confirmation and cast to items, because their positions
  // are compared and a plain QObject has none.
  auto* use = qobject_cast<QQuickItem*>(confirmation->findChild<QObject*>("storeEverythingUse"));
  auto* cancel = qobject_cast<QQuickItem*>(confirmation->findChild<QObject*>("storeEverythingCancel"));
  ASSERT_TRUE(use && cancel);
  // Equal x positions mean that the buttons have not been laid out yet, and comparing their order
  // then would be meaningless.
  ASSERT_TRUE(qml_test::waitUntil([&] { return use->x() != cancel->x(); }));
  EXPECT_TRUE(qml_test::comesFirst(cancel, use)) << "as the settings window orders them too";
}

}  // namespace
}  // namespace pellary::ui

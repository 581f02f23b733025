/*
 * Checks the settings page for tabrel rules at two levels: first the page model in plain C++, then
 * the QML view through its named objects. Both fixtures give the settings model capabilities that
 * keep their completions, so a test can look at the state while an operation is still running and
 * then end it with a null exception_ptr for success or with an error. The main path is draft,
 * review, preview, save: edits stay in the page's draft, a review hands the draft to the preview
 * capability, and the stored snapshot takes it over after a successful apply. Deletion has its own
 * completion and waits behind a typed word.
 */
#include "ui/settings/tabrel_page_model.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QQuickItem>
#include <stdexcept>

#include "tests/ui/settings/support/settings_fixture.h"

namespace pellary::ui {
namespace {

using settings_test::SettingsViewFixture;

// The defaults, store for one month, stand for an ordinary rule. A test that gives one identifier
// two rules passes another action for the second, so the result shows which rule was kept.
SourceAppRetentionSetting app(std::string id, std::string name,
                              PrivacyStorageAction action = PrivacyStorageAction::store,
                              TabrelDuration duration = TabrelDuration::oneMonth) {
  return {std::move(id), std::move(name), action, duration};
}

// The total is independent of the number of removals: previewOf(3, 12000) has three rows but
// reports 12000 entries. Each row has size 1500, which the page test reads back as "2 KB".
RetentionPreviewResult previewOf(int removals, std::int64_t total) {
  RetentionPreviewResult preview;
  preview.totalEntryCount = total;
  for (int i = 0; i < removals; ++i) {
    preview.removals.push_back({Uuid::random(), "entry " + std::to_string(i), "Older than 1 week", 1500});
  }
  return preview;
}

// A key that is absent from a row yields an empty string, so a wrong key shows up as a list of
// empty strings and not as a shorter list.
QStringList names(const QVariantList& rows, const char* key) {
  QStringList out;
  for (const QVariant& row : rows) out << row.toMap()[key].toString();
  return out;
}

// Capabilities whose completions the test calls when it wants, with the outcome it wants.
struct HeldCapabilities {
  // Empty until a review reaches the capability, so testing it for truth tells whether a preview
  // was asked for.
  RetentionPreviewCompletion preview;
  // The settings handed to the latest preview. It stays unset while no review has been staged,
  // which is how a test proves that a disabled review did nothing.
  std::optional<TabrelSettingsState> proposed;
  SettingsActionCompletion apply;
  SettingsActionCompletion deletion;
  // Counted because a second call would simply replace the stored completion and leave no other
  // trace.
  int deletions = 0;

  // The lambdas capture this, so the struct must stay at its address for as long as they may be
  // called. Capabilities not set here keep their defaults, and the view test relies on that to
  // find compacting, export and import disabled.
  SettingsCapabilities capabilities() {
    SettingsCapabilities c;
    c.previewRetention = [this](const TabrelSettingsState& settings, RetentionPreviewCompletion done) {
      proposed = settings;
      preview = std::move(done);
    };
    c.applyRetention = [this](SettingsActionCompletion done) { apply = std::move(done); };
    c.deleteTabrel = [this](SettingsActionCompletion done) {
      ++deletions;
      deletion = std::move(done);
    };
    return c;
  }
};

// Builds the error without throwing it. The message matters: after a failed deletion it is
// expected word for word in the model's operation state.
std::exception_ptr failure(const char* message) {
  return std::make_exception_ptr(std::runtime_error(message));
}

class TabrelPageModelTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    // The expected titles and sizes contain locale-dependent text such as "1,000" and "2.5 MB", so
    // the tests must not depend on the locale of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    // The default locale belongs to the process. Without this, the Dutch locale that one test sets
    // would still be in force for tests of other fixtures.
    QLocale::setDefault(QLocale::c());
    SettingsViewFixture::TearDown();
  }
  // Stores `tabrel` and the observed applications, then opens the page.
  void open(const std::function<void(TabrelSettingsState&)>& change = {},
            const SourceAppRetentionSettings& observed = {}) {
    // The order counts: the model gets its rules and applications before the page is connected, so
    // the page's first draft is built from them. The same rule change made after setSettings would
    // count as a change elsewhere.
    makeModel(held.capabilities());
    if (change) model().updateSnapshot([&](SettingsSnapshot& s) { change(s.tabrel); });
    if (!observed.empty()) model().updateTabrelPresentation({}, observed);
    page = std::make_unique<TabrelPageModel>();
    page->setSettings(&model());
  }

  HeldCapabilities held;
  std::unique_ptr<TabrelPageModel> page;
};

TEST_F(TabrelPageModelTest, AnUnchangedPageCannotBeReviewed) {
  open();
  EXPECT_EQ(page->draft(), model().snapshot().tabrel);
  EXPECT_FALSE(page->reviewEnabled());
  EXPECT_FALSE(page->rulesChangedElsewhere());
  // Called although review is disabled, to show that the method has its own guard and does not
  // depend on a greyed button.
  page->review();
  EXPECT_FALSE(held.proposed) << "a disabled review stages nothing";
}

TEST_F(TabrelPageModelTest, ObservedApplicationsJoinTheDraftSortedByName) {
  open(
      [](TabrelSettingsState& t) {
        // org.known is in both lists with a different name and action, so the merge has to choose
        // between the stored and the observed rule.
        t.appRules = {app("org.ten", "App 10"), app("org.known", "Known")};
      },
      {app("org.known", "Renamed", PrivacyStorageAction::never), app("org.nine", "App 9"),
       app("org.lower", "apple", PrivacyStorageAction::storeMasked, TabrelDuration::oneDay)});
  // The order ignores case and compares digits as numbers. By plain character codes "App 10" would
  // come before "App 9", and "apple" would come last, after "Known".
  EXPECT_EQ(names(page->appRules(), "appName"), QStringList({"App 9", "App 10", "apple", "Known"}));
  const QVariantMap added = page->appRules()[2].toMap();
  EXPECT_EQ(added["action"], "storeMasked") << "a new rule keeps what the application gave it";
  EXPECT_EQ(added["duration"], "oneDay");
  EXPECT_EQ(page->appRules()[3].toMap()["action"], "store") << "a known bundle identifier keeps its stored rule";
  EXPECT_TRUE(page->reviewEnabled()) << "the merge alone makes the draft differ";

  // The second observation leaves out org.lower and gives org.nine a new name. Merging only adds:
  // "apple" stays, "App 9" keeps its first name, and only "Zed" is new.
  model().updateTabrelPresentation({}, {app("org.zed", "Zed"), app("org.nine", "App 9 again")});
  EXPECT_EQ(names(page->appRules(), "appName"), QStringList({"App 9", "App 10", "apple", "Known", "Zed"}));
}

TEST_F(TabrelPageModelTest, StoredRulesOutOfOrderAreSortedAndEqualNamesKeepTheirOrder) {
  // "Alpha" and "alpha" are equal once case is ignored, so a2 must stay ahead of a1 as stored. An
  // unstable sort, or one that falls back on the identifier, could swap them.
  open([](TabrelSettingsState& t) { t.appRules = {app("b", "beta"), app("a2", "Alpha"), app("a1", "alpha")}; });
  EXPECT_EQ(names(page->appRules(), "bundleIdentifier"), QStringList({"a2", "a1", "b"}));
  // No rule was added or edited here; the new order alone makes the draft unequal to the stored
  // rules.
  EXPECT_TRUE(page->reviewEnabled());
}

TEST_F(TabrelPageModelTest, AStoredLimitThatIsNoOptionStaysUntilTheUserPicks) {
  open([](TabrelSettingsState& t) {
    t.maximumEntries = 750;
    t.maximumStorageGigabytes = 2.5;
    // Above the 500 at which the stepper stops. Opening the page must show such a value as it is
    // and not clamp it.
    t.maximumEntryMegabytes = 900;
  });
  EXPECT_EQ(page->maximumEntries(), "") << "no option selected";
  EXPECT_EQ(page->maximumStorage(), "");
  EXPECT_EQ(page->maximumEntryMegabytesText(), "900 MB");
  EXPECT_EQ(page->draft().maximumEntries, 750);
  // If opening replaced 750 by a nearby option, the page would already count as changed before the
  // user touched it.
  EXPECT_FALSE(page->reviewEnabled());

  // A valid number, but not among the options, so parsing alone is not enough to accept it.
  page->setMaximumEntries("42");
  EXPECT_EQ(page->draft().maximumEntries, 750) << "an unknown value changes nothing";
  page->setMaximumEntries("5000");
  EXPECT_EQ(page->maximumEntries(), "5000");
  page->setMaximumStorage("unlimited");
  // Unlimited is stored as an empty optional, not as zero or a very large number.
  EXPECT_FALSE(page->draft().maximumStorageGigabytes);
  EXPECT_EQ(page->maximumStorage(), "unlimited");
  EXPECT_EQ(model().snapshot().tabrel.maximumEntries, 750) << "edits stay in the draft";
}

TEST_F(TabrelPageModelTest, OptionTitlesFollowTheLocale) {
  open();
  EXPECT_EQ(names(page->maximumEntriesOptions(), "title"),
            QStringList({"Unlimited", "100", "500", "1,000", "5,000", "25,000"}));
  EXPECT_EQ(names(page->maximumStorageOptions(), "title"),
            QStringList({"Unlimited", "1 GB", "2 GB", "5 GB", "10 GB", "25 GB"}));
  EXPECT_EQ(names(page->durationOptions(), "title"),
            QStringList({"1 hour", "1 day", "1 week", "1 month", "3 months", "1 year", "Never"}));
  EXPECT_EQ(names(page->actionOptions(), "title"), QStringList({"Store", "Store masked", "Never store"}));
  // The page is already open when the locale changes, so this also shows that titles are not fixed
  // at opening: the last option goes from "25,000" to "25.000".
  QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
  EXPECT_EQ(names(page->maximumEntriesOptions(), "title")[5], "25.000");
}

TEST_F(TabrelPageModelTest, TheStepperStopsAtOneAndFiveHundred) {
  open();
  struct Case {
    int step;
    std::int64_t stored;
  };
  // Values just outside each end are clamped, not refused: 0 becomes 1 and 501 becomes 500. The
  // cases share one page, so each starts from the value the previous one left.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{250, 250}, Case{500, 500}, Case{501, 500}}) {
    page->setMaximumEntryMegabytes(c.step);
    EXPECT_EQ(page->draft().maximumEntryMegabytes, c.stored) << c.step;
  }
}

TEST_F(TabrelPageModelTest, KindRulesTheRecommendedPresetAndMissingPositions) {
  open([](TabrelSettingsState& t) {
    t.maximumEntries = 500;
    // A single rule, so 0 is the only position that exists. Its 40 and one-year lifetime are
    // custom values that show what an edit leaves alone.
    t.kindRules = {{SettingsClipKind::image, true, 40, TabrelDuration::oneYear}};
  });
  EXPECT_EQ(names(page->kindRules(), "title"), QStringList({"Images"}));
  page->setKindStored(0, false);
  EXPECT_FALSE(page->draft().kindRules[0].isStored);
  EXPECT_EQ(page->draft().kindRules[0].duration, TabrelDuration::oneYear) << "the lifetime is kept";
  // One position past the end, one negative, then a good position with an unknown duration. Each
  // must be ignored without adding a rule or reading outside the list.
  page->setKindStored(3, true);
  page->setKindDuration(-1, "oneDay");
  page->setKindDuration(0, "fortnight");
  EXPECT_EQ(page->draft().kindRules.size(), 1u) << "missing positions and unknown values change nothing";

  page->useRecommendedPreset();
  // The preset replaces the whole list, so the custom image rule goes and one row becomes seven.
  EXPECT_EQ(page->draft().kindRules, TabrelSettingsState::recommendedKindRules());
  EXPECT_EQ(page->draft().maximumEntries, 500) << "nothing else changes";
  EXPECT_EQ(names(page->kindRules(), "title"),
            QStringList({"Text", "Rich text", "Links", "Images", "Files", "Colors", "Code"}));
}

TEST_F(TabrelPageModelTest, UsageLinesListAllSevenKinds) {
  open();
  // Before the first presentation arrives the page reports no usage at all, which differs from
  // usage with zero bytes.
  EXPECT_FALSE(page->hasUsage());
  EXPECT_TRUE(page->usageLines().isEmpty());
  // Only images have a size, and the total is larger than that size. The page must show the given
  // total, 2.5 MB, and not the 2 MB that the lines add up to.
  model().updateTabrelPresentation({12345, 2'500'000, {{SettingsClipKind::image, 2'000'000}}}, {});
  EXPECT_EQ(page->usageHeader(), "Encrypted tabrel, 12,345 entries");
  // Units are decimal: 2,500,000 bytes divided by 1,000,000 is 2.5. With units of 1024 it would
  // read about 2.4.
  EXPECT_EQ(page->usageTotal(), "2.5 MB");
  EXPECT_EQ(names(page->usageLines(), "title"),
            QStringList({"Text", "Rich text", "Links", "Images", "Files", "Colors", "Code"}));
  EXPECT_EQ(names(page->usageLines(), "bytes"),
            QStringList({"0 bytes", "0 bytes", "0 bytes", "2 MB", "0 bytes", "0 bytes", "0 bytes"}));
}

TEST_F(TabrelPageModelTest, SummaryWithoutGrouping) {
  struct Case {
    int removals;
    std::int64_t total;
    const char* summary;
  };
  // 12000 has no separator here although the fixture's locale would write 12,000, as the usage
  // header does with 12,345.
  for (const Case& c : {Case{3, 12000, "With these settings, 3 of 12000 entries would be removed."},
                        Case{0, 5, "With these settings, 0 of 5 entries would be removed."}}) {
    EXPECT_EQ(retentionPreviewSummary(previewOf(c.removals, c.total)), c.summary);
  }
  // A custom text replaces the whole sentence; the counts 1 and 2 do not appear.
  EXPECT_EQ(retentionPreviewSummary(previewOf(1, 2), QString("Custom")), "Custom");
}

TEST_F(TabrelPageModelTest, StageConfirmAndTheDraftThatFollows) {
  open();
  page->setMaximumEntries("100");
  ASSERT_TRUE(page->reviewEnabled());
  page->review();
  ASSERT_TRUE(held.proposed);
  // The preview receives the edited draft, while the snapshot still holds the old rules.
  EXPECT_EQ(held.proposed->maximumEntries, 100);
  EXPECT_FALSE(page->reviewEnabled()) << "no second staging while running";
  held.preview(previewOf(3, 12000));
  ASSERT_TRUE(page->hasPreview());
  EXPECT_EQ(page->previewSummary(), "With these settings, 3 of 12000 entries would be removed.");
  EXPECT_EQ(page->previewRemovals().size(), 3);
  // 1500 bytes is 1.5 KB in units of 1000 and rounds up to 2. In units of 1024 it would be 1.46
  // and round to 1.
  EXPECT_EQ(page->previewRemovals()[0].toMap()["size"], "2 KB");

  page->savePreview();
  ASSERT_TRUE(held.apply);
  // The running completion is copied out and the field emptied, so a second call to the capability
  // would fill it again and be noticed. The copy is still needed to end the first run.
  auto firstApply = held.apply;
  held.apply = nullptr;
  page->savePreview();
  EXPECT_FALSE(held.apply) << "Save rules is ignored while the first run is in flight";
  firstApply(failure("The store is locked."));
  EXPECT_TRUE(page->hasPreview()) << "a failed confirmation keeps the sheet";
  EXPECT_EQ(model().snapshot().tabrel.maximumEntries, std::nullopt);

  // The preview survived the failure, so saving can be tried again without a new review.
  page->savePreview();
  ASSERT_TRUE(held.apply);
  // A null exception_ptr means success. Only now do the staged rules reach the snapshot and the
  // sheet close.
  held.apply(nullptr);
  EXPECT_FALSE(page->hasPreview());
  EXPECT_EQ(model().snapshot().tabrel.maximumEntries, 100);
  EXPECT_EQ(model().operationState(), SettingsOperationState::succeeded("Tabrel rules updated."));
  EXPECT_FALSE(page->reviewEnabled()) << "the draft now equals the stored rules";
  EXPECT_FALSE(page->rulesChangedElsewhere()) << "the page's own save is no change elsewhere";
}

TEST_F(TabrelPageModelTest, CancelKeepsTheEditsAndNothingRemovedStillSaves) {
  open();
  page->setDefaultDuration("oneWeek");
  page->review();
  held.preview(previewOf(0, 40));
  ASSERT_TRUE(page->hasPreview());
  // Cancelling drops the preview but not the draft, so the same edit can be reviewed again at
  // once.
  page->cancelPreview();
  EXPECT_FALSE(page->hasPreview());
  EXPECT_EQ(page->draft().defaultDuration, TabrelDuration::oneWeek);
  EXPECT_TRUE(page->reviewEnabled());

  page->review();
  // Zero removals must not block saving: the new lifetime still has to be stored even if no
  // present entry is affected.
  held.preview(previewOf(0, 40));
  page->savePreview();
  held.apply(nullptr);
  EXPECT_EQ(model().snapshot().tabrel.defaultDuration, TabrelDuration::oneWeek);
}

TEST_F(TabrelPageModelTest, AStaleDraftWarnsAndReloads) {
  open({}, {app("org.seen", "Seen")});
  page->setMaximumEntries("1000");
  // Changes the snapshot outside its tabrel part. The page compares only that part, so no warning
  // may appear.
  model().updateSnapshot([](SettingsSnapshot& s) { s.privacy.startIncognitoAtLaunch = true; });
  EXPECT_FALSE(page->rulesChangedElsewhere()) << "another part of the document is no concern of the page";

  model().updateSnapshot([](SettingsSnapshot& s) { s.tabrel.maximumEntryMegabytes = 7; });
  EXPECT_TRUE(page->rulesChangedElsewhere());
  EXPECT_EQ(page->draft().maximumEntries, 1000) << "the draft keeps the user's edits until reloaded";
  EXPECT_TRUE(page->reviewEnabled()) << "a stale draft can still be reviewed";

  // Reloading gives up the edit to 1000 and takes the stored rules, including the 7 set above.
  page->reloadRules();
  EXPECT_FALSE(page->rulesChangedElsewhere());
  EXPECT_EQ(page->draft().maximumEntryMegabytes, 7);
  EXPECT_EQ(page->draft().maximumEntries, model().snapshot().tabrel.maximumEntries);
  // "Seen" was observed but never stored, so copying the stored rules alone would lose it.
  EXPECT_EQ(names(page->appRules(), "appName"), QStringList({"Seen"})) << "observed applications merged again";
}

TEST_F(TabrelPageModelTest, MaintenanceHelpAndTheTypedWord) {
  // No capabilities are passed, so each maintenance action is off and has to give its reason.
  makeModel();
  TabrelPageModel bare;
  bare.setSettings(&model());
  EXPECT_FALSE(bare.canCompress() || bare.canExport() || bare.canImport() || bare.canDelete());
  // Each disabled action says in one line why it is off.
  const std::pair<QString, const char*> reasons[] = {
      {bare.compressHelp(), "Available once Pellary is keeping your history."},
      {bare.exportHelp(), "This version of Pellary cannot export the history."},
      {bare.importHelp(), "This version of Pellary cannot import a history."},
      {bare.deleteHelp(), "Available once Pellary is keeping your history."},
  };
  for (const auto& [help, reason] : reasons) EXPECT_EQ(help, reason);
  bare.requestDelete();
  EXPECT_FALSE(bare.showDeleteConfirmation()) << "no confirmation for a deletion that is not connected";

  open();
  EXPECT_TRUE(page->canDelete());
  EXPECT_EQ(page->deleteHelp(), "");
  page->requestDelete();
  ASSERT_TRUE(page->showDeleteConfirmation());
  // The word is compared exactly, without trimming or ignoring case, so a stray space or newline
  // keeps deletion off.
  for (const char* word : {"", "delete", "Delete", " DELETE", "DELETE ", "DELETE\n"}) {
    page->setDeleteConfirmationWord(word);
    EXPECT_FALSE(page->deleteEnabled()) << '"' << word << '"';
    // Called in spite of the disabled state, because the method itself must refuse a wrong word.
    page->deleteEverything();
    EXPECT_EQ(held.deletions, 0) << word;
  }
  page->setDeleteConfirmationWord("DELETE");
  EXPECT_TRUE(page->deleteEnabled());
}

TEST_F(TabrelPageModelTest, DeletionClosesOnSuccessAndKeepsTheWordOnFailure) {
  open();
  page->requestDelete();
  page->setDeleteConfirmationWord("DELETE");
  page->deleteEverything();
  page->deleteEverything();
  EXPECT_EQ(held.deletions, 1) << "a second press while running is ignored";
  held.deletion(failure("The store is locked."));
  EXPECT_TRUE(page->showDeleteConfirmation());
  EXPECT_EQ(page->deleteConfirmationWord(), "DELETE");
  EXPECT_EQ(model().operationState(), SettingsOperationState::failed("The store is locked."));

  // The word was kept after the failure, so the retry needs no typing.
  page->deleteEverything();
  held.deletion(nullptr);
  EXPECT_FALSE(page->showDeleteConfirmation());
  EXPECT_EQ(model().operationState(), SettingsOperationState::succeeded("Tabrel deleted."));

  page->requestDelete();
  EXPECT_EQ(page->deleteConfirmationWord(), "") << "every presentation starts empty";
  page->cancelDelete();
  EXPECT_FALSE(page->showDeleteConfirmation());
}

// ---- the page and its sheets, through the object tree ------------------------

class TabrelSettingsViewTest : public SettingsViewFixture {
 protected:
  // The result is asserted by each test before it looks up anything inside the view.
  QQuickItem* open() {
    makeModel(held.capabilities());
    return createView("TabrelSettingsView");
  }
  // Sends both halves of a key stroke straight to the window. sendEvent delivers at once and does
  // not take ownership, so the events can live on the stack.
  void key(int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QGuiApplication::sendEvent(window_.get(), &press);
    QGuiApplication::sendEvent(window_.get(), &release);
  }
  // An object that is not found counts as not visible, so waiting for a sheet to disappear also
  // succeeds if it no longer exists.
  bool visible(const char* name) {
    QObject* popup = object(name);
    return popup && popup->property("visible").toBool();
  }

  HeldCapabilities held;
};

TEST_F(TabrelSettingsViewTest, RowsDisabledActionsAndTheirHelp) {
  ASSERT_TRUE(open());
  EXPECT_EQ(text(named("pageTitle")), "Tabrel");
  for (const char* title : {"Maximum entries", "Default lifetime", "Maximum storage", "Maximum per entry",
                            "Storage meter", "Compact encrypted database", "Delete the entire tabrel"}) {
    EXPECT_TRUE(rowTitled(title)) << title;
  }
  EXPECT_TRUE(named("noSourceApplications")->isVisible());
  EXPECT_FALSE(named("reviewButton")->isEnabled());
  EXPECT_FALSE(named("compactButton")->isEnabled());
  EXPECT_EQ(named("compactWrapper")->property("helpText").toString(),
            "Available once Pellary is keeping your history.");
  // The reason is on the page, not only in a tooltip: a note under each disabled action's row.
  QStringList notes;
  for (QQuickItem* note : allNamed("rowNote")) {
    if (note->isVisible()) notes.append(note->property("text").toString());
  }
  // Deletion adds no fourth note because the fixture does connect it.
  EXPECT_EQ(notes, QStringList({"Available once Pellary is keeping your history.",
                                "This version of Pellary cannot export the history.",
                                "This version of Pellary cannot import a history."}));
  EXPECT_TRUE(named("deleteAllButton")->isEnabled());
  EXPECT_EQ(named("deleteWrapper")->property("helpText").toString(), "");
  EXPECT_FALSE(named("staleDraft")->isVisible());

  EXPECT_EQ(allNamed("kindRuleRow").size(), 7);
  // Greyed, review says why on the page and to a screen reader.
  const QString noChanges = "Change a rule above to review what it would remove.";
  EXPECT_TRUE(named("reviewDisabledReason")->isVisible());
  EXPECT_EQ(text(named("reviewDisabledReason")), noChanges);
  QAccessibleInterface* review = QAccessible::queryAccessibleInterface(named("reviewButton"));
  ASSERT_TRUE(review);
  EXPECT_EQ(review->text(QAccessible::Description), noChanges);
  // Emits the picker's signal through the meta-object, so the page's handler runs without a
  // simulated mouse click.
  QMetaObject::invokeMethod(named("maximumEntriesPicker"), "chosen", Q_ARG(QString, "100"));
  EXPECT_TRUE(named("reviewButton")->isEnabled());
  EXPECT_FALSE(named("reviewDisabledReason")->isVisible());
  EXPECT_EQ(model().snapshot().tabrel.maximumEntries, std::nullopt) << "a pick changes the draft only";
}

TEST_F(TabrelSettingsViewTest, EscapeCancelsAndReturnPressesTheFocusedButtonOfThePreview) {
  ASSERT_TRUE(open());
  // Key presses reach the focused button only in an active window, so the window is shown and
  // activated before the sheet opens.
  window_->show();
  window_->requestActivate();
  qml_test::waitUntil([&] { return window_->isActive(); });
  QMetaObject::invokeMethod(named("maximumEntriesPicker"), "chosen", Q_ARG(QString, "100"));
  QMetaObject::invokeMethod(named("reviewButton"), "clicked");
  ASSERT_TRUE(held.preview);
  held.preview(previewOf(0, 12));
  ASSERT_TRUE(qml_test::waitUntil([&] { return visible("retentionPreviewSheet"); }));
  QObject* sheet = object("retentionPreviewSheet");
  EXPECT_EQ(sheet->findChild<QObject*>("dialogMessage")->property("text").toString(),
            "With these settings, 0 of 12 entries would be removed.");
  EXPECT_TRUE(sheet->findChild<QObject*>("nothingRemoved")->property("visible").toBool());

  key(Qt::Key_Escape);
  ASSERT_TRUE(qml_test::waitUntil([&] { return !visible("retentionPreviewSheet"); }));
  EXPECT_FALSE(model().retentionPreview());
  EXPECT_FALSE(model().pendingTabrelSettings()) << "Escape cleared the staged settings";

  // Emptied so that the call two lines down can only reach the completion of the second review,
  // not the one left from the first.
  held.preview = nullptr;
  QMetaObject::invokeMethod(named("reviewButton"), "clicked");
  held.preview(previewOf(2, 12));
  ASSERT_TRUE(qml_test::waitUntil([&] { return visible("retentionPreviewSheet"); }));
  EXPECT_FALSE(object("retentionPreviewSheet")->findChild<QObject*>("nothingRemoved")->property("visible").toBool());
  // The focus starts on Cancel; Tab takes it to "Save rules", and Return presses that.
  auto focusedName = [&] { return window_->activeFocusItem() ? window_->activeFocusItem()->objectName() : QString(); };
  // Focus may arrive after the sheet becomes visible. A Tab sent too early would start from
  // another item and miss the save button.
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusedName() == "previewCancel"; })) << focusedName().toStdString();
  key(Qt::Key_Tab);
  ASSERT_EQ(focusedName(), "previewSave");
  key(Qt::Key_Return);
  ASSERT_TRUE(held.apply) << "Return on \"Save rules\" saves the rules";
  held.apply(nullptr);
  EXPECT_TRUE(qml_test::waitUntil([&] { return !visible("retentionPreviewSheet"); }));
  EXPECT_EQ(model().snapshot().tabrel.maximumEntries, 100);
  EXPECT_FALSE(named("reviewButton")->isEnabled());
}

TEST_F(TabrelSettingsViewTest, TheConfirmationClosesOnSuccessAndKeepsTheWordOnFailure) {
  ASSERT_TRUE(open());
  QMetaObject::invokeMethod(named("deleteAllButton"), "clicked");
  ASSERT_TRUE(qml_test::waitUntil([&] { return visible("deleteTabrelConfirmation"); }));
  QObject* sheet = object("deleteTabrelConfirmation");
  QObject* field = sheet->findChild<QObject*>("deleteConfirmationField");
  QObject* button = sheet->findChild<QObject*>("deleteEverything");
  ASSERT_TRUE(field && button);
  EXPECT_FALSE(button->property("enabled").toBool());
  field->setProperty("text", "DELETE");
  // Setting the text from code does not emit textEdited, which reports user edits, so the test
  // emits it to pass the word to the page.
  QMetaObject::invokeMethod(field, "textEdited");
  EXPECT_TRUE(button->property("enabled").toBool());

  QMetaObject::invokeMethod(button, "clicked");
  ASSERT_TRUE(held.deletion);
  held.deletion(failure("The store is locked."));
  EXPECT_TRUE(visible("deleteTabrelConfirmation"));
  EXPECT_EQ(field->property("text").toString(), "DELETE");

  // The same button works again after the failure, with the word still in the field.
  QMetaObject::invokeMethod(button, "clicked");
  held.deletion(nullptr);
  EXPECT_TRUE(qml_test::waitUntil([&] { return !visible("deleteTabrelConfirmation"); }));
}

TEST_F(TabrelSettingsViewTest, AChangeElsewhereShowsTheWarningAndReloads) {
  ASSERT_TRUE(open());
  model().updateSnapshot([](SettingsSnapshot& s) { s.tabrel.maximumEntries = 100; });
  EXPECT_TRUE(named("staleDraft")->isVisible());
  EXPECT_EQ(text(named("staleDraftMessage")), "The saved rules changed since you opened this page.");
  // Index 0 is the unlimited option. The picker shows the draft, so the stored 100 appears only
  // after the reload.
  EXPECT_EQ(named("maximumEntriesPicker")->property("currentIndex").toInt(), 0) << "the draft still says unlimited";
  QMetaObject::invokeMethod(named("reloadRulesButton"), "clicked");
  EXPECT_FALSE(named("staleDraft")->isVisible());
  EXPECT_EQ(named("maximumEntriesPicker")->property("currentText").toString(), "100");
}

}  // namespace
}  // namespace pellary::ui

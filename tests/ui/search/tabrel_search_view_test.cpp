// The search panel's view offscreen, driven through its object tree.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <QTest>

#include "tests/ui/foundation/support/dialog_buttons.h"
#include "tests/ui/foundation/support/qml_fixture.h"
#include "tests/ui/search/support/clips.h"
#include "tests/ui/search/support/fake_clip_store.h"
#include "tests/ui/search/support/search_view_window.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/search/tabrel_entry_row_item.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tabrel_keyboard_commands.h"
#include "ui/search/tabrel_keyboard_map.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::FakeClipStore;
using search_test::masked;
using search_test::referenceNow;
using search_test::SearchViewWindow;
using search_test::withPin;

// A fixed clock handed to each window, so that section names such as Today and entry ages come out
// the same on whatever day the tests run. It must be the same moment the ages given to clip()
// count back from.
Date now() {
  return referenceNow;
}

// The row's object name is built from the entry's uuid, so a row is found by the entry it shows
// and not by its place in the list. It has to match the name the view gives its rows, or each
// lookup here returns null.
QString entryName(const Clip& c) {
  return "tabrel-entry-" + QString::fromStdString(c.uuid.text());
}

// A null item gives "<missing>" instead of a crash, so a failed lookup shows up in the EXPECT_EQ
// message as a wrong text and the rest of the test still runs.
QString text(QQuickItem* item) {
  return item ? item->property("text").toString() : QString("<missing>");
}

// Compares channel by channel and ignores alpha. With the default tolerance an expected red of 100
// accepts 97 to 103; one channel outside its range is enough to fail.
bool near(QColor actual, QColor expected, int tolerance = 3) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The application object has to exist before the first window or QML item, so the suite makes it
// once, ahead of its tests. Each test then declares its model before its view: locals are
// destroyed in reverse order, so the model outlives the window that refers to it.
class TabrelSearchViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qml_test::application(); }
};

// The pinned entry is nine days old and is passed second, so neither age nor input order can put
// it on top; only the pin can. The missing Earlier section shows that it is not listed a second
// time by its age.
TEST_F(TabrelSearchViewTest, TheFieldAndEveryRowCarryTheirIdentifiers) {
  const Clip pinned = withPin(clip("pinned", ClipKind::text, 9 * search_test::day));
  const Clip today = clip("today", ClipKind::text, 60);
  TabrelSearchViewModel model({today, pinned});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());

  QQuickItem* field = view.item("tabrel-search-field");
  ASSERT_TRUE(field);
  // The field must hold the focus as soon as the panel shows, without a click.
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(QQmlProperty::read(field, "placeholderText").toString(), "Search your tabrel");
  ASSERT_TRUE(view.item(entryName(pinned)));
  ASSERT_TRUE(view.item(entryName(today)));
  EXPECT_LT(view.item(entryName(pinned))->y(), view.item(entryName(today))->y());
  EXPECT_TRUE(view.item("section-Pinned"));
  EXPECT_TRUE(view.item("section-Today"));
  EXPECT_FALSE(view.item("section-Earlier"));
  EXPECT_EQ(text(view.item("resultSummary")), "2 results · 0.0 ms");
  EXPECT_FALSE(view.item("emptyState"));
  // Without a palette to open, no Transform button.
  EXPECT_FALSE(view.item("transformButton"));
  EXPECT_TRUE(view.item("copyHint"));
}

TEST_F(TabrelSearchViewTest, SectionsAndTheListAnnounceTheCountsShown) {
  TabrelSearchViewModel model({clip("one", ClipKind::text, 60)});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  QQuickItem* list = view.item("tabrelEntryList");
  ASSERT_TRUE(list && view.item("section-Today"));
  // With one entry the noun is singular; the same two places are read again below with three, to
  // cover the plural.
  EXPECT_EQ(qml_test::accessibleName(view.item("section-Today")), "Today, 1 entry");
  // Accessible is an attached property, which QQmlProperty can resolve only through the imports of
  // a QML context. Without the context argument the read would give an invalid value.
  EXPECT_EQ(QQmlProperty::read(list, "Accessible.description", qmlContext(list)).toString(), "1 entry");

  // More arrive while the panel shows: what is read follows what is drawn.
  model.replaceRecentClips(
      {clip("one", ClipKind::text, 60), clip("two", ClipKind::text, 70), clip("three", ClipKind::text, 80)});
  // Waits for the new count and for a header, since the list may rebuild its items when the model
  // changes. For the same reason the header is looked up again by name below rather than kept in a
  // pointer.
  ASSERT_TRUE(qml_test::waitUntil([&] { return view.item("section-Today") && list->property("count").toInt() == 3; }));
  view.settle();
  EXPECT_EQ(qml_test::accessibleName(view.item("section-Today")), "Today, 3 entries");
  EXPECT_EQ(QQmlProperty::read(list, "Accessible.description", qmlContext(list)).toString(), "3 entries");
}

// Two windows, one for each half of the rule: with no entry there is nothing to select and Return
// reports no choice; with a selected entry it reports exactly that one.
TEST_F(TabrelSearchViewTest, ReturnChoosesOnlyWithASelection) {
  TabrelSearchViewModel empty;
  SearchViewWindow nothing(empty, &now);
  ASSERT_TRUE(nothing.show());
  nothing.key(Qt::Key_Return);
  EXPECT_TRUE(nothing.chosen.empty());
  EXPECT_TRUE(nothing.item("emptyState"));
  EXPECT_EQ(text(nothing.item("emptyTitle")), "Your tabrel is empty");
  // No query or filter is set, so there is nothing to clear and the button stays away. The same
  // empty state does offer it when a filter hides the entries.
  EXPECT_FALSE(nothing.item("clearSearchAndFiltersButton"));

  const Clip a = clip("a");
  TabrelSearchViewModel model({a});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  model.select(a.uuid, false);
  view.key(Qt::Key_Return);
  // Asserted, not expected: the next line indexes the vector and must not run on an empty one.
  ASSERT_EQ(view.chosen.size(), 1u);
  EXPECT_EQ(view.chosen[0].uuid, a.uuid);
}

// What Escape does depends on the query. With "inv" in the field the first press empties it and
// closes stays 0; with the query now empty the second press raises closes to 1.
TEST_F(TabrelSearchViewTest, EscapeClearsTheQueryThenAsksToClose) {
  TabrelSearchViewModel model({clip("invoice")});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  // Set on the model and not typed, so the text read from the field below shows that the field
  // follows the model.
  model.setQuery("inv");
  view.settle();
  EXPECT_EQ(text(view.item("tabrel-search-field")), "inv");
  EXPECT_TRUE(view.item("clearSearchButton"));
  view.key(Qt::Key_Escape);
  EXPECT_EQ(model.query(), "");
  EXPECT_EQ(view.closes, 0);
  view.key(Qt::Key_Escape);
  EXPECT_EQ(view.closes, 1);
}

TEST_F(TabrelSearchViewTest, ArrowsCycleFiltersAndMoveTheSelection) {
  const Clip a = clip("a", ClipKind::text, 60);
  const Clip b = clip("b", ClipKind::text, 120);
  TabrelSearchViewModel model({a, b});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  model.select(a.uuid, false);
  view.key(Qt::Key_Down);
  // Comparing whole sets also proves that a has lost its selection: Down moves it and does not
  // extend it.
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{b.uuid});
  view.key(Qt::Key_Right);
  EXPECT_EQ(model.selectedFilter(), TabrelTypeFilter::text);
  // The first Left undoes the Right above. The second steps back past the starting filter, and as
  // the filters form a ring it arrives at code instead of stopping.
  view.key(Qt::Key_Left);
  view.key(Qt::Key_Left);
  EXPECT_EQ(model.selectedFilter(), TabrelTypeFilter::code);
}

TEST_F(TabrelSearchViewTest, ClearSearchAndFiltersResetsTheFilter) {
  TabrelSearchViewModel model({clip("only text")});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  // The only entry is text, so the images filter leaves the list empty although the history is
  // not. That is why the title expected here differs from the one for an empty tabrel.
  model.setSelectedFilter(TabrelTypeFilter::images);
  view.settle();
  EXPECT_EQ(text(view.item("emptyTitle")), "Nothing of this type yet");
  QQuickItem* button = view.item("clearSearchAndFiltersButton");
  ASSERT_TRUE(button);
  EXPECT_EQ(text(button), "Clear search and filters");
  // Emits the button's signal directly, with no pointer position involved. The handler runs before
  // the call returns, so the model can be checked at once, while the view needs settle() first.
  QMetaObject::invokeMethod(button, "clicked");
  EXPECT_EQ(model.selectedFilter(), TabrelTypeFilter::all);
  view.settle();
  EXPECT_FALSE(view.item("emptyState"));
}

TEST_F(TabrelSearchViewTest, BothAlertsFollowTheModel) {
  const Clip a = clip("a", ClipKind::text, 60);
  TabrelSearchViewModel model({a});
  auto store = std::make_shared<FakeClipStore>();
  // The store is told to refuse deletions, so that confirming the question leads on to the second
  // alert. One entry thus takes the whole path: ask, cancel, ask again, confirm, fail, dismiss.
  store->failDeletions();
  model.connectStore(store);
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());

  view.adapter.deleteEntry(QString::fromStdString(a.uuid.text()));
  // A popup is a QObject and not an item in the visual tree, hence object() here and item() for
  // rows and headers. Its buttons are items and are cast back where their position matters.
  QObject* confirmation = view.object("deletionAlert");
  ASSERT_TRUE(confirmation);
  // In Qt, opened turns true only when the opening transition has ended, and visible turns false
  // only when the closing one has. Waiting on these keeps a key or click from landing in a
  // half-open dialog.
  ASSERT_TRUE(qml_test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
  EXPECT_EQ(confirmation->property("title").toString(), model.deletionConfirmation()->title);
  // Cancel on the left, Delete on the right, as in every dialog of ours.
  auto* cancel = qobject_cast<QQuickItem*>(view.object("deletionAlertCancel"));
  auto* remove = qobject_cast<QQuickItem*>(view.object("deletionAlertDelete"));
  ASSERT_TRUE(cancel && remove);
  // Until the dialog has laid out its buttons both can share the same x, and comparing their order
  // would mean nothing.
  EXPECT_TRUE(qml_test::waitUntil([&] { return remove->x() != cancel->x(); }));
  EXPECT_TRUE(qml_test::comesFirst(cancel, remove));

  // Escape dismisses the prompt and cancels the deletion.
  view.key(Qt::Key_Escape);
  ASSERT_TRUE(qml_test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));
  EXPECT_FALSE(model.deletionConfirmation());
  EXPECT_EQ(model.visibleEntries().size(), 1u);

  view.adapter.deleteEntry(QString::fromStdString(a.uuid.text()));
  // The pointer from the first question is used again: cancelling hides the dialog and the next
  // request reopens the same object.
  ASSERT_TRUE(qml_test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
  QObject* deleteButton = view.object("deletionAlertDelete");
  ASSERT_TRUE(deleteButton);
  QMetaObject::invokeMethod(deleteButton, "clicked");

  QObject* error = view.object("deletionErrorAlert");
  ASSERT_TRUE(error);
  ASSERT_TRUE(qml_test::waitUntil([&] { return error->property("opened").toBool(); }));
  EXPECT_EQ(error->property("title").toString(), "Couldn’t delete the entry");
  EXPECT_FALSE(confirmation->property("visible").toBool());
  EXPECT_EQ(model.visibleEntries().size(), 1u);  // the store kept it, so it came back

  QMetaObject::invokeMethod(view.object("deletionErrorAlertOK"), "clicked");
  ASSERT_TRUE(qml_test::waitUntil([&] { return !error->property("visible").toBool(); }));
  // Closing the alert must also clear the message in the model, since the alert follows the model.
  EXPECT_FALSE(model.deletionErrorMessage());
}

TEST_F(TabrelSearchViewTest, ARowsContextMenuComesAtItsFirstRightClickAndAsksBeforeDeleting) {
  const Clip a = clip("a", ClipKind::text, 60);
  TabrelSearchViewModel model({a});
  model.connectStore(std::make_shared<FakeClipStore>());
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  view.settle();
  EXPECT_FALSE(view.object("entryContextMenu"));
  QQuickItem* row = view.item(entryName(a));
  ASSERT_TRUE(row);

  // A real click, in window coordinates: 40 to the right of the row's left edge and halfway down.
  // The menu is looked up straight after it without a wait, so it has to be created while the
  // click is being handled.
  QTest::mouseClick(view.window.get(), Qt::RightButton, {}, row->mapToScene(QPointF(40, row->height() / 2)).toPoint());
  QObject* menu = view.object("entryContextMenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(qml_test::waitUntil([&] { return menu->property("opened").toBool(); }));
  QObject* remove = view.object("deleteEntryItem");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->property("text").toString(), "Delete entry…");

  QMetaObject::invokeMethod(remove, "triggered");
  QObject* question = view.object("deletionAlert");
  ASSERT_TRUE(question);
  EXPECT_TRUE(qml_test::waitUntil([&] { return question->property("opened").toBool(); }));
  EXPECT_EQ(question->property("title").toString(), model.deletionConfirmation()->title);
  EXPECT_EQ(model.visibleEntries().size(), 1u);  // asked, not deleted
}

TEST_F(TabrelSearchViewTest, TheDeleteQuestionOpensOnCancelAndItsKeysAnswerIt) {
  const Clip a = clip("a", ClipKind::text, 60);
  TabrelSearchViewModel model({a});
  model.connectStore(std::make_shared<FakeClipStore>());
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  model.select(a.uuid, false);
  view.settle();
  // Made when first asked.
  EXPECT_FALSE(view.object("deletionAlert"));
  QObject* question = nullptr;
  // With nothing focused this gives an empty name, which equals neither button's name, so the
  // waits below simply go on.
  const auto focusName = [&] {
    QQuickItem* focus = view.window->activeFocusItem();
    return focus ? focus->objectName() : QString();
  };
  // Returns true only when the question is fully open and Cancel has the focus. The two are
  // awaited separately, as a key sent between them could go to another item. It also refreshes
  // question, which the code below uses.
  const auto ask = [&] {
    // What the panel's key map makes of Ctrl+D (its own test presses it); the question's keys are the view's.
    applyKeyboardCommand(model, TabrelKeyboardCommand::make(TabrelKeyboardCommand::Kind::deleteSelection));
    question = view.object("deletionAlert");
    return question && qml_test::waitUntil([&] { return question->property("opened").toBool(); }) &&
           qml_test::waitUntil([&] { return focusName() == "deletionAlertCancel"; });
  };

  // Escape, and Return on the focused Cancel, both leave the entry.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    // Asked anew in each round, so the focus must return to Cancel each time the question opens,
    // not just the first time.
    ASSERT_TRUE(ask()) << "focus on " << focusName().toStdString();
    view.key(key);
    ASSERT_TRUE(qml_test::waitUntil([&] { return !question->property("visible").toBool(); }));
    EXPECT_FALSE(model.deletionConfirmation());
    EXPECT_EQ(model.visibleEntries().size(), 1u);
  }

  // Tab reaches Delete, and Return there deletes.
  ASSERT_TRUE(ask());
  view.key(Qt::Key_Tab);
  // Asserted so that Return is not pressed on the wrong button, where it would cancel and make the
  // wait below fail for a misleading reason.
  ASSERT_EQ(focusName(), "deletionAlertDelete");
  view.key(Qt::Key_Return);
  EXPECT_TRUE(qml_test::waitUntil([&] { return model.visibleEntries().empty(); }));
  EXPECT_TRUE(qml_test::waitUntil([&] { return !question->property("visible").toBool(); }));
}

TEST_F(TabrelSearchViewTest, AQueryPastTheCapSaysItIsTooLong) {
  TabrelSearchViewModel model({clip("aaaa")});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  // Within the cap, a query that matches nothing says so.
  model.setQuery(QString(1000, QLatin1Char('b')));
  view.settle();
  EXPECT_EQ(text(view.item("emptyTitle")), "No matching entries");
  // One character past it, and even one that would match, nothing is searched.
  model.setQuery(QString(1001, QLatin1Char('a')));
  view.settle();
  EXPECT_TRUE(model.visibleEntries().empty());
  EXPECT_EQ(text(view.item("emptyTitle")), "This search is too long");
  EXPECT_EQ(text(view.item("emptyMessage")), "Use at most 1,000 characters.");
  // Blanks around it do not count.
  model.setQuery("  " + QString(1000, QLatin1Char('a')) + "\n");
  view.settle();
  EXPECT_EQ(model.visibleEntries().size(), 0u) << "1,000 a's match no entry of four";
  EXPECT_EQ(text(view.item("emptyTitle")), "No matching entries");
  // Being refused leaves nothing behind: the next short query is searched as usual, and "aa" is
  // found in "aaaa".
  model.setQuery("aa");
  view.settle();
  EXPECT_EQ(model.visibleEntries().size(), 1u);
}

TEST_F(TabrelSearchViewTest, PreviewShowsLoadingThenUnavailable) {
  const Clip image = clip(std::nullopt, ClipKind::image);
  TabrelSearchViewModel model({image});
  // Declared before the view, so the callbacks' home outlives the window whose loader refers to
  // it.
  std::vector<std::function<void(std::optional<Bytes>)>> pending;
  // This loader stores the callback and does not answer, which holds the preview in its loading
  // state for as long as the test needs.
  SearchViewWindow view(model, &now, [&](const Uuid&, std::function<void(std::optional<Bytes>)> done) {
    pending.push_back(std::move(done));
  });
  ASSERT_TRUE(view.show());
  model.select(image.uuid, false);
  view.settle();
  // Exactly one request for the selection; this also makes back() below valid.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(view.item("previewLoading"));
  EXPECT_FALSE(view.item("previewUnavailable"));
  EXPECT_EQ(text(view.item("previewKindBadge")), "IMAGE");

  // Answering with no bytes means there is no picture to show, which must end the loading state
  // and not leave it standing.
  pending.back()(std::nullopt);
  view.settle();
  EXPECT_FALSE(view.item("previewLoading"));
  EXPECT_EQ(text(view.item("previewUnavailable")), "Preview is not available for this entry.");
  EXPECT_EQ(text(view.item("previewFooterHint")), "Restores this to your clipboard");
}

TEST_F(TabrelSearchViewTest, RowsOfferNamedAccessibilityActions) {
  const Clip secret = masked(clip("4111111111115678", ClipKind::text, 60));
  const Clip snippet = clip("Regards", ClipKind::snippet, 120);
  TabrelSearchViewModel model({secret, snippet});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());

  auto* secretRow = qobject_cast<TabrelEntryRowItem*>(view.item(entryName(secret)));
  auto* snippetRow = qobject_cast<TabrelEntryRowItem*>(view.item(entryName(snippet)));
  ASSERT_TRUE(secretRow && snippetRow);
  // Qt keeps and owns this interface, so it is not deleted here. The same pointer is asked again
  // after the reveal and must then report the new state.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(secretRow);
  ASSERT_TRUE(accessible && accessible->actionInterface());
  EXPECT_EQ(accessible->role(), QAccessible::ListItem);
  // The secret is the newer of the two, 60 against 120, so it is entry 1 of 2. A screen reader
  // gets the mask and the last four digits, not the full number.
  EXPECT_EQ(accessible->text(QAccessible::Name), "Entry 1 of 2: " + QString::fromUtf16(maskingMark) + "5678");
  EXPECT_TRUE(accessible->text(QAccessible::Value).contains("Masked content is hidden"));
  EXPECT_EQ(accessible->actionInterface()->actionNames(),
            (QStringList{"Restore to clipboard", "Restore as plain text", "Reveal entry", "Delete entry"}));
  QAccessibleInterface* snippetAccessible = QAccessible::queryAccessibleInterface(snippetRow);
  ASSERT_TRUE(snippetAccessible && snippetAccessible->actionInterface());
  // The snippet is not masked, so there is nothing to reveal, and it offers no deletion either.
  // List comparison also fixes the order of the names.
  EXPECT_EQ(snippetAccessible->actionInterface()->actionNames(),
            (QStringList{"Restore to clipboard", "Restore as plain text"}));

  snippetAccessible->actionInterface()->doAction("Restore as plain text");
  ASSERT_EQ(view.chosen.size(), 1u);
  EXPECT_EQ(view.chosen[0].uuid, snippet.uuid);
  EXPECT_EQ(view.chosen[0].mode, ClipboardWriteMode::plainText);

  accessible->actionInterface()->doAction("Reveal entry");
  EXPECT_TRUE(model.isRevealed(secret.uuid));
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{secret.uuid});
  view.settle();
  // Once revealed, the entry no longer offers Reveal: the four names above become three, the
  // others in the same order.
  EXPECT_EQ(accessible->actionInterface()->actionNames(),
            (QStringList{"Restore to clipboard", "Restore as plain text", "Delete entry"}));
  EXPECT_TRUE(accessible->state().selected);

  accessible->actionInterface()->doAction("Delete entry");
  // Deleting by accessibility action takes the same way as the menu: it raises the question and
  // does not delete at once.
  EXPECT_TRUE(model.deletionConfirmation());
}

TEST_F(TabrelSearchViewTest, DividersDarkenWithIncreasedContrast) {
  TabrelSearchViewModel model({clip("a")});
  SearchViewWindow view(model, &now);
  ASSERT_TRUE(view.show());
  QQuickItem* divider = view.item("headerDivider");
  ASSERT_TRUE(divider);
  // Each call grabs a new picture, so the second check sees the window as redrawn after the
  // contrast change.
  const auto dividerPixel = [&] {
    const QImage picture = view.grab();
    const QPointF point = divider->mapToScene(QPointF(divider->width() / 2, 0.5)) * picture.devicePixelRatio();
    // The cast cuts off the fraction, where toPoint() would round. With the divider at y 64 and a
    // ratio of 1, 64.5 becomes row 64, on the line; rounding would give 65, the row below it.
    return picture.pixelColor(static_cast<int>(point.x()), static_cast<int>(point.y()));
  };
  EXPECT_TRUE(near(dividerPixel(), TabrelPalette::line())) << dividerPixel().name().toStdString();
  view.environment.setIncreasedContrast(true);
  EXPECT_TRUE(near(dividerPixel(), TabrelPalette::mutedText())) << dividerPixel().name().toStdString();
}

}  // namespace
}  // namespace pellary::ui

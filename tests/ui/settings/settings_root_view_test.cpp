// The settings window's root and its snippet page, offscreen, through the
// object tree: the sidebar, the page per section, the sidebar toggle, the one
// banner, and the snippet page's empty states, editor and list rows.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/settings/support/memory_snippet_persistence.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/settings/settings_sidebar.h"
#include "ui/settings/snippet_library_handle.h"
#include "ui/settings/snippet_management_view_model.h"

namespace pellary::ui {
namespace {

using settings_test::MemorySnippetPersistence;
using settings_test::snippet;

// Flattening the groups in their own order lets one comparison check membership and order
// together: a section listed in two groups shows up as an extra entry, a dropped one as a missing
// entry.
TEST(SettingsSidebarTest, EverySectionBelongsToExactlyOneGroupInSidebarOrder) {
  std::vector<SettingsSection> order;
  std::vector<QString> headers;
  for (const SettingsSidebarGroup group : allCases<SettingsSidebarGroup>()) {
    headers.push_back(title(group));
    for (const SettingsSection section : sections(group)) order.push_back(section);
  }
  EXPECT_EQ(headers, (std::vector<QString>{"The app", "What is kept", "About"}));
  EXPECT_EQ(order,
            (std::vector<SettingsSection>{SettingsSection::general, SettingsSection::shortcuts,
                                          SettingsSection::snippets, SettingsSection::tabrel, SettingsSection::privacy,
                                          SettingsSection::sync, SettingsSection::about}));
}

TEST(SettingsSidebarTest, TitlesAndSymbolsBySection) {
  struct Row {
    SettingsSection section;
    const char* title;
    const char* symbol;
  };
  // These rows need not follow the sidebar's order, since each one carries its own expected title
  // and symbol.
  for (const Row& row :
       {Row{SettingsSection::general, "General", "switch.2"}, Row{SettingsSection::tabrel, "Tabrel", "books.vertical"},
        Row{SettingsSection::privacy, "Privacy", "hand.raised"},
        Row{SettingsSection::sync, "Sync", "arrow.triangle.2.circlepath.cloud"},
        Row{SettingsSection::snippets, "Snippets", "text.badge.plus"},
        Row{SettingsSection::shortcuts, "Shortcuts", "keyboard"},
        Row{SettingsSection::about, "About", "info.circle"}}) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(sidebarTitle(row.section), row.title);
    EXPECT_EQ(sidebarSymbol(row.section), row.symbol);
  }
}

// Hiding is the default answer: a visibility that already shows the sidebar, in whatever form,
// goes to detailOnly, and detailOnly alone goes back to all.
TEST(SettingsSidebarTest, TheToggleShowsAllColumnsOnlyFromDetailOnly) {
  EXPECT_EQ(toggled(SettingsColumnVisibility::detailOnly), SettingsColumnVisibility::all);
  for (const SettingsColumnVisibility other :
       {SettingsColumnVisibility::all, SettingsColumnVisibility::automatic, SettingsColumnVisibility::doubleColumn}) {
    EXPECT_EQ(toggled(other), SettingsColumnVisibility::detailOnly);
  }
  // The singleton takes the visibility as a string. A string that names no visibility ends where
  // the shown states do, at detailOnly.
  SettingsSidebarSingleton sidebar;
  EXPECT_EQ(sidebar.toggledColumnVisibility("unknown"), "detailOnly");
}

// The step is an offset in sidebar order: snippets plus 1 is tabrel. Past either end the section
// stays as it was, with no wrapping round from about to general.
TEST(SettingsSidebarTest, KeysMoveThroughTheSidebarAndStopAtItsEnds) {
  EXPECT_EQ(sidebarNeighbour(SettingsSection::snippets, 1), SettingsSection::tabrel);
  EXPECT_EQ(sidebarNeighbour(SettingsSection::general, -1), SettingsSection::general);
  EXPECT_EQ(sidebarNeighbour(SettingsSection::about, 1), SettingsSection::about);
}

// Builds the settings root over an in-memory snippet library and looks items up through the
// current page. The helpers ask for the page and its model again on each call, because choosing
// another section replaces them; a pointer kept from before the change may no longer be valid.
class SettingsRootViewTest : public settings_test::SettingsViewFixture {
 protected:
  // The base set-up comes first, so that there is a window to resize. The width of 900 is also
  // what the toolbar test expects of the page once the sidebar is hidden.
  void SetUp() override {
    SettingsViewFixture::SetUp();
    window_->resize(900, 660);
  }

  // The view is given only a raw pointer to the handle, so the fixture has to keep the handle
  // alive while the view uses it. Called with no snippets it makes an empty library. A second call
  // replaces the library, the handle and the view.
  QQuickItem* makeRoot(std::vector<Snippet> snippets = {}) {
    library = settings_test::makeSnippetLibrary(std::move(snippets), persistence);
    handle = std::make_unique<SnippetLibraryHandle>(library);
    return createView("SettingsRootView", {{"snippetLibrary", QVariant::fromValue(handle.get())}});
  }

  QQuickItem* page() { return qvariant_cast<QQuickItem*>(view_->property("page")); }
  // Null when there is no page, and also on a page whose pageModel is missing or of another type,
  // so tests assert on it after opening the snippet page.
  SnippetManagementViewModel* snippetModel() {
    return page() ? qvariant_cast<SnippetManagementViewModel*>(page()->property("pageModel")) : nullptr;
  }
  QQuickItem* inPage(const QString& name) { return qml_test::itemNamed(page(), name); }
  // A missing item counts as not visible, so a page is free to hide a part or not to create it. An
  // item inside a hidden parent is not visible either. The window itself need not be shown for
  // this.
  bool visible(const QString& name) {
    QQuickItem* item = inPage(name);
    return item && item->isVisible();
  }
  // Emits the button's clicked signal directly, without a pointer event. It therefore works in a
  // window that was never shown, and it does not look at whether the button is enabled; tests
  // check that separately.
  void click(QQuickItem* button) {
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "clicked");
  }
  // The snippet page after its first load.
  void openSnippets() {
    model().setSelectedSection(SettingsSection::snippets);
    ASSERT_TRUE(snippetModel());
    // For a library with snippets this waits until the model has them all. For an empty one 0
    // equals 0 at once, before the load has had a chance to finish.
    ASSERT_TRUE(
        qml_test::waitUntil([&] { return snippetModel()->snippets().size() == library->allSnippets().size(); }));
    // The condition never holds, so this simply waits out 50 ms to let a load that the count
    // cannot reveal settle. The false result is expected and ignored.
    qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  // Needed before real mouse events are sent; exposure arrives some time after show(), hence the
  // wait.
  void shown() {
    window_->show();
    ASSERT_TRUE(qml_test::waitUntil([this] { return window_->isExposed(); }));
  }

  // Kept by the fixture as well as handed to the library, so a test can make saving fail after the
  // library is built. Members are destroyed in reverse order: the handle goes first, then the
  // library, then this.
  std::shared_ptr<MemorySnippetPersistence> persistence = std::make_shared<MemorySnippetPersistence>();
  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetLibraryHandle> handle;
};

TEST_F(SettingsRootViewTest, TheSidebarReadsThreeGroupsOfSections) {
  ASSERT_TRUE(makeRoot());
  QStringList headers;
  for (QQuickItem* header : allNamed("sidebarGroupHeader")) headers << text(header);
  EXPECT_EQ(headers, QStringList({"The app", "What is kept", "About"}));
  QStringList rows;
  for (QQuickItem* row : allNamed("sidebarRowTitle")) rows << text(row);
  EXPECT_EQ(rows, QStringList({"General", "Shortcuts", "Snippets", "Tabrel", "Privacy", "Sync", "About"}));
  EXPECT_EQ(qml_test::accessibleName(named("sidebarRow_snippets")), "Snippets");
}

TEST_F(SettingsRootViewTest, ANewModelOpensOnGeneralAndEachSectionShowsItsPage) {
  ASSERT_TRUE(makeRoot());
  ASSERT_TRUE(page());
  EXPECT_EQ(page()->objectName(), "generalSettingsView");
  struct Row {
    SettingsSection section;
    const char* page;
  };
  // General comes last because it is the page the model opens on: selected first, it would change
  // nothing and prove nothing.
  for (const Row& row :
       {Row{SettingsSection::shortcuts, "shortcutSettingsView"},
        Row{SettingsSection::snippets, "snippetManagementView"}, Row{SettingsSection::tabrel, "tabrelSettingsView"},
        Row{SettingsSection::privacy, "privacySettingsView"}, Row{SettingsSection::sync, "syncSettingsView"},
        Row{SettingsSection::about, "aboutSettingsView"}, Row{SettingsSection::general, "generalSettingsView"}}) {
    SCOPED_TRACE(row.page);
    model().setSelectedSection(row.section);
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->objectName(), row.page);
    // The row's object name ends in the section's raw value, as in sidebarRow_sync.
    QQuickItem* selectedRow = named("sidebarRow_" + QString::fromStdString(std::string(rawValue(row.section))));
    ASSERT_TRUE(selectedRow);
    EXPECT_TRUE(selectedRow->property("selected").toBool());
  }
}

TEST_F(SettingsRootViewTest, ClickingARowSelectsItsSection) {
  ASSERT_TRUE(makeRoot());
  shown();
  QQuickItem* row = named("sidebarRow_sync");
  ASSERT_TRUE(row);
  // A real click, so it also covers the row's hit area. The point, 20 in from the left and halfway
  // down, is turned from row to scene coordinates, which are those of the window.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, row->mapToScene(QPointF(20, row->height() / 2)).toPoint());
  EXPECT_EQ(model().selectedSection(), SettingsSection::sync);
  EXPECT_EQ(page()->objectName(), "syncSettingsView");
}

TEST_F(SettingsRootViewTest, TheToolbarButtonHidesAndShowsTheSidebar) {
  ASSERT_TRUE(makeRoot());
  QQuickItem* sidebar = named("settingsSidebar");
  QQuickItem* toggle = named("sidebarToggleButton");
  ASSERT_TRUE(sidebar && toggle);
  EXPECT_EQ(qml_test::accessibleName(toggle), "Toggle settings sidebar");
  EXPECT_TRUE(sidebar->isVisible());
  click(toggle);
  EXPECT_FALSE(sidebar->isVisible());
  EXPECT_EQ(named("settingsDetail")->width(), 900) << "the page takes the whole width";
  click(toggle);
  EXPECT_TRUE(sidebar->isVisible());
  // With automatic the sidebar counts as shown, so the button must hide it and not move on to all.
  view_->setProperty("columnVisibility", "automatic");
  click(toggle);
  EXPECT_EQ(view_->property("columnVisibility").toString(), "detailOnly");
}

TEST_F(SettingsRootViewTest, AFailedOperationsBannerStaysAcrossPagesAndDismissingItAnywhereClearsIt) {
  ASSERT_TRUE(makeRoot());
  QQuickItem* banner = named("settingsBanner");
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->property("shown").toBool());
  EXPECT_EQ(named("bannerArea")->height(), 0) << "idle takes no space";
  // Nothing is connected to this capability, so the run fails before it returns and the success
  // text passed in is never shown.
  model().run(SettingsCapability::compressTabrel, "Database compacted.");
  ASSERT_EQ(model().operationStatus(), "failed");
  EXPECT_TRUE(banner->property("shown").toBool());
  EXPECT_EQ(banner->property("message").toString(), "This action is not connected yet.");
  // Two page changes, ending on a page other than the one the failure began on: the banner belongs
  // to the root and must outlive the pages.
  model().setSelectedSection(SettingsSection::about);
  model().setSelectedSection(SettingsSection::snippets);
  EXPECT_TRUE(banner->property("shown").toBool());
  EXPECT_GT(named("bannerArea")->height(), 0);
  click(qml_test::itemNamed(banner, "bannerDismissButton"));
  EXPECT_EQ(model().operationStatus(), "idle");
  EXPECT_FALSE(banner->property("shown").toBool());
}

TEST_F(SettingsRootViewTest, AFailedSaveOfTheDocumentShowsInTheBanner) {
  ASSERT_TRUE(makeRoot());
  // Set before the update, because the update saves at once: the banner is checked right after it,
  // with no wait.
  store->failSave = true;
  model().updateSnapshot([](SettingsSnapshot& s) { s.general.menuEntryCount = 30; });
  EXPECT_TRUE(named("settingsBanner")->property("shown").toBool());
  EXPECT_EQ(named("settingsBanner")->property("message").toString(), "The disk is full.");
}

TEST_F(SettingsRootViewTest, ReenteringSnippetsMakesANewPageModel) {
  ASSERT_TRUE(makeRoot({snippet("00000000-0000-4000-8000-00000000000A", "A", "a")}));
  openSnippets();
  // A QPointer turns null when its object is destroyed, which is how the test sees the old model
  // go. The destruction need not happen within the section change, so it is waited for.
  QPointer<SnippetManagementViewModel> first = snippetModel();
  first->createSnippet();
  model().setSelectedSection(SettingsSection::general);
  ASSERT_TRUE(qml_test::waitUntil([&] { return first.isNull(); })) << "the page and its model are gone";
  openSnippets();
  ASSERT_TRUE(snippetModel());
  EXPECT_FALSE(snippetModel()->isCreating()) << "the unsaved new snippet went with the old page";
  // The new model starts on the stored snippet, so its draft is A and not the abandoned one.
  EXPECT_EQ(snippetModel()->draft().title, "A");
}

TEST_F(SettingsRootViewTest, AnEmptyLibraryShowsBothEmptyStatesAndEachCreateButtonOpensTheEditor) {
  for (const char* button : {"headerNewSnippetButton", "createFirstSnippetButton", "editorNewSnippetButton"}) {
    SCOPED_TRACE(button);
    // A fresh root for each button, as the one before it has left the editor open on a new
    // snippet.
    ASSERT_TRUE(makeRoot());
    openSnippets();
    EXPECT_TRUE(visible("snippetListEmptyState"));
    EXPECT_EQ(text(inPage("snippetListEmptyTitle")), "No snippets yet");
    EXPECT_TRUE(visible("snippetEditorEmptyState"));
    EXPECT_EQ(text(inPage("snippetEditorEmptyTitle")), "Choose or create a snippet");
    EXPECT_FALSE(visible("snippetEditor"));
    click(inPage(button));
    EXPECT_TRUE(visible("snippetEditor"));
    EXPECT_FALSE(visible("snippetEditorEmptyState"));
    EXPECT_EQ(text(inPage("snippetTitleField")), "New snippet");
    QQuickItem* save = inPage("saveSnippetButton");
    ASSERT_TRUE(save);
    EXPECT_EQ(text(save), "Add snippet");
    // The new snippet already has a title; it is the empty body that keeps saving off.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(text(inPage("snippetMessage")), "Enter snippet text.");
    // Setting the property stands in for typing; the draft must follow it at once.
    inPage("snippetBodyEditor")->setProperty("text", "Dear {clipboard},");
    EXPECT_EQ(snippetModel()->draft().body, "Dear {clipboard},");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(text(inPage("snippetMessage")),
              "Placeholders resolve when the snippet is chosen. Typed keywords never trigger expansion.");
    // An unknown placeholder blocks saving even though the body is not empty, and the message
    // quotes it as written.
    inPage("snippetBodyEditor")->setProperty("text", "Due {Date}");
    EXPECT_EQ(text(inPage("snippetMessage")), "Replace unsupported placeholder {Date}.");
    EXPECT_FALSE(save->isEnabled());
  }
}

TEST_F(SettingsRootViewTest, RowsAndTheEditorOfAStoredSnippet) {
  ASSERT_TRUE(makeRoot({snippet("00000000-0000-4000-8000-00000000000A", "Address", "Street 1\nTown"),
                        snippet("00000000-0000-4000-8000-00000000000B", "Greeting", "Hello", "Work")}));
  openSnippets();
  const QList<QQuickItem*> rows = qml_test::itemsNamed(page(), "snippetRow");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(qml_test::accessibleName(rows[0]), "Address, No folder");
  EXPECT_EQ(qml_test::accessibleName(rows[1]), "Greeting, Work");
  // The row shows the body on one line, so its line break becomes a space.
  EXPECT_EQ(text(qml_test::itemNamed(rows[0], "snippetRowBody")), "Street 1 Town");
  // Without a folder the label is hidden, while the accessible name still says "No folder".
  EXPECT_FALSE(qml_test::itemNamed(rows[0], "snippetRowFolder")->isVisible());
  EXPECT_EQ(text(qml_test::itemNamed(rows[1], "snippetRowFolder")), "Work");
  // The first snippet is selected on loading, so the editor offers to save changes, and is ready
  // to, before any edit.
  EXPECT_EQ(text(inPage("saveSnippetButton")), "Save changes");
  EXPECT_TRUE(inPage("saveSnippetButton")->isEnabled());
  EXPECT_TRUE(inPage("deleteButton")->isEnabled());

  const QList<QQuickItem*> placeholders = qml_test::itemsNamed(page(), "placeholderButton");
  ASSERT_EQ(placeholders.size(), 4);
  EXPECT_EQ(text(placeholders[2]), "{clipboard}");
  EXPECT_EQ(qml_test::accessibleName(placeholders[2]), "Insert clipboard placeholder");
  click(placeholders[3]);
  // The cursor was never placed, and the placeholder lands after the existing text: "Street
  // 1\nTown" gains "{uuid}" at its end.
  EXPECT_EQ(text(inPage("snippetBodyEditor")), "Street 1\nTown{uuid}");
}

TEST_F(SettingsRootViewTest, AFailedSaveShowsInTheMessageLineAndTheButtonComesBack) {
  ASSERT_TRUE(makeRoot({snippet("00000000-0000-4000-8000-00000000000A", "Address", "Street 1")}));
  openSnippets();
  persistence->setFailSave(true);
  click(inPage("saveSnippetButton"));
  // Checked before any wait: the save finishes later, and once events are handled the button may
  // be enabled again.
  EXPECT_FALSE(inPage("saveSnippetButton")->isEnabled()) << "disabled while saving";
  ASSERT_TRUE(qml_test::waitUntil([&] { return !snippetModel()->isSaving(); }));
  EXPECT_TRUE(inPage("saveSnippetButton")->isEnabled());
  EXPECT_EQ(text(inPage("snippetMessage")), "The snippet could not be saved. Try again.");
}

TEST_F(SettingsRootViewTest, AFolderWithoutSnippetsShowsTheEmptyListAndDeleteAndMovesNeedASelection) {
  ASSERT_TRUE(makeRoot({snippet("00000000-0000-4000-8000-00000000000A", "Address", "Street 1")}));
  openSnippets();
  // The only snippet has no folder, so this filter leaves the list empty although the library is
  // not.
  snippetModel()->setSelectedFolder("Work");
  EXPECT_TRUE(visible("snippetListEmptyState"));
  // Cleared explicitly, so that the checks below rest on the missing selection and not on what the
  // folder change did to it.
  snippetModel()->select(std::nullopt);
  // Greyed with nothing to act on, each saying why.
  for (const char* button : {"deleteButton", "moveUpButton", "moveDownButton"}) {
    EXPECT_FALSE(inPage(button)->isEnabled()) << button;
    EXPECT_FALSE(qml_test::accessibleDescription(inPage(button)).isEmpty()) << button;
  }
}

}  // namespace
}  // namespace pellary::ui

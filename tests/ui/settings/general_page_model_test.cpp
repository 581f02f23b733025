/*
 * Tests the general settings page on two levels: the page model called directly, and the view
 * driven through its QML items. Both work on the fixture's settings model and store, and an edit
 * is judged by what arrives in the store, often by comparing the save count before and after.
 * Hiding the tray icon is the one edit that takes two steps here: a request opens a question, and
 * the setting changes when the question is confirmed. Changes made straight on the model stand in
 * for values that did not come from the page.
 */
#include "ui/settings/general_page_model.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLocale>
#include <QQuickItem>

#include "tests/ui/settings/support/settings_fixture.h"

namespace pellary::ui {
namespace {

using settings_test::SettingsViewFixture;

// Gives each test a page model already bound to the fixture's settings model, so a call on the
// page can be checked in the model's snapshot and in the store.
class GeneralPageModelTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    // The base goes first, so the fixture's own preparation is done before its model is handed to
    // the page.
    SettingsViewFixture::SetUp();
    page.setSettings(&model());
  }

  GeneralPageModel page;
};

TEST_F(GeneralPageModelTest, TurningTheTrayIconOffOnlyAsks) {
  // Taken as a baseline, so the checks count only the saves made from here on and do not depend on
  // what the fixture's set-up wrote.
  const int saves = store->saves;
  page.requestShowTrayIcon(false);
  EXPECT_TRUE(page.confirmingHideTrayIcon());
  EXPECT_TRUE(page.showTrayIcon());
  EXPECT_EQ(store->saves, saves) << "asking writes nothing";

  page.cancelHideTrayIcon();
  EXPECT_FALSE(page.confirmingHideTrayIcon());
  EXPECT_TRUE(model().snapshot().general.showTrayIcon);
  EXPECT_EQ(store->saves, saves);

  // A second round after the cancel: the request must ask again, and request plus confirm together
  // cost exactly one save.
  page.requestShowTrayIcon(false);
  page.confirmHideTrayIcon();
  EXPECT_FALSE(page.confirmingHideTrayIcon());
  EXPECT_FALSE(store->document().general.showTrayIcon);
  EXPECT_EQ(store->saves, saves + 1);

  page.requestShowTrayIcon(true);
  EXPECT_FALSE(page.confirmingHideTrayIcon()) << "turning it on never asks";
  EXPECT_TRUE(store->document().general.showTrayIcon);
}

TEST_F(GeneralPageModelTest, EveryEditIsOneSaveAndTheThemeStays) {
  // Set past the page and before the count is taken, so this save is not among the six. The dark
  // theme is the witness: a setter that wrote back a whole general section with defaults in it
  // would lose it.
  model().updateSnapshot([](SettingsSnapshot& s) { s.general.theme = TabrelTheme::dark; });
  int saves = store->saves;
  page.setLaunchAtLogin(true);
  page.setWindowPlacement("pointer");
  page.setRowHeight("spacious");
  page.setConfirmation("headsUpDisplay");
  page.setShowClipboardPreviewInHUD(true);
  page.setMenuEntryCount(40);
  EXPECT_EQ(store->saves, saves + 6);
  // Read from the store and not from the page, so the values are known to have been written.
  const GeneralSettingsState general = store->document().general;
  EXPECT_TRUE(general.launchAtLogin);
  EXPECT_EQ(general.windowPlacement, SearchWindowPlacement::pointer);
  EXPECT_EQ(general.rowHeight, SearchRowHeight::spacious);
  EXPECT_EQ(general.confirmation, ClipboardConfirmation::headsUpDisplay);
  EXPECT_TRUE(general.showClipboardPreviewInHUD);
  EXPECT_EQ(general.menuEntryCount, 40);
  EXPECT_EQ(general.theme, TabrelTheme::dark);

  saves = store->saves;
  page.setRowHeight("huge");
  EXPECT_EQ(store->saves, saves) << "an unknown choice writes nothing";
}

TEST_F(GeneralPageModelTest, TheStepperStaysWithinOneToTwoHundredAndAStoredOutlierStays) {
  struct Case {
    int step;
    std::int64_t stored;
  };
  // Both ends are allowed and values outside move to the nearest end: 0 and -5 become 1, 201
  // becomes 200. The rows share one model, so the last one starts from 200; ending at 1 shows that
  // a value out of range is clamped and not ignored.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{200, 200}, Case{201, 200}, Case{-5, 1}}) {
    page.setMenuEntryCount(c.step);
    EXPECT_EQ(model().snapshot().general.menuEntryCount, c.stored) << c.step;
  }
  // The range belongs to the page's setter. A count set on the model directly keeps its 900, and
  // reading it through the page does not clamp it.
  model().updateSnapshot([](SettingsSnapshot& s) { s.general.menuEntryCount = 900; });
  EXPECT_EQ(page.menuEntryCount(), 900) << "shown as stored until the user steps";
  // The text follows the default locale, and Dutch groups thousands with a dot, so 1200 reads
  // "1.200". That default is shared by the whole process, so it is set again at the end; the check
  // between is an EXPECT, which lets the test run on to that line after a failure.
  QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
  model().updateSnapshot([](SettingsSnapshot& s) { s.general.menuEntryCount = 1200; });
  EXPECT_EQ(page.menuEntryCountText(), "1.200");
  QLocale::setDefault(QLocale::c());
}

TEST_F(GeneralPageModelTest, TheHudPreviewIsEnabledOnlyForTheHudSaysWhyAndKeepsItsValue) {
  // Set once, before the loop. The check at the end of each round then shows that the choice
  // survives the modes in which its control is disabled and is still there when the last row
  // enables it.
  page.setShowClipboardPreviewInHUD(true);
  const QString reason = "Available when \"After choosing an entry\" shows the cycle display.";
  struct Case {
    const char* confirmation;
    bool enabled;
  };
  for (const Case& c : {Case{"menuBarFlash", false}, Case{"none", false}, Case{"headsUpDisplay", true}}) {
    SCOPED_TRACE(c.confirmation);
    page.setConfirmation(c.confirmation);
    EXPECT_EQ(page.hudPreviewEnabled(), c.enabled);
    EXPECT_EQ(page.hudPreviewDisabledReason(), c.enabled ? QString() : reason);
    EXPECT_TRUE(page.showClipboardPreviewInHUD());
  }
}

TEST_F(GeneralPageModelTest, OptionsAreInThePickersOrder) {
  // Takes just the titles from the option maps. Comparing whole lists makes a missing, extra or
  // moved option fail.
  auto titles = [](const QVariantList& options) {
    QStringList out;
    for (const QVariant& option : options) out << option.toMap()["title"].toString();
    return out;
  };
  EXPECT_EQ(titles(page.windowPlacementOptions()),
            QStringList({"Active screen", "Focused window's screen", "At pointer"}));
  EXPECT_EQ(titles(page.rowHeightOptions()), QStringList({"Compact", "Comfortable", "Spacious"}));
  EXPECT_EQ(titles(page.confirmationOptions()),
            QStringList({"Flash tray icon", "Show cycle display", "No visual confirmation"}));
}

class GeneralSettingsViewTest : public SettingsViewFixture {};

TEST_F(GeneralSettingsViewTest, HidingTheIconGoesThroughTheAlert) {
  QQuickItem* view = createView("GeneralSettingsView");
  ASSERT_TRUE(view);
  EXPECT_EQ(text(named("pageTitle")), "General");
  QQuickItem* toggle = named("showTrayIconToggle");
  ASSERT_TRUE(toggle);
  QObject* alert = object("hideTrayIconAlert");
  ASSERT_TRUE(alert);
  EXPECT_FALSE(alert->property("visible").toBool());
  EXPECT_EQ(alert->property("title").toString(), "Hide the tray icon?");

  // The stored bytes are kept whole, so after the cancel a change to any setting would show, not
  // just one to the tray icon.
  const std::optional<Bytes> before = store->stored;
  // In Qt Quick Controls, toggle() flips the checked state but toggled is emitted for a user's
  // action, so the test emits it itself to imitate a click. The flip turns the control off; the
  // check on "checked" below therefore proves that the view put it back on while the question is
  // open.
  QMetaObject::invokeMethod(toggle, "toggle");
  QMetaObject::invokeMethod(toggle, "toggled");
  EXPECT_TRUE(alert->property("visible").toBool());
  EXPECT_TRUE(toggle->property("checked").toBool()) << "the toggle keeps showing on";
  QObject* message = alert->findChild<QObject*>("dialogMessage");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->property("text").toString(), "Open Pellary with your search shortcut to show Settings again.");
  QObject* cancel = alert->findChild<QObject*>("hideTrayIconCancel");
  QObject* confirm = alert->findChild<QObject*>("hideTrayIconConfirm");
  ASSERT_TRUE(cancel && confirm);
  EXPECT_EQ(cancel->property("text").toString(), "Cancel");
  EXPECT_EQ(confirm->property("text").toString(), "Hide icon");

  QMetaObject::invokeMethod(alert, "reject");
  // Waits, because a dialog may still be visible for a while after it is told to close.
  EXPECT_TRUE(qml_test::waitUntil([&] { return !alert->property("visible").toBool(); }));
  EXPECT_EQ(store->stored, before) << "Cancel leaves the stored document as it was";
  EXPECT_TRUE(model().snapshot().general.showTrayIcon);
  EXPECT_TRUE(toggle->property("checked").toBool());

  QMetaObject::invokeMethod(toggle, "toggle");
  QMetaObject::invokeMethod(toggle, "toggled");
  // Asserted, so that accept is not called on an alert that failed to open a second time.
  ASSERT_TRUE(alert->property("visible").toBool());
  QMetaObject::invokeMethod(alert, "accept");
  // Checked without waiting: accepting has to write the setting before the call returns.
  EXPECT_FALSE(store->document().general.showTrayIcon);
  EXPECT_FALSE(toggle->property("checked").toBool());
}

TEST_F(GeneralSettingsViewTest, RowsShowTheirTextsAndTheHudToggleFollowsTheConfirmation) {
  QQuickItem* view = createView("GeneralSettingsView");
  ASSERT_TRUE(view);
  for (const char* title : {"Open at login", "Show tray icon", "Recent tray entries", "Open on", "Row height",
                            "After choosing an entry", "Show content in the cycle display"}) {
    EXPECT_TRUE(rowTitled(title)) << title;
  }
  EXPECT_EQ(text(named("menuEntryCountText")), "25");
  QQuickItem* hud = named("showContentInHUDToggle");
  // Looked up inside its own row, so a note belonging to another row cannot be taken for it.
  QQuickItem* note = qml_test::itemNamed(rowTitled("Show content in the cycle display"), "rowNote");
  ASSERT_TRUE(hud && note);
  // Greyed while the display confirms nothing, the row says why, on the page
  // and to a screen reader. A control's accessible interface is made anew
  // when it is enabled or disabled: it is asked for again after each change.
  EXPECT_NE(model().snapshot().general.confirmation, ClipboardConfirmation::headsUpDisplay);
  EXPECT_FALSE(hud->isEnabled());
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(text(note), "Available when \"After choosing an entry\" shows the cycle display.");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(hud);
  ASSERT_TRUE(accessible);
  EXPECT_EQ(accessible->text(QAccessible::Description), text(note));
  // Changed on the model and not through the picker, so the toggle, the note and the picker's text
  // must all follow the model's change by themselves.
  model().updateSnapshot([](SettingsSnapshot& s) { s.general.confirmation = ClipboardConfirmation::headsUpDisplay; });
  EXPECT_TRUE(hud->isEnabled());
  EXPECT_FALSE(note->isVisible());
  accessible = QAccessible::queryAccessibleInterface(hud);
  ASSERT_TRUE(accessible);
  EXPECT_EQ(accessible->text(QAccessible::Description), "");
  EXPECT_EQ(named("confirmationPicker")->property("currentText").toString(), "Show cycle display");
  EXPECT_FALSE(named("autostartStatus")->isVisible()) << "no autostart message, no block";
  // Hidden is not enough: the height must be zero too, so that the block claims no room of its
  // own.
  EXPECT_DOUBLE_EQ(named("autostartStatus")->height(), 0);
}

}  // namespace
}  // namespace pellary::ui

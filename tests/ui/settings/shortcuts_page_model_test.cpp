/*
 * Tests the keyboard shortcuts page, first through its model and then through the QML view. An
 * edit goes into the settings document as typed; a commit hands the stored text to the registrar,
 * which binds it through a HotkeyCenter to a fake system client that records calls, simulates key
 * presses and refuses combinations on request. Results come back in the row maps, where
 * conflictDescription speaks of the document and registrationMessage of the binding. Binding
 * finishes later than the call that starts it, so the tests wait for the registrar before they
 * look at its outcome, while document changes can be checked at once.
 */
#include "ui/settings/shortcuts_page_model.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <memory>

#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_center.h"
#include "tests/support/fake_hotkey_system_client.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/settings/global_shortcut_registrar.h"

namespace pellary::ui {
namespace {

using settings_test::SettingsViewFixture;
using testing::FakeHotkeySystemClient;

namespace mod = hotkey_modifiers;

// The combination that "Ctrl+Alt+K" and "⌃⌥K" are read as. The tests press it on the fake client
// to see whether that binding is live.
const HotkeyCombination ctrlAltK{40, mod::control | mod::option};

// Joins a page model to the fixture's settings and to a real registrar and hotkey center, with the
// system client as the one fake. Tests edit and commit through page, call settle(), and then read
// row() or press keys on client.
class ShortcutsPageModelTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    // The base has to be set up first, because model() is handed to the page on the next line.
    SettingsViewFixture::SetUp();
    page.setSettings(&model());
    page.setRegistrar(&registrar);
  }

  // Rows are read anew on each call, so the result reflects the latest edit. Among the defaults,
  // row 0 is "search", row 1 is "incognito" and row 2 is "older".
  QVariantMap row(int index) const { return page.rows().at(index).toMap(); }
  // Waits until the registrar has finished its work. A timeout is a fatal failure, but it returns
  // from this helper alone and the calling test carries on.
  void settle() {
    ASSERT_TRUE(qml_test::waitUntil([this] { return !registrar.busy(); }));
  }
  // Binds the four stored defaults, as the application does at launch.
  void bindDefaults() {
    registrar.bindAll(model().snapshot().shortcuts);
    settle();
  }

  // The test and the center share the client, so a refusal set here is met by the registrar's next
  // binding.
  std::shared_ptr<FakeHotkeySystemClient> client = std::make_shared<FakeHotkeySystemClient>();
  std::shared_ptr<HotkeyCenter> center = std::make_shared<HotkeyCenter>(client);
  GlobalShortcutRegistrar registrar{center};
  // Declared after the registrar so that it is destroyed before it, since the page holds a plain
  // pointer to the registrar.
  ShortcutsPageModel page;
};

TEST_F(ShortcutsPageModelTest, RowsCarryDisplayTitlesKeysAndLabels) {
  // A fifth shortcut with an id the application does not bind still gets a row, which shows that
  // the rows follow the document and not a fixed list of four.
  model().updateSnapshot([](SettingsSnapshot& s) {
    s.shortcuts.push_back({"paste-plain", "Paste as plain text", "⌃⌥V", std::nullopt});
  });
  ASSERT_EQ(page.rows().size(), 5);
  const char* titles[] = {"Open search", "Toggle incognito", "Previous older entry", "Return to newer entry",
                          "Paste as plain text"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(row(i)["title"].toString(), titles[i]);
  // The key text keeps the glyphs of the document; the spelled-out form is a separate value,
  // fieldText.
  EXPECT_EQ(row(0)["keyEquivalent"].toString(), "⇧⌥Space");
  EXPECT_EQ(row(0)["accessibilityLabel"].toString(), "Shortcut for Open search");
  EXPECT_EQ(row(0)["conflictDescription"].toString(), "");
}

TEST_F(ShortcutsPageModelTest, FieldsShowKeyNamesAndLeaveTypedNamesAsTyped) {
  struct Case {
    const char* stored;
    const char* field;
  };
  // Glyphs are spelled out for the field, while text already typed in words comes back untouched.
  // Tidying it during typing would take away the space in "ctrl alt " before the next key is
  // typed.
  const Case cases[] = {
      {"⇧⌥Space", "Shift+Alt+Space"},
      {"⇧⌥⌘Space", "Shift+Alt+Super+Space"},
      {"⌃⇧⌥Space", "Ctrl+Shift+Alt+Space"},
      {"ctrl alt ", "ctrl alt "},  // mid-edit: the space the user just typed stays
      {"Shift+Alt+K", "Shift+Alt+K"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    page.edit("older", QString::fromUtf8(c.stored));
    // After one edit the two values are compared side by side: the field text may be translated,
    // the stored text must not be.
    EXPECT_EQ(row(2)["fieldText"].toString(), QString::fromUtf8(c.field));
    EXPECT_EQ(row(2)["keyEquivalent"].toString(), QString::fromUtf8(c.stored));
  }
}

TEST_F(ShortcutsPageModelTest, EditsAreStoredAsTypedAndMarkDuplicatesAndEmptyKeys) {
  // Differs from the search row's "⇧⌥Space" in outer spaces and letter case alone. It still counts
  // as the same shortcut, though the document keeps it exactly as typed.
  page.edit("incognito", " ⇧⌥SPACE ");
  EXPECT_EQ(store->document().shortcuts[1].keyEquivalent, " ⇧⌥SPACE ");
  // Both rows of a clash are marked, so changing either of them has to clear the message on both,
  // as the next edit shows.
  EXPECT_EQ(row(0)["conflictDescription"].toString(), "This shortcut is already used by Pellary.");
  EXPECT_EQ(row(1)["conflictDescription"].toString(), "This shortcut is already used by Pellary.");

  page.edit("incognito", "⌃⌥K");
  EXPECT_EQ(row(0)["conflictDescription"].toString(), "");
  EXPECT_EQ(row(1)["conflictDescription"].toString(), "");

  page.edit("older", "");
  EXPECT_EQ(row(2)["conflictDescription"].toString(), "Choose a shortcut.");
}

TEST_F(ShortcutsPageModelTest, CommittingBindsTheStoredTextAndKeepsTheOldBindingOnFailure) {
  bindDefaults();
  // The starting point matters: the failures further down are judged by whether an earlier binding
  // survives.
  ASSERT_EQ(client->registered().size(), 4u);

  page.edit("older", "Ctrl+Alt+K");
  page.commit("older");
  settle();
  EXPECT_EQ(row(2)["registrationMessage"].toString(), "");
  // A successful change has to give up the old keys as well as take the new ones, or the action
  // would answer to both.
  EXPECT_FALSE(client->press(kDefaultHotkeyBindings[2].combination)) << "the old combination is released";
  EXPECT_TRUE(client->press(ctrlAltK));

  struct Case {
    const char* name;
    std::string text;
    std::optional<HotkeySystemError> refusal;
    QString message;
  };
  // The same key as ctrlAltK with another modifier, and what "Super+K" is read as.
  const HotkeyCombination superK{40, mod::command};
  // A row with a refusal has the fake client turn superK down; the first two rows fail without
  // one. "Shift+Alt+Space" names the keys that the search row holds as "⇧⌥Space", and here the
  // clash is reported by the attempt to bind.
  const Case cases[] = {
      {"unreadable", "Ctrl+Alt+F36", std::nullopt, "Pellary cannot read this shortcut."},
      {"held by Pellary under another spelling", "Shift+Alt+Space", std::nullopt,
       "This shortcut is already used by Pellary."},
      {"held by another application", "Super+K", HotkeySystemError::conflict(),
       "Another application already uses this shortcut."},
      {"no X11 session", "Super+K", HotkeySystemError::registrationFailed(HotkeySystemError::noSessionStatus),
       "Global shortcuts need an X11 session."},
      {"other refusal", "Super+K", HotkeySystemError::registrationFailed(2), "This shortcut could not be registered."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal has to be in place before the commit. Later rows refuse the same combination for
    // another reason, and the expected message follows the latest one.
    if (c.refusal) client->refuse(superK, *c.refusal);
    page.edit("older", QString::fromStdString(c.text));
    page.commit("older");
    settle();
    EXPECT_EQ(row(2)["registrationMessage"].toString(), c.message);
    // Ctrl+Alt+K was bound before the loop and has to outlive each failed attempt, so the rows do
    // not depend on one another.
    EXPECT_TRUE(client->press(ctrlAltK)) << "the earlier binding still fires";
    // A failed binding does not roll the document back, so the user finds the typed text still
    // there to correct.
    EXPECT_EQ(model().snapshot().shortcuts[2].keyEquivalent, c.text) << "stored as typed all the same";
  }

  // The same text as another row: the document's conflict says it, once.
  page.edit("older", "⇧⌥Space");
  page.commit("older");
  settle();
  EXPECT_EQ(row(2)["conflictDescription"].toString(), "This shortcut is already used by Pellary.");
  // The registration message stays empty here, otherwise the row would give the same complaint
  // twice.
  EXPECT_EQ(row(2)["registrationMessage"].toString(), "");

  page.edit("older", "⌃⌥L");
  page.commit("older");
  settle();
  EXPECT_EQ(row(2)["registrationMessage"].toString(), "") << "a binding that holds clears the message";
}

TEST_F(ShortcutsPageModelTest, WhatTheDesktopSaysOfARowShowsUnlessItsOwnBindingSaysWorse) {
  bindDefaults();
  // The texts are keyed by shortcut id. An empty one counts as no text, so the row for "older"
  // stays without a message.
  registrar.setDesktopMessages({{"search", "The desktop assigned Meta+Space."}, {"older", ""}});
  EXPECT_EQ(row(0)["registrationMessage"].toString(), "The desktop assigned Meta+Space.");
  EXPECT_EQ(row(2)["registrationMessage"].toString(), "") << "an empty text says nothing";

  // Its own failure comes first; no grabs at all, the desktop says better why.
  page.edit("search", "Ctrl+Alt+F36");
  page.commit("search");
  settle();
  EXPECT_EQ(row(0)["registrationMessage"].toString(), "Pellary cannot read this shortcut.");
  const HotkeyCombination superK{40, mod::command};
  // A missing session is the one failure here that gives way to the desktop's text; the unreadable
  // shortcut above was shown in preference to it.
  client->refuse(superK, HotkeySystemError::registrationFailed(HotkeySystemError::noSessionStatus));
  page.edit("search", "Super+K");
  page.commit("search");
  settle();
  EXPECT_EQ(row(0)["registrationMessage"].toString(), "The desktop assigned Meta+Space.");

  // With the desktop's texts gone the row's own failure appears, so it was kept underneath and not
  // lost when the desktop's text covered it.
  registrar.setDesktopMessages({});
  EXPECT_EQ(row(0)["registrationMessage"].toString(), "Global shortcuts need an X11 session.");
}

TEST_F(ShortcutsPageModelTest, ABindingTheApplicationMadeItselfComesBackAfterAFailedEdit) {
  // Bound at launch past the registrar, then taken note of.
  for (const HotkeyRegistration& binding : kDefaultHotkeyBindings) {
    center->registerBinding(binding);
    // Adopting tells the registrar which combination an action already holds. It relies on this to
    // recognise an unchanged row and to put the old keys back after a failure.
    registrar.adopt(binding.action, binding.combination);
  }
  // The bindings made in the loop are wiped from the record, so that the emptiness check below is
  // about the commit alone.
  client->clearCalls();
  page.commit("search");
  settle();
  EXPECT_TRUE(client->calls().empty()) << "an unchanged row is not bound again";

  const HotkeyCombination superK{40, mod::command};
  client->refuse(superK, HotkeySystemError::conflict());
  page.edit("older", "Super+K");
  page.commit("older");
  settle();
  EXPECT_EQ(row(2)["registrationMessage"].toString(), "Another application already uses this shortcut.");
  // The registrar did not make this binding itself, yet it has to restore it from what it adopted.
  EXPECT_TRUE(client->press(kDefaultHotkeyBindings[2].combination)) << "the launch binding fires again";
}

TEST_F(ShortcutsPageModelTest, RestoreDefaultsStoresAndBindsAllFour) {
  bindDefaults();
  // Leaves two kinds of change to undo: "older" is committed and bound to other keys, while
  // "search" is emptied in the document without a commit.
  page.edit("older", "⌃⌥K");
  page.commit("older");
  page.edit("search", "");
  settle();
  // The edits above have saved too, so the count is compared with this value and not with a fixed
  // number.
  const int saves = store->saves;
  page.restoreDefaults();
  // Checked before settle(): the defaults are stored at once and in a single save, while the
  // binding is still to follow.
  EXPECT_EQ(store->saves, saves + 1) << "one write";
  EXPECT_EQ(store->document().shortcuts, SettingsSnapshot::defaultShortcuts());
  settle();
  for (const HotkeyRegistration& binding : kDefaultHotkeyBindings) {
    EXPECT_TRUE(client->press(binding.combination)) << rawString(binding.action);
  }
  // Restoring also has to release the keys that "older" held in between.
  EXPECT_FALSE(client->press(ctrlAltK));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(row(i)["conflictDescription"].toString(), "");
}

TEST_F(ShortcutsPageModelTest, AnUnknownIdIsNeverBound) {
  // The text can be read as a shortcut, so it is the id without a matching action that keeps the
  // commit from reaching the system client.
  model().updateSnapshot([](SettingsSnapshot& s) { s.shortcuts.push_back({"other", "Other", "⌃⌥O", std::nullopt}); });
  client->clearCalls();
  page.commit("other");
  settle();
  EXPECT_TRUE(client->calls().empty());
}

TEST_F(ShortcutsPageModelTest, TheSearchWindowListsOnlyWorkingKeys) {
  QStringList keys;
  QStringList actions;
  for (const QVariant& entry : page.searchWindowKeys()) {
    keys << entry.toMap()["key"].toString();
    actions << entry.toMap()["action"].toString();
  }
  EXPECT_EQ(keys, QStringList({"↑ ↓", "← →", "⏎", "⌘⏎", "⇧⏎", "⌘1…⌘9", "⌘P", "⌦ · ⌘D", "⎋"}));
  EXPECT_EQ(actions.size(), 9);
  // Keys and actions are matched by position; index 7 is the entry with "⌦ · ⌘D".
  EXPECT_EQ(actions[7], "Delete entry");
  EXPECT_FALSE(actions.contains("Set lifetime"));
  EXPECT_FALSE(actions.contains("Open transformations"));
}

// Uses the plain settings fixture, because the test builds its own registrar and gives it to the
// view as a property.
class ShortcutSettingsViewTest : public SettingsViewFixture {};

TEST_F(ShortcutSettingsViewTest, RowsFieldsAndMessagesFollowTheDocument) {
  auto client = std::make_shared<FakeHotkeySystemClient>();
  GlobalShortcutRegistrar registrar{std::make_shared<HotkeyCenter>(client)};
  QQuickItem* view = createView("ShortcutSettingsView", {{"registrar", QVariant::fromValue(&registrar)}});
  ASSERT_TRUE(view);
  const QList<QQuickItem*> fields = allNamed("shortcutField");
  ASSERT_EQ(fields.size(), 4);
  // The fields read like the keycaps beside them; the document keeps its glyphs.
  const char* shown[] = {"Shift+Alt+Space", "Shift+Alt+Super+Space", "Ctrl+Alt+Space", "Ctrl+Shift+Alt+Space"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(text(fields[i]), shown[i]);
  EXPECT_EQ(model().snapshot().shortcuts[0].keyEquivalent, "⇧⌥Space");
  EXPECT_EQ(qml_test::accessibleName(fields[1]), "Shortcut for Toggle incognito");
  EXPECT_EQ(allNamed("searchWindowKeyRow").size(), 9);
  const QList<QQuickItem*> keyDividers = allNamed("searchWindowKeyRow");
  // The divider's parent is asked, since that is the item the last row hides.
  EXPECT_FALSE(qml_test::itemsNamed(keyDividers.back(), "dividerLine").front()->parentItem()->isVisible())
      << "no divider after the last key";

  // An edit in the field stores the text and keeps the field (and its focus).
  fields[2]->forceActiveFocus();
  // Setting the property from code does not emit textEdited, which Qt sends for typing alone, so
  // the signal is raised by hand to run the view's handler.
  fields[2]->setProperty("text", "");
  QMetaObject::invokeMethod(fields[2], "textEdited");
  EXPECT_EQ(model().snapshot().shortcuts[2].keyEquivalent, "");
  // The same item as before: a row rebuilt on each edit would bring a new field and drop the focus
  // after one character.
  EXPECT_EQ(allNamed("shortcutField")[2], fields[2]);
  EXPECT_EQ(text(qml_test::itemNamed(allNamed("shortcutConflict")[2], "messageText")), "Choose a shortcut.");
  EXPECT_TRUE(allNamed("shortcutConflict")[2]->isVisible());
  // With no shortcut there are no keycaps to show, and the view hides them through opacity, so
  // visibility would be the wrong thing to check.
  EXPECT_DOUBLE_EQ(allNamed("shortcutKeycaps")[2]->opacity(), 0);

  fields[2]->setProperty("text", "Ctrl+F36");
  QMetaObject::invokeMethod(fields[2], "textEdited");
  // Typing stores the text and finishing commits it. The result of the binding arrives later,
  // hence the wait, whereas the conflict above could be read straight after the edit.
  QMetaObject::invokeMethod(fields[2], "editingFinished");
  ASSERT_TRUE(qml_test::waitUntil([&] { return allNamed("shortcutRegistration")[2]->isVisible(); }));
  EXPECT_EQ(text(qml_test::itemNamed(allNamed("shortcutRegistration")[2], "messageText")),
            "Pellary cannot read this shortcut.");
  EXPECT_FALSE(allNamed("shortcutConflict")[2]->isVisible());

  QMetaObject::invokeMethod(named("restoreDefaultsButton"), "clicked");
  // The field has its default text back as soon as the button is clicked, but the old registration
  // message may be cleared only once the registrar has finished.
  EXPECT_EQ(text(allNamed("shortcutField")[2]), "Ctrl+Alt+Space");
  ASSERT_TRUE(qml_test::waitUntil([&] { return !registrar.busy(); }));
  EXPECT_FALSE(allNamed("shortcutRegistration")[2]->isVisible());
}

}  // namespace
}  // namespace pellary::ui

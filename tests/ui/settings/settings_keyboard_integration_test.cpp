// The settings window from the keyboard alone and as a screen reader reads
// it, on the X server: Tab reaches every control of every page with the focus
// ring drawn round it and the page scrolled to show it; Escape and Ctrl+W
// close the window; every control has a name of its own. Pictures of the
// longest pages with the focus at their foot land in the build folder.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <memory>

#include "tests/ui/settings/support/memory_snippet_persistence.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "tests/ui/settings/support/settings_window.h"
#include "ui/foundation/support/keyboard_focus.h"
#include "ui/settings/snippet_library_handle.h"

namespace pellary::ui {
namespace {

using qml_test::press;
using settings_test::snippet;

class SettingsKeyboardIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    SettingsViewFixture::SetUp();
    library = settings_test::makeSnippetLibrary(
        {snippet("00000000-0000-4000-8000-00000000000A", "Invoice greeting", "Dear {clipboard}", "Work"),
         snippet("00000000-0000-4000-8000-00000000000B", "Home address", "Keizersgracht 1")},
        std::make_shared<settings_test::MemorySnippetPersistence>());
    handle = std::make_unique<SnippetLibraryHandle>(library);
  }

  void TearDown() override {
    settingsWindow.reset();
    SettingsViewFixture::TearDown();
  }

  QQuickWindow* open() { return settings_test::showActiveSettingsWindow(*engine_, model(), *handle, settingsWindow); }
  QQuickItem* page() { return settings_test::shownPage(settingsWindow.get()); }

  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetLibraryHandle> handle;
  std::unique_ptr<QObject> settingsWindow;
};

struct PageCase {
  const char* name;
  SettingsSection section;
  // Controls the walk must reach (objectName of the control or around it).
  std::vector<const char*> reached;
};

class SettingsPageWalkTest : public SettingsKeyboardIntegrationTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(SettingsPageWalkTest, TabReachesEveryControlVisiblyAndOnScreen) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  model().setSelectedSection(GetParam().section);
  ASSERT_TRUE(qml_test::drawn(window));

  // Round the window once: from the first stop back to it.
  QList<QQuickItem*> stops;
  QSet<QString> names;
  QImage lowest;
  qreal lowestY = 0;
  for (int i = 0; i < 200; ++i) {
    press(window, Qt::Key_Tab);
    QQuickItem* focus = window->activeFocusItem();
    ASSERT_TRUE(focus) << "Tab " << i << " left no focus";
    if (!stops.isEmpty() && focus == stops.front()) break;
    stops.append(focus);
    names.insert(qml_test::nameOf(focus));
    ASSERT_TRUE(qml_test::drawn(window));
    const QImage picture = qml_test::grab(window);
    QQuickItem* ringed = focus->property("focusRingItem").value<QQuickItem*>();
    // The editor inside a control (a stepper's number) is ringed as the control.
    if (QQuickItem* control = focus->parentItem();
        !ringed && control && control->property("contentItem").value<QQuickItem*>() == focus) {
      ringed = control;
    }
    const ::testing::AssertionResult ring = qml_test::ringDrawnAround(picture, ringed ? ringed : focus);
    EXPECT_TRUE(ring) << "Tab " << i;
    if (!ring) {
      QDir().mkpath(PELLARY_SCREENSHOT_DIR);
      picture.save(PELLARY_SCREENSHOT_DIR "/settings_keyboard_no_ring_" + QString(GetParam().name) + ".png");
    }
    EXPECT_TRUE(qml_test::wholeInWindow(window, ringed ? ringed : focus))
        << qml_test::nameOf(focus).toStdString() << " is off screen";
    // The picture of the page scrolled furthest by the focus.
    const qreal scrolled = page() ? page()->property("contentY").toReal() : 0;
    if (lowest.isNull() || scrolled > lowestY) {
      lowest = picture;
      lowestY = scrolled;
    }
  }
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  EXPECT_TRUE(lowest.save(PELLARY_SCREENSHOT_DIR "/settings_keyboard_" + QString(GetParam().name) + ".png"));
  ASSERT_FALSE(stops.isEmpty());
  EXPECT_EQ(window->activeFocusItem(), stops.front()) << "Tab did not come round";
  for (const char* name : GetParam().reached) EXPECT_TRUE(names.contains(name)) << name << " never reached";
  EXPECT_TRUE(names.contains("settingsSidebar"));
  EXPECT_TRUE(names.contains("sidebarToggleButton"));

  // The screen reader's view of the same page.
  const QStringList problems = qml_test::accessibilityTreeProblems(window);
  EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SettingsPageWalkTest,
    ::testing::Values(PageCase{"general", SettingsSection::general, {}},
                      PageCase{"shortcuts", SettingsSection::shortcuts, {}},
                      PageCase{"snippets", SettingsSection::snippets, {}},
                      PageCase{"tabrel", SettingsSection::tabrel, {"kindStoredToggle", "kindLifetimePicker"}},
                      PageCase{"privacy", SettingsSection::privacy, {"presetCard", "actionSegment"}},
                      PageCase{"sync", SettingsSection::sync, {"passwordField"}},
                      PageCase{"about", SettingsSection::about, {}}),
    [](const ::testing::TestParamInfo<PageCase>& test) { return std::string(test.param.name); });

// The presets are one radio group, as in the welcome window: one Tab stop,
// the chosen card; the arrows choose the next card; Space keeps the focus on
// the card, and Tab goes on from there.
TEST_F(SettingsKeyboardIntegrationTest, ThePrivacyPresetsAreOneRadioGroupThatKeepsTheFocus) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  model().setSelectedSection(SettingsSection::privacy);
  ASSERT_TRUE(qml_test::drawn(window));
  const auto titleOf = [](QQuickItem* item) { return item ? item->property("text").toString() : QString(); };
  const auto isCard = [](QQuickItem* item) { return item && item->objectName() == "presetCard"; };
  QQuickItem* card = qml_test::tabTo(window, isCard);
  ASSERT_TRUE(card) << "Tab never reached a preset";
  EXPECT_EQ(titleOf(card), "Store everything") << "Tab stops on the chosen preset";
  QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(card);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->role(), QAccessible::RadioButton);

  struct Step {
    const char* name;
    Qt::Key key;
    const char* focused;  // the card with the focus afterwards
    PrivacyPreset chosen;
  };
  const Step steps[] = {
      {"Left to Balanced", Qt::Key_Left, "Balanced", PrivacyPreset::balanced},
      {"Up to Strict", Qt::Key_Up, "Strict", PrivacyPreset::strict},
      {"Right to Balanced", Qt::Key_Right, "Balanced", PrivacyPreset::balanced},
      {"Space keeps it", Qt::Key_Space, "Balanced", PrivacyPreset::balanced},
      {"Up again to Strict", Qt::Key_Up, "Strict", PrivacyPreset::strict},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    press(window, step.key);
    QQuickItem* focus = window->activeFocusItem();
    ASSERT_TRUE(isCard(focus)) << "the focus left the presets for " << qml_test::nameOf(focus).toStdString();
    EXPECT_EQ(titleOf(focus), step.focused);
    EXPECT_EQ(model().snapshot().privacy.selectedPreset, step.chosen);
    EXPECT_TRUE(focus->property("checked").toBool());
  }
  // Tab goes on to the first category's action, Shift+Tab back to the chosen card.
  press(window, Qt::Key_Tab);
  EXPECT_EQ(window->activeFocusItem()->objectName(), "actionSegment")
      << qml_test::nameOf(window->activeFocusItem()).toStdString();
  press(window, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(titleOf(window->activeFocusItem()), "Strict");
}

// On the Snippets page the move buttons are whole buttons that take the
// focus only when there is something to move, and a new snippet is named
// at once: its name field has the focus, the proposed name selected.
TEST_F(SettingsKeyboardIntegrationTest, ANewSnippetIsNamedAtOnceAndOnlyAPossibleMoveIsOffered) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  model().setSelectedSection(SettingsSection::snippets);
  ASSERT_TRUE(qml_test::drawn(window));
  const auto named = [&](const char* name) -> QQuickItem* {
    const QList<QQuickItem*> found = qml_test::itemsNamed(window->contentItem(), name);
    return found.size() == 1 ? found.front() : nullptr;
  };
  QQuickItem* title = named("snippetTitleField");
  ASSERT_TRUE(title);
  // The first snippet is selected; alone in its folder, as the other one
  // is, it has nowhere to go.
  ASSERT_TRUE(qml_test::waitUntil([&] { return !title->property("text").toString().isEmpty(); }));
  for (const char* button : {"moveUpButton", "moveDownButton"}) {
    QQuickItem* item = named(button);
    ASSERT_TRUE(item) << button;
    EXPECT_GE(item->width(), 20) << button;
    EXPECT_GE(item->height(), 20) << button;
    EXPECT_FALSE(item->isEnabled()) << button << " offered with nothing to move";
  }
  QQuickItem* create = qml_test::tabTo(window, [](QQuickItem* item) {
    return item->objectName() == "headerNewSnippetButton" || item->objectName() == "moveUpButton" ||
           item->objectName() == "moveDownButton";
  });
  ASSERT_TRUE(create);
  ASSERT_EQ(create->objectName(), "headerNewSnippetButton") << "Tab stopped at a move with nothing to move";

  press(window, Qt::Key_Space);
  ASSERT_TRUE(qml_test::waitUntil([&] { return window->activeFocusItem() == title; }))
      << "the focus stayed on " << qml_test::nameOf(window->activeFocusItem()).toStdString();
  EXPECT_EQ(title->property("selectedText").toString(), "New snippet");
  press(window, Qt::Key_G);
  press(window, Qt::Key_O);
  EXPECT_EQ(title->property("text").toString(), "go");
}

struct CloseCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

class SettingsCloseKeyTest : public SettingsKeyboardIntegrationTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SettingsCloseKeyTest, TheKeyClosesTheWindow) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  press(window, GetParam().key, GetParam().modifiers);
  EXPECT_TRUE(qml_test::waitUntil([&] { return !window->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsCloseKeyTest,
                         ::testing::Values(CloseCase{"Escape", Qt::Key_Escape, Qt::NoModifier},
                                           CloseCase{"CtrlW", Qt::Key_W, Qt::ControlModifier}),
                         [](const ::testing::TestParamInfo<CloseCase>& test) { return std::string(test.param.name); });

TEST_F(SettingsKeyboardIntegrationTest, EscapeInAnOpenDropdownClosesOnlyTheDropdown) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  model().setSelectedSection(SettingsSection::tabrel);
  QQuickItem* picker =
      qml_test::tabTo(window, [](QQuickItem* item) { return item->objectName() == "kindLifetimePicker"; });
  ASSERT_TRUE(picker);
  press(window, Qt::Key_Space);
  QObject* popup = picker->property("popup").value<QObject*>();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(qml_test::waitUntil([&] { return popup->property("opened").toBool(); }));
  press(window, Qt::Key_Escape);
  EXPECT_TRUE(qml_test::waitUntil([&] { return !popup->property("visible").toBool(); }));
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace pellary::ui

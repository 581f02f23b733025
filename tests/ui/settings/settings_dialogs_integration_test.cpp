// The settings window's dialogs from the keyboard, on the X server: each one
// is opened by a key on the control that asks, opens with the focus ringed on
// its safe button left of the one that acts, and Escape closes it with
// nothing done and the focus back on that control. Two of them are grabbed
// light and dark to pictures in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <functional>
#include <memory>

#include "tests/ui/settings/support/memory_snippet_persistence.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "tests/ui/settings/support/settings_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/dialog_buttons.h"
#include "ui/foundation/support/keyboard_focus.h"
#include "ui/foundation/tabrel_palette_levels.h"
#include "ui/settings/snippet_library_handle.h"

namespace pellary::ui {
namespace {

using qml_test::press;

// The capabilities given to the model here only record: retention previews are held until the test
// answers them, applying and deleting are merely counted. A test can therefore prove that a dialog
// closed without acting by finding both counts still at zero.
class SettingsDialogsIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    // Asserted before the base set-up: a fatal failure in SetUp makes GoogleTest skip the test
    // body, so without a display no test tries to show a window.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    SettingsViewFixture::SetUp();
    library = settings_test::makeSnippetLibrary({}, std::make_shared<settings_test::MemorySnippetPersistence>());
    handle = std::make_unique<SnippetLibraryHandle>(library);
    SettingsCapabilities capabilities;
    // The completion is stored, not called, so the preview arrives exactly when the test calls
    // `preview`.
    capabilities.previewRetention = [this](const TabrelSettingsState&, RetentionPreviewCompletion done) {
      preview = std::move(done);
    };
    // The completion is dropped uncalled; the count is all that is kept.
    capabilities.applyRetention = [this](SettingsActionCompletion) { ++applied; };
    capabilities.deleteTabrel = [this](SettingsActionCompletion) { ++deletions; };
    makeModel(capabilities);
    // The PasswordManager case expects to be asked, so the snapshot starts with that confirmation
    // not yet given.
    model().updateSnapshot([](SettingsSnapshot& s) { s.privacy.passwordManagerConfirmationAccepted = false; });
  }

  void TearDown() override {
    // The appearance is shared by the whole process. Without this, the dark pass of
    // TwoDialogsLightAndDark would leak into whichever test runs next.
    AppearanceEnvironment::shared()->setTheme(TabrelTheme::light);
    // The window was built on the base fixture's engine and model, so it has to go before the base
    // tears down. Waiting for the member's own destructor would be too late, as that runs after
    // TearDown.
    settingsWindow.reset();
    SettingsViewFixture::TearDown();
  }

  // Leaves the window's owner in `settingsWindow` and returns a plain pointer for sending keys.
  // Call it before dialog(), which dereferences that owner.
  QQuickWindow* open() { return settings_test::showActiveSettingsWindow(*engine_, model(), *handle, settingsWindow); }
  QQuickItem* page() { return settings_test::shownPage(settingsWindow.get()); }
  QObject* dialog(const char* name) { return settingsWindow->findChild<QObject*>(name); }
  // Gives an empty string while nothing has the focus, so it can be polled while the focus is
  // moving.
  QString focusName(QQuickWindow* window) {
    return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
  }

  // Members are destroyed in reverse order, so the window goes before the handle and the handle
  // before the library it wraps.
  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetLibraryHandle> handle;
  std::unique_ptr<QObject> settingsWindow;
  // Empty until a preview is asked for; testing it as a bool is how a test sees that the request
  // was made.
  RetentionPreviewCompletion preview;
  int applied = 0;
  int deletions = 0;
};

// One row of the table below. `name` becomes the test's suffix, so it may hold only letters,
// digits and underscores; `dialog`, `safe` and `action` are object names, the last two looked up
// inside the dialog.
struct DialogCase {
  const char* name;
  SettingsSection section;
  // Whether the focus is on the control that opens the dialog.
  std::function<bool(QQuickItem* focus, QQuickItem* page)> isOpener;
  const char* dialog;
  const char* safe;
  const char* action;
};

// Each case gets a fresh fixture, so the counts and the held preview start empty for each dialog.
class SettingsDialogKeyTest : public SettingsDialogsIntegrationTest,
                              public ::testing::WithParamInterface<DialogCase> {};

TEST_P(SettingsDialogKeyTest, OpensOnTheRingedSafeButtonAndEscapeChangesNothing) {
  const DialogCase& c = GetParam();
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  model().setSelectedSection(c.section);
  ASSERT_TRUE(qml_test::waitUntil([&] { return page() != nullptr; }));
  // Review needs a rule changed first.
  if (c.section == SettingsSection::tabrel && std::string(c.dialog) == "retentionPreviewSheet") {
    // Calls the picker's `chosen` by name instead of working its list with keys; the value travels
    // as text, as the QString argument shows.
    QQuickItem* picker = qml_test::itemNamed(page(), "maximumEntriesPicker");
    ASSERT_TRUE(picker);
    QMetaObject::invokeMethod(picker, "chosen", Q_ARG(QString, "100"));
  }
  // The page is fetched anew at each stop because the PasswordManager case searches it for its
  // rows.
  QQuickItem* opener = qml_test::tabTo(
      window, [&](QQuickItem* focus) { return c.isOpener(focus, page()); }, 200);
  ASSERT_TRUE(opener) << "the opener is never reached by Tab";
  // Taken after the picker change, so whatever that altered belongs to the baseline, and the later
  // comparison sees only what opening and closing the dialog did.
  const SettingsSnapshot before = model().snapshot();

  press(window, Qt::Key_Space);
  // Review and delete share a section, so the dialog's name tells them apart. Wrapping it in
  // std::string compares the text; == on two plain char pointers would compare addresses.
  if (c.section == SettingsSection::tabrel && std::string(c.dialog) == "retentionPreviewSheet") {
    ASSERT_TRUE(preview) << "Space on Review changes asks for a preview";
    RetentionPreviewResult result;
    // Only the total is set; the other fields keep their defaults. Calling the held completion
    // below plays the part of the finished preview, before the sheet is looked up.
    result.totalEntryCount = 3;
    preview(result);
  }
  QObject* shown = dialog(c.dialog);
  ASSERT_TRUE(shown);
  // A Qt Quick popup is `visible` from the start of its enter transition but `opened` only once
  // that has ended, so the checks below meet a dialog that has stopped moving.
  ASSERT_TRUE(qml_test::waitUntil([&] { return shown->property("opened").toBool(); }));
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusName(window) == c.safe; })) << focusName(window).toStdString();
  // Searched from the dialog, not the window, so a button elsewhere cannot match. A missing object
  // and one that is not an item both give null, which the assertion below catches.
  auto* safe = qobject_cast<QQuickItem*>(shown->findChild<QObject*>(c.safe));
  auto* action = qobject_cast<QQuickItem*>(shown->findChild<QObject*>(c.action));
  ASSERT_TRUE(safe && action);
  EXPECT_TRUE(qml_test::comesFirst(safe, action)) << "the safe button stands left of the one that acts";
  // The focus can move before the scene is painted again; grabbing without waiting for a frame
  // could miss the ring.
  ASSERT_TRUE(qml_test::drawn(window));
  EXPECT_TRUE(qml_test::ringDrawnAround(qml_test::grab(window), safe));

  press(window, Qt::Key_Escape);
  ASSERT_TRUE(qml_test::waitUntil([&] { return !shown->property("visible").toBool(); }));
  // With no dialog open Escape closes the settings window itself, so this shows that the dialog
  // took the key.
  EXPECT_TRUE(window->isVisible()) << "Escape closed only the dialog";
  // Covers the dialogs whose action changes settings, such as hiding the tray icon; the two counts
  // below cover actions that go through a capability.
  EXPECT_EQ(model().snapshot(), before);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(deletions, 0);
  // Compares the item itself, not its name: preset cards and action segments share their names, so
  // a name could match a neighbour.
  EXPECT_TRUE(qml_test::waitUntil([&] { return window->activeFocusItem() == opener; }))
      << "the focus went to " << focusName(window).toStdString();
}

// The focus item must not be null; the name is compared as text.
bool isNamed(QQuickItem* focus, const char* name) {
  return focus->objectName() == QLatin1String(name);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SettingsDialogKeyTest,
    ::testing::Values(DialogCase{"HideTrayIcon", SettingsSection::general,
                                 [](QQuickItem* focus, QQuickItem*) { return isNamed(focus, "showTrayIconToggle"); },
                                 "hideTrayIconAlert", "hideTrayIconCancel", "hideTrayIconConfirm"},
                      DialogCase{"StoreEverything", SettingsSection::privacy,
                                 [](QQuickItem* focus, QQuickItem*) {
                                   // All the preset cards can answer to this object name, so the
                                   // card's text picks the one meant.
                                   return isNamed(focus, "presetCard") &&
                                          focus->property("text").toString() == "Store everything";
                                 },
                                 "storeEverythingAlert", "storeEverythingCancel", "storeEverythingConfirm"},
                      DialogCase{"PasswordManager", SettingsSection::privacy,
                                 [](QQuickItem* focus, QQuickItem* page) {
                                   // The first segment ("Store") of the last category, the password managers'.
                                   const QList<QQuickItem*> rows = qml_test::itemsNamed(page, "categoryRow");
                                   // The walk may ask before the page has any rows, and back() on
                                   // an empty list is undefined.
                                   if (rows.isEmpty()) return false;
                                   const QList<QQuickItem*> segments =
                                       qml_test::itemsNamed(rows.back(), "actionSegment");
                                   return !segments.isEmpty() && focus == segments.front();
                                 },
                                 "passwordManagerAlert", "passwordManagerCancel", "passwordManagerConfirm"},
                      DialogCase{"ReviewChanges", SettingsSection::tabrel,
                                 [](QQuickItem* focus, QQuickItem*) { return isNamed(focus, "reviewButton"); },
                                 "retentionPreviewSheet", "previewCancel", "previewSave"},
                      DialogCase{"DeleteTabrel", SettingsSection::tabrel,
                                 [](QQuickItem* focus, QQuickItem*) { return isNamed(focus, "deleteAllButton"); },
                                 "deleteTabrelConfirmation", "deleteCancel", "deleteEverything"}),
    [](const ::testing::TestParamInfo<DialogCase>& test) { return std::string(test.param.name); });

// Opens the same alert twice, first to cancel and then to confirm, so the second round also shows
// that cancelling left the toggle able to ask again.
TEST_F(SettingsDialogsIntegrationTest, ReturnPressesTheFocusedButton) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  model().setSelectedSection(SettingsSection::general);
  ASSERT_TRUE(qml_test::tabTo(
      window, [](QQuickItem* focus) { return isNamed(focus, "showTrayIconToggle"); }, 200));
  QObject* alert = nullptr;
  // True only once the alert is fully open and Cancel has the focus. Both waits matter: a Return
  // sent earlier would go to whatever still held the focus. The alert is looked up anew on each
  // call.
  const auto ask = [&] {
    press(window, Qt::Key_Space);
    alert = dialog("hideTrayIconAlert");
    return alert && qml_test::waitUntil([&] { return alert->property("opened").toBool(); }) &&
           qml_test::waitUntil([&] { return focusName(window) == "hideTrayIconCancel"; });
  };

  // Return on Cancel cancels.
  ASSERT_TRUE(ask());
  press(window, Qt::Key_Return);
  ASSERT_TRUE(qml_test::waitUntil([&] { return !alert->property("visible").toBool(); }));
  EXPECT_TRUE(model().snapshot().general.showTrayIcon);

  // Tab to "Hide icon", and Return hides it.
  ASSERT_TRUE(qml_test::waitUntil([&] { return focusName(window) == "showTrayIconToggle"; }));
  ASSERT_TRUE(ask());
  press(window, Qt::Key_Tab);
  // Checked before Return is sent, because Return on Cancel would close the alert just as well and
  // the mistake would surface only in the last line.
  ASSERT_EQ(focusName(window), "hideTrayIconConfirm");
  press(window, Qt::Key_Return);
  ASSERT_TRUE(qml_test::waitUntil([&] { return !alert->property("visible").toBool(); }));
  EXPECT_FALSE(model().snapshot().general.showTrayIcon);
}

// Two looks by two dialogs give four pictures, such as settings_dialog_delete_tabrel_light.png,
// all from one window whose theme is switched while it is open.
TEST_F(SettingsDialogsIntegrationTest, TwoDialogsLightAndDark) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  // `theme` is what the window is drawn in and `mode` picks the palette it is measured against;
  // the two must name the same look.
  struct Look {
    const char* name;
    TabrelTheme theme;
    TabrelAppearanceMode mode;
  };
  struct Shown {
    const char* name;
    SettingsSection section;
    const char* opener;
    const char* dialog;
  };
  const Look looks[] = {{"light", TabrelTheme::light, TabrelAppearanceMode::light},
                        {"dark", TabrelTheme::dark, TabrelAppearanceMode::dark}};
  const Shown dialogs[] = {{"delete_tabrel", SettingsSection::tabrel, "deleteAllButton", "deleteTabrelConfirmation"},
                           {"hide_tray_icon", SettingsSection::general, "showTrayIconToggle", "hideTrayIconAlert"}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    AppearanceEnvironment::shared()->setTheme(look.theme);
    const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(look.mode);
    for (const Shown& shown : dialogs) {
      SCOPED_TRACE(shown.name);
      model().setSelectedSection(shown.section);
      // Just after a section change the page may be missing or still the previous one, so the wait
      // is for the opener itself.
      ASSERT_TRUE(qml_test::waitUntil([&] { return page() && qml_test::itemNamed(page(), shown.opener); }));
      ASSERT_TRUE(qml_test::tabTo(
          window, [&](QQuickItem* focus) { return isNamed(focus, shown.opener); }, 200));
      press(window, Qt::Key_Space);
      QObject* popup = dialog(shown.dialog);
      ASSERT_TRUE(popup);
      ASSERT_TRUE(qml_test::waitUntil([&] { return popup->property("opened").toBool(); }));
      auto* background = qobject_cast<QQuickItem*>(popup->property("background").value<QObject*>());
      auto* title = qobject_cast<QQuickItem*>(popup->findChild<QObject*>("dialogTitle"));
      ASSERT_TRUE(background && title);
      // The dialog is drawn in the look's raised surface, its title readable on it.
      QImage picture;
      // A point 6 units in from the right edge, halfway down: a 400 by 200 background gives (394,
      // 100), in scene units.
      const QPointF inside = background->mapToScene(QPointF(background->width() - 6, background->height() / 2));
      // Grabs again until the colour fits, since the first frames after a theme switch may still
      // show the old one. The last picture grabbed is the one measured and saved below.
      ASSERT_TRUE(qml_test::waitUntil([&] {
        if (!qml_test::drawn(window)) return false;
        picture = qml_test::grab(window);
        const qreal ratio = picture.devicePixelRatio();
        // Scene units become picture pixels through the ratio: at 2, (394, 100) is read at (788,
        // 200).
        const QColor at = picture.pixelColor((inside * ratio).toPoint());
        // A ratio of 1 means equal lightness; the small margin forgives slight differences in
        // drawing.
        return contrastRatio(at, levels.surfaceRaised) < 1.05;
      })) << "the dialog is not drawn on the raised surface";
      const qreal ratio = picture.devicePixelRatio();
      const QRectF box = title->mapRectToScene(title->boundingRect());
      const int y = static_cast<int>(box.center().y() * ratio);
      int readable = 0;
      // Walks one row of pixels through the title's middle, in picture pixels: a box from 20 to
      // 120 at ratio 2 scans x from 40 to 239. Pixels that stand out enough from the surface are
      // counted as text.
      for (int x = static_cast<int>(box.left() * ratio); x < static_cast<int>(box.right() * ratio); ++x) {
        if (contrastRatio(picture.pixelColor(x, y), levels.surfaceRaised) >= 4.5) ++readable;
      }
      EXPECT_GT(readable, 5) << "the title is drawn readably";
      QDir().mkpath(PELLARY_SCREENSHOT_DIR);
      EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/settings_dialog_" + QString(shown.name) + "_" +
                               QString(look.name) + ".png"));
      press(window, Qt::Key_Escape);
      // The dialog must be gone before the next round, or its Tab presses would go to the dialog
      // instead of the page.
      ASSERT_TRUE(qml_test::waitUntil([&] { return !popup->property("visible").toBool(); }));
    }
  }
}

}  // namespace
}  // namespace pellary::ui

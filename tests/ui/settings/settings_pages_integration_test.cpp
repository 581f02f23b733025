// Each settings page in a real window on the X server, grabbed to a picture
// in the build folder for a person to look at, with a few pixels checked; and
// the sync server's sign-in through the real Secret Service of the session.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/automation/hotkey_center.h"
#include "core/sync/cloud/cloud_credentials.h"
#include "tests/support/fake_hotkey_system_client.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/settings/global_shortcut_registrar.h"
#include "ui/settings/sync_server_sign_in.h"

namespace pellary::ui {
namespace {

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3) {
  // Compares channel by channel and ignores alpha. With a tolerance of 3, a red of 103 against 100
  // passes and 104 fails, however well the other two channels match.
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << ", expected "
                                       << expected.name().toStdString();
}

// Each test builds a page, puts the model in a state worth seeing and keeps a picture. Where no
// pixel or text is checked, the test still fails if the page cannot be created or the picture
// cannot be saved.
class SettingsPagesIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    SettingsViewFixture::SetUp();
  }

  // Grabs the window and keeps the picture under `name`.
  QImage screenshot(const QString& name) {
    // RGB32 has no alpha channel, so samples are plain opaque colours. The checks here are EXPECT
    // because ASSERT returns without a value and cannot be used in a function that returns a
    // picture.
    QImage picture = grab().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(picture.isNull());
    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/" + name + ".png"));
    return picture;
  }

  // The colour at a fraction of an item's width, halfway down, in the picture.
  static QColor colourAt(const QImage& picture, QQuickItem* item, double across) {
    // For a 40 by 20 item at (100, 50), 0.2 across gives (108, 60) in the scene, and pixel (216,
    // 120) in a picture of ratio 2. The item must lie within the grabbed window.
    const QPointF centre = item->mapToScene(QPointF(item->width() * across, item->height() / 2));
    const qreal ratio = picture.devicePixelRatio();
    return picture.pixelColor(static_cast<int>(centre.x() * ratio), static_cast<int>(centre.y() * ratio));
  }
};

TEST_F(SettingsPagesIntegrationTest, General) {
  QQuickItem* view = createView("GeneralSettingsView");
  ASSERT_TRUE(view);
  // Changed after the view exists, so the switch has to follow the model rather than merely start
  // from it.
  model().updateSnapshot([](SettingsSnapshot& s) { s.general.launchAtLogin = true; });
  const QImage picture = screenshot("settings_general");
  EXPECT_TRUE(near(picture.pixelColor(4, 4), TabrelPalette::surfacePrimary()));
  // The toggle is found first and its track inside it, since both switches have a track of the
  // same name.
  QQuickItem* on = qml_test::itemNamed(named("openAtLoginToggle"), "toggleTrack");
  QQuickItem* off = qml_test::itemNamed(named("showContentInHUDToggle"), "toggleTrack");
  ASSERT_TRUE(on && off);
  // Left of the knob, which sits at the right while on.
  EXPECT_TRUE(near(colourAt(picture, on, 0.2), TabrelPalette::accent())) << "an on switch is drawn in the accent";
  // Both edges are mapped to the scene, as right edges in two items' own coordinates could not be
  // compared.
  const QRectF track = on->mapRectToScene(on->boundingRect());
  const QRectF row = named("openAtLoginToggle")
                         ->parentItem()
                         ->mapRectToScene(named("openAtLoginToggle")->parentItem()->boundingRect());
  EXPECT_NEAR(track.right(), row.right(), 1) << "the switch sits at the trailing edge of the control column";
  // Under EXPECT_FALSE the wider tolerance makes the check stricter: a shade within 40 of the
  // accent on all three channels still counts as accent and fails. The sample is taken at 0.8
  // because the knob of an off switch sits at the left.
  EXPECT_FALSE(near(colourAt(picture, off, 0.8), TabrelPalette::accent(), 40)) << "an off switch is not";
}

TEST_F(SettingsPagesIntegrationTest, GeneralWithTheHideAlertAndAFailedSave) {
  QQuickItem* view = createView("GeneralSettingsView");
  ASSERT_TRUE(view);
  // Set before the switch is touched, so that a save from here on fails.
  store->failSave = true;
  QMetaObject::invokeMethod(named("showTrayIconToggle"), "toggle");
  // Qt Quick Controls emit `toggled` only when a user works the button, so flipping it from code
  // needs the signal sent by hand for the page to react.
  QMetaObject::invokeMethod(named("showTrayIconToggle"), "toggled");
  ASSERT_TRUE(object("hideTrayIconAlert")->property("visible").toBool());
  screenshot("settings_general_alert");
}

TEST_F(SettingsPagesIntegrationTest, Shortcuts) {
  QQuickItem* view = createView("ShortcutSettingsView");
  ASSERT_TRUE(view);
  model().updateShortcut("incognito", " ⇧⌥SPACE ");
  screenshot("settings_shortcuts");
}

// Where the desktop decides the keys (its portal), each row says what it bound.
TEST_F(SettingsPagesIntegrationTest, ShortcutsTheDesktopAssigned) {
  auto center = std::make_shared<HotkeyCenter>(std::make_shared<pellary::testing::FakeHotkeySystemClient>());
  GlobalShortcutRegistrar registrar(center);
  // Keyed by the shortcut's id, and set before the view is created so that the page starts with
  // both messages.
  registrar.setDesktopMessages(
      {{"search", "The desktop assigned Meta+Space."},
       {"incognito", "The desktop bound no key for this: assign one in its shortcut settings."}});
  QQuickItem* view = createView("ShortcutSettingsView", {{"registrar", QVariant::fromValue(&registrar)}});
  ASSERT_TRUE(view);
  screenshot("settings_shortcuts_desktop");
  std::vector<QString> shown;
  // Hidden labels are left out: a label may exist in a row that has nothing to say.
  for (QQuickItem* item : allNamed("shortcutRegistration")) {
    if (item->isVisible()) shown.push_back(item->property("text").toString());
  }
  EXPECT_NE(std::find(shown.begin(), shown.end(), "The desktop assigned Meta+Space."), shown.end());
  // Two messages were set, so a third visible label would mean that a row without one speaks up
  // too.
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(SettingsPagesIntegrationTest, Sync) {
  QQuickItem* view = createView("SyncSettingsView");
  ASSERT_TRUE(view);
  model().updateSnapshot([](SettingsSnapshot& s) {
    s.sync.isEnabled = true;
    s.sync.serverURL = "https://sync.example.org";
    // One device without a last date and one with it, so the picture shows both forms.
    s.sync.devices.push_back({*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Desk", std::nullopt});
    s.sync.devices.push_back({*Uuid::parse("0B5D3A42-1F6E-4C4B-9D3E-7A1A2B3C4D5E"), "Laptop", Date::now() - 7200});
  });
  SyncRuntimePresentation presentation;
  presentation.activity = SyncActivityPresentation::current();
  presentation.lastSyncAt = Date::now() - 300;
  // The two entry counts differ on purpose of the picture: swapped figures would be visible.
  presentation.localEntryCount = 1234;
  presentation.cloudEntryCount = 1200;
  presentation.estimatedCloudBytes = 48'200'000;
  presentation.keyStatus = TabrelKeyStatus::localOnly;
  model().updateSyncPresentation(presentation);
  model().setCloudRecoveryRequired(true);
  model().run(SettingsCapability::rebuildSync, "Synchronization rebuilt.");
  // Made tall enough to take in far more of the page than a normal window. The window is resized
  // first because the view then copies its size.
  window_->resize(760, 1700);
  view->setSize(window_->size());
  screenshot("settings_sync");
}

TEST_F(SettingsPagesIntegrationTest, SyncWithTheRebuildOff) {
  QQuickItem* view = createView("SyncSettingsView");
  ASSERT_TRUE(view);
  // Asserted before the grab, so the picture is kept only when it really shows the button off.
  ASSERT_FALSE(named("rebuildButton")->isEnabled());
  window_->resize(760, 1700);
  view->setSize(window_->size());
  screenshot("settings_sync_rebuild_off");
}

TEST_F(SettingsPagesIntegrationTest, About) {
  // An empty QVariant is passed as the model: the page has to load without one.
  QQuickItem* view = createView("AboutSettingsView", {{"model", QVariant()}});
  ASSERT_TRUE(view);
  screenshot("settings_about");
}

TEST_F(SettingsPagesIntegrationTest, BannerStates) {
  // Inline QML puts the four states in one picture. The banners' width is the column's 560 less 16
  // of padding on both sides, 528. The idle banner carries the message "hidden", so that word
  // would appear in the picture if an idle banner were drawn.
  QQuickItem* view = createView(
      "Column { property var model; width: 560; spacing: 12; padding: 16\n"
      "  SettingsOperationBanner { width: 528; status: \"running\" }\n"
      "  SettingsOperationBanner { width: 528; status: \"succeeded\"; message: \"Database compacted.\" }\n"
      "  SettingsOperationBanner { width: 528; status: \"failed\"; message: \"The sign-in could not be saved: no "
      "unlocked desktop keyring (Secret Service) was found. Start your keyring, for example gnome-keyring, unlock it "
      "and save again.\" }\n"
      "  SettingsOperationBanner { width: 528; status: \"idle\"; message: \"hidden\" }\n"
      "}");
  ASSERT_TRUE(view);
  window_->resize(560, 260);
  screenshot("settings_banner");
}

// The login goes to the session's Secret Service, readable there, and never
// into the settings document.
TEST_F(SettingsPagesIntegrationTest, SignInIsKeptInTheKeyringNotInTheSettingsFile) {
  SyncServerSignIn signIn;
  QQuickItem* view = createView("SyncSettingsView", {{"signIn", QVariant::fromValue(&signIn)}});
  ASSERT_TRUE(view);
  named("serverAddressField")->setProperty("text", "https://sync.example.org:6984");
  named("userNameField")->setProperty("text", "anna");
  named("passwordField")->setProperty("text", "correct horse battery");
  QMetaObject::invokeMethod(named("saveSignInButton"), "clicked");
  // Saving may finish later, so this waits up to ten seconds for the state to leave `running`.
  // That alone does not mean success; the exact state is asserted next.
  ASSERT_TRUE(
      qml_test::waitUntil([&] { return model().operationState().kind() != SettingsOperationState::Kind::running; },
                          std::chrono::seconds(10)));
  ASSERT_EQ(model().operationState(), SettingsOperationState::succeeded("Sign-in saved."));
  EXPECT_EQ(text(named("passwordField")), "") << "the field lets go of the password";

  // A separate store object for the same server address, so what it reads comes from the keyring
  // and not from the page's sign-in object.
  SecretServiceCloudCredentialStore keyring(CloudServerURL::parse("https://sync.example.org:6984"));
  const std::optional<CloudCredentials> read = keyring.readCredentials();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->user, "anna");
  EXPECT_EQ(read->password, "correct horse battery");
  // Searches the saved bytes as they are, whatever field the text might sit in; only the start of
  // the password is looked for, so a part of it would be found too.
  const std::string document(store->stored->begin(), store->stored->end());
  EXPECT_EQ(document.find("correct horse"), std::string::npos);
  // The address does belong in the document. Finding it shows that the sign-in was saved there,
  // which gives the missing password its meaning.
  EXPECT_EQ(store->document().sync.serverURL, "https://sync.example.org:6984");
  // The session's keyring outlives the test, so the entry is taken out again.
  keyring.deleteCredentials();
}

}  // namespace
}  // namespace pellary::ui

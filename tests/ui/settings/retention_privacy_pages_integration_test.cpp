// The Tabrel and Privacy pages, with their sheets, in a real window on the X
// server, grabbed to pictures in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <cstdlib>

#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

class RetentionPrivacyPagesIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    SettingsViewFixture::SetUp();
  }

  QImage screenshot(const QString& name) {
    QImage picture = grab().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(picture.isNull());
    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/" + name + ".png"));
    return picture;
  }

  void tall(QQuickItem* view, int height) {
    window_->resize(760, height);
    view->setSize(window_->size());
  }

  RetentionPreviewCompletion preview;
};

TEST_F(RetentionPrivacyPagesIntegrationTest, Tabrel) {
  SettingsCapabilities capabilities;
  capabilities.deleteTabrel = [](SettingsActionCompletion done) { done(nullptr); };
  makeModel(capabilities);
  model().updateSnapshot([](SettingsSnapshot& s) { s.tabrel.maximumEntries = 750; });
  model().updateTabrelPresentation(
      {12345, 48'200'000, {{SettingsClipKind::text, 1'200'000}, {SettingsClipKind::image, 47'000'000}}},
      {{"org.gnome.TextEditor", "Text Editor", PrivacyStorageAction::store, TabrelDuration::oneMonth},
       {"org.mozilla.firefox", "Firefox", PrivacyStorageAction::storeMasked, TabrelDuration::oneWeek}});
  QQuickItem* view = createView("TabrelSettingsView");
  ASSERT_TRUE(view);
  tall(view, 1900);
  const QImage picture = screenshot("settings_tabrel");
  EXPECT_EQ(picture.pixelColor(4, 4), TabrelPalette::surfacePrimary());
  EXPECT_TRUE(named("reviewButton")->isEnabled()) << "the observed applications joined the draft";
  EXPECT_TRUE(named("appRulesGroup")->property("footer").toString().contains("Under Wayland"))
      << "where the rules by application are edited, it says they do not apply under Wayland";
}

TEST_F(RetentionPrivacyPagesIntegrationTest, TabrelWithNothingToReview) {
  makeModel();
  QQuickItem* view = createView("TabrelSettingsView");
  ASSERT_TRUE(view);
  tall(view, 1900);
  screenshot("settings_tabrel_nothing_to_review");
  EXPECT_FALSE(named("reviewButton")->isEnabled());
  QQuickItem* reason = named("reviewDisabledReason");
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->isVisible());
  EXPECT_EQ(text(reason), "Change a rule above to review what it would remove.");
  EXPECT_LE(reason->mapRectToScene(reason->boundingRect()).right(),
            named("reviewButton")->mapRectToScene(named("reviewButton")->boundingRect()).left())
      << "beside the button, not under it";
}

TEST_F(RetentionPrivacyPagesIntegrationTest, TabrelPreviewAndDeleteSheets) {
  SettingsCapabilities capabilities;
  capabilities.previewRetention = [this](const TabrelSettingsState&, RetentionPreviewCompletion done) {
    preview = std::move(done);
  };
  capabilities.deleteTabrel = [](SettingsActionCompletion) {};
  makeModel(capabilities);
  QQuickItem* view = createView("TabrelSettingsView");
  ASSERT_TRUE(view);
  window_->resize(760, 640);
  view->setSize(window_->size());
  QMetaObject::invokeMethod(named("maximumEntriesPicker"), "chosen", Q_ARG(QString, "100"));
  QMetaObject::invokeMethod(named("reviewButton"), "clicked");
  ASSERT_TRUE(preview);
  RetentionPreviewResult result;
  result.totalEntryCount = 12000;
  result.removals = {
      {Uuid::random(), "Meeting notes from the quarterly planning session with the whole design team and guests",
       "Over the entry limit", 48'000},
      {Uuid::random(), "https://example.org/a/very/long/path/that/needs/cutting/in/the/middle", "Older than 1 week",
       512},
      {Uuid::random(), "#38C794", "Over the entry limit", 7}};
  preview(result);
  screenshot("settings_tabrel_preview");
  QMetaObject::invokeMethod(object("retentionPreviewSheet"), "reject");
  ASSERT_TRUE(qml_test::waitUntil([&] { return !model().retentionPreview(); }));

  QMetaObject::invokeMethod(named("deleteAllButton"), "clicked");
  QObject* field = object("deleteTabrelConfirmation")->findChild<QObject*>("deleteConfirmationField");
  field->setProperty("text", "DELETE");
  QMetaObject::invokeMethod(field, "textEdited");
  screenshot("settings_tabrel_delete");
}

TEST_F(RetentionPrivacyPagesIntegrationTest, Privacy) {
  model().updateSnapshot([](SettingsSnapshot& s) {
    s.privacy.apply(PrivacyPreset::balanced);
    s.privacy.deniedApplications = {
        {"org.keepassxc.KeePassXC", "KeePassXC", PrivacyStorageAction::never, TabrelDuration::never}};
    s.privacy.safePatternAllowlist = {"ghp_test_*"};
  });
  QQuickItem* view = createView("PrivacySettingsView");
  ASSERT_TRUE(view);
  tall(view, 2300);
  screenshot("settings_privacy");
  EXPECT_TRUE(named("ignoredApplicationsGroup")->property("footer").toString().contains("Under Wayland"))
      << "where the rules by application are edited, it says they do not apply under Wayland";
}

}  // namespace
}  // namespace pellary::ui

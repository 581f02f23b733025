#include "ui/settings/settings_banner_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/ui/settings/support/settings_fixture.h"

namespace pellary::ui {
namespace {

using settings_test::SettingsViewFixture;

class SettingsBannerModelTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    banner.setSettings(&model());
  }

  void writeSomething() {
    model().updateSnapshot([](SettingsSnapshot& s) { s.general.launchAtLogin = !s.general.launchAtLogin; });
  }

  SettingsBannerModel banner;
};

TEST_F(SettingsBannerModelTest, AFailedSaveShowsAsAFailureUntilDismissedAndAgainOnTheNextFailure) {
  EXPECT_EQ(banner.status(), "idle");
  store->failSave = true;
  writeSomething();
  EXPECT_EQ(banner.status(), "failed");
  EXPECT_EQ(banner.message(), "The disk is full.");

  banner.dismiss();
  EXPECT_EQ(banner.status(), "idle");
  EXPECT_EQ(model().persistenceErrorText(), "The disk is full.") << "dismissing hides, it does not forget";

  QSignalSpy changed(&banner, &SettingsBannerModel::changed);
  writeSomething();
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(banner.status(), "failed") << "the same failure again shows again";

  store->failSave = false;
  writeSomething();
  EXPECT_EQ(banner.status(), "idle") << "a good save clears it";
}

TEST_F(SettingsBannerModelTest, AnOperationComesFirstAndDismissingItRevealsTheSaveFailure) {
  store->failSave = true;
  writeSomething();
  model().run(SettingsCapability::rebuildSync, "Synchronization rebuilt.");
  EXPECT_EQ(banner.status(), "failed");
  EXPECT_EQ(banner.message(), "This action is not connected yet.");
  banner.dismiss();
  EXPECT_EQ(model().operationState(), SettingsOperationState::idle());
  EXPECT_EQ(banner.message(), "The disk is full.");
}

TEST_F(SettingsBannerModelTest, WithoutASettingsModelItIsIdle) {
  SettingsBannerModel lone;
  EXPECT_EQ(lone.status(), "idle");
  lone.dismiss();
  EXPECT_EQ(lone.status(), "idle");
}

}  // namespace
}  // namespace pellary::ui

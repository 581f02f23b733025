// The shared environment follows the desktop through the portal's settings on
// the session bus. A stand-in portal answers on the private bus of
// scripts/with-desktop.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMap>
#include <QPalette>
#include <memory>

#include "support/gui_application.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/desktop_appearance.h"

namespace pellary::ui {
namespace {

using qml_test::waitUntil;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers Read like the desktop portal: the value inside one variant more, or
// an error for a setting it does not have.
class FakePortalSettings : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  void set(const QString& space, const QString& key, const QVariant& value) { values_[space + '/' + key] = value; }

  void change(const QString& space, const QString& key, const QVariant& value) {
    set(space, key, value);
    Q_EMIT SettingChanged(space, key, QDBusVariant(value));
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& space, const QString& key) {
    const auto found = values_.constFind(space + '/' + key);
    if (found == values_.constEnd()) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("Requested setting not found"));
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
  }

 Q_SIGNALS:
  void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);

 private:
  QMap<QString, QVariant> values_;
};

class DesktopAppearanceIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qml_test::application(); }

  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside scripts/with-desktop";
    QGuiApplication::setPalette(QPalette(QColor("#EFEFEF")));
  }

  void TearDown() override {
    stopPortal();
    QGuiApplication::setPalette(QPalette());
  }

  void startPortal() {
    portalBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
    ASSERT_TRUE(portalBus->registerObject(portalPath, &portal,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(portalBus->registerService(portalService));
  }

  void stopPortal() {
    if (!portalBus) return;
    portalBus->unregisterService(portalService);
    portalBus->unregisterObject(portalPath);
    portalBus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  }

  FakePortalSettings portal;
  std::unique_ptr<QDBusConnection> portalBus;
};

TEST_F(DesktopAppearanceIntegrationTest, ReadsTheDesktopsSettingsAtStart) {
  portal.set("org.freedesktop.appearance", "color-scheme", 1u);
  portal.set("org.gnome.desktop.a11y.interface", "high-contrast", true);
  portal.set("org.gnome.desktop.interface", "enable-animations", false);
  startPortal();

  AppearanceEnvironment environment;
  new DesktopAppearance(&environment, QDBusConnection::sessionBus());
  EXPECT_TRUE(
      waitUntil([&] { return environment.dark() && environment.increasedContrast() && environment.reduceMotion(); }));
  // Not a desktop setting: stays the application's choice.
  EXPECT_FALSE(environment.differentiateWithoutColor());
}

TEST_F(DesktopAppearanceIntegrationTest, FollowsChangesWhileRunning) {
  portal.set("org.freedesktop.appearance", "color-scheme", 1u);
  startPortal();
  AppearanceEnvironment environment;
  new DesktopAppearance(&environment, QDBusConnection::sessionBus());
  ASSERT_TRUE(waitUntil([&] { return environment.dark(); }));

  portal.change("org.freedesktop.appearance", "color-scheme", 2u);
  EXPECT_TRUE(waitUntil([&] { return !environment.dark(); }));
  portal.change("org.freedesktop.appearance", "contrast", 1u);
  EXPECT_TRUE(waitUntil([&] { return environment.increasedContrast(); }));
  portal.change("org.freedesktop.appearance", "contrast", 0u);
  EXPECT_TRUE(waitUntil([&] { return !environment.increasedContrast(); }));
  portal.change("org.gnome.desktop.interface", "enable-animations", false);
  EXPECT_TRUE(waitUntil([&] { return environment.reduceMotion(); }));
  portal.change("org.gnome.desktop.interface", "enable-animations", true);
  EXPECT_TRUE(waitUntil([&] { return !environment.reduceMotion(); }));
}

TEST_F(DesktopAppearanceIntegrationTest, WithoutAPreferenceThePaletteDecides) {
  portal.set("org.freedesktop.appearance", "color-scheme", 0u);
  startPortal();
  AppearanceEnvironment environment;
  environment.setIncreasedContrast(true);
  new DesktopAppearance(&environment, QDBusConnection::sessionBus());
  EXPECT_FALSE(environment.dark());

  QGuiApplication::setPalette(QPalette(QColor("#202020")));
  EXPECT_TRUE(waitUntil([&] { return environment.dark(); }));
  QGuiApplication::setPalette(QPalette(QColor("#EFEFEF")));
  EXPECT_TRUE(waitUntil([&] { return !environment.dark(); }));
  // Settings the desktop did not give are left as they were.
  EXPECT_TRUE(environment.increasedContrast());
}

TEST_F(DesktopAppearanceIntegrationTest, WithoutAPortalThePaletteDecidesAndNothingElseChanges) {
  QGuiApplication::setPalette(QPalette(QColor("#202020")));
  AppearanceEnvironment environment;
  environment.setReduceMotion(true);
  new DesktopAppearance(&environment, QDBusConnection::sessionBus());
  EXPECT_TRUE(environment.dark());
  // Give the failed reads time to come back.
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(environment.dark());
  EXPECT_TRUE(environment.reduceMotion());
  EXPECT_FALSE(environment.increasedContrast());
}

}  // namespace
}  // namespace pellary::ui

#include "desktop_appearance_integration_test.moc"

// The shared environment follows the desktop through the portal's settings on
// the session bus, and the windows follow it. A stand-in portal answers on the private bus of
// scripts/with-desktop.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMap>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>
#include <optional>

#include "support/gui_application.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/desktop_appearance.h"
#include "ui/foundation/qml_import.h"
#include "ui/foundation/tabrel_palette_levels.h"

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
  // Stores a value without announcing it, for settings that must be there before the first Read.
  // Space and key are joined by a slash, as in "org.freedesktop.appearance/color-scheme".
  void set(const QString& space, const QString& key, const QVariant& value) { values_[space + '/' + key] = value; }

  // Stores before it emits, so a Read made in answer to the signal gets the new value. The signal
  // wraps the value in one variant, where Read uses two.
  void change(const QString& space, const QString& key, const QVariant& value) {
    set(space, key, value);
    Q_EMIT SettingChanged(space, key, QDBusVariant(value));
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& space, const QString& key) {
    const auto found = values_.constFind(space + '/' + key);
    if (found == values_.constEnd()) {
      // sendErrorReply sends the answer itself, and Qt then ignores the slot's return value, so
      // the empty variant below doesn't reach the caller.
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("Requested setting not found"));
      return {};
    }
    // For color-scheme 1 the caller receives a variant holding a variant holding the number 1, and
    // has to unwrap twice.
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
    // The application palette is process-wide, so it is set to a known light one before each test.
    // A palette built from #EFEFEF counts as light, one from #202020 as dark.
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

  // Undoes startPortal in reverse and does nothing if it wasn't called, which lets TearDown call
  // it for the tests without a portal. Qt closes a named connection once no QDBusConnection refers
  // to it, so the handle is dropped before the name; the next test can then connect under the same
  // name.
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
  // In these tests 1 stands for dark, 2 for light and 0 for no preference. The u suffix matters,
  // as it makes the value travel as an unsigned integer.
  portal.set("org.freedesktop.appearance", "color-scheme", 1u);
  portal.set("org.gnome.desktop.a11y.interface", "high-contrast", true);
  // Animations off means reduceMotion on, so false here must come out as true.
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
  // Waits for the first reading before announcing a change, so a late reply can't be mixed up with
  // the updates below.
  ASSERT_TRUE(waitUntil([&] { return environment.dark(); }));

  portal.change("org.freedesktop.appearance", "color-scheme", 2u);
  EXPECT_TRUE(waitUntil([&] { return !environment.dark(); }));
  // contrast had no stored value at the start, so this also shows that a setting missing from the
  // first read is taken up once it is announced.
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
  // Set by hand beforehand. The portal has no contrast entry and answers with an error, which must
  // not reset this to false.
  environment.setIncreasedContrast(true);
  new DesktopAppearance(&environment, QDBusConnection::sessionBus());
  EXPECT_FALSE(environment.dark());

  // With scheme 0 the palette decides, and it has to be followed while running, not just read at
  // the start.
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
  // Checked without waiting, so the palette must already have decided during construction.
  EXPECT_TRUE(environment.dark());
  // Give the failed reads time to come back.
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(environment.dark());
  EXPECT_TRUE(environment.reduceMotion());
  EXPECT_FALSE(environment.increasedContrast());
}

// The colour of a window's pixel as drawn.
QColor drawnAt(QQuickWindow& window, QPoint point) {
  // Grabs a fresh picture at each call, which lets waitUntil poll it. The point counts picture
  // pixels, which match the window's coordinates at a device pixel ratio of 1.
  return window.grabWindow().pixelColor(point);
}

TEST_F(DesktopAppearanceIntegrationTest, AWindowTurnsDarkAndBackWithTheDesktopAndTheTheme) {
  portal.set("org.freedesktop.appearance", "color-scheme", 2u);
  startPortal();
  // The QML palette follows the shared environment, so the test drives that one and makes no
  // DesktopAppearance itself.
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  shared->setTheme(TabrelTheme::system);

  QQmlEngine engine;
  addPellaryQmlImportPath(engine);
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import QtQuick.Controls
import Pellary.Foundation
Window {
    width: 240; height: 120; visible: true
    Rectangle { anchors.fill: parent; color: TabrelPalette.surfacePrimary }
    TextField { x: 20; y: 20; width: 160; height: 40 }
})",
                    QUrl("qrc:/test/ThemedWindow.qml"));
  // The caller owns what create returns. Declared after the engine, the window is destroyed before
  // it.
  std::unique_ptr<QObject> object(component.create());
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));

  const TabrelPaletteLevels& light = TabrelPaletteLevels::forMode(TabrelAppearanceMode::light);
  const TabrelPaletteLevels& dark = TabrelPaletteLevels::forMode(TabrelAppearanceMode::dark);
  // The field covers x 20 to 180 and y 20 to 60, so this point shows the bare rectangle, while
  // (100, 40) is the middle of the field.
  const QPoint surface(230, 110);
  const QPoint insideField(100, 40);
  struct Step {
    const char* name;
    std::optional<unsigned> desktopScheme;  // a change the portal announces
    TabrelTheme theme;
    // A reference to one of the two levels above, so the loop can recognise the dark look by its
    // address.
    const TabrelPaletteLevels& look;
  };
  // The steps build on each other in one window; nullopt leaves the desktop's scheme as the
  // previous steps set it. "the theme says light" therefore runs on a dark desktop and must win
  // over it. The desktop's later turn to light stays hidden under the dark theme, and the last
  // step shows that it was remembered.
  const Step steps[] = {
      {"a light desktop", std::nullopt, TabrelTheme::system, light},
      {"the desktop turns dark", 1u, TabrelTheme::system, dark},
      {"the theme says light", std::nullopt, TabrelTheme::light, light},
      {"the theme says dark", std::nullopt, TabrelTheme::dark, dark},
      {"the desktop turns light under the dark theme", 2u, TabrelTheme::dark, dark},
      {"back to the desktop's light", std::nullopt, TabrelTheme::system, light},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.desktopScheme) portal.change("org.freedesktop.appearance", "color-scheme", *step.desktopScheme);
    shared->setTheme(step.theme);
    EXPECT_TRUE(waitUntil([&] { return drawnAt(*window, surface) == step.look.surfacePrimary; }))
        << drawnAt(*window, surface).name().toStdString();
    // The style's own field is drawn from the window's palette too.
    const bool darkLook = &step.look == &dark;
    // The field's exact colour is up to the style, so the check is just whether it is dark,
    // meaning a lightness under 0.3. A grey of #202020, for example, has about 0.13.
    EXPECT_TRUE(waitUntil([&] { return (drawnAt(*window, insideField).lightnessF() < 0.3f) == darkLook; }))
        << drawnAt(*window, insideField).name().toStdString();
  }
  // The shared environment outlives this test, so it is left on a fixed theme.
  shared->setTheme(TabrelTheme::light);
}

}  // namespace
}  // namespace pellary::ui

#include "desktop_appearance_integration_test.moc"

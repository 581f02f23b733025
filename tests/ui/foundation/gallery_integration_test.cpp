// Renders every foundation component in a real window on the X server, in a
// light and a dark environment, and checks known pixels of the picture. The
// picture is kept in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <stdexcept>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/autostart_controller.h"
#include "ui/foundation/qml_import.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;
using qml_test::waitUntil;

QPalette darkDesktopPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor("#1F2326"));
  palette.setColor(QPalette::WindowText, QColor("#E8E6E3"));
  palette.setColor(QPalette::Base, QColor("#15181A"));
  palette.setColor(QPalette::Text, QColor("#E8E6E3"));
  return palette;
}

// Colours compared with a little room for the rasteriser.
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 2) {
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << ", expected "
                                       << expected.name().toStdString();
}

class GalleryIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qml_test::application(); }

  void SetUp() override {
    light.setSystemPalette(QGuiApplication::palette());
    light.setDifferentiateWithoutColor(true);
    dark.setSystemPalette(darkDesktopPalette());
    dark.setDark(true);
    dark.setDifferentiateWithoutColor(true);

    loginController.reconcile(true);

    addPellaryQmlImportPath(engine);
    QQmlComponent component(
        &engine, QUrl::fromLocalFile(PELLARY_SOURCE_DIR "/tests/ui/foundation/support/FoundationGallery.qml"));
    window.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"lightEnvironment", QVariant::fromValue(&light)},
                                               {"darkEnvironment", QVariant::fromValue(&dark)},
                                               {"loginController", QVariant::fromValue(&loginController)}})));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    bool swapped = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&swapped] { swapped = true; });
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed() && swapped; }));
    picture = window->grabWindow();
    ASSERT_FALSE(picture.isNull());
    picture = picture.convertToFormat(QImage::Format_RGB32);
    ratio = picture.devicePixelRatio();

    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    picture.save(PELLARY_SCREENSHOT_DIR "/foundation_gallery.png");
  }

  QQuickItem* part(const char* column, const QString& name) {
    QQuickItem* columnItem = itemNamed(window->contentItem(), column);
    return columnItem ? itemNamed(columnItem, name) : nullptr;
  }

  // The picture's colour at a point given in the item's own coordinates.
  QColor pixel(QQuickItem* item, QPointF point) {
    const QPointF scene = item->mapToScene(point) * ratio;
    return picture.pixelColor(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
  }

  // Share of the item's pixels that carry the colour.
  double coverage(QQuickItem* item, QColor colour) {
    const QRectF box = item->mapRectToScene(item->boundingRect());
    int matching = 0;
    int all = 0;
    for (int y = static_cast<int>(box.top() * ratio); y < static_cast<int>(box.bottom() * ratio); ++y) {
      for (int x = static_cast<int>(box.left() * ratio); x < static_cast<int>(box.right() * ratio); ++x) {
        ++all;
        if (near(picture.pixelColor(x, y), colour, 3)) ++matching;
      }
    }
    return all ? static_cast<double>(matching) / all : 0;
  }

  AppearanceEnvironment light;
  AppearanceEnvironment dark;
  // Open at login that the desktop refused, so the status block shows.
  AutostartController loginController{[] { return AutostartServiceStatus::notRegistered; },
                                      [] { throw std::runtime_error("The autostart folder is read-only."); }, [] {},
                                      [] { return QUrl::fromLocalFile("/usr/bin/pellary"); }, [] {}};
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QImage picture;
  double ratio = 1;
};

TEST_F(GalleryIntegrationTest, CardsKeycapsAndAccentAreWhereTheyBelongInBothAppearances) {
  for (const char* column : {"lightColumn", "darkColumn"}) {
    SCOPED_TRACE(column);
    QQuickItem* plainCard = part(column, "plainCard");
    QQuickItem* emphasizedCard = part(column, "emphasizedCard");
    QQuickItem* smallRow = part(column, "smallRow");
    QQuickItem* success = part(column, "icon-checkmark.circle.fill");
    QQuickItem* warning = part(column, "icon-exclamationmark.triangle.fill");
    QQuickItem* placeholder = part(column, "placeholder");
    ASSERT_TRUE(plainCard && emphasizedCard && smallRow && success && warning && placeholder);

    // Card fills, just inside the left edge where no text is.
    EXPECT_TRUE(near(pixel(plainCard, {6, plainCard->height() / 2}), TabrelPalette::surfaceRaised()));
    EXPECT_TRUE(near(pixel(emphasizedCard, {6, emphasizedCard->height() / 2}), TabrelPalette::warningTint()));
    // …and the emphasised outline at its edge.
    EXPECT_TRUE(
        near(pixel(emphasizedCard, {0.5, emphasizedCard->height() / 2}), TabrelPalette::warningForeground(), 40));

    // A keycap's fill beside its text.
    const QList<QQuickItem*> keycaps = qml_test::itemsNamed(smallRow, "keycap");
    ASSERT_FALSE(keycaps.isEmpty());
    QQuickItem* firstKeycap = keycaps.front();
    EXPECT_TRUE(near(pixel(firstKeycap, {2.5, firstKeycap->height() / 2}), TabrelPalette::neutralFill()));

    // The accent draws the success symbol; a warning is never accent.
    EXPECT_GT(coverage(success, TabrelPalette::accent()), 0.2);
    EXPECT_EQ(coverage(warning, TabrelPalette::accent()), 0);
    EXPECT_GT(coverage(itemNamed(placeholder, "placeholderSymbol"), QColor("#58D6A9")), 0.1);
  }
  // Warnings: orange on light, the palette's darker warning on dark.
  EXPECT_GT(
      coverage(part("lightColumn", "icon-exclamationmark.triangle.fill"), AppearanceEnvironment::systemOrangeColor()),
      0.2);
  EXPECT_GT(coverage(part("darkColumn", "icon-exclamationmark.triangle.fill"), TabrelPalette::warning()), 0.2);
  // The columns differ where the desktop's own colours show.
  EXPECT_TRUE(near(pixel(part("darkColumn", "surface-primary"), {4, 4}), TabrelPalette::surfacePrimary()));
  for (const char* column : {"lightColumn", "darkColumn"}) {
    QQuickItem* status = part(column, "autostartStatus");
    ASSERT_TRUE(status) << column;
    EXPECT_TRUE(status->isVisible()) << column;
    EXPECT_GT(status->implicitHeight(), 0) << column;
  }
  EXPECT_FALSE(near(pixel(part("lightColumn", "surface-inset"), {4, 4}), TabrelPalette::surfaceInset(), 10));
}

}  // namespace
}  // namespace pellary::ui

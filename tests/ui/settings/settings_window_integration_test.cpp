// The settings window on the X server: the Snippets page with three snippets,
// the General page, and every page light and dark, grabbed to pictures in the
// build folder for a person to look at, with a few pixels checked, and every
// page laid out whole at the window's usual and narrowest widths.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <cstdlib>
#include <memory>

#include "core/foundation/enum_traits.h"
#include "tests/support/screenshot_file.h"
#include "tests/ui/settings/support/memory_snippet_persistence.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "tests/ui/settings/support/settings_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/pixel_coverage.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/foundation/tabrel_palette_levels.h"
#include "ui/settings/snippet_library_handle.h"
#include "ui/settings/snippet_management_view_model.h"

namespace pellary::ui {
namespace {

using settings_test::snippet;

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3) {
  // The three colour channels are compared one by one and alpha is left out. With the usual
  // tolerance of 3, an expected red of 200 accepts 197 to 203, which leaves room for rounding in
  // the rendered picture.
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << ", expected "
                                       << expected.name().toStdString();
}

// The class is asked for by name, so Qt Quick's private types such as QQuickText can be told apart
// without their headers. A subclass matches too.
bool isA(const QObject* object, const char* className) {
  return object->inherits(className);
}

// Scene coordinates let items with different parents be compared, as the edge and overlap checks
// of laidOutWhole do.
QRectF sceneRect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// An item without a text property gives an invalid QVariant, which reads as an empty string, so
// this works for plain containers as well. The object name is what finds the item again in the
// QML.
QString describe(const QQuickItem* item) {
  const QString text = item->property("text").toString();
  return QStringLiteral("%1 \"%2\" (%3)")
      .arg(QString::fromLatin1(item->metaObject()->className()), text.left(40), item->objectName());
}

// The walk stops at a hidden or fully transparent item and leaves out its whole subtree. That
// matters for opacity: a child reports its own value, so one inside a transparent parent would
// otherwise count as shown.
void collectShown(QQuickItem* item, QList<QQuickItem*>& out) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  out.append(item);
  for (QQuickItem* child : item->childItems()) collectShown(child, out);
}

// Every shown text on the page is whole: a wrapping text is at least as wide
// as its longest word, and a text that wraps to a second line has a column of
// at least 120 (about fifteen characters), not a sliver; a text that neither
// wraps nor elides is as wide as its line; no text or control runs past the page's right edge; and the controls
// of a settings row or a category row stay clear of its title.
::testing::AssertionResult laidOutWhole(QQuickItem* page) {
  // The list is used twice: the first loop goes through it, and the title check below asks it
  // whether an item is on show.
  QList<QQuickItem*> shown;
  collectShown(page, shown);
  const qreal rightEdge = sceneRect(page).right();
  QStringList faults;
  for (QQuickItem* item : shown) {
    const bool isText = isA(item, "QQuickText");
    // A text that elides is shortened on purpose, and a blank one needs no room, so neither is
    // measured.
    if (isText && !item->property("text").toString().trimmed().isEmpty() &&
        item->property("elide").toInt() == Qt::ElideNone) {
      const QString text = item->property("text").toString();
      const QFontMetricsF metrics(item->property("font").value<QFont>());
      // Zero is Text.NoWrap; other values of wrapMode allow a break.
      const bool wraps = item->property("wrapMode").toInt() != 0;
      qreal needed = 0;
      if (wraps) {
        // A wrapping text can break at white space, so its widest single word sets the least width
        // it can do with. A narrower column would have to split that word or let it stick out.
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
          needed = std::max(needed, metrics.horizontalAdvance(word));
        }
      } else {
        // Without wrapping the whole text needs its natural width, which the item reports as its
        // implicit width.
        needed = item->implicitWidth();
      }
      const qreal padding = item->property("leftPadding").toReal() + item->property("rightPadding").toReal();
      // Half a pixel is allowed for fractional layout: with no padding, a text 100 wide that needs
      // 100.4 passes and one that needs 100.6 is a fault.
      if (item->width() - padding + 0.5 < needed) {
        faults << QStringLiteral("%1 is %2 wide, needs %3").arg(describe(item)).arg(item->width()).arg(needed);
      }
      const qreal sliver = 120;
      // A text with its own line breaks is left out, because its line count then exceeds one in a
      // wide column too and says nothing about squeezing.
      if (wraps && !text.contains(QLatin1Char('\n')) && item->property("lineCount").toInt() > 1 &&
          item->width() - padding < sliver) {
        faults << QStringLiteral("%1 wraps in a column %2 wide").arg(describe(item)).arg(item->width() - padding);
      }
    }
    // Text fields and text areas derive from QQuickTextInput and QQuickTextEdit, not from
    // QQuickControl, so they have to be asked for separately.
    const bool isControl = isA(item, "QQuickControl") || isA(item, "QQuickTextInput") || isA(item, "QQuickTextEdit");
    if ((isText || isControl) && item->width() > 0 && sceneRect(item).right() > rightEdge + 0.5) {
      faults << QStringLiteral("%1 ends at %2, past the page's edge at %3")
                    .arg(describe(item))
                    .arg(sceneRect(item).right())
                    .arg(rightEdge);
    }
  }
  // Both members are object names set in the QML. Renaming an item there makes its pair find
  // nothing, and the overlap check then passes without looking at it.
  struct Pair {
    const char* title;
    const char* controls;
  };
  for (const Pair pair : {Pair{"rowLabels", "rowControl"}, Pair{"categoryTitle", "actionSegments"}}) {
    for (QQuickItem* title : qml_test::itemsNamed(page, QString::fromLatin1(pair.title))) {
      if (!shown.contains(title)) continue;
      QQuickItem* controls = nullptr;
      // Climbing from the title finds the nearest ancestor that has the controls below it, which
      // ties a title to the controls of its own row and not to those of a row further up the page.
      for (QQuickItem* up = title->parentItem(); up && !controls; up = up->parentItem()) {
        controls = qml_test::itemNamed(up, QString::fromLatin1(pair.controls));
      }
      if (!controls || !shown.contains(controls)) continue;
      // The children are compared, not their container, since a container may stretch over empty
      // room beside the title without drawing there. Controls without children stand for
      // themselves.
      const QList<QQuickItem*> parts =
          controls->childItems().isEmpty() ? QList<QQuickItem*>{controls} : controls->childItems();
      for (QQuickItem* part : parts) {
        if (!shown.contains(part) || part->width() <= 0) continue;
        const QRectF overlap = sceneRect(title).intersected(sceneRect(part));
        // An overlap has to exceed half a pixel both ways, so items that merely touch along an
        // edge are not reported.
        if (overlap.width() > 0.5 && overlap.height() > 0.5) {
          // A title that is a container has no text of its own to show in the message, so its
          // first child names it, or the title itself when it has no children.
          faults << QStringLiteral("%1 overlaps the title %2")
                        .arg(describe(part), describe(title->childItems().value(0, title)));
        }
      }
    }
  }
  if (faults.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults.join(QLatin1Char('\n')).toStdString();
}

// Shows the real settings window over a library of three snippets held in memory. A test calls
// open() first, because root() and page() read from the window it leaves in settingsWindow;
// colours are then read from a grabbed picture by positions inside QML items.
class SettingsWindowIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp before the fixture is built, and GoogleTest then skips the
    // test body but still runs TearDown.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    SettingsViewFixture::SetUp();
    // Two snippets share the folder Work and one has none, so the page has both kinds to show. The
    // page test counts on exactly three.
    library = settings_test::makeSnippetLibrary(
        {snippet("00000000-0000-4000-8000-00000000000A", "Invoice greeting",
                 "Dear {clipboard},\nthank you for your order of {date}.", "Work"),
         snippet("00000000-0000-4000-8000-00000000000B", "Home address", "Keizersgracht 1\n1015 CJ Amsterdam"),
         snippet("00000000-0000-4000-8000-00000000000C", "Meeting link", "https://meet.example.org/{uuid}", "Work")},
        std::make_shared<settings_test::MemorySnippetPersistence>());
    handle = std::make_unique<SnippetLibraryHandle>(library);
  }

  void TearDown() override {
    // The window was made with the fixture's engine and model, so it has to go before the base
    // class tears down.
    settingsWindow.reset();
    SettingsViewFixture::TearDown();
  }

  QQuickWindow* open() { return settings_test::showSettingsWindow(*engine_, model(), *handle, settingsWindow); }

  // Reads through settingsWindow, which is null until open() has filled it.
  QQuickItem* root() { return qobject_cast<QQuickItem*>(settingsWindow->property("root").value<QObject*>()); }
  // Looked up afresh on each call, because choosing another section puts a different page item
  // here. A pointer kept across a change of section may be stale.
  QQuickItem* page() { return qvariant_cast<QQuickItem*>(root()->property("page")); }

  QImage screenshot(QQuickWindow* window, const QString& name) {
    // The condition is never true, so this is a pause of 400 milliseconds that gives the window
    // time to settle before the grab.
    qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(400));
    QImage picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(picture.isNull());
    // QImage::save does not create folders, so the directory has to be there first.
    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/" + name + ".png"));
    return picture;
  }

  // Takes a point in the item's own coordinates. The picture is counted in device pixels, so the
  // scene point is multiplied by the picture's ratio: at ratio 2, scene point (10.5, 4) reads
  // pixel (21, 8).
  static QColor colourAt(const QImage& picture, QQuickItem* item, QPointF at) {
    const QPointF point = item->mapToScene(at);
    const qreal ratio = picture.devicePixelRatio();
    return picture.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
  }

  // Every page in light and dark: its picture for a person to look at, the
  // sidebar's fill and selected row, and the page laid out whole.
  void showEveryPage(QQuickWindow* window, const QString& picturePrefix) {
    AppearanceEnvironment* shared = AppearanceEnvironment::shared();
    struct Look {
      const char* name;
      TabrelTheme theme;
      TabrelAppearanceMode mode;
    };
    // The theme is what the window is told to use and the mode picks the palette the pixels are
    // compared with. The two in a row have to agree, or the wait for the background below runs
    // out.
    const Look looks[] = {{"light", TabrelTheme::light, TabrelAppearanceMode::light},
                          {"dark", TabrelTheme::dark, TabrelAppearanceMode::dark}};
    for (const Look& look : looks) {
      SCOPED_TRACE(look.name);
      shared->setTheme(look.theme);
      const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(look.mode);
      // The sections come from the enum itself, so a new one is tested without a change here,
      // provided its view and its sidebar row follow the naming used below.
      for (SettingsSection section : allCases<SettingsSection>()) {
        const QString name = QString::fromLatin1(rawValue(section));
        SCOPED_TRACE(name.toStdString());
        model().setSelectedSection(section);
        // Two views do not follow the common pattern of section name plus SettingsView, by which
        // "general" becomes "generalSettingsView".
        const QString view = section == SettingsSection::snippets    ? QStringLiteral("snippetManagementView")
                             : section == SettingsSection::shortcuts ? QStringLiteral("shortcutSettingsView")
                                                                     : name + QStringLiteral("SettingsView");
        // The previous section's page may still be in place right after the change, so the
        // expected object name is awaited before anything is measured.
        ASSERT_TRUE(qml_test::waitUntil([&] { return page() && page()->objectName() == view; }));
        QImage picture;
        // Grabs again until a bare spot near the page's top right corner has the new look's
        // background. The last grab stays in picture, so the checks below read the same frame that
        // passed.
        ASSERT_TRUE(qml_test::waitUntil([&] {
          picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
          return near(colourAt(picture, page(), QPointF(page()->width() - 30, 4)), levels.surfacePrimary);
        }));
        EXPECT_TRUE(picture.save(
            pellary::testing::screenshotFile(picturePrefix + QString::fromLatin1(look.name) + "_" + name)));
        QQuickItem* sidebar = qml_test::itemNamed(root(), "settingsSidebar");
        ASSERT_TRUE(sidebar);
        // The point lies 4 in from the sidebar's bottom left corner, where its own fill shows.
        EXPECT_TRUE(near(colourAt(picture, sidebar, QPointF(4, sidebar->height() - 4)), levels.surfaceRaised));
        QQuickItem* rowTitle =
            qml_test::itemNamed(qml_test::itemNamed(root(), "sidebarRow_" + name), "sidebarRowTitle");
        ASSERT_TRUE(rowTitle);
        EXPECT_GT(qml_test::readableInk(picture, rowTitle, levels.accentTint), 0.02) << "the selected section's name";
        EXPECT_TRUE(laidOutWhole(page()));
      }
    }
    // The appearance object is shared, so the light theme is put back for the tests that follow,
    // which compare with the light colours.
    shared->setTheme(TabrelTheme::light);
  }

  // Members are destroyed in reverse order, so the window goes before the handle and the handle
  // before the library it was made from.
  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetLibraryHandle> handle;
  std::unique_ptr<QObject> settingsWindow;
};

TEST_F(SettingsWindowIntegrationTest, SnippetsPageWithThreeSnippets) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->minimumSize(), QSize(860, 620));
  model().setSelectedSection(SettingsSection::snippets);
  auto* pageModel = qvariant_cast<SnippetManagementViewModel*>(page()->property("pageModel"));
  ASSERT_TRUE(pageModel);
  // The snippets arrive some time after the page is shown. Without this wait the picture could
  // show an empty list and the row count below would fail.
  ASSERT_TRUE(qml_test::waitUntil([&] { return pageModel->snippets().size() == 3; }));
  const QImage picture = screenshot(window, "settings_window_snippets");

  const QList<QQuickItem*> chips = qml_test::itemsNamed(page(), "snippetStep");
  ASSERT_EQ(chips.size(), 3);
  EXPECT_TRUE(near(colourAt(picture, chips[0], QPointF(chips[0]->width() - 4, 4)), TabrelPalette::surfaceRaised()))
      << "the step chips sit on the card fill";
  // The point is 11.5 from the chip's left edge at half its height. The tolerance is 8 here in
  // place of the usual 3.
  EXPECT_TRUE(near(colourAt(picture, chips[0], QPointF(8 + 3.5, chips[0]->height() / 2)), TabrelPalette::accent(), 8))
      << "the step number sits on the accent";
  const QList<QQuickItem*> rows = qml_test::itemsNamed(page(), "snippetRow");
  ASSERT_EQ(rows.size(), 3);
  // No row is selected by the test: loading the list selects the first snippet by itself, so the
  // first row carries the tint.
  EXPECT_TRUE(near(colourAt(picture, rows[0], QPointF(rows[0]->width() - 3, rows[0]->height() / 2)),
                   TabrelPalette::accentTint()))
      << "the selected row is highlighted";
  // Some dark text pixels in the first row's title: it is drawn, not blank.
  QQuickItem* title = qml_test::itemNamed(rows[0], "snippetRowTitle");
  int dark = 0;
  // One line of pixels through the middle of the title is scanned. Lightness runs from 0 to 255,
  // so below 120 counts as dark, and more than five such pixels mean that letters were drawn.
  for (int x = 0; x < static_cast<int>(title->width()); ++x) {
    if (colourAt(picture, title, QPointF(x, title->height() / 2)).lightness() < 120) ++dark;
  }
  EXPECT_GT(dark, 5);
}

TEST_F(SettingsWindowIntegrationTest, GeneralPageInsideTheRoot) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  // No section has been chosen yet, so this also states that the window opens on the General page.
  ASSERT_EQ(page()->objectName(), "generalSettingsView");
  model().run(SettingsCapability::compressTabrel, "Database compacted.");
  const QImage picture = screenshot(window, "settings_window_general");
  EXPECT_TRUE(near(colourAt(picture, page(), QPointF(page()->width() - 30, 4)), TabrelPalette::surfacePrimary()));
  QQuickItem* selected = qml_test::itemNamed(root(), "sidebarRow_general");
  ASSERT_TRUE(selected);
  EXPECT_TRUE(near(colourAt(picture, selected, QPointF(selected->width() - 4, selected->height() / 2)),
                   TabrelPalette::accentTint()));
}

TEST_F(SettingsWindowIntegrationTest, EveryPageLightAndDark) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  showEveryPage(window, QStringLiteral("settings_"));
}

// The window at the width it is held to on a screen 640 wide (or at scale 2
// on one 1280 wide): every page still shows its text whole and in the window.
TEST_F(SettingsWindowIntegrationTest, EveryPageAtTheNarrowestWindow) {
  QQuickWindow* window = open();
  ASSERT_TRUE(window);
  // This gives 624, well under the usual minimum of 860, which is why the minimum is lowered
  // before the window is resized.
  const int narrowest = 640 - 16;
  window->setMinimumWidth(narrowest);
  window->resize(narrowest, window->height());
  // Both the QML root and the drawn frame have to reach the new width, since either may lag behind
  // the resize. The grabbed picture counts device pixels, so at ratio 2 it has to be 1248 wide.
  ASSERT_TRUE(qml_test::waitUntil([&] {
    return root()->width() == narrowest && window->grabWindow().width() == narrowest * window->devicePixelRatio();
  }));
  showEveryPage(window, QStringLiteral("settings_narrow_"));
}

}  // namespace
}  // namespace pellary::ui

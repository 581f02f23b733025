// An open dropdown of the General page on the X server, grabbed under a light
// and under a dark desktop: the highlighted option's text must stay readable
// on its background (at least 4.5:1), measured on the grabbed pixels.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlProperty>
#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/foundation/appearance_environment.h"

namespace pellary::ui {
namespace {

double luminance(QColor color) {
  auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double contrast(QColor a, QColor b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background is the commonest colour of the area; the text the pixel
// that differs most from it (the core of a glyph, not its smoothed edge).
struct AreaColours {
  QColor background;
  QColor text;
};

AreaColours coloursIn(const QImage& picture, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
  }
  const auto commonest =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  AreaColours colours{QColor(commonest->first), QColor(commonest->first)};
  for (const auto& [rgb, count] : counts) {
    if (contrast(QColor(rgb), colours.background) > contrast(colours.text, colours.background)) {
      colours.text = QColor(rgb);
    }
  }
  return colours;
}

struct DesktopCase {
  const char* name;
  bool dark;
  QColor window;
  QColor text;
  QColor highlight;
  QColor highlightedText;
};

class SettingsPickerIntegrationTest : public settings_test::SettingsViewFixture,
                                      public ::testing::WithParamInterface<DesktopCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    qml_test::application();
    saved_ = QGuiApplication::palette();
    // A desktop palette of the kind that hid the highlighted option, in
    // place before the window that inherits it is made.
    const DesktopCase& desktop = GetParam();
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, desktop.window);
    palette.setColor(QPalette::Base, desktop.window);
    palette.setColor(QPalette::Button, desktop.window);
    palette.setColor(QPalette::Light, desktop.highlight);
    palette.setColor(QPalette::Midlight, desktop.highlight);
    palette.setColor(QPalette::WindowText, desktop.text);
    palette.setColor(QPalette::Text, desktop.text);
    palette.setColor(QPalette::ButtonText, desktop.text);
    palette.setColor(QPalette::Highlight, desktop.highlight);
    palette.setColor(QPalette::HighlightedText, desktop.highlightedText);
    QGuiApplication::setPalette(palette);
    AppearanceEnvironment::shared()->setDark(desktop.dark);
    SettingsViewFixture::SetUp();
  }
  void TearDown() override {
    SettingsViewFixture::TearDown();
    QGuiApplication::setPalette(saved_);
    AppearanceEnvironment::shared()->setDark(false);
  }

  QPalette saved_;
};

TEST_P(SettingsPickerIntegrationTest, TheHighlightedOptionKeepsItsContrast) {
  const DesktopCase& desktop = GetParam();
  QQuickItem* view = createView("GeneralSettingsView");
  ASSERT_TRUE(view);
  QQuickItem* picker = named("confirmationPicker");
  ASSERT_TRUE(picker);
  // The controls' own palette, as a desktop theme hands it to them.
  const std::pair<const char*, QColor> controlPalette[] = {
      {"palette.light", desktop.highlight},     {"palette.midlight", desktop.highlight},
      {"palette.highlight", desktop.highlight}, {"palette.highlightedText", desktop.highlightedText},
      {"palette.text", desktop.text},           {"palette.buttonText", desktop.text},
      {"palette.window", desktop.window},       {"palette.base", desktop.window},
  };
  for (const auto& [role, colour] : controlPalette) {
    ASSERT_TRUE(QQmlProperty::write(picker, role, colour, qmlContext(picker))) << role;
  }
  grab();  // shown and drawn before the popup opens
  QMetaObject::invokeMethod(picker, "forceActiveFocus");
  QObject* popup = picker->property("popup").value<QObject*>();
  ASSERT_TRUE(popup);
  QMetaObject::invokeMethod(popup, "open");
  ASSERT_TRUE(qml_test::waitUntil([&] { return popup->property("opened").toBool(); }));
  // The pointer or the keys highlight an option; the second one here.
  QMetaObject::invokeMethod(picker, "incrementCurrentIndex");
  ASSERT_TRUE(qml_test::waitUntil([&] { return picker->property("highlightedIndex").toInt() == 1; }));

  // The options are the delegates of the popup's list, whatever draws them.
  auto* list = popup->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(list);
  auto* rows = list->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(rows);
  auto delegates = [&] {
    QList<QQuickItem*> found;
    for (QQuickItem* option : rows->childItems()) {
      // Delegates, not the list's own furniture.
      if (option->isVisible() && option->height() > 0 && option->property("highlighted").isValid()) {
        found.append(option);
      }
    }
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return found;
  };
  // The list makes its rows as the popup grows to hold them.
  ASSERT_TRUE(qml_test::waitUntil([&] { return delegates().size() == 3; })) << delegates().size();
  const QList<QQuickItem*> options = delegates();
  QImage picture = grab().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/settings_dropdown_%1.png").arg(desktop.name)));

  const qreal ratio = picture.devicePixelRatio();
  for (int i = 0; i < options.size(); ++i) {
    SCOPED_TRACE(i);
    // Inside the option, clear of its edges.
    const QRectF scene = options[i]->mapRectToScene(options[i]->boundingRect().adjusted(3, 3, -3, -3));
    const QRect area(static_cast<int>(scene.x() * ratio), static_cast<int>(scene.y() * ratio),
                     static_cast<int>(scene.width() * ratio), static_cast<int>(scene.height() * ratio));
    ASSERT_TRUE(picture.rect().contains(area));
    const AreaColours colours = coloursIn(picture, area);
    EXPECT_GE(contrast(colours.text, colours.background), 4.5)
        << "text " << colours.text.name().toStdString() << " on " << colours.background.name().toStdString();
    if (i == 1) {
      // The highlight itself must show: not the popup's own background.
      const AreaColours plain = coloursIn(picture, area.translated(0, static_cast<int>(options[0]->y() * ratio) -
                                                                          static_cast<int>(options[1]->y() * ratio)));
      EXPECT_NE(colours.background, plain.background) << "the highlighted option stands out";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, SettingsPickerIntegrationTest,
                         ::testing::Values(DesktopCase{"light", false, QColor("#EFEFEF"), QColor("#000000"),
                                                       QColor("#EFEFEF"), QColor("#FFFFFF")},
                                           DesktopCase{"dark", true, QColor("#2A2A2A"), QColor("#FFFFFF"),
                                                       QColor("#3D3D3D"), QColor("#FFFFFF")}),
                         [](const ::testing::TestParamInfo<DesktopCase>& test) {
                           return std::string(test.param.name);
                         });

class SettingsPickerWidthIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    SettingsViewFixture::SetUp();
  }
};

TEST_F(SettingsPickerWidthIntegrationTest, NoOptionOfTheGeneralPageIsCut) {
  QQuickItem* view = createView("GeneralSettingsView");
  ASSERT_TRUE(view);
  grab();
  for (const char* name : {"windowPlacementPicker", "rowHeightPicker", "confirmationPicker"}) {
    SCOPED_TRACE(name);
    QQuickItem* picker = named(name);
    ASSERT_TRUE(picker);
    auto* shown = picker->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(shown);
    // Each option chosen in turn shows whole in the closed picker.
    const int count = picker->property("count").toInt();
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
      picker->setProperty("currentIndex", i);
      ASSERT_TRUE(qml_test::waitUntil([&] { return !shown->property("text").toString().isEmpty(); }));
      EXPECT_FALSE(shown->property("truncated").toBool()) << shown->property("text").toString().toStdString();
    }
    // And every option whole in the open list.
    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(qml_test::waitUntil([&] { return popup->property("opened").toBool(); }));
    QList<QQuickItem*> texts;
    ASSERT_TRUE(qml_test::waitUntil([&] {
      texts = qml_test::itemsNamed(popup->property("contentItem").value<QQuickItem*>(), "pickerOptionText");
      return texts.size() == count;
    }));
    if (QString(name) == "windowPlacementPicker") {
      QDir().mkpath(PELLARY_SCREENSHOT_DIR);
      EXPECT_TRUE(grab().save(PELLARY_SCREENSHOT_DIR "/settings_dropdown_open_on.png"));
    }
    for (QQuickItem* text : texts) {
      EXPECT_FALSE(text->property("truncated").toBool()) << text->property("text").toString().toStdString();
    }
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(qml_test::waitUntil([&] { return !popup->property("visible").toBool(); }));
  }
}

}  // namespace
}  // namespace pellary::ui

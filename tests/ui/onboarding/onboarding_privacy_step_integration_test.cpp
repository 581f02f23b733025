// The onboarding window on its privacy step, in a real window on the X
// server, with the balanced preset chosen and the status of the practice on
// the step before still in the footer. The picture is kept in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <memory>
#include <tuple>
#include <utility>

#include "support/onboarding_fixture.h"
#include "support/onboarding_window.h"
#include "tests/support/screenshot_file.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/qml_import.h"
#include "ui/foundation/support/keyboard_focus.h"
#include "ui/foundation/support/pixel_coverage.h"
#include "ui/foundation/support/qml_fixture.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::ui {
namespace {

using onboarding_test::OnboardingModelHarness;
using onboarding_test::OnboardingWindow;

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3) {
  // Each channel may be off by the tolerance on its own, which leaves room for rounding while
  // drawing. With 3, #e4f7ee passes for #e6f5ee, but #e2f5ee does not, its red being 4 away. Alpha
  // is not compared.
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  // The text is for a failed EXPECT_TRUE; inside the waits below only the truth of the result
  // counts.
  return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << ", expected "
                                       << expected.name().toStdString();
}

TEST(OnboardingPrivacyStepIntegrationTest, ThePrivacyStepDrawsItsCardsAndFrame) {
  qml_test::application();
  OnboardingModelHarness h;
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  h.model.practiceShortcut();
  h.capabilities->practiceCalls.back()->succeed(true);
  onboarding_test::settle();
  // The step is reached before the window is built, so the window opens on it with the practice
  // already answered.
  h.model.moveForward();
  h.model.applyPrivacyPreset(PrivacyPreset::balanced);
  AppearanceEnvironment environment;
  OnboardingWindow view(h.model, environment);
  ASSERT_TRUE(view.window) << view.error.toStdString();
  ASSERT_TRUE(view.show());
  ASSERT_TRUE(qml_test::waitUntil([&] { return view.window->isExposed(); }));
  ASSERT_TRUE(view.render());
  // Let the step's fade-in end.
  qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(400));
  // Rendered once more, so the grab shows the step as it is after the fade and not the last frame
  // before it.
  ASSERT_TRUE(view.render());

  QImage picture = view.window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  // RGB32 has no alpha, so pixels can be compared directly with the opaque palette colours.
  picture = picture.convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/onboarding_privacy_step.png"));
  // Items are placed in logical units while the grab is in device pixels: at a ratio of 2 the
  // scene point (100, 50) is the pixel (200, 100).
  const double ratio = picture.devicePixelRatio();
  // Takes a point in the item's own coordinates, so the checks below need not know where in the
  // window the item lies.
  const auto pixel = [&](QQuickItem* item, QPointF point) {
    const QPointF scene = item->mapToScene(point) * ratio;
    return picture.pixelColor(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
  };

  QQuickItem* balanced = view.item("presetCard-balanced");
  QQuickItem* strict = view.item("presetCard-strict");
  QQuickItem* footer = view.item("footer");
  QQuickItem* header = view.item("header");
  ASSERT_TRUE(balanced && strict && footer && header);
  // The selected card is tinted, the others raised; the window is paper.
  EXPECT_TRUE(near(pixel(balanced, {6, balanced->height() / 2}), TabrelPalette::accentTint()));
  // Read 6 in from the left edge at half height, to meet the card's fill and not its border or
  // text.
  EXPECT_TRUE(near(pixel(strict, {6, strict->height() / 2}), TabrelPalette::surfaceRaised()));
  EXPECT_TRUE(near(pixel(view.item("stepArea"), {4, 4}), TabrelPalette::surfacePrimary()));
  EXPECT_TRUE(near(pixel(header, {header->width() / 2, 2}), TabrelPalette::surfaceRaised()));
  // Nothing runs off the window: the cards and the footer are inside it.
  const QRectF window(0, 0, view.window->width(), view.window->height());
  for (QQuickItem* part :
       {balanced, strict, footer, view.item("presetCard-storeEverything"), view.item("privacyNote")}) {
    // Both rectangles are in scene units, so the pixel ratio plays no part here.
    EXPECT_TRUE(window.contains(part->mapRectToScene(part->boundingRect()))) << part->objectName().toStdString();
  }
  QQuickItem* banner = view.item("statusBanner");
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_TRUE(window.contains(banner->mapRectToScene(banner->boundingRect())));
  // The progress shows half done.
  QQuickItem* fill = view.item("progressFill");
  // Read 2 short of the fill's right end, so the sample stays on the fill itself.
  EXPECT_TRUE(near(pixel(fill, {fill->width() - 2, 1}), TabrelPalette::accent()));
}

// One window serves four pictures: the steps are the outer loop and the looks the inner one, so
// the theme changes while the window is open and each item has to follow it.
TEST(OnboardingPrivacyStepIntegrationTest, TheShortcutAndPrivacyStepsLightAndDark) {
  qml_test::application();
  OnboardingModelHarness h;
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  AppearanceEnvironment environment;
  OnboardingWindow view(h.model, environment);
  ASSERT_TRUE(view.window) << view.error.toStdString();
  ASSERT_TRUE(view.show());
  ASSERT_TRUE(qml_test::waitUntil([&] { return view.window->isExposed(); }));
  // Shared by the whole process, so the theme set here would carry over into later tests; the last
  // line puts it back to light.
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  // theme is what gets set, and mode picks the colours the picture must then show.
  struct Look {
    const char* name;
    TabrelTheme theme;
    TabrelAppearanceMode mode;
  };
  const Look looks[] = {{"dark", TabrelTheme::dark, TabrelAppearanceMode::dark},
                        {"light", TabrelTheme::light, TabrelAppearanceMode::light}};
  for (const char* step : {"shortcut", "privacy"}) {
    SCOPED_TRACE(step);
    // The practice is answered only now, with the window already open, so here the window changes
    // step by itself. The QLatin1String wrappers make this a comparison of text; two char pointers
    // would be compared by address.
    if (QLatin1String(step) == QLatin1String("privacy")) {
      h.model.practiceShortcut();
      h.capabilities->practiceCalls.back()->succeed(true);
      onboarding_test::settle();
      h.model.moveForward();
      h.model.applyPrivacyPreset(PrivacyPreset::balanced);
    }
    for (const Look& look : looks) {
      SCOPED_TRACE(look.name);
      // Two environments are in play, the shared one and the one handed to the window. Both get
      // the theme, or parts of one picture could be drawn in different looks.
      shared->setTheme(look.theme);
      environment.setTheme(look.theme);
      const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(look.mode);
      // Declared ahead of the lambda, which holds it by reference: pixel() reads whatever picture
      // was grabbed last, and must not be called before the first grab.
      QImage picture;
      const auto pixel = [&](QQuickItem* item, QPointF point) {
        const QPointF scene = item->mapToScene(point) * picture.devicePixelRatio();
        return picture.pixelColor(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
      };
      QQuickItem* header = view.item("header");
      QQuickItem* product = view.item("productLabel");
      ASSERT_TRUE(header && product);
      // The step fades in: wait until its frame is drawn in this look.
      ASSERT_TRUE(qml_test::waitUntil(
          [&] {
            // A frame that could not be rendered counts as not ready yet, and the wait tries
            // again.
            if (!view.render()) return false;
            // Grabbed anew on each try, so the picture that ends the wait is the very one saved
            // and measured below.
            picture = view.window->grabWindow().convertToFormat(QImage::Format_RGB32);
            return near(pixel(view.item("stepArea"), {4, 4}), levels.surfacePrimary) &&
                   near(pixel(header, {header->width() / 2, 2}), levels.surfaceRaised);
          },
          std::chrono::milliseconds(5000)));
      if (QLatin1String(step) == QLatin1String("privacy")) {
        QQuickItem* balanced = view.item("presetCard-balanced");
        QQuickItem* strict = view.item("presetCard-strict");
        ASSERT_TRUE(balanced && strict);
        // The frame can have its colours before the cards have theirs, so the cards get a wait of
        // their own. It grabs again, and its last picture is the one saved.
        ASSERT_TRUE(qml_test::waitUntil([&] {
          picture = view.window->grabWindow().convertToFormat(QImage::Format_RGB32);
          return near(pixel(balanced, {6, balanced->height() / 2}), levels.accentTint) &&
                 near(pixel(strict, {6, strict->height() / 2}), levels.surfaceRaised);
        }));
      }
      ASSERT_TRUE(picture.save(pellary::testing::screenshotFile("onboarding_" + QString::fromLatin1(look.name) + "_" +
                                                                QString::fromLatin1(step))));
      // A title drawn in a colour close to the header behind it would leave too little readable
      // ink.
      EXPECT_GT(qml_test::readableInk(picture, product, levels.surfaceRaised), 0.02) << "the window's title";
      QQuickItem* back = view.item("backButton");
      ASSERT_TRUE(back);
      // Equal colours have a ratio of 1. A button still in the light look on a dark header, or the
      // reverse, would be far above 1.6. The point 3 below the top edge is meant to meet the
      // button's fill and not its label.
      EXPECT_LT(contrastRatio(pixel(back, {back->width() / 2, 3}), levels.surfaceRaised), 1.6)
          << "the Back button is drawn in this look";
    }
  }
  shared->setTheme(TabrelTheme::light);
}

// Where no key opens the search panel (a Wayland desktop without global
// shortcuts), the first step names the command for the desktop's own keys.
TEST(OnboardingPrivacyStepIntegrationTest, TheShortcutStepWhereNoKeyOpensThePanel) {
  qml_test::application();
  OnboardingModelHarness h;
  // Set before the inspection and before the window is built, so the step has it from its first
  // frame.
  h.capabilities->searchKeys = QString();
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  AppearanceEnvironment::shared()->setTheme(TabrelTheme::light);
  AppearanceEnvironment environment;
  environment.setTheme(TabrelTheme::light);
  OnboardingWindow view(h.model, environment);
  ASSERT_TRUE(view.window) << view.error.toStdString();
  ASSERT_TRUE(view.show());
  QQuickItem* command = view.item("shortcutCommand");
  QQuickItem* keycaps = view.item("shortcutKeycaps");
  ASSERT_TRUE(command && keycaps);
  // Keycaps must still exist as an item: hidden passes, missing fails at the assertion above.
  EXPECT_FALSE(keycaps->isVisible());
  const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(TabrelAppearanceMode::light);
  QImage picture;
  // Polls until the command can be read against the window's background, as the step may still be
  // fading in.
  ASSERT_TRUE(qml_test::waitUntil([&] {
    if (!view.render()) return false;
    picture = view.window->grabWindow().convertToFormat(QImage::Format_RGB32);
    return qml_test::readableInk(picture, command, levels.surfacePrimary) > 0.02;
  })) << "the command is drawn";
  ASSERT_TRUE(picture.save(pellary::testing::screenshotFile("onboarding_light_shortcut_command")));
  const QRectF window(QPointF(0, 0), view.window->size());
  EXPECT_TRUE(window.contains(command->mapRectToScene(command->boundingRect())));
}

// The last step's "Open at login" is the settings window's switch, drawn in
// its colours light and dark: off in dark, its knob stands out from the card.
TEST(OnboardingPrivacyStepIntegrationTest, TheOpenAtLoginSwitchLightAndDark) {
  qml_test::application();
  OnboardingModelHarness h;
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  h.model.practiceShortcut();
  h.capabilities->practiceCalls.back()->succeed(true);
  onboarding_test::settle();
  while (h.model.step() < OnboardingStep::coreLoop) h.model.moveForward();
  // The loop above stops at the first step not below coreLoop, so this also catches a move that
  // goes beyond it.
  ASSERT_EQ(h.model.step(), OnboardingStep::coreLoop);
  AppearanceEnvironment environment;
  OnboardingWindow view(h.model, environment);
  ASSERT_TRUE(view.window) << view.error.toStdString();
  ASSERT_TRUE(view.show());
  QQuickItem* toggle = view.item("openAtLoginSwitch");
  ASSERT_TRUE(toggle);
  // The colours expected below are those of the switch when off, so it has to start that way.
  ASSERT_FALSE(toggle->property("checked").toBool());
  QQuickItem* track = qml_test::itemNamed(toggle, "toggleTrack");
  QQuickItem* knob = qml_test::itemNamed(toggle, "toggleKnob");
  // Both parts are searched for inside the switch, so one built from other parts fails here,
  // before any colour is read.
  ASSERT_TRUE(track && knob) << "not the one switch look";
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  // Each row ties the name in the picture's file to the theme that is set and the mode that picks
  // the expected colours.
  for (const auto& [name, theme, mode] : {std::tuple{"light", TabrelTheme::light, TabrelAppearanceMode::light},
                                          std::tuple{"dark", TabrelTheme::dark, TabrelAppearanceMode::dark}}) {
    SCOPED_TRACE(name);
    shared->setTheme(theme);
    environment.setTheme(theme);
    const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(mode);
    QImage picture;
    const auto pixel = [&](QQuickItem* item, QPointF point) {
      const QPointF scene = item->mapToScene(point) * picture.devicePixelRatio();
      return picture.pixelColor(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
    };
    // The card round the switch, beside its track, and the track, once the
    // step has faded in.
    const QPointF trackFill(track->width() * 0.75, track->height() / 2);
    // The track is read three quarters along, clear of the knob while the switch is off. A timeout
    // is not fatal: the picture is still saved, and the message reads its colours from the last
    // grab.
    EXPECT_TRUE(qml_test::waitUntil([&] {
      if (!view.render()) return false;
      picture = view.window->grabWindow().convertToFormat(QImage::Format_RGB32);
      // x is -6, left of the track, so this pixel belongs to the card behind the switch.
      return near(pixel(track, {-6, track->height() / 2}), levels.surfaceRaised) &&
             near(pixel(track, trackFill), levels.neutralFill);
    })) << "card "
        << pixel(track, {-6, track->height() / 2}).name().toStdString() << ", track "
        << pixel(track, trackFill).name().toStdString();
    ASSERT_TRUE(picture.save(pellary::testing::screenshotFile("onboarding_" + QString::fromLatin1(name) + "_login")));
    // Drawn as the settings window's switch is: its track, its edge, its knob.
    const bool dark = mode == TabrelAppearanceMode::dark;
    // A thin edge blends with the colours on either side of it, hence a tolerance of 14 in place
    // of 3.
    EXPECT_TRUE(near(pixel(track, {track->width() / 2, 0.5}), levels.line, 14)) << "the track's edge";
    const QColor knobColour = pixel(knob, {knob->width() / 2, knob->height() / 2});
    // The knob changes its role with the look: muted text colour on dark, raised surface colour on
    // light.
    EXPECT_TRUE(near(knobColour, dark ? levels.mutedText : levels.surfaceRaised)) << "the knob";
    // In dark the knob is what shows the switch, and it stands out.
    if (dark) {
      // Asked only in dark: in light the knob has the card's own colour, surfaceRaised, and the
      // ratio would be about 1.
      EXPECT_GE(contrastRatio(knobColour, levels.surfaceRaised), 3.0);
    }
  }
  shared->setTheme(TabrelTheme::light);
}

// The program's welcome window, sized to the screen it opens on: at scale 2
// on the test screen it is narrower than the step rail with every title, and
// the header still shows every part whole, side by side.
TEST(OnboardingPrivacyStepIntegrationTest, TheWelcomeWindowsHeaderAtItsSizeLightAndDark) {
  qml_test::application();
  OnboardingModelHarness h;
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  QQmlEngine engine;
  // Must come before the component, which starts loading its URL, imports included, as soon as it
  // is constructed.
  addPellaryQmlImportPath(engine);
  QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Pellary/Foundation/ShellOnboardingWindow.qml"));
  // The caller owns the object that is created. It is null if the QML has errors or its root is
  // not a window, which the next assertion reports. Declared after the engine and the component,
  // the window is destroyed before them.
  std::unique_ptr<QQuickWindow> window(
      qobject_cast<QQuickWindow*>(component.createWithInitialProperties({{"model", QVariant::fromValue(&h.model)}})));
  ASSERT_TRUE(window) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(qml_test::waitUntil([&] { return window->isExposed(); }));
  // The available area leaves out panels and docks, and is in the same logical units as the
  // window's size.
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_LE(window->width(), screen.width());
  EXPECT_LE(window->height(), screen.height());

  auto named = [&](const char* name) { return window->findChild<QQuickItem*>(name); };
  QQuickItem* product = named("productLabel");
  QQuickItem* rail = named("stepRail");
  QQuickItem* skip = named("skipButton");
  ASSERT_TRUE(product && rail && skip);
  // Scene coordinates let the parts be compared with each other and with the window, whatever
  // their parents.
  auto box = [](QQuickItem* item) { return item->mapRectToScene(item->boundingRect()); };
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  for (const auto& [name, theme] : {std::pair{"light", TabrelTheme::light}, std::pair{"dark", TabrelTheme::dark}}) {
    SCOPED_TRACE(name);
    // This window is given no environment of its own, so only the shared one is set here.
    shared->setTheme(theme);
    ASSERT_TRUE(qml_test::drawn(window.get()));
    const QRectF inside(0, 0, window->width(), window->height());
    for (QQuickItem* part : {product, rail, skip}) {
      EXPECT_TRUE(inside.contains(box(part))) << part->objectName().toStdString() << " runs past the window";
    }
    // With the next line this fixes the order from left to right: product label, step rail, skip
    // button. Touching is allowed, overlapping is not.
    EXPECT_LE(box(product).right(), box(rail).left());
    EXPECT_LE(box(rail).right(), box(skip).left());
    // The current step keeps its title; the others only on a window wide enough.
    int titles = 0;
    bool currentTitled = false;
    for (QQuickItem* title : OnboardingWindow::all(rail, QStringLiteral("railTitle"))) {
      // The titles left out on a narrow window are still there as hidden items, so they are passed
      // over and not counted.
      if (!title->isVisible()) continue;
      ++titles;
      // The model has not moved since the inspection, so the current step is the first, whose
      // title is "Shortcut".
      currentTitled = currentTitled || title->property("text").toString() == QStringLiteral("Shortcut");
    }
    EXPECT_TRUE(currentTitled);
    // The rail says itself which form it took, so the check holds on any screen: one title when
    // compact, else all four.
    EXPECT_EQ(titles, rail->property("compact").toBool() ? 1 : 4);
    EXPECT_TRUE(qml_test::grab(window.get())
                    .save(pellary::testing::screenshotFile(QStringLiteral("welcome_window_") + QLatin1String(name))));
  }
  shared->setTheme(TabrelTheme::light);
}

}  // namespace
}  // namespace pellary::ui

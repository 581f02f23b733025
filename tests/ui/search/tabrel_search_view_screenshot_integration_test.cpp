// The search panel with 30 entries in a real window on the X server: pinned,
// today's and earlier entries, masked ones and an image whose preview loads.
// Known pixels are checked; the picture stays in the build folder for a
// person to look at.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include "core/clip/type_identifiers.h"
#include "tests/support/screenshot_file.h"
#include "tests/ui/search/support/clips.h"
#include "tests/ui/search/support/fake_clip_store.h"
#include "tests/ui/search/support/search_view_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/pixel_coverage.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/foundation/tabrel_palette_levels.h"
#include "ui/search/clip_display_text.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::day;
using search_test::FakeClipStore;
using search_test::masked;
using search_test::referenceNow;
using search_test::SearchViewWindow;
using search_test::withPin;
using search_test::withSource;

Date now() {
  return referenceNow;
}

Bytes pictureBytes() {
  QImage image(320, 200, QImage::Format_RGB32);
  image.fill(QColor("#DCEBF5"));
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor("#2E6DA4"));
  painter.drawEllipse(QPoint(90, 80), 40, 40);
  painter.setBrush(QColor("#5A8F3C"));
  painter.drawPolygon(QPolygon({QPoint(0, 200), QPoint(140, 90), QPoint(320, 200)}));
  painter.end();
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

bool near(QColor actual, QColor expected, int tolerance = 3) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Share of the item's pixels far from the background: drawn text or symbols.
double inkCoverage(const QImage& picture, QQuickItem* item, QColor background) {
  return qml_test::coverage(picture, item, [&](QColor c) { return !near(c, background, 40); });
}

TEST(TabrelSearchViewScreenshotTest, ThirtyEntriesWithTheSelectedImageInThePreview) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  const char* sources[] = {"Firefox", "Terminal", "Text Editor", "Mail", "Files"};
  const char* texts[] = {"Quarterly report draft — figures for the board meeting",
                         "ssh deploy@build-03.internal",
                         "https://example.org/tickets/4821",
                         "Meet at the harbour station at 8:15",
                         "git rebase --onto main feature/search-panel",
                         "Invoice 2026-118: 1,240.00 EUR due in 14 days",
                         "#38C794",
                         "/home/sam/Documents/contract-final-v3.pdf"};
  const ClipKind kinds[] = {ClipKind::text, ClipKind::code, ClipKind::url,   ClipKind::text,
                            ClipKind::code, ClipKind::text, ClipKind::color, ClipKind::file};
  std::vector<Clip> clips;
  for (int i = 0; i < 30; ++i) {
    // Ten of today (hours apart), the rest a day or more older.
    const double age = i < 10 ? 600.0 * (i + 1) : day * (1 + (i - 10) / 3.0);
    Clip c = withSource(clip(texts[i % 8], kinds[i % 8], age), sources[i % 5]);
    if (i == 3 || i == 17) c = withPin(c);
    if (i == 5 || i == 21) {
      c = masked(c);
      c.fullText = "4111 1111 1111 5678";
      c.category = PrivacyCategory::creditCard;
    }
    if (i == 12) c.expiresAt = referenceNow + 3 * day;
    clips.push_back(c);
  }
  Clip image = withSource(clip(std::nullopt, ClipKind::image, 1800), "Image Viewer");
  image.byteSize = 48'213;
  clips[2] = image;
  auto store = std::make_shared<FakeClipStore>();
  store->add(ClipPayload{image, {ClipRepresentation{std::string(type_identifier::png), pictureBytes(), std::nullopt}}});

  TabrelSearchViewModel model(clips);
  model.connectStore(store);
  SearchViewWindow view(model, &now, {}, QSize(900, 600));
  ASSERT_TRUE(view.show());
  model.select(image.uuid, false);
  ASSERT_TRUE(qml_test::waitUntil([&] { return view.adapter.previewBody() == "image"; }));
  const QImage picture = view.grab();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  picture.save(PELLARY_SCREENSHOT_DIR "/search_panel.png");

  const QString imageRowName = "tabrel-entry-" + QString::fromStdString(image.uuid.text());
  QQuickItem* row = view.item(imageRowName);
  ASSERT_TRUE(row);
  const double ratio = picture.devicePixelRatio();
  const auto pixel = [&](QQuickItem* item, QPointF point) {
    return picture.pixelColor((item->mapToScene(point) * ratio).toPoint());
  };
  // The selected row: accent behind it, dark title text on it.
  EXPECT_TRUE(near(pixel(row, {row->width() / 2, 3}), TabrelPalette::accent()))
      << pixel(row, {row->width() / 2, 3}).name().toStdString();
  QQuickItem* title = search_test::itemNamed(row, "rowTitle");
  ASSERT_TRUE(title);
  EXPECT_GT(inkCoverage(picture, title, TabrelPalette::accent()), 0.03);
  QQuickItem* keycap = search_test::itemNamed(row, "commandKeycap");
  ASSERT_TRUE(keycap);
  EXPECT_EQ(keycap->property("text").toString(), "Ctrl+5");

  // Pinned first, and the header above them.
  QQuickItem* pinned = view.item("section-Pinned");
  ASSERT_TRUE(pinned);
  EXPECT_GT(inkCoverage(picture, pinned, TabrelPalette::surfacePrimary()), 0.02);
  // The image in the preview, not the unavailable text.
  QQuickItem* previewImage = view.item("previewImage");
  ASSERT_TRUE(previewImage);
  EXPECT_GT(qml_test::coverage(picture, previewImage, [](QColor c) { return near(c, QColor("#5A8F3C"), 6); }), 0.05);
  EXPECT_GT(qml_test::coverage(picture, previewImage, [](QColor c) { return near(c, QColor("#2E6DA4"), 6); }), 0.02);
  EXPECT_FALSE(view.item("previewUnavailable"));
  // The footer's summary is drawn.
  QQuickItem* summary = view.item("resultSummary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->property("text").toString(), "30 results · 0.0 ms");
  EXPECT_GT(inkCoverage(picture, summary, TabrelPalette::surfaceRaised()), 0.05);
  QLocale::setDefault(QLocale::c());
}

TEST(TabrelSearchViewScreenshotTest, AHugeSelectedEntryShowsAShortTitleAndABoundedPreview) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  // A first line far wider than the row, then many more lines.
  std::string text;
  for (int i = 0; i < 400; ++i) text += "first line word ";
  text += "\n";
  for (int i = 0; text.size() < 4 * 1024 * 1024; ++i) text += "line " + std::to_string(i) + " of the large copy\n";
  Clip huge = withSource(clip(text, ClipKind::text, 60), "Terminal");
  std::vector<Clip> clips{huge, withSource(clip(std::string(200 * 1024, 'w'), ClipKind::text, 120), "Text Editor"),
                          withSource(clip("a short entry", ClipKind::text, 180), "Mail")};

  TabrelSearchViewModel model(clips);
  SearchViewWindow view(model, &now, {}, QSize(900, 600));
  ASSERT_TRUE(view.show());
  model.select(huge.uuid, false);
  ASSERT_TRUE(qml_test::waitUntil([&] { return view.adapter.previewText().endsWith(QStringLiteral(" not shown")); }));
  view.settle();

  QQuickItem* row = view.item("tabrel-entry-" + QString::fromStdString(huge.uuid.text()));
  ASSERT_TRUE(row);
  QQuickItem* title = search_test::itemNamed(row, "rowTitle");
  QQuickItem* keycap = search_test::itemNamed(row, "commandKeycap");
  ASSERT_TRUE(title && keycap);
  // The title ends before the keycap begins.
  const double titleRight = title->mapToScene({title->property("paintedWidth").toDouble(), 0}).x();
  EXPECT_LE(titleRight, keycap->mapToScene({0, 0}).x());
  EXPECT_EQ(title->property("lineCount").toInt(), 1);
  // Cut at its end, so elided there too: one "…", not a second in the middle.
  EXPECT_EQ(title->property("elide").toInt(), Qt::ElideRight);
  QQuickItem* shortRow = view.item("tabrel-entry-" + QString::fromStdString(clips[2].uuid.text()));
  ASSERT_TRUE(shortRow);
  EXPECT_EQ(search_test::itemNamed(shortRow, "rowTitle")->property("elide").toInt(), Qt::ElideMiddle);

  // The preview holds the head and says how much is left out; scrolled to
  // its end, so the picture shows that line.
  QQuickItem* previewText = view.item("previewText");
  ASSERT_TRUE(previewText);
  const QString shown = previewText->property("text").toString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("first line word")));
  EXPECT_LE(shown.count(QLatin1Char('\n')), static_cast<qsizetype>(previewLineLimit + 2));
  EXPECT_TRUE(shown.contains(QStringLiteral("more (")));
  QQuickItem* scroll = view.item("previewTextScroll");
  ASSERT_TRUE(scroll);
  auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(flickable);
  flickable->setProperty("contentY",
                         std::max(0.0, flickable->property("contentHeight").toDouble() - flickable->height()));
  const QImage picture = view.grab();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_huge_entry.png");
  // The selected row's title is drawn on the accent.
  EXPECT_GT(inkCoverage(picture, title, TabrelPalette::accent()), 0.03);
  QLocale::setDefault(QLocale::c());
}

// A title that fits a row without a keycap is shown whole in every row, the
// highlighted one too: the keycap gives way to it. A short title keeps its
// keycap beside it, and so does a title too long for any row.
TEST(TabrelSearchViewScreenshotTest, TheHighlightedRowShowsWholeATitleThatOtherRowsShowWhole) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  std::vector<Clip> placeholders;
  for (int i = 0; i < 12; ++i) {
    placeholders.push_back(withSource(clip("entry " + std::to_string(i), ClipKind::text, 60.0 * (i + 1)), "Terminal"));
  }
  TabrelSearchViewModel model(placeholders);
  SearchViewWindow view(model, &now, {}, QSize(900, 800));
  ASSERT_TRUE(view.show());
  const auto rowOf = [&](const Clip& c) { return view.item("tabrel-entry-" + QString::fromStdString(c.uuid.text())); };
  const auto titleOf = [&](const Clip& c) { return search_test::itemNamed(rowOf(c), "rowTitle"); };

  // The room of a title beside a keycap (the second row) and without one
  // (the eleventh), and a title between the two.
  QQuickItem* besideKeycap = titleOf(placeholders[1]);
  QQuickItem* withoutKeycap = titleOf(placeholders[10]);
  ASSERT_TRUE(besideKeycap && withoutKeycap);
  ASSERT_GT(withoutKeycap->width() - besideKeycap->width(), 20);
  const QFontMetricsF metrics(besideKeycap->property("font").value<QFont>());
  const QString words = QStringLiteral("Quarterly report draft with the figures for the board meeting at the harbour");
  QString between;
  for (QChar c : words) {
    if (metrics.horizontalAdvance(between) > besideKeycap->width() + 8) break;
    between += c;
  }
  // A row shows no space at either end.
  between = between.trimmed();
  ASSERT_GT(metrics.horizontalAdvance(between), besideKeycap->width() + 2);
  // Short enough for a pinned row too, beside its pin.
  ASSERT_LT(metrics.horizontalAdvance(between), withoutKeycap->width() - 20);

  std::string tooLong;
  while (tooLong.size() < 300) tooLong += "figures ";
  std::vector<Clip> clips;
  for (int i = 0; i < 12; ++i) {
    std::string text = between.toStdString();
    if (i == 2) text = "a short title";
    if (i == 3) text = tooLong;
    Clip entry = withSource(clip(text, ClipKind::text, 60.0 * (i + 1)), "Terminal");
    clips.push_back(i == 4 ? withPin(entry) : entry);
  }
  model.replaceRecentClips(clips);
  ASSERT_TRUE(qml_test::waitUntil([&] {
    QQuickItem* last = titleOf(clips[10]);
    return last && last->property("text").toString() == between;
  }));
  // The highlight moves to the second row by the keyboard.
  model.select(clips[0].uuid, false);
  view.key(Qt::Key_Down);
  ASSERT_TRUE(qml_test::waitUntil([&] { return rowOf(clips[1]) && rowOf(clips[1])->property("isSelected").toBool(); }));

  // Drawn, so the rows are laid out as the picture shows them.
  const QImage picture = view.grab();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_highlighted_whole_title.png");

  struct Expected {
    int index;
    bool selected;
    bool keycap;
    bool truncated;
  };
  const Expected rows[] = {{0, false, false, false}, {1, true, false, false},  {2, false, true, false},
                           {3, false, true, true},   {4, false, false, false}, {9, false, false, false},
                           {10, false, false, false}};
  for (const Expected& expected : rows) {
    SCOPED_TRACE(expected.index);
    QQuickItem* row = rowOf(clips[expected.index]);
    ASSERT_TRUE(row);
    QQuickItem* title = titleOf(clips[expected.index]);
    ASSERT_TRUE(title);
    EXPECT_EQ(row->property("isSelected").toBool(), expected.selected);
    EXPECT_EQ(title->property("truncated").toBool(), expected.truncated);
    QQuickItem* keycap = search_test::itemNamed(row, "commandKeycap");
    EXPECT_EQ(keycap != nullptr, expected.keycap);
    // Nothing on the right covers the title.
    const double titleRight = title->mapToScene({title->property("paintedWidth").toDouble(), 0}).x();
    if (keycap) {
      EXPECT_LE(titleRight, keycap->mapToScene({0, 0}).x());
    }
    EXPECT_LE(titleRight, row->mapToScene({row->width() - 12, 0}).x());
  }
  // The highlighted row draws the title as wide as a row without a keycap.
  EXPECT_DOUBLE_EQ(titleOf(clips[1])->property("paintedWidth").toDouble(),
                   titleOf(clips[10])->property("paintedWidth").toDouble());

  EXPECT_GT(inkCoverage(picture, titleOf(clips[1]), TabrelPalette::accent()), 0.03);
  QLocale::setDefault(QLocale::c());
}

// The rows' menu and the deletion question, both made the first time they
// are wanted, drawn over the panel: the menu within the window, the question
// in its middle.
TEST(TabrelSearchViewScreenshotTest, TheRowsMenuAndTheDeletionQuestionDrawOverThePanel) {
  Clip entry = clip("Call the harbour office about invoice 4471", ClipKind::text, 60);
  entry.previewText = entry.fullText;  // as the store gives it: the question names the entry by it
  TabrelSearchViewModel model({entry, clip("Second entry", ClipKind::text, 120)});
  model.connectStore(std::make_shared<FakeClipStore>());
  SearchViewWindow view(model, &now, {}, QSize(900, 600));
  ASSERT_TRUE(view.show());
  QQuickItem* row = view.item("tabrel-entry-" + QString::fromStdString(entry.uuid.text()));
  ASSERT_TRUE(row);
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  const QRectF window(QPointF(0, 0), QSizeF(view.window->size()));

  QMetaObject::invokeMethod(row, "contextMenuRequested");
  QObject* menu = view.object("entryContextMenu");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(qml_test::waitUntil([&] { return menu->property("opened").toBool(); }));
  const QImage withMenu = view.grab();
  ASSERT_TRUE(withMenu.save(PELLARY_SCREENSHOT_DIR "/search_panel_entry_menu.png"));
  auto* remove = qobject_cast<QQuickItem*>(view.object("deleteEntryItem"));
  ASSERT_TRUE(remove);
  EXPECT_TRUE(window.contains(remove->mapRectToScene(QRectF(0, 0, remove->width(), remove->height()))));
  EXPECT_GT(inkCoverage(withMenu, remove, TabrelPalette::surfaceRaised()), 0.02);

  QMetaObject::invokeMethod(remove, "triggered");
  QObject* question = view.object("deletionAlert");
  ASSERT_TRUE(question);
  ASSERT_TRUE(qml_test::waitUntil([&] { return question->property("opened").toBool(); }));
  const QImage withQuestion = view.grab();
  ASSERT_TRUE(withQuestion.save(PELLARY_SCREENSHOT_DIR "/search_panel_deletion_question.png"));
  const QPointF middle(question->property("x").toDouble() + question->property("width").toDouble() / 2,
                       question->property("y").toDouble() + question->property("height").toDouble() / 2);
  EXPECT_NEAR(middle.x(), window.width() / 2, 2);
  EXPECT_NEAR(middle.y(), window.height() / 2, 2);
  auto* cancel = qobject_cast<QQuickItem*>(view.object("deletionAlertCancel"));
  auto* confirm = qobject_cast<QQuickItem*>(view.object("deletionAlertDelete"));
  ASSERT_TRUE(cancel && confirm);
  EXPECT_GT(qml_test::coverage(withQuestion, cancel, [](QColor c) { return c.lightness() < 128; }), 0.02);
  EXPECT_GT(qml_test::coverage(withQuestion, confirm, [](QColor c) { return c.lightness() < 200; }), 0.02);
}

TEST(TabrelSearchViewScreenshotTest, LightAndDark) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  std::vector<Clip> clips;
  const char* texts[] = {"Quarterly report draft — figures for the board meeting", "ssh deploy@build-03.internal",
                         "https://example.org/tickets/4821", "#38C794"};
  const ClipKind kinds[] = {ClipKind::text, ClipKind::code, ClipKind::url, ClipKind::color};
  for (int i = 0; i < 8; ++i) {
    Clip c = withSource(clip(texts[i % 4], kinds[i % 4], i < 4 ? 600.0 * (i + 1) : day * (i - 2)), "Text Editor");
    if (i == 1) c = withPin(c);
    if (i == 5) {
      c = masked(c);
      c.category = PrivacyCategory::creditCard;
    }
    clips.push_back(c);
  }
  TabrelSearchViewModel model(clips);
  SearchViewWindow view(model, &now, {}, QSize(900, 600));
  ASSERT_TRUE(view.show());
  model.select(clips[2].uuid, false);
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();

  struct Look {
    const char* name;
    TabrelTheme theme;
    TabrelAppearanceMode mode;
  };
  const Look looks[] = {{"dark", TabrelTheme::dark, TabrelAppearanceMode::dark},
                        {"light", TabrelTheme::light, TabrelAppearanceMode::light}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    shared->setTheme(look.theme);
    view.environment.setTheme(look.theme);
    const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(look.mode);
    QQuickItem* row = view.item("tabrel-entry-" + QString::fromStdString(clips[2].uuid.text()));
    QQuickItem* header = view.item("section-Today");
    QQuickItem* summary = view.item("resultSummary");
    ASSERT_TRUE(row && header && summary);
    QImage picture;
    const auto pixel = [&](QQuickItem* item, QPointF point) {
      return picture.pixelColor((item->mapToScene(point) * picture.devicePixelRatio()).toPoint());
    };
    ASSERT_TRUE(qml_test::waitUntil([&] {
      picture = view.grab();
      return near(pixel(row, {row->width() / 2, 3}), levels.accent) &&
             near(pixel(header, {header->width() - 3, 3}), levels.surfacePrimary);
    })) << pixel(header, {header->width() - 3, 3}).name().toStdString();
    EXPECT_TRUE(picture.save(pellary::testing::screenshotFile("search_panel_" + QString::fromLatin1(look.name))));
    // Text is drawn in each place, far from what it sits on.
    EXPECT_GT(inkCoverage(picture, search_test::itemNamed(row, "rowTitle"), levels.accent), 0.03);
    EXPECT_GT(inkCoverage(picture, header, levels.surfacePrimary), 0.01);
    EXPECT_GT(inkCoverage(picture, summary, levels.surfaceRaised), 0.05);
  }
  shared->setTheme(TabrelTheme::light);
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace pellary::ui

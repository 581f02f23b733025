#include "ui/search/clip_display_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <string>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/clip_display_texts.h"
#include "ui/search/tabrel_clip_image.h"
#include "ui/search/tabrel_clip_kind_title.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using namespace std::string_literals;

class ClipDisplayTextTest : public testing::GuiApplicationTest {};

struct DisplayCase {
  const char* name;
  std::optional<std::string> fullText;
  std::optional<std::string> previewText;
  ClipKind kind;
  std::string expected;
};

TEST_F(ClipDisplayTextTest, DisplayTextOfEachKindOfContent) {
  const std::string rtf = R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0 Hello\par World})";
  const DisplayCase cases[] = {
      {"nothing", std::nullopt, std::nullopt, ClipKind::text, ""},
      {"preview only", std::nullopt, "  preview \n", ClipKind::text, "preview"},
      {"full text wins", "full", "preview", ClipKind::text, "full"},
      {"rtf document", rtf, std::nullopt, ClipKind::richText, "Hello\nWorld"},
      {"rtf as plain text", rtf, std::nullopt, ClipKind::text, rtf},
      {"rtf after a space, no markup", " " + rtf.substr(0, 20), std::nullopt, ClipKind::richText, rtf.substr(0, 20)},
      {"broken rtf stays raw", "{\\rtf1 unclosed{ ", std::nullopt, ClipKind::richText, "{\\rtf1 unclosed{"},
      {"html rich text", "<b>bold</b>", std::nullopt, ClipKind::richText, "bold"},
      {"html in a text clip", "<b>bold</b>", std::nullopt, ClipKind::text, "<b>bold</b>"},
      {"html paragraphs", "<p>one</p><p>two<br>three</p>", std::nullopt, ClipKind::richText, "one\ntwo\nthree"},
      {"html table frames", "<table><tr><td>a</td><td>b</td></tr></table>after", std::nullopt, ClipKind::richText,
       "a\nb\nafter"},
      {"html image leaves nothing", "x<img src=\"data:,\">y", std::nullopt, ClipKind::richText, "xy"},
      {"rich text without markup", "  plain  ", std::nullopt, ClipKind::richText, "plain"},
      {"separators", "a\u2028b\u2029", std::nullopt, ClipKind::text, "a\nb"},
      {"invalid utf-8",
       "a\xFF"
       "b",
       std::nullopt, ClipKind::text, "a\uFFFDb"},
      {"invalid utf-8 in rtf", "{\\rtf1 a\xC3}", std::nullopt, ClipKind::richText, "a\uFFFD"},
  };
  for (const DisplayCase& c : cases) {
    Clip entry = clip(c.fullText, c.kind);
    entry.previewText = c.previewText;
    EXPECT_EQ(clipDisplayText(entry).toStdString(), c.expected) << c.name;
  }
}

TEST_F(ClipDisplayTextTest, HtmlReadsNoFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString imagePath = folder.filePath(QStringLiteral("probe.png"));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(imagePath));
  const QUrl url = QUrl::fromLocalFile(imagePath);

  // A plain document reads the file the markup names; ours does not.
  QTextDocument plain;
  plain.setHtml(QStringLiteral("<img src=\"%1\">").arg(url.toString()));
  ASSERT_TRUE(plain.resource(QTextDocument::ImageResource, url).isValid());

  EXPECT_EQ(htmlPlainText(QStringLiteral("a<img src=\"%1\">b").arg(url.toString())), QStringLiteral("ab"));
  const Clip entry = clip(
      "<html><head><link rel=\"stylesheet\" href=\"/etc/passwd\"></head><body><img src=\"/etc/hostname\">text"
      "</body></html>",
      ClipKind::richText);
  EXPECT_EQ(clipDisplayText(entry), QStringLiteral("text"));
}

TEST_F(ClipDisplayTextTest, LimitedExtentsConvertTheStartOfLargeDocuments) {
  std::string rtf = "{\\rtf1{\\fonttbl\\f0 Helvetica;}";
  while (rtf.size() < 200 * 1024) rtf += "{\\b word}\\par ";
  rtf += "last}";
  const Clip entry = clip(rtf, ClipKind::richText);

  const QString whole = clipDisplayText(entry, ClipDisplayTextExtent::whole);
  const QString title = clipDisplayText(entry, ClipDisplayTextExtent::title);
  EXPECT_TRUE(whole.endsWith(QStringLiteral("last")));
  EXPECT_FALSE(title.contains(QLatin1Char('{')));
  EXPECT_TRUE(title.startsWith(QStringLiteral("word\nword")));
  EXPECT_LT(title.size(), whole.size());
  EXPECT_TRUE(whole.startsWith(title));

  // A cut inside a multi-byte character keeps the text valid.
  const std::string html = "<p>" + std::string(titleConversionLimit - 5, 'x') + "\u00E9\u00E9</p>";
  const QString cut = clipDisplayText(clip(html, ClipKind::richText), ClipDisplayTextExtent::title);
  EXPECT_FALSE(cut.contains(QChar(0xFFFD)));
  EXPECT_TRUE(cut.endsWith(QStringLiteral("x\u00E9")));
}

TEST_F(ClipDisplayTextTest, KindTitles) {
  const std::pair<ClipKind, const char*> titles[] = {
      {ClipKind::text, "Text"},   {ClipKind::richText, "Rich text"}, {ClipKind::url, "Link"},
      {ClipKind::image, "Image"}, {ClipKind::file, "File"},          {ClipKind::color, "Color"},
      {ClipKind::code, "Code"},   {ClipKind::snippet, "Snippet"},
  };
  for (const auto& [kind, title] : titles) EXPECT_EQ(TabrelClipKindTitle::localized(kind).toStdString(), title);
}

TEST(TabrelClipImageTest, PicksTheFirstRepresentationOfThePreferredType) {
  const Bytes png{1, 2, 3};
  const Bytes tiff{4, 5};
  const Bytes other{9};
  struct Case {
    const char* name;
    std::vector<ClipRepresentation> representations;
    std::optional<Bytes> expected;
  };
  const Case cases[] = {
      {"png first", {{"public.tiff", tiff, std::nullopt}, {"public.png", png, std::nullopt}}, png},
      {"png without bytes, tiff with",
       {{"public.png", std::nullopt, "blob"}, {"public.tiff", tiff, std::nullopt}},
       tiff},
      {"only the first png counts",
       {{"public.png", std::nullopt, "blob"}, {"public.png", png, std::nullopt}},
       std::nullopt},
      {"jpeg is no image here", {{"public.jpeg", other, std::nullopt}}, std::nullopt},
      {"case matters", {{"public.PNG", png, std::nullopt}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const ClipPayload payload{search_test::clip("x", ClipKind::image), c.representations};
    EXPECT_EQ(TabrelClipImage::data(payload), c.expected) << c.name;
  }
  EXPECT_EQ(TabrelClipImage::supportedTypes[0], "public.png");
  EXPECT_EQ(TabrelClipImage::supportedTypes[1], "public.tiff");
}

TEST_F(ClipDisplayTextTest, KeptTextsConvertOnWorkersAndAreReusedByContent) {
  ClipDisplayTexts texts;
  int readySignals = 0;
  QObject::connect(&texts, &ClipDisplayTexts::textsReady, [&] { ++readySignals; });

  const Clip rich = clip("<i>slanted</i>", ClipKind::richText);
  const Clip plain = clip("  plain  ");
  EXPECT_EQ(texts.textIfReady(plain, ClipDisplayTextExtent::title), QStringLiteral("plain"));
  EXPECT_EQ(texts.textIfReady(rich, ClipDisplayTextExtent::title), std::nullopt);
  ASSERT_TRUE(testing::qt::waitFor([&] { return readySignals > 0; }));
  EXPECT_EQ(texts.textIfReady(rich, ClipDisplayTextExtent::title), QStringLiteral("slanted"));

  // Another clip with the same content hash reuses the text; another extent does not.
  Clip sameContent = clip("<i>slanted</i>", ClipKind::richText);
  sameContent.contentHash = rich.contentHash;
  EXPECT_EQ(texts.textIfReady(sameContent, ClipDisplayTextExtent::title), QStringLiteral("slanted"));
  EXPECT_EQ(texts.textIfReady(rich, ClipDisplayTextExtent::preview), std::nullopt);
  EXPECT_EQ(texts.text(rich, ClipDisplayTextExtent::whole), QStringLiteral("slanted"));
  // Without a content hash the text itself decides.
  Clip unhashed = clip("<u>under</u>", ClipKind::richText);
  unhashed.contentHash.clear();
  EXPECT_EQ(texts.text(unhashed, ClipDisplayTextExtent::title), QStringLiteral("under"));
  unhashed.fullText = "<u>other</u>";
  EXPECT_EQ(texts.text(unhashed, ClipDisplayTextExtent::title), QStringLiteral("other"));
  EXPECT_TRUE(texts.waitForConversions(5000));

  // Prepared clips convert ahead of their first request; plain ones need nothing.
  const auto prepared = std::make_shared<const Clip>(clip(R"({\rtf1 ahead})", ClipKind::richText));
  const std::size_t before = texts.keptCount();
  texts.prepare({prepared, std::make_shared<const Clip>(clip("plain")), nullptr}, ClipDisplayTextExtent::title);
  ASSERT_TRUE(texts.waitForConversions(5000));
  EXPECT_EQ(texts.keptCount(), before + 1);
  EXPECT_EQ(texts.textIfReady(*prepared, ClipDisplayTextExtent::title), QStringLiteral("ahead"));
}

TEST_F(ClipDisplayTextTest, KeptTextsStayWithinTheirCapacity) {
  ClipDisplayTexts texts(4096);
  for (int i = 0; i < 50; ++i) {
    const Clip rich = clip("<b>" + std::string(200, static_cast<char>('a' + i % 26)) + "</b>", ClipKind::richText);
    EXPECT_EQ(texts.text(rich, ClipDisplayTextExtent::title).size(), 200);
  }
  EXPECT_GE(texts.keptCount(), 1u);
  EXPECT_LE(texts.keptCount(), 4096u / 400);
}

}  // namespace
}  // namespace pellary::ui

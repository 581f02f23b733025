/*
 * Turns clips of different kinds and sizes into display text and compares the result, from short
 * literal cases up to entries of many megabytes. The first tests call clipDisplayText directly
 * with its extents: title and preview read a bounded start of a large entry, whole converts
 * everything. The later ones go through ClipDisplayTexts, which keeps finished texts and converts
 * some on workers, so they wait for conversions before asking again. Smaller tests cover kind
 * titles and the choice of an image representation. Tests that check formatted numbers set the
 * default locale first and end by setting the C locale.
 */
#include "ui/search/clip_display_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLocale>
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

// HtmlReadsNoFile builds a QTextDocument of its own, which needs a QGuiApplication, so the tests
// share an application fixture instead of being plain TESTs.
class ClipDisplayTextTest : public testing::GuiApplicationTest {};

// Both texts are optional because the preview text is a fallback: it is shown when there is no
// full text and ignored when there is one.
struct DisplayCase {
  const char* name;
  std::optional<std::string> fullText;
  std::optional<std::string> previewText;
  ClipKind kind;
  std::string expected;
};

TEST_F(ClipDisplayTextTest, DisplayTextOfEachKindOfContent) {
  // The raw literal keeps its single backslashes. The same string serves three rows: converted as
  // rich text, left untouched as plain text, and cut to its first 20 characters, which end right
  // after \fonttbl. With a space in front that piece is not read as RTF, so it comes back as it
  // is, only trimmed.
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
    // clip() fills in the full text alone, so the preview text has to be set afterwards.
    entry.previewText = c.previewText;
    EXPECT_EQ(clipDisplayText(entry).toStdString(), c.expected) << c.name;
  }
}

// A single path is the title as it stands; from two on, the title is a count and the last part of
// each path. In the URI row the blank line between the entries is not counted, %20 becomes a space
// and the folder loses its trailing slash, which gives "2 files: a b.pdf, Pictures". The last row
// shows that line breaks mean files only for the file kind.
TEST_F(ClipDisplayTextTest, AFileEntrysTitleCountsTheFilesItLists) {
  struct Case {
    const char* name;
    std::string fullText;
    ClipKind kind;
    std::string title;
  };
  const Case cases[] = {
      {"one file keeps its path", "/home/ada/report.pdf", ClipKind::file, "/home/ada/report.pdf"},
      {"paths", "/home/ada/report.pdf\n/home/ada/photo.png\n/home/ada/notes.txt", ClipKind::file,
       "3 files: report.pdf, photo.png, notes.txt"},
      {"uris, an escape and a folder", "file:///home/ada/a%20b.pdf\r\n\r\nfile:///home/ada/Pictures/\r\n",
       ClipKind::file, "2 files: a b.pdf, Pictures"},
      {"lines of a text are no files", "first\nsecond", ClipKind::text, "first\nsecond"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clipDisplayText(clip(c.fullText, c.kind), ClipDisplayTextExtent::title).toStdString(), c.title) << c.name;
  }
}

TEST_F(ClipDisplayTextTest, HtmlReadsNoFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString imagePath = folder.filePath(QStringLiteral("probe.png"));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  // The picture has to exist and be readable, or the plain document below would find nothing
  // either and the comparison would mean nothing.
  ASSERT_TRUE(image.save(imagePath));
  const QUrl url = QUrl::fromLocalFile(imagePath);

  // A plain document reads the file the markup names; ours does not.
  QTextDocument plain;
  plain.setHtml(QStringLiteral("<img src=\"%1\">").arg(url.toString()));
  // This is the control: it proves that the URL, written this way in markup, does lead a default
  // QTextDocument to the file.
  ASSERT_TRUE(plain.resource(QTextDocument::ImageResource, url).isValid());

  // QTextDocument holds an image as one placeholder character in its text, so "ab" also means that
  // no such character is left between the letters.
  EXPECT_EQ(htmlPlainText(QStringLiteral("a<img src=\"%1\">b").arg(url.toString())), QStringLiteral("ab"));
  const Clip entry = clip(
      "<html><head><link rel=\"stylesheet\" href=\"/etc/passwd\"></head><body><img src=\"/etc/hostname\">text"
      "</body></html>",
      ClipKind::richText);
  EXPECT_EQ(clipDisplayText(entry), QStringLiteral("text"));
}

TEST_F(ClipDisplayTextTest, LimitedExtentsConvertTheStartOfLargeDocuments) {
  // The outer group opened here is closed only by the last append, so the whole document is
  // balanced while a piece cut from its start is not.
  std::string rtf = "{\\rtf1{\\fonttbl\\f0 Helvetica;}";
  while (rtf.size() < 200 * 1024) rtf += "{\\b word}\\par ";
  rtf += "last}";
  const Clip entry = clip(rtf, ClipKind::richText);

  const QString whole = clipDisplayText(entry, ClipDisplayTextExtent::whole);
  const QString title = clipDisplayText(entry, ClipDisplayTextExtent::title);
  EXPECT_TRUE(whole.endsWith(QStringLiteral("last")));
  // An unclosed document of the first test comes back raw, braces included. A title cut from valid
  // RTF must not end that way, so no brace may show.
  EXPECT_FALSE(title.contains(QLatin1Char('{')));
  EXPECT_TRUE(title.startsWith(QStringLiteral("word\nword")));
  EXPECT_LT(title.size(), whole.size());
  // Title and whole may differ only in where they stop: the shorter text has to be an exact start
  // of the longer one.
  EXPECT_TRUE(whole.startsWith(title));

  // A cut inside a multi-byte character keeps the text valid.
  const std::string html = "<p>" + std::string(titleConversionLimit - 5, 'x') + "\u00E9\u00E9</p>";
  const QString cut = clipDisplayText(clip(html, ClipKind::richText), ClipDisplayTextExtent::title);
  EXPECT_FALSE(cut.contains(QChar(0xFFFD)));
  // With both accented characters kept, the text would end in two of them, so this also shows that
  // the title was cut.
  EXPECT_TRUE(cut.endsWith(QStringLiteral("x\u00E9")));
}

// Texts as large as people copy: every extent but the whole stays bounded.
std::string linesOf(std::size_t count, const std::string& line) {
  std::string text;
  // Each line takes its own length plus one line feed, so the exact size is known up front and a
  // text of 20 MB grows without moving. The last line ends in a line feed too.
  text.reserve(count * (line.size() + 1));
  for (std::size_t i = 0; i < count; ++i) text += line + "\n";
  return text;
}

TEST_F(ClipDisplayTextTest, TitlesOfHugeEntriesReadOnlyTheirStart) {
  // The first row makes 524,288 lines of 40 bytes: 39 letters and the line feed. The last row puts
  // 10,000 line feeds before the first word, so the title must skip blank lines instead of
  // spending its limit on them.
  const struct {
    const char* name;
    std::string text;
    QString start;
  } cases[] = {
      {"20 MB of lines", linesOf(20 * 1024 * 1024 / 40, std::string(39, 'a')), QString(39, u'a')},
      {"200 KB single line", std::string(200 * 1024, 'b'), QString(100, u'b')},
      {"leading blank lines", std::string(10'000, '\n') + "first words" + std::string(10'000, 'c'),
       QStringLiteral("first words")},
  };
  for (const auto& c : cases) {
    const QString title = clipDisplayText(clip(c.text), ClipDisplayTextExtent::title);
    // The limit is in bytes and size() counts UTF-16 units. The comparison holds because a
    // character takes at least as many UTF-8 bytes as UTF-16 units.
    EXPECT_LE(title.size(), static_cast<qsizetype>(displayTextPieceBytes)) << c.name;
    EXPECT_TRUE(title.startsWith(c.start)) << c.name;
    const QString row = firstLine(title, 200);
    // That is 200 characters and the "…" that marks a cut.
    EXPECT_LE(row.size(), 201) << c.name;
    EXPECT_FALSE(row.contains(QLatin1Char('\n'))) << c.name;
  }
  // A short line stays whole; a long one ends in "…" after whole characters.
  EXPECT_EQ(firstLine(QStringLiteral("one\ntwo"), 200), QStringLiteral("one"));
  // Here a character is a letter with its combining accent, two UTF-16 units. A limit of 2
  // therefore keeps four units; counting units would stop after the first accented letter.
  EXPECT_EQ(firstLine(QStringLiteral("e\u0301e\u0301e\u0301"), 2), QStringLiteral("e\u0301e\u0301\u2026"));
}

TEST_F(ClipDisplayTextTest, PreviewShowsABoundedHeadAndSaysWhatIsLeftOut) {
  // The note groups digits by locale, as in "1,000 lines", so the default locale is fixed before
  // the expected strings can match.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::string line = std::string(9, 'x');  // ten bytes with its line feed
  static_assert(previewLineLimit * 10 < previewTextLimit, "the line case must reach the line limit first");
  const std::string single(200 * 1024, 'y');
  // In the first row 1,000 lines of ten bytes lie past the line limit, 10,000 bytes, told as "10
  // KB". The single line is stopped by the byte limit instead, and its remainder counts as one
  // line although it has no line feed. In the last row only line feeds follow the limit, and
  // leaving those out calls for no note.
  const struct {
    const char* name;
    std::string text;
    std::size_t shownLines;
    QString more;  // "" when everything shows
  } cases[] = {
      {"line limit", linesOf(previewLineLimit + 1000, line), previewLineLimit,
       QStringLiteral("… 10 KB more (1,000 lines) not shown")},
      {"byte limit in one line", single, 1, QStringLiteral("… 188 KB more (1 line) not shown")},
      {"just under both", linesOf(previewLineLimit - 1, line), previewLineLimit - 1, QString()},
      {"trailing blanks only", linesOf(previewLineLimit, line) + std::string(500, '\n'), previewLineLimit, QString()},
  };
  for (const auto& c : cases) {
    const QString preview = clipDisplayText(clip(c.text), ClipDisplayTextExtent::preview);
    // The note follows the shown text after a blank line, so cutting at the last double line feed
    // leaves just the head. Without a note the whole preview is the head.
    const QString shown = c.more.isEmpty() ? preview : preview.left(preview.lastIndexOf(QStringLiteral("\n\n")));
    // The limit counts UTF-8 bytes, so the shown text is encoded again before it is measured.
    EXPECT_LE(shown.toUtf8().size(), static_cast<qsizetype>(previewTextLimit)) << c.name;
    // The head does not end in a line feed, so it has one line more than it has line feeds.
    EXPECT_EQ(static_cast<std::size_t>(shown.count(QLatin1Char('\n')) + 1), c.shownLines) << c.name;
    if (c.more.isEmpty()) {
      EXPECT_FALSE(preview.contains(QStringLiteral("not shown"))) << c.name;
    } else {
      EXPECT_TRUE(preview.endsWith(QStringLiteral("\n\n") + c.more))
          << c.name << " " << preview.right(60).toStdString();
    }
  }
  // The whole text is still there for restoring and transforms.
  EXPECT_EQ(clipDisplayText(clip(single), ClipDisplayTextExtent::whole).size(), 200 * 1024);
  // The default locale belongs to the whole process, so it must not stay American English for
  // tests that run later.
  QLocale::setDefault(QLocale::c());
}

// A listed clip carries the start of a long text and the whole text's size:
// its row and preview read the same as the whole clip's.
TEST_F(ClipDisplayTextTest, AClipCarryingTheStartOfItsTextShowsWhatTheWholeDoes) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  std::string html;
  // A paragraph is 16 bytes, which makes 2,400,000 bytes without a single line feed in the markup.
  for (std::size_t i = 0; i < 150'000; ++i) html += "<p>paragraph</p>";
  const struct {
    const char* name;
    Clip whole;
  } cases[] = {
      {"plain lines", clip(linesOf(200'000, std::string(9, 'x')) + "tail")},
      {"one long line", clip(std::string(3 * listedTextHeadBytes, 'y'))},
      {"markup", clip(html, ClipKind::richText)},
  };
  for (const auto& c : cases) {
    const std::string& text = *c.whole.fullText;
    // With a shorter text the head would equal the whole, and the comparisons below would pass
    // without testing anything.
    ASSERT_GT(text.size(), listedTextHeadBytes) << c.name;
    // The copy keeps the uuid, the content hash and the byte size of the whole clip; only the text
    // and its extent change.
    Clip head = c.whole;
    head.fullText = text.substr(0, listedTextHeadBytes);
    const auto breaks = std::count(text.begin(), text.end(), '\n');
    // Text after the last line feed counts as one more line. The plain case has 200,000 line feeds
    // and then "tail", so 200,001 lines; the one long line has no line feed and counts as 1.
    head.wholeText = WholeTextExtent{static_cast<std::int64_t>(text.size()), breaks + (text.back() != '\n' ? 1 : 0)};
    // The whole extent is left out, because a head does not hold the rest of the text.
    for (auto extent : {ClipDisplayTextExtent::title, ClipDisplayTextExtent::preview}) {
      EXPECT_EQ(clipDisplayText(head, extent), clipDisplayText(c.whole, extent)) << c.name;
      // The head ends early by itself, so the cut flag must come from the recorded extent and not
      // only from the text at hand.
      EXPECT_EQ(displayTextSource(head, extent).cut, displayTextSource(c.whole, extent).cut) << c.name;
    }
  }
  QLocale::setDefault(QLocale::c());
}

TEST_F(ClipDisplayTextTest, PreviewOfLargeMarkupIsBoundedToo) {
  std::string html;
  // The source has no line feeds; lines appear only once the paragraphs are converted. The line
  // limit therefore has to hold for the converted text.
  for (std::size_t i = 0; i < previewLineLimit + 1000; ++i) html += "<p>paragraph</p>";
  const QString preview = clipDisplayText(clip(html, ClipKind::richText), ClipDisplayTextExtent::preview);
  const qsizetype more = preview.lastIndexOf(QStringLiteral("\n\n… "));
  // left() returns the entire string for a negative length, so a missing note has to stop the test
  // here.
  ASSERT_GT(more, 0);
  EXPECT_LE(preview.left(more).count(QLatin1Char('\n')) + 1, static_cast<qsizetype>(previewLineLimit));
  // For markup the note gives a size but no line count, unlike the "(1,000 lines)" of plain text.
  EXPECT_TRUE(preview.endsWith(QStringLiteral(" more not shown")));
  EXPECT_FALSE(preview.contains(QLatin1Char('<')));
}

TEST_F(ClipDisplayTextTest, KindTitles) {
  const std::pair<ClipKind, const char*> titles[] = {
      {ClipKind::text, "Text"},   {ClipKind::richText, "Rich text"}, {ClipKind::url, "Link"},
      {ClipKind::image, "Image"}, {ClipKind::file, "File"},          {ClipKind::color, "Color"},
      {ClipKind::code, "Code"},   {ClipKind::snippet, "Snippet"},
  };
  for (const auto& [kind, title] : titles) EXPECT_EQ(TabrelClipKindTitle::localized(kind).toStdString(), title);
}

// The order of preferred types decides, not the order of the list: PNG wins even when a TIFF comes
// first. Within a type only the first entry counts. If the first PNG has no bytes, a TIFF with
// bytes is taken, but a second PNG is not looked at. Type names are compared with their case.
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
  // The order of this array is the order of preference that the cases above rely on.
  EXPECT_EQ(TabrelClipImage::supportedTypes[0], "public.png");
  EXPECT_EQ(TabrelClipImage::supportedTypes[1], "public.tiff");
}

TEST_F(ClipDisplayTextTest, KeptTextsConvertOnWorkersAndAreReusedByContent) {
  ClipDisplayTexts texts;
  int readySignals = 0;
  QObject::connect(&texts, &ClipDisplayTexts::textsReady, [&] { ++readySignals; });

  const Clip rich = clip("<i>slanted</i>", ClipKind::richText);
  const Clip plain = clip("  plain  ");
  // Plain text needs no conversion, so the first request already has an answer.
  EXPECT_EQ(texts.textIfReady(plain, ClipDisplayTextExtent::title), QStringLiteral("plain"));
  // The first request for markup returns nothing and starts the conversion; the text can be had
  // once textsReady has been emitted.
  EXPECT_EQ(texts.textIfReady(rich, ClipDisplayTextExtent::title), std::nullopt);
  ASSERT_TRUE(testing::qt::waitFor([&] { return readySignals > 0; }));
  EXPECT_EQ(texts.textIfReady(rich, ClipDisplayTextExtent::title), QStringLiteral("slanted"));

  // Another clip with the same content hash reuses the text; another extent does not.
  Clip sameContent = clip("<i>slanted</i>", ClipKind::richText);
  // clip() gives each entry a hash of its own, so without this copy the two equal texts would
  // count as different content.
  sameContent.contentHash = rich.contentHash;
  EXPECT_EQ(texts.textIfReady(sameContent, ClipDisplayTextExtent::title), QStringLiteral("slanted"));
  // This request also starts a conversion. The wait further down lets it finish before the kept
  // texts are counted.
  EXPECT_EQ(texts.textIfReady(rich, ClipDisplayTextExtent::preview), std::nullopt);
  // Unlike textIfReady, text() converts on the spot when nothing is kept, so it has a text to
  // return at once.
  EXPECT_EQ(texts.text(rich, ClipDisplayTextExtent::whole), QStringLiteral("slanted"));
  // Without a content hash the text itself decides.
  Clip unhashed = clip("<u>under</u>", ClipKind::richText);
  unhashed.contentHash.clear();
  EXPECT_EQ(texts.text(unhashed, ClipDisplayTextExtent::title), QStringLiteral("under"));
  // The clip keeps its uuid and has no hash, so a lookup by either would wrongly return "under"
  // again.
  unhashed.fullText = "<u>other</u>";
  EXPECT_EQ(texts.text(unhashed, ClipDisplayTextExtent::title), QStringLiteral("other"));
  EXPECT_TRUE(texts.waitForConversions(5000));

  // Prepared clips convert ahead of their first request; plain ones need nothing.
  const auto prepared = std::make_shared<const Clip>(clip(R"({\rtf1 ahead})", ClipKind::richText));
  // This is counted after the wait above, so a late conversion cannot be mistaken for the prepared
  // one.
  const std::size_t before = texts.keptCount();
  // Of the three pointers only the RTF clip adds a kept text: the plain one needs no conversion
  // and the null one is skipped. That is why the count grows by exactly one.
  texts.prepare({prepared, std::make_shared<const Clip>(clip("plain")), nullptr}, ClipDisplayTextExtent::title);
  ASSERT_TRUE(texts.waitForConversions(5000));
  EXPECT_EQ(texts.keptCount(), before + 1);
  EXPECT_EQ(texts.textIfReady(*prepared, ClipDisplayTextExtent::title), QStringLiteral("ahead"));
}

TEST_F(ClipDisplayTextTest, KeptTextsStayWithinTheirCapacity) {
  ClipDisplayTexts texts(4096);
  for (int i = 0; i < 50; ++i) {
    // The letters repeat after 26 rounds, but clip() makes a new hash each time, so all 50 texts
    // are different content.
    const Clip rich = clip("<b>" + std::string(200, static_cast<char>('a' + i % 26)) + "</b>", ClipKind::richText);
    EXPECT_EQ(texts.text(rich, ClipDisplayTextExtent::title).size(), 200);
  }
  EXPECT_GE(texts.keptCount(), 1u);
  // 200 characters take 400 bytes in a QString, so 4096 bytes hold ten of them at most. Older
  // texts have to go as new ones come in, yet at least one stays.
  EXPECT_LE(texts.keptCount(), 4096u / 400);
}

TEST_F(ClipDisplayTextTest, ATextLargerThanTheCapacityIsNotKept) {
  // The large text has 102,400 characters, which is 200 KB in a QString and more than this
  // capacity. It must still be returned, but without pushing out the small text to make room.
  ClipDisplayTexts texts(64 * 1024);
  const Clip small = clip("<b>small</b>", ClipKind::richText);
  EXPECT_EQ(texts.text(small, ClipDisplayTextExtent::title), QStringLiteral("small"));
  const Clip large = clip("<p>" + std::string(100 * 1024, 'z') + "</p>", ClipKind::richText);
  EXPECT_EQ(texts.text(large, ClipDisplayTextExtent::whole).size(), 100 * 1024);
  // The small text is still kept: at hand without a conversion.
  EXPECT_EQ(texts.keptCount(), 1u);
  EXPECT_EQ(texts.textIfReady(small, ClipDisplayTextExtent::title), QStringLiteral("small"));
}

TEST_F(ClipDisplayTextTest, KeptPreviewsTellEntriesWithTheSameStartApart) {
  ClipDisplayTexts texts;
  const std::string head = linesOf(previewLineLimit, "same");
  Clip shorter = clip(head + "one more\n");
  Clip longer = clip(head + linesOf(5, "more"));
  // Without hashes the kept previews can be told apart only by the texts, whose shown lines are
  // the same. Only the part left out differs: one line against five.
  shorter.contentHash.clear();
  longer.contentHash.clear();
  // This passes the clip itself, and plain text is then answered at once even when it is long. The
  // shared pointer in the next test leads to a worker instead.
  const auto previewOf = [&](const Clip& entry) { return texts.textIfReady(entry, ClipDisplayTextExtent::preview); };
  ASSERT_TRUE(previewOf(shorter));
  ASSERT_TRUE(previewOf(longer));
  EXPECT_TRUE(previewOf(shorter)->endsWith(QStringLiteral("(1 line) not shown")));
  EXPECT_TRUE(previewOf(longer)->endsWith(QStringLiteral("(5 lines) not shown")));
}

TEST_F(ClipDisplayTextTest, ASharedEntrysLongPreviewIsMadeOnAWorker) {
  ClipDisplayTexts texts;
  // Three lines more than the limit make the preview long enough for a worker, and they are the
  // three lines its note must name.
  const auto entry = std::make_shared<const Clip>(clip(linesOf(previewLineLimit + 3, "row")));
  const auto shortEntry = std::make_shared<const Clip>(clip("short"));
  // Sharing alone does not send an entry to a worker: a short one is still answered at once.
  EXPECT_EQ(texts.textIfReady(shortEntry, ClipDisplayTextExtent::preview), QStringLiteral("short"));
  EXPECT_EQ(texts.textIfReady(entry, ClipDisplayTextExtent::preview), std::nullopt);
  ASSERT_TRUE(texts.waitForConversions(5000));
  const std::optional<QString> preview = texts.textIfReady(entry, ClipDisplayTextExtent::preview);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->endsWith(QStringLiteral("(3 lines) not shown")));
}

}  // namespace
}  // namespace pellary::ui

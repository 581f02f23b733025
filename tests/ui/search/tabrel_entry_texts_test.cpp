/*
 * Checks the strings a search list entry shows and hands to a screen reader: the preview title,
 * the accessibility label, value and hint, and the summary of a finished search. Clips come from
 * the search_test builders, which also add masking, a pin or a source. Comparisons are mainly of
 * whole strings, so a change in wording, punctuation or order shows up here. The default QLocale
 * is process-wide, so the test that changes it puts the C locale back at its end.
 */
#include "ui/search/tabrel_entry_texts.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;

// Without a length, fromUtf16 reads up to a zero unit, so maskingMark has to end in one.
const QString bullets = QString::fromUtf16(maskingMark);

class TabrelEntryTextsTest : public testing::GuiApplicationTest {};

TEST_F(TabrelEntryTextsTest, Titles) {
  struct Case {
    const char* name;
    Clip entry;
    bool revealed;
    QString title;
  };
  // A masked title is the mark plus the last four characters, and "abc" is short enough to show
  // whole. A clip without text falls back to "Binary content" before the cut, hence "tent".
  // Characters are grapheme clusters: a combining accent or a skin tone stays with its base, so
  // the last four of the cluster case take eight UTF-16 units.
  const Case cases[] = {
      {"plain", clip("hello"), false, "hello"},
      {"plain, revealed", clip("hello"), true, "hello"},
      {"masked card", masked(clip("4242424242425678")), false, bullets + "5678"},
      {"masked card, revealed", masked(clip("4242424242425678")), true, "4242424242425678"},
      {"masked, short", masked(clip("abc")), false, bullets + "abc"},
      {"masked, no text", masked(clip(std::nullopt)), false, bullets + "tent"},
      {"no text", clip(std::nullopt), false, "Binary content"},
      {"masked, last characters are clusters", masked(clip("x\u00E9e\u0301\U0001F44D\U0001F3FD!")), false,
       bullets + "\u00E9e\u0301\U0001F44D\U0001F3FD!"},
      {"masked rtf", masked(clip(R"({\rtf1 secret 1234})", ClipKind::richText)), false, bullets + "1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(entryPreviewText(c.entry, c.revealed), c.title) << c.name;
}

TEST_F(TabrelEntryTextsTest, TitleWhileTheDisplayTextIsConverted) {
  // A nullopt display text means the conversion is still running. The title then stays empty, or
  // is the bare mark for a masked clip, so raw markup does not show in the meantime.
  EXPECT_EQ(entryPreviewText(clip("<b>x</b>", ClipKind::richText), std::nullopt, false), QString());
  EXPECT_EQ(entryPreviewText(masked(clip("<b>x</b>", ClipKind::richText)), std::nullopt, false), bullets);
  EXPECT_EQ(entryPreviewText(masked(clip("<b>x</b>", ClipKind::richText)), QStringLiteral("x"), true), "x");
}

TEST_F(TabrelEntryTextsTest, AccessibilityContent) {
  Clip link = clip("https://example.org", ClipKind::url);
  const TabrelEntryAccessibilityContent plain(link, false, false, 3, 12, QStringLiteral("A"), std::nullopt);
  EXPECT_EQ(plain.preview, "https://example.org");
  EXPECT_EQ(plain.label, "Entry 3 of 12: https://example.org");
  // A missing expiry is spoken as "Does not expire", while the selected, pinned and masked parts
  // are left out when they do not apply.
  EXPECT_EQ(plain.value, "Source: Unknown app, Type: Link, Age: A, Does not expire");
  EXPECT_EQ(plain.hint, "Selects this entry and updates the preview");

  Clip secret = search_test::withSource(search_test::withPin(masked(clip("token"))), "Terminal");
  const TabrelEntryAccessibilityContent revealed(secret, true, true, 1, 1, QStringLiteral("A"), QStringLiteral("E"));
  EXPECT_EQ(revealed.value,
            "Source: Terminal, Type: Text, Age: A, Expires E, Selected, Pinned entry, Masked content is revealed");
  const TabrelEntryAccessibilityContent hidden(secret, false, false, 1, 1, QStringLiteral("A"), std::nullopt);
  EXPECT_TRUE(hidden.value.endsWith(QStringLiteral("Pinned entry, Masked content is hidden")));
  // "token" has five characters, so only the "t" is hidden.
  EXPECT_EQ(hidden.preview, bullets + "oken");
  EXPECT_EQ(hidden.hint, plain.hint);
  EXPECT_NE(hidden, revealed);
}

TEST_F(TabrelEntryTextsTest, LabelCountsFollowTheLocale) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  const TabrelEntryAccessibilityContent content(clip("x"), false, false, 1234, 5000, QStringLiteral("A"), std::nullopt);
  EXPECT_EQ(content.label, "Entry 1,234 of 5,000: x");
  // A title holding a placeholder is not read as one.
  const TabrelEntryAccessibilityContent percent(clip("%1 %2"), false, false, 1, 2, QStringLiteral("A"), std::nullopt);
  // QString::arg fills the lowest-numbered marker in the whole string, so a title inserted before
  // the numbers would have its own "%1" replaced by one of them.
  EXPECT_EQ(percent.label, "Entry 1 of 2: %1 %2");
  QLocale::setDefault(QLocale::c());
}

TEST_F(TabrelEntryTextsTest, SearchSummary) {
  EXPECT_EQ(TabrelSearchAccessibilitySummary::localized(12, QStringLiteral("3.4")),
            "Search results: 12 entries in 3.4 milliseconds");
  // Plurals as the summary draws them.
  EXPECT_EQ(TabrelSearchAccessibilitySummary::localized(1, QStringLiteral("0.1")),
            "Search results: 1 entry in 0.1 milliseconds");
  // Only a count of one takes the singular, so zero reads "entries". The duration arrives as
  // finished text and is inserted unchanged.
  EXPECT_EQ(TabrelSearchAccessibilitySummary::localized(0, QStringLiteral("0.0")),
            "Search results: 0 entries in 0.0 milliseconds");
}

}  // namespace
}  // namespace pellary::ui

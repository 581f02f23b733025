/*
 * Checks which entries the tray offers and how each is presented in one short line. Selection
 * takes clips in any order, sorts them newest first with a fixed rule for equal times, and limits
 * how many come back. Presentation then turns one clip and a maximum length into a title, a
 * tooltip and a symbol, hiding masked text and flattening line breaks in the title. Rich text can
 * also be given its converted plain text from outside, including the state in which that text is
 * not there yet.
 */
#include "ui/search/tray_entries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_entry_texts.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;

const QString bullets = QString::fromUtf16(maskingMark);

class TrayEntriesTest : public testing::GuiApplicationTest {};

// Entry i is i times 10 seconds old, so entry 0 is the newest. The reversal hands the clips over
// in the opposite of the expected order, so selection cannot pass by keeping its input as it is.
std::vector<Clip> clipsAged(int count) {
  std::vector<Clip> clips;
  for (int i = 0; i < count; ++i) clips.push_back(clip("entry " + std::to_string(i), ClipKind::text, i * 10.0));
  std::reverse(clips.begin(), clips.end());  // oldest first
  return clips;
}

TEST_F(TrayEntriesTest, SelectionOrdersNewestFirstAndClampsTheLimit) {
  const std::vector<Clip> clips = clipsAged(300);
  struct Case {
    int limit;
    std::size_t count;
  };
  // The limit is clamped at both ends: -3 gives nothing, and 500 gives 200 although 300 clips are
  // available.
  for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 1}, Case{25, 25}, Case{500, 200}}) {
    const auto selected = TrayRecentEntries::select(clips, c.limit);
    ASSERT_EQ(selected.size(), c.count) << c.limit;
    // Writing i + 1 < size() keeps the empty selection out of the loop; size() - 1 would wrap
    // around to a huge unsigned value.
    for (std::size_t i = 0; i + 1 < selected.size(); ++i) EXPECT_GT(selected[i].createdAt, selected[i + 1].createdAt);
    // front() on an empty vector is undefined, and two of the limits produce one.
    if (!selected.empty()) {
      EXPECT_EQ(selected.front().fullText, "entry 0");
    }
  }
  const auto few = TrayRecentEntries::select(clipsAged(3), 10);
  ASSERT_EQ(few.size(), 3u);
  EXPECT_EQ(few[0].fullText, "entry 0");
  EXPECT_EQ(few[2].fullText, "entry 2");
  EXPECT_EQ(TrayRecentEntries::count, 25);
}

// With equal times the smaller UUID text comes first: the two differ only in the last character,
// and 9 sorts before A. Both input orders are tried, so the outcome cannot come from a sort that
// merely keeps the order of arrival.
TEST_F(TrayEntriesTest, EqualTimesOrderByUuidText) {
  Clip a = clip("a");
  Clip b = clip("b");
  a.uuid = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
  b.uuid = *Uuid::parse("00000000-0000-4000-8000-000000000009");
  b.createdAt = a.createdAt;
  for (const auto& input : {std::vector<Clip>{a, b}, std::vector<Clip>{b, a}}) {
    const auto selected = TrayRecentEntries::select(input, 2);
    EXPECT_EQ(selected[0].uuid, b.uuid);
    EXPECT_EQ(selected[1].uuid, a.uuid);
  }
}

TEST_F(TrayEntriesTest, Presentations) {
  // A cycling alphabet makes a wrongly placed cut show up as different letters, which a run of one
  // repeated letter would hide.
  const std::string hundred = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }();
  Clip image = clip(std::nullopt, ClipKind::image);
  struct Case {
    const char* name;
    Clip entry;
    int maximum;
    QString title;
    QString tooltip;
    QString symbol;
  };
  // Shortening keeps the head and tail around one ellipsis, with the odd character going to the
  // head: for 56 that is 28 + 1 + 27, for 10 it is 5 + 1 + 4, for 5 it is 2 + 1 + 2. A maximum of
  // 4 leaves the text whole. Lengths count visible characters, so six accented letters of two code
  // units each are six. Masked entries show at most their last four characters, and their tooltip
  // shows none.
  const Case cases[] = {
      {"long title", clip(hundred), 56,
       QString::fromStdString(hundred.substr(0, 28)) + QChar(0x2026) + QString::fromStdString(hundred.substr(73)),
       QString::fromStdString(hundred), "text.alignleft"},
      {"L = 5", clip("abcdefgh"), 5, "ab\u2026gh", "abcdefgh", "text.alignleft"},
      {"L = 4 never shortens", clip("abcdefgh"), 4, "abcdefgh", "abcdefgh", "text.alignleft"},
      {"fits", clip("abcdefgh"), 8, "abcdefgh", "abcdefgh", "text.alignleft"},
      {"masked", masked(clip("4242424242425678")), 56, bullets + "5678", "Masked entry", "text.alignleft"},
      {"masked, L = 10", masked(clip("4242424242425678")), 10, "\u2022\u2022\u2022\u2022\u2022\u20265678",
       "Masked entry", "text.alignleft"},
      {"masked, no text", masked(clip(std::nullopt)), 56, "Masked entry", "Masked entry", "text.alignleft"},
      {"masked image", masked(clip("pic", ClipKind::image)), 56, bullets + "pic", "Masked entry", "photo"},
      {"image", image, 56, "[IMAGE]", "Hover to preview image", "photo"},
      {"two lines", clip("first line\n\n  second\tline"), 56, "first line second line", "first line\n\n  second\tline",
       "text.alignleft"},
      {"no text", clip(std::nullopt), 56, "Text", "Text", "text.alignleft"},
      {"code", clip("int x;", ClipKind::code), 56, "int x;", "int x;", "chevron.left.forwardslash.chevron.right"},
      {"rich", clip(R"({\rtf1 Hello\par World})", ClipKind::richText), 56, "Hello World", "Hello\nWorld", "textformat"},
      {"clusters count once", clip("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), 5,
       "e\u0301e\u0301\u2026e\u0301e\u0301", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "text.alignleft"},
  };
  for (const Case& c : cases) {
    // The tooltip keeps line breaks and tabs that the title turns into single spaces, so the two
    // are checked separately.
    const TrayEntryPresentation presentation(c.entry, c.maximum);
    EXPECT_EQ(presentation.title, c.title) << c.name;
    EXPECT_EQ(presentation.tooltip, c.tooltip) << c.name;
    EXPECT_EQ(presentation.systemImage, c.symbol) << c.name;
    EXPECT_EQ(presentation.id, c.entry.uuid) << c.name;
    EXPECT_EQ(presentation.isMasked, c.entry.isMasked) << c.name;
  }
  const TrayEntryPresentation shortened(clip(hundred), 56);
  // size() counts UTF-16 units. It equals the maximum here because each letter, and the ellipsis
  // too, takes one unit; accented clusters would give a larger number.
  EXPECT_EQ(shortened.title.size(), 56);

  const std::pair<ClipKind, const char*> symbols[] = {{ClipKind::url, "link"},
                                                      {ClipKind::file, "doc"},
                                                      {ClipKind::color, "paintpalette"},
                                                      {ClipKind::snippet, "text.quote"}};
  for (const auto& [kind, symbol] : symbols) EXPECT_EQ(TrayEntryPresentation(clip("x", kind), 56).systemImage, symbol);
}

TEST_F(TrayEntriesTest, PendingConversionShowsNoMarkup) {
  const Clip rich = clip("<b>bold</b>", ClipKind::richText);
  // No converted text means the conversion is still pending. Title and tooltip stay empty then,
  // rather than showing the raw markup of the clip.
  const TrayEntryPresentation pending(rich, std::nullopt, 56);
  EXPECT_EQ(pending.title, QString());
  EXPECT_EQ(pending.tooltip, QString());
  // Once converted text is supplied, the title comes from it and not from the clip's own markup.
  EXPECT_EQ(TrayEntryPresentation(rich, QStringLiteral("bold"), 56).title, "bold");
}

}  // namespace
}  // namespace pellary::ui

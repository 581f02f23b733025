#include <gtest/gtest.h>

#include <string>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tray_entries.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;

class TrayLongEntriesTest : public testing::GuiApplicationTest {};

// A text of `bytes` bytes: `start`, a filler of two-byte characters and
// line breaks (so that any cut may fall inside a character), then `end`.
std::string longText(const std::string& start, std::size_t bytes, const std::string& end) {
  std::string text = start;
  while (text.size() + end.size() < bytes) text += (text.size() % 80 == 0) ? "\n" : "é";
  return text + end;
}

// A row of a multi-megabyte entry shows its start and its end like a short
// one, and carries no more than a short piece of the text.
TEST_F(TrayLongEntriesTest, AHugeTextGivesTheTitleOfItsEndsAndABoundedTooltip) {
  const std::string start = "Quarterly report for the harbour office, first draft";
  const std::string end = "signed by the committee on the last day of the month";
  struct Case {
    const char* name;
    std::size_t bytes;
  };
  for (const Case c : {Case{"just past the pieces", 9'000}, Case{"twenty megabytes", 20'000'000}}) {
    SCOPED_TRACE(c.name);
    const Clip entry = clip(longText(start, c.bytes, end));
    const TrayEntryPresentation presentation(entry, 56);
    EXPECT_EQ(presentation.title, QString::fromStdString(start.substr(0, 28)) + QChar(0x2026) +
                                      QString::fromStdString(end.substr(end.size() - 27)));
    EXPECT_TRUE(presentation.tooltip.startsWith(QString::fromStdString(start)));
    EXPECT_TRUE(presentation.tooltip.endsWith(QString::fromStdString(end)));
    EXPECT_LE(presentation.tooltip.size(), 9'000);
    EXPECT_FALSE(presentation.tooltip.contains(QChar::ReplacementCharacter)) << "no character cut in two";

    const TrayEntryPresentation hidden(masked(entry), 56);
    EXPECT_EQ(hidden.title, QString::fromUtf16(maskingMark) + QString::fromStdString(end.substr(end.size() - 4)));
  }
}

// Lists carry a text of megabytes by its start: the row shows that start
// and never passes the end of the start off as the text's end.
TEST_F(TrayLongEntriesTest, AnEntryListedByItsStartShowsThatStartOnly) {
  const std::string start = "Quarterly report for the harbour office, first draft";
  const std::string whole = longText(start, 3 * listedTextHeadBytes, "signed by the committee");
  Clip entry = clip(whole.substr(0, listedTextHeadBytes));
  entry.wholeText = WholeTextExtent{static_cast<std::int64_t>(whole.size()), 1};
  const QString headEnd = QString::fromStdString(entry.fullText->substr(entry.fullText->size() - 20)).simplified();

  const TrayEntryPresentation presentation(entry, 56);
  EXPECT_TRUE(presentation.title.startsWith(QString::fromStdString(start.substr(0, 20))))
      << presentation.title.toStdString();
  EXPECT_TRUE(presentation.title.endsWith(QChar(0x2026)));
  EXPECT_LE(presentation.title.size(), 56);
  EXPECT_TRUE(presentation.tooltip.startsWith(QString::fromStdString(start)));
  EXPECT_TRUE(presentation.tooltip.endsWith(QChar(0x2026)));
  EXPECT_FALSE(presentation.tooltip.contains(headEnd));
  EXPECT_EQ(TrayEntryPresentation(masked(entry), 56).title, QStringLiteral("Masked entry"));
}

TEST_F(TrayLongEntriesTest, AShortTextIsShownWhole) {
  const std::string text = longText("Dear team,", 8'000, "Kind regards");
  const TrayEntryPresentation presentation(clip(text), 56);
  EXPECT_EQ(presentation.tooltip, QString::fromStdString(text));
}

}  // namespace
}  // namespace pellary::ui

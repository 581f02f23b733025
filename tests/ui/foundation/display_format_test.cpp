/*
 * Checks the wording of numbers, byte counts and relative dates, and which locale the interface
 * picks for a given system. The formatting functions take no locale and follow QLocale's
 * process-wide default, so a test sets that default before it calls them. Tables pair inputs with
 * the exact text expected, mainly in American English and Dutch.
 */
#include "ui/foundation/display_format.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <string>

namespace pellary::ui::format {
namespace {

// Each test names the locale it expects; the default goes back afterwards.
class DisplayFormatTest : public ::testing::Test {
 protected:
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
  static void use(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
};

TEST_F(DisplayFormatTest, IntegersAndOneFractionDigitFollowTheLocale) {
  struct Row {
    const char* locale;
    std::int64_t integerValue;
    const char* integerText;
    double fractionValue;
    const char* fractionText;
  };
  // The fraction digit stays even when it is zero: 0.04 gives "0.0" and 3.0 gives "3,0" in Dutch.
  // 12.46 is rounded to 12.5.
  const Row rows[] = {
      {"en_US", 1234567, "1,234,567", 12.46, "12.5"},
      {"nl_NL", 1234567, "1.234.567", 12.46, "12,5"},
      {"en_US", -42, "-42", 0.04, "0.0"},
      {"nl_NL", 999, "999", 3.0, "3,0"},
  };
  for (const Row& row : rows) {
    use(row.locale);
    EXPECT_EQ(integer(row.integerValue).toStdString(), row.integerText) << row.locale;
    EXPECT_EQ(oneFractionDigit(row.fractionValue).toStdString(), row.fractionText) << row.locale;
  }
}

TEST_F(DisplayFormatTest, FiguresAreWrittenInTheInterfacesLanguage) {
  struct Row {
    const char* system;
    const char* used;
    const char* fraction;
    const char* relative;
  };
  const Row rows[] = {
      {"de_DE", "en_US", "0.0", "57 sec. ago"}, {"nl_NL", "en_US", "0.0", "57 sec. ago"},
      {"ja_JP", "en_US", "0.0", "57 sec. ago"}, {"en_GB", "en_GB", "0.0", "57 sec ago"},
      {"en_US", "en_US", "0.0", "57 sec. ago"},
  };
  for (const Row& row : rows) {
    // German, Dutch and Japanese systems get en_US, while en_GB is kept, which shows in "sec"
    // without a full stop.
    const QLocale chosen = interfaceLocale(QLocale(QString::fromLatin1(row.system)));
    EXPECT_EQ(chosen.name().toStdString(), row.used) << row.system;
    QLocale::setDefault(chosen);
    EXPECT_EQ(oneFractionDigit(0.04).toStdString(), row.fraction) << row.system;
    // The date comes first and the moment it is seen from second: 1,000 against 1,057 is 57
    // seconds ago.
    EXPECT_EQ(relativeDate(Date(1'000), Date(1'057), RelativeDateStyle::numeric, RelativeDateWidth::abbreviated)
                  .toStdString(),
              row.relative)
        << row.system;
  }
  // The C locale is passed through instead of being replaced by English.
  EXPECT_EQ(interfaceLocale(QLocale::c()).language(), QLocale::C);
}

TEST_F(DisplayFormatTest, ByteCountsInFileStyle) {
  struct Row {
    std::int64_t bytes;
    const char* english;
    const char* dutch;
  };
  // Units step by 1,000. KB are whole numbers, MB have up to one decimal, GB and TB up to two, and
  // trailing zeros are dropped. Rounding can move a size up a unit: 999,499 is 999 KB, but 999,500
  // would round to 1,000 KB and so becomes 1 MB. TB is the largest unit here, so 4.5 quadrillion
  // bytes read 4,500 TB.
  const Row rows[] = {
      // Nothing is counted in bytes, as every other size under a kilobyte.
      {0, "0 bytes", "0 bytes"},
      {1, "1 byte", "1 byte"},
      {2, "2 bytes", "2 bytes"},
      {999, "999 bytes", "999 bytes"},
      {1000, "1 KB", "1 KB"},
      {1499, "1 KB", "1 KB"},
      {1500, "2 KB", "2 KB"},
      {123456, "123 KB", "123 KB"},
      {999499, "999 KB", "999 KB"},
      {999500, "1 MB", "1 MB"},
      {1500000, "1.5 MB", "1,5 MB"},
      {2000000, "2 MB", "2 MB"},
      {2049999, "2 MB", "2 MB"},
      {2250000000, "2.25 GB", "2,25 GB"},
      {3000000000, "3 GB", "3 GB"},
      {1230000000000, "1.23 TB", "1,23 TB"},
      {4500000000000000, "4,500 TB", "4.500 TB"},
      {-1500000, "-1.5 MB", "-1,5 MB"},
  };
  for (const Row& row : rows) {
    use("en_US");
    EXPECT_EQ(byteCount(row.bytes).toStdString(), row.english) << row.bytes;
    use("nl_NL");
    EXPECT_EQ(byteCount(row.bytes).toStdString(), row.dutch) << row.bytes;
  }
}

TEST_F(DisplayFormatTest, RelativeDatesUseTheLargestWholeUnit) {
  // A fixed moment keeps the results independent of the clock.
  const Date now = Date::fromSecondsSince1970(1'700'000'000);
  struct Row {
    double offset;
    RelativeDateStyle style;
    RelativeDateWidth width;
    const char* english;
  };
  using S = RelativeDateStyle;
  using W = RelativeDateWidth;
  // Units are cut, not rounded: 59.9 seconds give 59, 2 hours 59 minutes give 2 hours, and 13 days
  // give 1 week. The named style may use a word, so one day back is "yesterday" there and "1 day
  // ago" in the numeric style.
  const Row rows[] = {
      {-30, S::numeric, W::wide, "30 seconds ago"},
      {-59.9, S::numeric, W::wide, "59 seconds ago"},
      {-5 * 60, S::numeric, W::wide, "5 minutes ago"},
      {-2 * 3600 - 59 * 60, S::numeric, W::wide, "2 hours ago"},
      {-86400, S::named, W::wide, "yesterday"},
      {-86400, S::numeric, W::wide, "1 day ago"},
      {3 * 86400, S::numeric, W::wide, "in 3 days"},
      {-13 * 86400, S::numeric, W::wide, "1 week ago"},
      {-45 * 86400, S::numeric, W::wide, "1 month ago"},
      {2 * 365 * 86400 + 100, S::numeric, W::wide, "in 2 years"},
      {0, S::named, W::wide, "now"},
      {-5 * 60, S::numeric, W::abbreviated, "5 min. ago"},
  };
  use("en_US");
  for (const Row& row : rows) {
    EXPECT_EQ(relativeDate(now + row.offset, now, row.style, row.width).toStdString(), row.english) << row.offset;
  }
  use("nl_NL");
  // Here the words change with the locale too, whereas byteCount keeps its unit names and changes
  // just the separators.
  EXPECT_EQ(relativeDate(now - 86400, now, S::named, W::wide).toStdString(), "gisteren");
  EXPECT_EQ(relativeDate(now + 3 * 86400, now, S::numeric, W::wide).toStdString(), "over 3 dagen");
}

}  // namespace
}  // namespace pellary::ui::format

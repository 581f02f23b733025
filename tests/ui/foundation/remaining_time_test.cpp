/*
 * Checks the short texts that tell how far away a date is, such as an entry's expiry. Each case
 * adds an offset in seconds to a fixed present moment, so results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "core/settings/settings_enums.h"
#include "ui/foundation/display_format.h"

namespace pellary::ui::format {
namespace {

class RemainingTimeTest : public ::testing::Test {
 protected:
  // The default locale is shared by the whole process and the expected texts are English, so it is
  // set for each test and put to the C locale afterwards.
  void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
  static constexpr double minute = 60, hour = 3600, day = 86400;
  const Date now = Date::fromSecondsSince1970(1'700'000'000);
};

// An entry made a moment ago reads as the rule that set its expiry.
TEST_F(RemainingTimeTest, AFreshEntryShowsItsRulesDuration) {
  struct Row {
    TabrelDuration duration;
    const char* shown;
  };
  const Row rows[] = {
      {TabrelDuration::oneHour, "in 1 hr."},     {TabrelDuration::oneDay, "in 1 day"},
      {TabrelDuration::oneWeek, "in 1 wk."},     {TabrelDuration::oneMonth, "in 1 mo."},
      {TabrelDuration::threeMonths, "in 3 mo."}, {TabrelDuration::oneYear, "in 1 yr."},
  };
  for (const Row& row : rows) {
    const double length = *seconds(row.duration);
    // Slight ageing must not drop to a smaller unit: one hour less 90 s is 58.5 minutes and still
    // reads as 1 hr.
    for (const double age : {0.0, 2.0, 90.0}) {
      EXPECT_EQ(remainingTime(now + (length - age), now, RelativeDateWidth::abbreviated).toStdString(), row.shown)
          << row.shown << " after " << age << " s";
    }
  }
}

TEST_F(RemainingTimeTest, RoundsToTheNearestWholeUnit) {
  struct Row {
    double left;
    const char* shown;
  };
  // The month rows fit 30-day months with halves rounded up: 74 days is 2.47 months and gives 2,
  // 76 is 2.53 and gives 3, 45 is 1.5 and gives 2. Rounding can also reach the next unit, as 23 h
  // 59 min becomes 1 day.
  const Row rows[] = {
      {60 * day, "in 2 mo."},
      {74 * day, "in 2 mo."},
      {76 * day, "in 3 mo."},
      {45 * day, "in 2 mo."},
      {29 * day, "in 1 mo."},
      {10 * day, "in 1 wk."},
      {6 * day + 23 * hour, "in 1 wk."},
      {3 * day + 2 * hour, "in 3 days"},
      {23 * hour + 59 * minute, "in 1 day"},
      {90 * minute, "in 2 hr."},
      {5 * minute + 10, "in 5 min."},
      {20, "in 20 sec."},
      {0, "in 0 sec."},
      {-3 * day, "3 days ago"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(remainingTime(now + row.left, now, RelativeDateWidth::abbreviated).toStdString(), row.shown) << row.left;
  }
  EXPECT_EQ(remainingTime(now + 89.9 * day, now, RelativeDateWidth::wide).toStdString(), "in 3 months");
}

}  // namespace
}  // namespace pellary::ui::format

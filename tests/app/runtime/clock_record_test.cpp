/*
 * Tests how ClockRecord works out a correction when the wall clock may have been changed between
 * two starts. The records share one file in a temporary folder and take the boot id and running
 * time from the fixture, so a test plays a restart by changing those fields and building another
 * record. begin() receives the clock's time and the date of the newest entry, and correction()
 * then gives a shift in seconds and a list of date spans.
 */
#include "app/runtime/clock_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

constexpr double hour = 3600;
constexpr double day = 86'400;

Date at(double seconds) {
  return Date::fromSecondsSince1970(seconds);
}

class ClockRecordTest : public ::testing::Test {
 protected:
  // The callback captures the fixture, so a reading uses bootId and running as they are when it is
  // called, not as they were when the record was built.
  ClockRecord record() {
    return ClockRecord(file, [this] { return BootClockReading{bootId, running}; });
  }
  void writeFile(const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }

  pellary::testing::TemporaryDirectory folder{"pellary-clock-record"};
  // Must stay declared after folder, because members are initialised in order and this one needs
  // its path.
  std::filesystem::path file = folder.path() / "tabrel.clock";
  std::string bootId = "one-start";
  double running = 1'000;
};

// What a later start makes of the clock, from the record an earlier one left.
TEST_F(ClockRecordTest, ALaterStartComparesItsReadingWithTheLastOneKept) {
  const double wall = 1'800'000'000;
  struct Case {
    const char* name;
    std::string laterBoot;
    double laterRunning;  // the running time at the later start
    double laterWall;     // the clock then
    ClockCorrection expected;
  };
  // In the first three cases the running time goes from 1000 to 4600, so 3600 s passed and the
  // clock should show wall + 3600. A clock at wall + 3600 - 86400 is 86400 s short, hence a shift
  // of one day. A clock 86400 s too far on gives no shift, but a span from the expected time to
  // the shown one.
  const std::vector<Case> cases = {
      {"an hour passed, the clock ran true", "one-start", 1'000 + hour, wall + hour, {}},
      {"the clock was set back a day meanwhile", "one-start", 1'000 + hour, wall + hour - day, {day, {}}},
      {"the clock was put forward a day meanwhile",
       "one-start",
       1'000 + hour,
       wall + hour + day,
       {0, {{at(wall + hour), at(wall + hour + day)}}}},
      // The running time begins again: the clock is taken to have run true.
      {"the computer was started again", "another-start", 10, wall + day, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    bootId = "one-start";
    running = 1'000;
    // This temporary record is gone after the statement, so the later start can learn of it
    // through the file alone.
    record().begin(at(wall), at(wall - hour));
    bootId = c.laterBoot;
    running = c.laterRunning;
    ClockRecord later = record();
    later.begin(at(c.laterWall), at(wall - hour));
    EXPECT_EQ(later.correction(), c.expected);
  }
}

TEST_F(ClockRecordTest, ARecordThatCannotBeReadCountsAsNoneAndTheNewestEntryStillHolds) {
  const double wall = 1'800'000'000;
  for (const std::string& text : {std::string("1800000000.5 86400\n"), std::string("pellary-clock 1 one-start x 1 2\n"),
                                  std::string("pellary-clock 1 one-start 1 2 -5\n"), std::string("\x01\x02"),
                                  std::string("pellary-clock 1 one-start 1000 1800000000 0\n5 4\n")}) {
    SCOPED_TRACE(text);
    writeFile(text);
    ClockRecord read = record();
    // Nothing is known of the time since the newest entry, dated an hour ahead.
    read.begin(at(wall), at(wall + hour));
    EXPECT_EQ(read.correction(), (ClockCorrection{hour, {{at(wall), at(wall + hour)}}}));
  }
}

TEST_F(ClockRecordTest, AnEmptyHistoryNeedsNoCorrection) {
  const double wall = 1'800'000'000;
  record().begin(at(wall), at(wall));
  ClockRecord behind = record();
  // observe() comes before begin() here, and a clock a day behind yields no shift yet. The shift
  // appears once begin() is told of an entry dated 86400 s after the clock.
  behind.observe(at(wall - day));
  EXPECT_EQ(behind.correction().shift, 0) << "no reading before this one";
  behind.begin(at(wall - day), at(wall));
  ASSERT_EQ(behind.correction().shift, day);
  ClockRecord emptied = record();
  emptied.begin(at(wall - day), std::nullopt);
  EXPECT_TRUE(emptied.correction().isNone());
}

}  // namespace
}  // namespace pellary::app

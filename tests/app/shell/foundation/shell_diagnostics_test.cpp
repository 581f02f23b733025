/*
 * Checks how repeated failures are gathered into few output lines without losing count of any. A
 * report is filed under its kind, made of source, type and message, and written out later by
 * flush, which writes everything waiting, or by flushDue, which leaves a kind waiting until a
 * minute after its last line and returns the seconds until the next one is due. The recorder asks
 * its owner for a flush through a callback, and only when no flush already asked for or planned
 * comes soon enough. Tests of the timing replace the clock with a variable they move by hand.
 */
#include "app/shell/foundation/shell_diagnostics.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pellary::app {
namespace {

// A final newline adds no empty entry, so the size is the number of lines written.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(ShellDiagnosticsTest, TenEqualFailuresMakeOneLineWithACount) {
  std::ostringstream out;
  ShellDiagnostics diagnostics(out);
  for (int i = 0; i < 10; ++i) diagnostics.report("capture", "saveFailed", "a copy could not be saved");
  EXPECT_TRUE(out.str().empty()) << "nothing before the flush";
  diagnostics.flush();
  EXPECT_EQ(lines(out.str()),
            (std::vector<std::string>{"Pellary: capture failed (saveFailed): a copy could not be saved [10 times]"}));
  ASSERT_EQ(diagnostics.entries().size(), 1u);
  EXPECT_EQ(diagnostics.entries()[0].count, 10);

  // Later repeats write how many came since the last line; the total goes on.
  diagnostics.report("capture", "saveFailed", "a copy could not be saved", 2);
  diagnostics.flush();
  // Nothing came since the flush before, so this one writes nothing and the output stays at two
  // lines.
  diagnostics.flush();
  EXPECT_EQ(lines(out.str()).size(), 2u);
  EXPECT_EQ(lines(out.str())[1], "Pellary: capture failed (saveFailed): a copy could not be saved [2 times]");
  // The entry holds the running total, 10 + 2, while the line above counted only the new 2.
  EXPECT_EQ(diagnostics.entries()[0].count, 12);
}

TEST(ShellDiagnosticsTest, KindsDifferBySourceTypeOrMessage) {
  std::ostringstream out;
  ShellDiagnostics diagnostics(out);
  diagnostics.report("capture", "saveFailed", "m");
  diagnostics.report("retention", "saveFailed", "m");
  diagnostics.report("capture", "reapFailed", "m");
  diagnostics.report("capture", "saveFailed", "n");
  // This repeats the first kind, so it adds no line, raises that count to 2 and moves the kind to
  // the end.
  diagnostics.report("capture", "saveFailed", "m");
  diagnostics.flush();
  EXPECT_EQ(lines(out.str()).size(), 4u);
  const auto entries = diagnostics.entries();
  ASSERT_EQ(entries.size(), 4u);
  // The latest kind is last.
  EXPECT_EQ(entries.back().source, "capture");
  EXPECT_EQ(entries.back().message, "m");
  EXPECT_EQ(entries.back().count, 2);
}

TEST(ShellDiagnosticsTest, KeepsTheLatestHundredKindsAndWritesAnEvictedOnesCount) {
  std::ostringstream out;
  ShellDiagnostics diagnostics(out);
  // With room for 100 kinds, failures 0 to 4 are evicted and "failure 5" becomes the oldest. Their
  // five lines are still written, which with the 100 kept makes 105.
  for (int i = 0; i < 105; ++i) diagnostics.report("sync", "CloudError", "failure " + std::to_string(i));
  const auto entries = diagnostics.entries();
  ASSERT_EQ(entries.size(), ShellDiagnostics::capacity);
  EXPECT_EQ(entries.front().message, "failure 5");
  EXPECT_EQ(entries.back().message, "failure 104");
  diagnostics.flush();
  // No report is lost from the output.
  EXPECT_EQ(lines(out.str()).size(), 105u);
}

TEST(ShellDiagnosticsTest, ExceptionsGiveTheirTypeAndMessage) {
  std::ostringstream out;
  ShellDiagnostics diagnostics(out);
  diagnostics.report("statistics", std::make_exception_ptr(std::invalid_argument("the database is busy")));
  // A thrown int has no type name or what() to read through std::exception, so fixed words stand
  // in for both.
  diagnostics.report("hotkeys", std::make_exception_ptr(42));
  diagnostics.flush();
  EXPECT_EQ(lines(out.str()), (std::vector<std::string>{
                                  "Pellary: statistics failed (std::invalid_argument): the database is busy",
                                  "Pellary: hotkeys failed (unknown error): an error without a description",
                              }));
}

TEST(ShellDiagnosticsTest, AskForOneFlushUntilItHappens) {
  std::ostringstream out;
  ShellDiagnostics diagnostics(out);
  int requests = 0;
  diagnostics.setFlushRequest([&] { ++requests; });
  diagnostics.report("capture", "saveFailed", "m");
  diagnostics.report("capture", "saveFailed", "m");
  // The second report rides on the request the first one made.
  EXPECT_EQ(requests, 1);
  // The flush settles that request, so the next report has to ask again.
  diagnostics.flush();
  diagnostics.report("capture", "saveFailed", "m");
  EXPECT_EQ(requests, 2);
}

TEST(ShellDiagnosticsTest, ReportsFromSeveralThreadsAreAllCounted) {
  std::ostringstream out;
  ShellDiagnostics diagnostics(out);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) diagnostics.report("capture", "saveFailed", "m");
    });
  }
  // Joining first makes sure that no report comes after the flush; 4 threads with 250 reports each
  // must give exactly 1000.
  for (auto& thread : threads) thread.join();
  diagnostics.flush();
  EXPECT_EQ(lines(out.str()), (std::vector<std::string>{"Pellary: capture failed (saveFailed): m [1000 times]"}));
}

// A failure that repeats for minutes (a full disk while copies keep coming)
// writes one line per kind per minute, each counting what came since the
// last; another kind is not held up by it.
TEST(ShellDiagnosticsTest, FlushingWhatIsDueWritesOneLinePerKindPerMinute) {
  std::ostringstream out;
  Date now{1'000'000};
  // The clock reads now by reference, so assigning to it moves the recorder's time.
  ShellDiagnostics diagnostics(out, [&] { return now; });
  // Stops at the open bracket so that a count can be added; a line for a single report has no
  // bracket.
  const std::string diskFull = "Pellary: capture failed (diskFull): a copy could not be saved [";

  diagnostics.report("capture", "diskFull", "a copy could not be saved");
  // The first report of a kind is due at once. An empty result means nothing is left waiting.
  EXPECT_EQ(diagnostics.flushDue(), std::nullopt);
  ASSERT_EQ(lines(out.str()).size(), 1u);

  std::optional<double> later;
  for (int second = 1; second <= 30; ++second) {
    now = Date{1'000'000.0 + second};
    diagnostics.report("capture", "diskFull", "a copy could not be saved");
    later = diagnostics.flushDue();
  }
  EXPECT_EQ(lines(out.str()).size(), 1u) << "30 more reports within the minute wait";
  // The first line was written at 1,000,000 and the clock now stands at 1,000,030, so 30 of the 60
  // seconds remain.
  EXPECT_EQ(later, 30.0) << "due a minute after the first line";

  diagnostics.report("sync", "CloudError", "the server is unreachable");
  diagnostics.flushDue();
  ASSERT_EQ(lines(out.str()).size(), 2u);
  EXPECT_EQ(lines(out.str())[1], "Pellary: sync failed (CloudError): the server is unreachable");

  // Exactly 60 seconds after the first line counts as due.
  now = Date{1'000'060};
  EXPECT_EQ(diagnostics.flushDue(), std::nullopt);
  ASSERT_EQ(lines(out.str()).size(), 3u);
  EXPECT_EQ(lines(out.str())[2], diskFull + "30 times]");
  // The 30 held back plus the one written at the start.
  EXPECT_EQ(diagnostics.entries().front().count, 31);
}

TEST(ShellDiagnosticsTest, AFlushIsAskedForWhenAReportCannotWaitForTheOneAlreadyPlanned) {
  std::ostringstream out;
  Date now{1'000'000};
  ShellDiagnostics diagnostics(out, [&] { return now; });
  int requests = 0;
  diagnostics.setFlushRequest([&] { ++requests; });
  diagnostics.report("capture", "diskFull", "m");
  diagnostics.flushDue();
  ASSERT_EQ(requests, 1);

  // Not due: one request, whose flush plans the next; later repeats ride on it.
  now = Date{1'000'010};
  diagnostics.report("capture", "diskFull", "m");
  EXPECT_EQ(requests, 2);
  // The kind was last written at 1,000,000 and is due at 1,000,060, which is 50 seconds from now.
  EXPECT_EQ(diagnostics.flushDue(), 50.0);
  diagnostics.report("capture", "diskFull", "m");
  // The flush planned in 50 seconds will cover this repeat, so no request is made.
  EXPECT_EQ(requests, 2);

  // A new kind is due now, sooner than the planned flush.
  diagnostics.report("capture", "notWritable", "m");
  EXPECT_EQ(requests, 3);

  // A flush at quit writes everything still waiting.
  diagnostics.flush();
  // Only 10 seconds have passed since the first diskFull line, yet a plain flush does not wait for
  // the minute. Its second line counts the two reports made since.
  EXPECT_EQ(lines(out.str()), (std::vector<std::string>{"Pellary: capture failed (diskFull): m",
                                                        "Pellary: capture failed (diskFull): m [2 times]",
                                                        "Pellary: capture failed (notWritable): m"}));
}

}  // namespace
}  // namespace pellary::app

// Three computers over the local test server, one with its clock a day
// ahead, one a day behind and one right: the change made later wins, or
// the computer whose clock is off says so.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sync_computer.h"
#include "tests/support/wait_for.h"

namespace pellary {
namespace {

using testing::PouchdbServer;
using testing::SyncComputer;

constexpr double day = 86'400;

enum class Clock { ahead, behind, right };
enum class Change { edit, deletion, use };

const char* nameOf(Clock clock) {
  switch (clock) {
    case Clock::ahead:
      return "the computer a day ahead";
    case Clock::behind:
      return "the computer a day behind";
    case Clock::right:
      return "the computer whose clock is right";
  }
  return "";
}

// Seconds to add to the true time, positive for a clock that is ahead. The same sign is used by
// clockMessage, so the offset can be passed to it directly.
double offsetOf(Clock clock) {
  switch (clock) {
    case Clock::ahead:
      return day;
    case Clock::behind:
      return -day;
    case Clock::right:
      break;
  }
  return 0;
}

// Three computers with one recovery phrase and one database, so what one of them sends the others
// can fetch and open.
struct Computers {
  explicit Computers(const std::string& zone) : phrase(testing::freshRecoveryPhrase()) {
    for (Clock clock : {Clock::ahead, Clock::behind, Clock::right}) {
      // Captured by value below: the clock function is called long after this loop variable has
      // gone.
      const double offset = offsetOf(clock);
      // Builds each computer in place inside the map, so no SyncComputer is copied or moved.
      computers.emplace(std::piecewise_construct, std::forward_as_tuple(clock),
                        std::forward_as_tuple(zone, phrase, nullptr, CouchSyncTransportConfiguration{},
                                              [offset] { return Date::now() + offset; }));
    }
  }
  SyncComputer& operator[](Clock clock) { return computers.at(clock); }
  // The passes run one after another, so a change sent late in a round misses the computers that
  // went earlier. What the computer behind sends here reaches the right one in the next round,
  // which is why callers run this twice.
  void syncAll() {
    for (Clock clock : {Clock::right, Clock::ahead, Clock::behind}) computers.at(clock).sync();
  }

  std::vector<std::string> phrase;
  std::map<Clock, SyncComputer> computers;
};

// What a computer does to the entry, at the time its own clock says.
void make(Change change, SyncComputer& computer, const Uuid& uuid, const std::string& mark) {
  // Read once, so the last use and the modification time of one change are equal.
  const Date at = computer.now();
  switch (change) {
    case Change::edit:
    case Change::use: {
      // The clip is dereferenced without a check, so the entry must have reached this computer
      // before an edit or a use.
      Clip clip = computer.home.store->clip(uuid)->clip;
      if (change == Change::edit) {
        clip.fullText = mark;
        clip.previewText = mark;
      } else {
        // A use leaves the text alone, so it has to be recognised by its count later on.
        clip.useCount += 1;
        clip.lastUsedAt = at;
      }
      clip.modifiedAt = at;
      computer.update(clip);
      return;
    }
    case Change::deletion:
      // The call takes a time, so the deletion is dated by this computer's shifted clock. The
      // coordinator is told after the store has been changed.
      computer.home.store->applyReceivedDeletion(uuid, at);
      computer.home.coordinator->enqueue(SyncChange::deleteClip(uuid));
      return;
  }
}

TEST(SyncClocks, TheChangeMadeLaterWinsOrTheComputerWhoseClockIsOffSaysSo) {
  struct Case {
    Clock first;
    Change firstChange;
    Clock later;
    Change laterChange;
  };
  // The first change and the later one come from different clocks in each row. In the first row
  // the earlier edit would be dated a day in the future if the raw clock were used, and would beat
  // the right computer's later edit.
  const std::vector<Case> cases{
      {Clock::ahead, Change::edit, Clock::right, Change::edit},
      {Clock::ahead, Change::edit, Clock::right, Change::deletion},
      {Clock::ahead, Change::edit, Clock::behind, Change::edit},
      {Clock::ahead, Change::edit, Clock::behind, Change::deletion},
      {Clock::right, Change::edit, Clock::behind, Change::use},
      {Clock::behind, Change::edit, Clock::ahead, Change::edit},
      {Clock::behind, Change::edit, Clock::ahead, Change::deletion},
  };
  const std::map<Change, const char*> changeNames{
      {Change::edit, "an edit"}, {Change::deletion, "a deletion"}, {Change::use, "a use"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(changeNames.at(c.firstChange)) + " on " + nameOf(c.first) + ", then " +
                 changeNames.at(c.laterChange) + " on " + nameOf(c.later));
    // A new database for each case keeps entries and times of an earlier case out of this one.
    const std::string zone = PouchdbServer::shared().freshDatabaseName();
    Computers computers(zone);
    SyncComputer& right = computers[Clock::right];
    // Dated a minute back, so the entry is older than what the right computer does next. By its
    // raw clock the computer behind would date an edit 86'340 seconds before this entry.
    const Uuid uuid = right.save(testing::syncTextClip("the entry", right.now() - 60)).uuid;
    // Twice: every computer has heard the server's time before it changes anything.
    computers.syncAll();
    computers.syncAll();

    make(c.firstChange, computers[c.first], uuid, "changed first");
    // The computer that made the change sends it first, then the round brings it to the others, so
    // the later change is made on top of it.
    computers[c.first].sync();
    computers.syncAll();
    // Later by more than the server's clock can be read to (its Date counts
    // whole seconds).
    const Date firstAt = *right.home.transport->serverTime();
    // Polls every 50 milliseconds for at most ten seconds. The gap must exceed two seconds: two
    // readings in whole seconds may differ by one although the events were almost together.
    ASSERT_TRUE(testing::waitFor([&] { return *right.home.transport->serverTime() > firstAt + 2; },
                                 std::chrono::seconds(10),
                                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }));
    make(c.laterChange, computers[c.later], uuid, "changed later");
    // Taken after the use and before the sync, which may change the local count. For an edit or a
    // deletion the value is not looked at.
    const std::int64_t laterUseCount =
        c.laterChange == Change::use ? computers[c.later].home.store->clip(uuid)->clip.useCount : 0;
    computers[c.later].sync();
    computers.syncAll();
    computers.syncAll();

    // Recognises the later change by what it leaves behind: the text for an edit, a missing clip
    // for a deletion, the counted use for a use.
    auto laterWins = [&](SyncComputer& computer) {
      const std::optional<ClipPayload> there = computer.home.store->clip(uuid);
      switch (c.laterChange) {
        case Change::edit:
          return there && there->clip.fullText == "changed later";
        case Change::deletion:
          return !there.has_value();
        case Change::use:
          return there && there->clip.useCount == laterUseCount;
      }
      return false;
    };
    const bool laterWinsEverywhere =
        laterWins(computers[Clock::ahead]) && laterWins(computers[Clock::behind]) && laterWins(right);
    // Only a computer whose clock runs behind can still lose a change it
    // made later: it dates it earlier than it was.
    if (c.later != Clock::behind) {
      EXPECT_TRUE(laterWinsEverywhere);
    }
    // Losing the later change is accepted here on the condition that its computer names its own
    // clock as the reason.
    if (!laterWinsEverywhere) {
      EXPECT_EQ(computers[c.later].lastMessage(), TabrelSyncCoordinator::clockMessage(offsetOf(c.later)));
    }
    // Each computer says how its clock stands, once per pass.
    EXPECT_EQ(computers[Clock::ahead].lastMessage(), TabrelSyncCoordinator::clockMessage(day));
    EXPECT_EQ(computers[Clock::behind].lastMessage(), TabrelSyncCoordinator::clockMessage(-day));
    // A right clock yields no message at all, as opposed to an empty one.
    EXPECT_EQ(right.lastMessage(), std::nullopt);
  }
}

TEST(SyncClocks, TheClockIsSaidInPlainWords) {
  struct Case {
    double secondsAhead;
    const char* words;
  };
  // The unit changes late, to keep the numbers exact: 5400 seconds stay 90 minutes, 7200 become 2
  // hours, one day is still 24 hours and two days are said in days. 70 seconds give 1 minute, with
  // the remainder dropped and the singular used. A negative number selects "behind" and is then
  // said without its sign.
  const std::vector<Case> cases{
      {70, "1 minute ahead of"},      {-600, "10 minutes behind"}, {5400, "90 minutes ahead of"},
      {-7200, "2 hours behind"},      {day, "24 hours ahead of"},  {-2 * day, "2 days behind"},
      {30 * day, "30 days ahead of"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TabrelSyncCoordinator::clockMessage(c.secondsAhead),
              std::string("This computer's clock is ") + c.words +
                  " the sync server's. Set the right time: until then, sync may keep an earlier change over a "
                  "later one.");
  }
}

}  // namespace
}  // namespace pellary

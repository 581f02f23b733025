#include "core/clip/clipboard_cycle_state.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

using Direction = ClipboardCycleDirection;

TEST(ClipboardCycleState, WalksToEitherEndWithoutWrapping) {
  ClipboardCycleState state(5.0);
  Date t = Date::fromSecondsSince1970(1000);
  std::vector<std::int64_t> older;
  for (int i = 0; i < 12; ++i) older.push_back(*state.destination(Direction::older, 10, t += 1));
  EXPECT_EQ(older, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9}));
  std::vector<std::int64_t> newer;
  for (int i = 0; i < 11; ++i) newer.push_back(*state.destination(Direction::newer, 10, t += 1));
  EXPECT_EQ(newer, (std::vector<std::int64_t>{8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));
}

TEST(ClipboardCycleState, APauseOfTheResetIntervalStartsAfresh) {
  ClipboardCycleState state(5.0);
  const Date t0 = Date::fromSecondsSince1970(100);
  EXPECT_EQ(state.destination(Direction::newer, 10, t0), 0);  // first step shows the newest
  EXPECT_EQ(state.destination(Direction::older, 10, t0 + 1), 1);
  EXPECT_EQ(state.destination(Direction::older, 10, t0 + 5.9), 2);   // 4.9 s later: continues
  EXPECT_EQ(state.destination(Direction::older, 10, t0 + 10.9), 0);  // exactly 5.0 s: restarts
  EXPECT_EQ(state.destination(Direction::older, 10, t0 + 1), 1);     // clock set back: continues
}

TEST(ClipboardCycleState, ShrunkenListsAndEmptyLists) {
  ClipboardCycleState state(5.0);
  const Date t = Date::fromSecondsSince1970(0);
  for (int i = 0; i <= 150; ++i) state.destination(Direction::older, 1000, t);
  ASSERT_EQ(state.index(), 150);
  ClipboardCycleState copy = state;
  EXPECT_EQ(state.destination(Direction::older, 20, t), 19);
  EXPECT_EQ(copy.destination(Direction::newer, 20, t), 149);

  EXPECT_EQ(state.destination(Direction::older, 0, t), std::nullopt);
  EXPECT_FALSE(state.index() || state.lastInteractionAt());
  state.destination(Direction::older, 5, t);
  state.destination(Direction::older, 5, t);
  state.reset();
  EXPECT_EQ(state.destination(Direction::older, 5, t), 0);
  EXPECT_EQ(state.resetInterval(), 5.0);
}

}  // namespace
}  // namespace pellary

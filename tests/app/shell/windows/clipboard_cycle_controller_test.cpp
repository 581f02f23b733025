// The cycle hotkeys' steps over a real encrypted store, a recording writer
// and a test clock.
#include "app/shell/windows/clipboard_cycle_controller.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/shell/support/cycle_test_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using testing::CycleTestStore;
using testing::RecordingClipboardWriter;
constexpr auto older = ClipboardCycleDirection::older;
constexpr auto newer = ClipboardCycleDirection::newer;

struct Entry {
  std::string text;
  bool masked = false;
  bool pinned = false;
};

struct Press {
  ClipboardCycleDirection direction;
  double secondsAfterPrevious = 0.5;
  std::optional<ClipboardCyclePosition> shows;
};

class ClipboardCycleControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<pellary::testing::TemporaryDirectory>("pellary-cycle");
    store_ = std::make_shared<CycleTestStore>(*folder_);
  }
  static void TearDownTestSuite() {
    store_.reset();
    folder_.reset();
  }
  void SetUp() override {
    store_->beforeLoad = {};
    store_->deleteEntireTabrel(false);
  }

  // The entries are saved oldest first: the list shows the last one first.
  static void fill(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) store_->add(entry.text, entry.masked, entry.pinned);
  }

  Date now = Date::fromSecondsSince1970(1'800'000'000);
  ClipboardCycleController controller{[this] { return now; }};
  RecordingClipboardWriter writer;
  static inline std::unique_ptr<pellary::testing::TemporaryDirectory> folder_;
  static inline std::shared_ptr<CycleTestStore> store_;
};

TEST_F(ClipboardCycleControllerTest, StepsFollowTheTableOfCases) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;  // oldest first
    std::vector<Press> presses;
    std::vector<std::string> written;
  };
  const std::vector<Entry> three{{"first"}, {"second"}, {"third"}};
  const Case cases[] = {
      {"first press older is the newest entry", three, {{older, 0, {{1, 3}}}}, {"third"}},
      {"first press newer is the newest entry too", three, {{newer, 0, {{1, 3}}}}, {"third"}},
      {"older to the end and past it",
       three,
       {{older, 0, {{1, 3}}}, {older, 0.5, {{2, 3}}}, {older, 0.5, {{3, 3}}}, {older, 0.5, {{3, 3}}}},
       {"third", "second", "first", "first"}},
      {"newer at the first entry stays there",
       three,
       {{older, 0, {{1, 3}}}, {older, 0.5, {{2, 3}}}, {newer, 0.5, {{1, 3}}}, {newer, 0.5, {{1, 3}}}},
       {"third", "second", "third", "third"}},
      {"five seconds after the last press starts again",
       three,
       {{older, 0, {{1, 3}}}, {older, 4.9, {{2, 3}}}, {older, 5.0, {{1, 3}}}},
       {"third", "second", "third"}},
      {"an empty history writes nothing", {}, {{older, 0, std::nullopt}, {newer, 0.5, std::nullopt}}, {}},
      {"masked entries are not in the list",
       {{"first"}, {"second"}, {"NL91ABNA0417164300", true}, {"fourth"}},
       {{older, 0, {{1, 3}}}, {older, 0.5, {{2, 3}}}, {older, 0.5, {{3, 3}}}, {older, 0.5, {{3, 3}}}},
       {"fourth", "second", "first", "first"}},
      {"pinned entries come first",
       {{"pinned", false, true}, {"newer one"}},
       {{older, 0, {{1, 2}}}, {older, 0.5, {{2, 2}}}},
       {"pinned", "newer one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fill(c.entries);
    ClipboardCycleController fresh{[this] { return now; }};
    RecordingClipboardWriter written;
    for (const Press& press : c.presses) {
      now = now + press.secondsAfterPrevious;
      EXPECT_EQ(fresh.advance(press.direction, *store_, written), press.shows);
    }
    EXPECT_EQ(written.texts(), c.written);
    for (ClipboardWriteMode mode : written.modes()) EXPECT_EQ(mode, ClipboardWriteMode::complete);
  }
}

TEST_F(ClipboardCycleControllerTest, AnEmptyHistoryLeavesThePositionReset) {
  fill({{"first"}, {"second"}});
  ASSERT_EQ(controller.advance(older, *store_, writer), (ClipboardCyclePosition{1, 2}));
  store_->deleteEntireTabrel(false);
  now = now + 0.5;
  EXPECT_EQ(controller.advance(older, *store_, writer), std::nullopt);
  EXPECT_FALSE(controller.state().index().has_value());
}

TEST_F(ClipboardCycleControllerTest, AnEntryGoneBeforeItLoadsWritesNothing) {
  fill({{"first"}, {"second"}});
  store_->beforeLoad = [](const Uuid& uuid) { store_->deleteClip(uuid, false); };
  EXPECT_EQ(controller.advance(older, *store_, writer), std::nullopt);
  EXPECT_TRUE(writer.texts().empty());
}

TEST_F(ClipboardCycleControllerTest, AnEntryMaskedBeforeItLoadsIsNeverWritten) {
  fill({{"first"}, {"second"}});
  store_->beforeLoad = [](const Uuid& uuid) {
    std::optional<ClipPayload> payload = store_->DatabaseClipStore::clip(uuid);
    payload->clip.isMasked = true;
    store_->update(payload->clip);
  };
  EXPECT_EQ(controller.advance(older, *store_, writer), std::nullopt);
  EXPECT_TRUE(writer.texts().empty());
}

TEST_F(ClipboardCycleControllerTest, AFailedWriteReachesTheCaller) {
  fill({{"first"}});
  writer.setFailing(true);
  EXPECT_THROW(controller.advance(older, *store_, writer), std::runtime_error);
}

TEST_F(ClipboardCycleControllerTest, StepsOnTheWorkerRunInOrderAndLoadTheWholeEntry) {
  fill({{"first"}, {"second"}, {"third"}});
  std::vector<std::promise<std::optional<ClipboardCycleStep>>> results(4);
  int next = 0;
  for (ClipboardCycleDirection direction : {older, older, older, newer}) {
    controller.selectLater(
        direction, store_,
        [&results, index = next++](std::optional<ClipboardCycleStep> step, std::exception_ptr error) {
          EXPECT_FALSE(error);
          results[static_cast<std::size_t>(index)].set_value(std::move(step));
        });
  }
  const std::vector<std::string> texts{"third", "second", "first", "second"};
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::optional<ClipboardCycleStep> step = results[i].get_future().get();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->position.position, i == 3 ? 2 : static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(step->payload.clip.fullText, texts[i]);
    ASSERT_EQ(step->payload.representations.size(), 1u);
    EXPECT_EQ(step->payload.representations[0].data, Bytes(texts[i].begin(), texts[i].end()));
  }
  EXPECT_TRUE(writer.texts().empty()) << "selecting writes nothing";
}

}  // namespace
}  // namespace pellary::app

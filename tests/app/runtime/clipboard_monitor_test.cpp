/*
 * Drives a ClipboardMonitor over a fake clipboard with queues run by hand, so a test decides when
 * a poll happens and when captured work runs. A copy changes the fake; a tick of the first queue
 * makes the monitor notice and read it, and draining the second queue runs the pipeline and hands
 * the result to the callback, then to the streams. A copy must come after start to be captured,
 * because starting takes the present change count as already seen. The tests on reported changes
 * need no tick to read, and the last test runs the real threaded queue instead.
 */
#include "app/runtime/clipboard_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/runtime/pasteboard_writer.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/app/runtime/support/manual_dispatch_queue.h"

namespace pellary::app {
namespace {

using testing::FakePasteboard;
using testing::ManualDispatchQueue;

// Takes the first plain text representation that has bytes. A snapshot without one gives an empty
// string, so such a capture still adds an entry to the list instead of passing unseen.
std::string textOf(const ClipboardSnapshot& snapshot) {
  for (const ClipRepresentation& representation : snapshot.representations) {
    if (representation.uti == "public.utf8-plain-text" && representation.data) {
      return std::string(representation.data->begin(), representation.data->end());
    }
  }
  return {};
}

class ClipboardMonitorTest : public ::testing::Test {
 protected:
  // The members below are already initialised when this body runs, so makeMonitor can use the
  // pasteboard, the pipeline and both queues.
  ClipboardMonitorTest() { monitor = makeMonitor(true); }

  std::shared_ptr<ClipboardMonitor> makeMonitor(bool withCallback) {
    // No source resolver and a fixed clock: captures here depend neither on the active window nor
    // on the time of the run.
    auto reader = std::make_shared<ClipboardReader>(pasteboard, nullptr, [] { return Date{1000}; });
    // Stays an empty std::function when no callback is wanted. Calling an empty one throws
    // std::bad_function_call, so the monitor has to get along without it.
    ClipboardMonitor::CaptureCallback callback;
    if (withCallback) {
      callback = [this](const ClipboardCaptureEvent& event) {
        captured.push_back(textOf(event.snapshot));
        // Stream handlers in the tests write to the same list, which is what makes their order
        // against the callback visible.
        order.push_back("callback");
      };
    }
    return ClipboardMonitor::create(reader, pipeline, callback, queue, captureQueue);
  }

  void copy(const std::string& text) { pasteboard->set({{"public.utf8-plain-text", text}}); }

  // The poll must come first, since it reads the clipboard and puts the processing on
  // captureQueue. Drained first, a change would need a second tick to arrive in captured.
  void tick() {
    queue->tick();
    captureQueue->drain();
  }

  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<ClipboardCapturePipeline> pipeline =
      std::make_shared<ClipboardCapturePipeline>(ClipboardCapturePolicy{});
  // This queue runs what it is given at once, as the tests on reported changes rely on;
  // captureQueue below holds its tasks until drained.
  std::shared_ptr<ManualDispatchQueue> queue = std::make_shared<ManualDispatchQueue>(true);
  std::shared_ptr<ManualDispatchQueue> captureQueue = std::make_shared<ManualDispatchQueue>(false);
  std::vector<std::string> captured;
  std::vector<std::string> order;
  // Declared last and so destroyed first, while the vectors its callback writes to are still
  // alive.
  std::shared_ptr<ClipboardMonitor> monitor;
};

TEST_F(ClipboardMonitorTest, ContentPresentAtStartIsNeverCapturedButLaterChangesAre) {
  copy("already there");
  // Takes the current change count as the starting point, so the copy above looks like no change
  // at the next tick.
  monitor->start();
  EXPECT_EQ(queue->lastInterval, std::chrono::milliseconds(200));
  tick();
  EXPECT_TRUE(captured.empty());

  copy("first");
  tick();
  tick();  // the same change is read once
  EXPECT_EQ(captured, std::vector<std::string>{"first"});
}

// The contents are read at the tick, not at the copy. By then the count has moved by two, but the
// fake holds just the newer text, so one read is all there is to make.
TEST_F(ClipboardMonitorTest, TwoChangesWithinOneIntervalGiveOneReadOfTheNewer) {
  monitor->start();
  copy("older");
  copy("newer");
  tick();
  EXPECT_EQ(captured, std::vector<std::string>{"newer"});
}

TEST_F(ClipboardMonitorTest, AReadRacedByAChangeIsDroppedAndTheNextTickReadsTheNewerContent) {
  monitor->start();
  copy("raced");
  // The hook copies again while the read of "raced" is under way. The read begins at change 1 and
  // ends at change 2, so its bytes cannot be tied to one change and are dropped. Change 2 must
  // stay unread in the monitor's eyes, or the second tick would find nothing.
  pasteboard->onNextContentsRead = [this] { copy("settled"); };
  tick();
  EXPECT_TRUE(captured.empty());
  tick();
  EXPECT_EQ(captured, std::vector<std::string>{"settled"});
}

TEST_F(ClipboardMonitorTest, CapturesAreProcessedInClipboardOrder) {
  monitor->start();
  for (const char* text : {"one", "two", "three"}) {
    copy(text);
    // Ticks without draining, so reading happens now and processing waits.
    queue->tick();
  }
  // The three texts were read in their own ticks and are still apart, though the clipboard itself
  // now holds just "three".
  EXPECT_EQ(captureQueue->pendingTasks(), 3u);
  captureQueue->drain();
  EXPECT_EQ(captured, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(ClipboardMonitorTest, StartTwiceKeepsOneTimerAndReseedsTheCount) {
  monitor->start();
  copy("between tick and second start");
  // The second start takes over the count that the copy has just raised, which is why the tick
  // below finds no change. It must also replace or keep the first timer: two live ones would poll
  // twice per interval.
  monitor->start();
  EXPECT_EQ(queue->liveTimers(), 1u);
  tick();
  EXPECT_TRUE(captured.empty());
}

TEST_F(ClipboardMonitorTest, ChangesWhileStoppedAreNotCapturedAfterARestart) {
  monitor->start();
  monitor->stop();
  // A second stop has no timer left to cancel and must do no harm.
  monitor->stop();
  EXPECT_EQ(queue->liveTimers(), 0u);
  copy("while stopped");
  // Restarting seeds the count anew. Had the monitor kept the count from before the stop, the tick
  // would take "while stopped" for a fresh change.
  monitor->start();
  tick();
  EXPECT_TRUE(captured.empty());
  copy("after restart");
  tick();
  EXPECT_EQ(captured, std::vector<std::string>{"after restart"});
}

TEST_F(ClipboardMonitorTest, EventsReachTheCallbackBeforeStreamsAndStreamsEndWhenDropped) {
  std::vector<std::string> streamed;
  // The stream lasts as long as this handle, so it has to stay in scope until the events have
  // arrived.
  Subscription kept = monitor->snapshots([&](const ClipboardSnapshot& snapshot) {
    streamed.push_back(textOf(snapshot));
    order.push_back("stream");
  });
  Subscription dropped = monitor->snapshots([&](const ClipboardSnapshot&) { order.push_back("dropped stream"); });
  dropped.reset();

  monitor->start();
  copy("hello");
  tick();
  EXPECT_EQ(streamed, std::vector<std::string>{"hello"});
  EXPECT_EQ(order, (std::vector<std::string>{"callback", "stream"}));
}

TEST_F(ClipboardMonitorTest, WithoutACallbackStreamsStillReceiveEvents) {
  // Replaces the fixture's monitor, so the one with a callback is gone before anything starts.
  monitor = makeMonitor(false);
  std::vector<std::string> streamed;
  Subscription subscription =
      monitor->snapshots([&](const ClipboardSnapshot& snapshot) { streamed.push_back(textOf(snapshot)); });
  monitor->start();
  copy("no callback");
  tick();
  EXPECT_EQ(streamed, std::vector<std::string>{"no callback"});
}

TEST_F(ClipboardMonitorTest, ReleasedMonitorsTimerDoesNothing) {
  monitor->start();
  // The fixture holds the one strong reference, so this ends the monitor. Its timer has to go with
  // it, or the tick below would call into an object that no longer exists.
  monitor.reset();
  EXPECT_EQ(queue->liveTimers(), 0u);
  copy("after release");
  tick();
  EXPECT_TRUE(captured.empty());
}

TEST_F(ClipboardMonitorTest, OwnWritesAreNotCapturedAgainEvenWhenTheWriteFails) {
  monitor->start();
  // The callback tells the monitor which change the client's write made, so the next tick takes
  // that change as seen.
  DesktopPasteboardClient client(pasteboard, makeOwnWriteCallback(monitor));
  client.write({{"public.utf8-plain-text", bytesFromString("written back"), std::nullopt}});
  tick();
  EXPECT_TRUE(captured.empty());

  // The clipboard changed, then the write failed: still ours, not new content.
  pasteboard->failAfterChange = true;
  EXPECT_THROW(client.write({{"public.utf8-plain-text", bytesFromString("half written"), std::nullopt}}),
               ClipboardWriterError);
  tick();
  EXPECT_TRUE(captured.empty());

  // Shows that the own-write mark covers the writes above and does not swallow the next foreign
  // change.
  copy("from another application");
  tick();
  EXPECT_EQ(captured, std::vector<std::string>{"from another application"});
}

TEST_F(ClipboardMonitorTest, ExcludedContentIsNotCaptured) {
  monitor->start();
  ClipboardRepresentationRead secret("public.utf8-plain-text", bytesFromString("excluded"));
  // Hashes the same type and bytes that the copy below offers; a different type name could give
  // another hash and the exclusion would miss.
  std::string hash = ClipboardCapturePipeline::contentHash(secret);
  // Upper-cased to show that letter case does not matter in the match. The cast to unsigned char
  // is needed because toupper is undefined for negative char values.
  for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  monitor->excludeContentHash(hash);
  copy("excluded");
  tick();
  EXPECT_TRUE(captured.empty());
}

TEST_F(ClipboardMonitorTest, TheClipboardIsToldOnceAChangeWasReadAndNotBefore) {
  monitor->start();
  copy("polled");
  tick();
  pasteboard->reports = true;
  // Change 1 was found by the tick, change 2 is read through its report, so draining captureQueue
  // is enough here.
  copy("reported");
  captureQueue->drain();
  // Told after the read: the captures kept their bytes.
  EXPECT_EQ(captured, (std::vector<std::string>{"polled", "reported"}));
  EXPECT_EQ(pasteboard->released, (std::vector<std::int64_t>{1, 2}));

  // A read that a change overtook tells nothing of the newer change.
  pasteboard->reports = false;
  copy("raced");
  pasteboard->onNextContentsRead = [this] { copy("settled"); };
  tick();
  // "raced" is change 3 and "settled" is change 4. The dropped read releases neither, so the list
  // still ends at 2.
  EXPECT_EQ(pasteboard->released, (std::vector<std::int64_t>{1, 2}));
}

// A clipboard that reports its changes has each read at once, without a tick.
class ReportedChangesTest : public ClipboardMonitorTest {
 protected:
  // The fake heeds this flag at the time of a change, so a test may switch it off again after
  // start.
  ReportedChangesTest() { pasteboard->reports = true; }
};

TEST_F(ReportedChangesTest, EachChangeIsReadWhenReportedAndCapturedInOrder) {
  copy("already there");
  monitor->start();
  // No tick lies between the copies. Polling would find just "three" here; the reports catch each
  // text before the next replaces it.
  for (const char* text : {"one", "two", "three"}) copy(text);
  captureQueue->drain();
  EXPECT_EQ(captured, (std::vector<std::string>{"one", "two", "three"}));
  tick();  // the poll finds nothing left to read
  EXPECT_EQ(captured.size(), 3u);
}

TEST_F(ReportedChangesTest, TheTickStillFindsAChangeThatWasNotReported) {
  monitor->start();
  pasteboard->reports = false;
  copy("not reported");
  // Without a report the copy alone starts no read, so what follows is the poll's doing.
  EXPECT_EQ(captureQueue->pendingTasks(), 0u);
  tick();
  EXPECT_EQ(captured, std::vector<std::string>{"not reported"});
}

TEST_F(ReportedChangesTest, NothingIsReadBeforeStartOrAfterStopAndRestartsSubscribeOnce) {
  copy("before start");
  EXPECT_EQ(pasteboard->observers(), 0u);
  monitor->start();
  monitor->start();
  EXPECT_EQ(pasteboard->observers(), 1u);
  copy("running");
  // The capture of "running" is still waiting on captureQueue at this point and is processed later
  // all the same: stop ends the reading, not the work already queued.
  monitor->stop();
  EXPECT_EQ(pasteboard->observers(), 0u);
  copy("while stopped");
  monitor->start();
  copy("restarted");
  captureQueue->drain();
  EXPECT_EQ(captured, (std::vector<std::string>{"running", "restarted"}));
}

// Reports come on the clipboard's own thread; a monitor let go meanwhile ends
// where it is let go, never later on that thread.
TEST_F(ReportedChangesTest, AReportInFlightDoesNotHoldTheMonitor) {
  monitor->start();
  std::weak_ptr<ClipboardMonitor> watched = monitor;
  bool endedWhenLetGo = false;
  // Runs just as the report is handed to the queue and drops the one strong reference. The monitor
  // can end right there only if the report itself holds at most a weak reference.
  queue->beforeNextAsync = [&] {
    monitor.reset();
    endedWhenLetGo = watched.expired();
  };
  copy("while let go");
  EXPECT_TRUE(endedWhenLetGo);
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(pasteboard->observers(), 0u);
}

TEST_F(ReportedChangesTest, OwnWritesAreStillNotCaptured) {
  monitor->start();
  DesktopPasteboardClient client(pasteboard, makeOwnWriteCallback(monitor));
  // Both this write and the copy after it reach the monitor as reports, so the own-write mark is
  // all that tells them apart.
  client.write({{"public.utf8-plain-text", bytesFromString("written back"), std::nullopt}});
  copy("from another application");
  captureQueue->drain();
  EXPECT_EQ(captured, std::vector<std::string>{"from another application"});
}

TEST_F(ReportedChangesTest, ReadsAreLimitedToThePolicysMaximumAndAnOversizedChangeIsNotCaptured) {
  // Checked with ASSERT because calling an empty std::function on the next line would throw.
  ASSERT_TRUE(pasteboard->sizeLimit);
  EXPECT_EQ(pasteboard->sizeLimit(), ClipboardCapturePolicy::defaultMaximumByteSize);
  ClipboardCapturePolicy policy;
  policy.maximumByteSize = 1000;
  pipeline->updatePolicy(policy);
  // The limit follows the policy without a new monitor or a restart, so it is looked up at the
  // time of the call.
  EXPECT_EQ(pasteboard->sizeLimit(), 1000);

  monitor->start();
  // One byte over the limit of 1000, the smallest size that has to be turned away.
  pasteboard->setOversized("public.utf8-plain-text", 1001);
  copy("small");
  captureQueue->drain();
  EXPECT_EQ(captured, std::vector<std::string>{"small"});
}

TEST(ThreadDispatchQueueTest, RunsTasksInOrderOnItsOwnThread) {
  ThreadDispatchQueue queue("test-queue");
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) queue.async([&seen, i] { seen.push_back(i); });
  // Tasks run in order and sync returns after its own has run, so the 100 earlier ones are
  // finished by now. This is also what lets the test's thread read seen without a data race.
  std::thread::id worker = queue.sync([] { return std::this_thread::get_id(); });
  EXPECT_NE(worker, std::this_thread::get_id());
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  // An exception in the task travels back to the caller of sync instead of ending the worker
  // thread. The lambda names int as its result because a body that just throws would otherwise
  // give void.
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("task failed"); }), std::runtime_error);
}

}  // namespace
}  // namespace pellary::app

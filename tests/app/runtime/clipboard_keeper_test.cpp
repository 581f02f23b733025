#include "app/runtime/clipboard_keeper.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/app/runtime/support/manual_dispatch_queue.h"

namespace pellary::app {
namespace {

using testing::FakePasteboard;
using testing::ManualDispatchQueue;

class RefusingWriter final : public ClipboardWriting {
 public:
  ClipboardWriteReceipt write(const ClipPayload&, ClipboardWriteMode) override {
    ADD_FAILURE() << "nothing was to be put back";
    return {};
  }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>&, const std::string&, ClipboardWriteMode) override {
    ADD_FAILURE() << "nothing was to be put back";
    return {};
  }
};

// The clipboard's own thread reports changes and asks about hand-overs. What
// it runs never holds the keeper: a keeper let go meanwhile ends at once,
// never later on that thread, where it would end the clipboard from inside
// the clipboard's reader.
TEST(ClipboardKeeperTest, TheClipboardsThreadNeverHoldsTheKeeper) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  pasteboard->reports = true;
  auto worker = std::make_shared<ManualDispatchQueue>(false);
  auto keeper = std::make_shared<ClipboardKeeper>(pasteboard, nullptr, worker);
  keeper->start(std::make_shared<RefusingWriter>());
  pasteboard->set({{"public.utf8-plain-text", "held"}});
  keeper->noteCapture(pasteboard->changeCount(), "hash of held");
  EXPECT_EQ(pasteboard->askToKeep(), true);

  std::weak_ptr<ClipboardKeeper> watched = keeper;
  bool endedWhenLetGo = false;
  worker->beforeNextAsync = [&] {
    keeper.reset();
    endedWhenLetGo = watched.expired();
  };
  pasteboard->set({});  // the owner quits: its copy is due to go back
  EXPECT_TRUE(endedWhenLetGo);
  worker->drain();
  EXPECT_TRUE(pasteboard->writesSoFar().empty());
  EXPECT_EQ(pasteboard->askToKeep(), false);
}

}  // namespace
}  // namespace pellary::app

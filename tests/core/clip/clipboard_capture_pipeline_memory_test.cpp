#include <gtest/gtest.h>

#include <string>

#include "core/clip/clipboard_capture_pipeline.h"

namespace pellary {
namespace {

ClipboardRead plainRead(std::int64_t changeCount, const std::string& text) {
  ClipboardRead read;
  read.changeCount = changeCount;
  read.capturedAt = Date::fromSecondsSince1970(1000 + static_cast<double>(changeCount));
  read.availableTypes.insert("public.utf8-plain-text");
  read.representations.emplace_back("public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt,
                                    std::nullopt);
  return read;
}

// A long session remembers only the latest distinct contents: a copy of one
// of them is a duplicate, a copy of content from long before is new again.
TEST(CapturePipelineMemoryTest, OnlyTheLatestContentsCountAsSeen) {
  ClipboardCapturePipeline pipeline{ClipboardCapturePolicy{}};
  const auto copies = static_cast<std::int64_t>(ClipboardCapturePipeline::seenContentHashCapacity) + 1;
  std::int64_t change = 0;
  for (std::int64_t i = 0; i < copies; ++i) {
    ASSERT_TRUE(pipeline.process(plainRead(++change, "copy " + std::to_string(i))).isCaptured());
  }
  struct Case {
    const char* name;
    std::int64_t copy;
    ClipboardCaptureDisposition disposition;
  };
  for (const Case c : {Case{"the latest", copies - 1, ClipboardCaptureDisposition::duplicate},
                       Case{"the oldest still kept", 1, ClipboardCaptureDisposition::duplicate},
                       Case{"one past the capacity", 0, ClipboardCaptureDisposition::newContent}}) {
    SCOPED_TRACE(c.name);
    const ClipboardCaptureOutcome outcome = pipeline.process(plainRead(++change, "copy " + std::to_string(c.copy)));
    ASSERT_TRUE(outcome.isCaptured());
    EXPECT_EQ(outcome.event().disposition, c.disposition);
  }
}

}  // namespace
}  // namespace pellary

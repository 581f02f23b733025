#include "app/runtime/pasteboard_writer.h"

#include <gtest/gtest.h>

#include "tests/app/runtime/support/fake_pasteboard.h"

namespace pellary::app {
namespace {

using testing::FakePasteboard;

ClipRepresentation representation(std::string uti, std::optional<std::string> data,
                                  std::optional<std::string> path) {
  std::optional<Bytes> bytes;
  if (data) bytes = bytesFromString(*data);
  return {std::move(uti), std::move(bytes), std::move(path)};
}

TEST(PasteboardWriterTest, WritesEveryRepresentationInOneWrite) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  std::vector<std::int64_t> marked;
  AppKitPasteboardClient client(pasteboard, [&](std::int64_t change) { marked.push_back(change); });

  std::int64_t change = client.write({
      representation("public.file-url", std::nullopt, "/tmp/a b/ü.txt"),
      representation("public.html", std::nullopt, "/tmp/page.html"),
      representation("public.utf8-plain-text", "data wins", "/tmp/ignored"),
      representation("public.png", std::nullopt, std::nullopt),
  });

  EXPECT_EQ(change, 1);
  EXPECT_EQ(marked, std::vector<std::int64_t>{1});
  ASSERT_EQ(pasteboard->writes.size(), 1u);
  EXPECT_EQ(pasteboard->writes[0],
            (std::vector<PasteboardItem>{{"public.file-url", bytesFromString("file:///tmp/a%20b/%C3%BC.txt")},
                                         {"public.html", bytesFromString("/tmp/page.html")},
                                         {"public.utf8-plain-text", bytesFromString("data wins")}}));
}

TEST(PasteboardWriterTest, OnlyEmptyRepresentationsStillChangeTheClipboard) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  AppKitPasteboardClient client(pasteboard);
  EXPECT_EQ(client.write({representation("public.png", std::nullopt, std::nullopt)}), 1);
  EXPECT_TRUE(pasteboard->contents()->types.empty());
}

TEST(PasteboardWriterTest, ARefusedTypeFailsTheWholeWriteAndLeavesTheClipboardAlone) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  pasteboard->set({{"public.utf8-plain-text", "before"}});
  pasteboard->refusedTypes = {"com.example.private"};
  bool marked = false;
  AppKitPasteboardClient client(pasteboard, [&](std::int64_t) { marked = true; });
  try {
    client.write({representation("public.utf8-plain-text", "new", std::nullopt),
                  representation("com.example.private", "x", std::nullopt)});
    FAIL() << "the write should fail";
  } catch (const ClipboardWriterError& error) {
    EXPECT_EQ(error, ClipboardWriterError::pasteboardRejectedRepresentation("com.example.private"));
  }
  EXPECT_FALSE(marked);
  EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), "before");
}

class RecordingWriter final : public ClipboardWriting {
 public:
  ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode mode) override {
    calls.push_back("one:" + payload.clip.previewText.value_or("") + ":" + std::string(rawValue(mode)));
    return {5, Date{1}};
  }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>& payloads, const std::string& separator,
                              ClipboardWriteMode mode) override {
    calls.push_back("many:" + std::to_string(payloads.size()) + ":" + separator + ":" + std::string(rawValue(mode)));
    throw ClipboardWriterError::plainTextUnavailable();
  }
  std::vector<std::string> calls;
};

TEST(PasteboardWriterTest, TheClipboardWriterForwardsBothWrites) {
  auto inner = std::make_shared<RecordingWriter>();
  AppKitClipboardWriter writer(inner);
  ClipPayload payload;
  payload.clip.previewText = "p";
  EXPECT_EQ(writer.write(payload, ClipboardWriteMode::complete), (ClipboardWriteReceipt{5, Date{1}}));
  EXPECT_THROW(writer.write({payload, payload}, "\n", ClipboardWriteMode::plainText), ClipboardWriterError);
  EXPECT_EQ(inner->calls, (std::vector<std::string>{"one:p:complete", "many:2:\n:plainText"}));
}

TEST(PasteboardWriterTest, AnOwnWriteCallbackWithoutAMonitorDoesNothing) {
  OwnWriteCallback callback = makeOwnWriteCallback(nullptr);
  ASSERT_TRUE(callback);
  EXPECT_NO_THROW(callback(3));
}

}  // namespace
}  // namespace pellary::app

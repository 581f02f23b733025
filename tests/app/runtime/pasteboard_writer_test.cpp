/*
 * Checks how clip representations become pasteboard items, first through DesktopPasteboardClient
 * alone and then through TabrelClipboardWriter on top of it. FakePasteboard records the writes,
 * counts changes and refuses chosen types. A successful write yields the new change count, which
 * also goes to the callback for own writes. A refused write must throw, leave the contents alone
 * and never reach that callback.
 */
#include "app/runtime/pasteboard_writer.h"

#include <gtest/gtest.h>

#include "tests/app/runtime/support/fake_pasteboard.h"

namespace pellary::app {
namespace {

using testing::FakePasteboard;

// Absent data stays nullopt and does not become empty bytes, which lets the tests tell a
// representation without data from one with empty data.
ClipRepresentation representation(std::string uti, std::optional<std::string> data, std::optional<std::string> path) {
  std::optional<Bytes> bytes;
  if (data) bytes = bytesFromString(*data);
  return {std::move(uti), std::move(bytes), std::move(path)};
}

TEST(PasteboardWriterTest, WritesEveryRepresentationInOneWrite) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  std::vector<std::int64_t> marked;
  DesktopPasteboardClient client(pasteboard, [&](std::int64_t change) { marked.push_back(change); });

  // The four entries take different routes. A file URL is built from the path, with the space as
  // %20 and ü as its UTF-8 bytes %C3%BC. HTML with only a path gets the path text itself, data
  // beats a path, and an entry with neither is dropped.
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
  DesktopPasteboardClient client(pasteboard);
  // Nothing is left to write, but the write still happens: the count goes to 1 and the clipboard
  // ends up without types.
  EXPECT_EQ(client.write({representation("public.png", std::nullopt, std::nullopt)}), 1);
  EXPECT_TRUE(pasteboard->contents()->types.empty());
}

TEST(PasteboardWriterTest, ARefusedTypeFailsTheWholeWriteAndLeavesTheClipboardAlone) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  pasteboard->set({{"public.utf8-plain-text", "before"}});
  pasteboard->refusedTypes = {"com.example.private"};
  bool marked = false;
  DesktopPasteboardClient client(pasteboard, [&](std::int64_t) { marked = true; });
  try {
    // The acceptable text comes first, so a client that wrote item by item would already have
    // replaced "before" when the second type is refused.
    client.write({representation("public.utf8-plain-text", "new", std::nullopt),
                  representation("com.example.private", "x", std::nullopt)});
    FAIL() << "the write should fail";
  } catch (const ClipboardWriterError& error) {
    EXPECT_EQ(error, ClipboardWriterError::pasteboardRejectedRepresentation("com.example.private"));
  }
  EXPECT_FALSE(marked);
  EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), "before");
}

TEST(PasteboardWriterTest, TheClipboardWriterWritesThroughTheClientAndReportsTheOwnWrite) {
  auto pasteboard = std::make_shared<FakePasteboard>();
  pasteboard->set({{"public.utf8-plain-text", "before"}});
  std::vector<std::int64_t> ownWrites;
  // This client gets no callback, so the recorded own writes come from the writer alone.
  auto client = std::make_shared<DesktopPasteboardClient>(pasteboard);
  TabrelClipboardWriter writer(
      client, [] { return Date{7}; }, [&](std::int64_t change) { ownWrites.push_back(change); });

  ClipPayload payload;
  payload.clip.kind = ClipKind::text;
  payload.representations = {representation("public.utf8-plain-text", "again", std::nullopt)};
  // The set() above was change 1, so this write is change 2. The date comes from the fixed clock.
  EXPECT_EQ(writer.write(payload, ClipboardWriteMode::complete), (ClipboardWriteReceipt{2, Date{7}}));
  // Two payloads are joined by the separator into one write, so the count rises by one, to 3, and
  // the text becomes "again+again".
  EXPECT_EQ(writer.write({payload, payload}, "+", ClipboardWriteMode::plainText).changeCount, 3);
  EXPECT_EQ(ownWrites, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), "again+again");

  // A refused write is no own write and passes its error on.
  pasteboard->refusedTypes = {"public.utf8-plain-text"};
  EXPECT_THROW(writer.write(payload, ClipboardWriteMode::complete), ClipboardWriterError);
  EXPECT_EQ(ownWrites.size(), 2u);
}

TEST(PasteboardWriterTest, AnOwnWriteCallbackWithoutAMonitorDoesNothing) {
  // Even without a monitor the result is callable, so the caller need not test it first.
  OwnWriteCallback callback = makeOwnWriteCallback(nullptr);
  ASSERT_TRUE(callback);
  EXPECT_NO_THROW(callback(3));
}

}  // namespace
}  // namespace pellary::app

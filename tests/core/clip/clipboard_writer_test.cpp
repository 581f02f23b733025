#include "core/clip/clipboard_writer.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

class FakePasteboard : public ClipboardPasteboardClient {
 public:
  std::int64_t write(const std::vector<ClipRepresentation>& representations) override {
    ++calls;
    if (failWith) throw *failWith;
    written = representations;
    return ++changeCount;
  }
  int calls = 0;
  std::int64_t changeCount = 40;
  std::vector<ClipRepresentation> written;
  std::optional<ClipboardWriterError> failWith;
};

ClipRepresentation rep(std::string uti, std::optional<std::string> data, std::optional<std::string> path = {}) {
  return {std::move(uti), data ? std::optional(bytesFromString(*data)) : std::nullopt, std::move(path)};
}

ClipPayload entry(std::optional<std::string> fullText, std::vector<ClipRepresentation> reps) {
  ClipPayload p;
  p.clip.fullText = std::move(fullText);
  p.representations = std::move(reps);
  return p;
}

class ClipboardWriterTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::vector<std::int64_t> ownWrites;
  TabrelClipboardWriter writer{pasteboard, [] { return Date::fromSecondsSince1970(77); },
                               [this](std::int64_t count) { ownWrites.push_back(count); }};
};

TEST_F(ClipboardWriterTest, CompleteWriteKeepsRepresentationsWithContent) {
  const auto receipt = writer.write(entry("abc", {rep("public.html", "<b>abc</b>"), rep("public.png", std::nullopt),
                                                  rep("public.file-url", std::nullopt, "/tmp/a")}),
                                    ClipboardWriteMode::complete);
  EXPECT_EQ(pasteboard->written,
            (std::vector{rep("public.html", "<b>abc</b>"), rep("public.file-url", std::nullopt, "/tmp/a")}));
  EXPECT_EQ(receipt, (ClipboardWriteReceipt{41, Date::fromSecondsSince1970(77)}));
  EXPECT_EQ(ownWrites, std::vector<std::int64_t>{41});
}

TEST_F(ClipboardWriterTest, CompleteWriteFallsBackToTheFullText) {
  writer.write(entry("abc", {rep("public.png", std::nullopt)}), ClipboardWriteMode::complete);
  EXPECT_EQ(pasteboard->written, std::vector{rep("public.utf8-plain-text", "abc")});
  EXPECT_THROW(writer.write(entry(std::nullopt, {}), ClipboardWriteMode::complete), ClipboardWriterError);
  EXPECT_EQ(pasteboard->calls, 1);
}

TEST_F(ClipboardWriterTest, PlainTextIsChosenInTheFixedOrder) {
  const std::string invalidUtf8 = "\xff\xfe";
  struct Case {
    const char* name;
    ClipPayload payload;
    std::string written;
  };
  const Case cases[] = {
      {"empty full text wins", entry("", {rep("public.utf8-plain-text", "other")}), ""},
      {"invalid UTF-8 skips to HTML",
       entry(std::nullopt, {rep("public.utf8-plain-text", invalidUtf8), rep("public.html", "<i>x</i>")}), "<i>x</i>"},
      {"a path of the type counts", entry(std::nullopt, {rep("public.utf8-plain-string", std::nullopt, "/p")}), "/p"},
      {"any path last", entry(std::nullopt, {rep("public.png", "img"), rep("public.file-url", std::nullopt, "/tmp/f")}),
       "/tmp/f"},
  };
  for (const auto& c : cases) {
    writer.write(c.payload, ClipboardWriteMode::plainText);
    EXPECT_EQ(pasteboard->written, std::vector{rep("public.utf8-plain-text", c.written)}) << c.name;
  }
  // Only the first representation of a type is looked at.
  EXPECT_THROW(writer.write(entry(std::nullopt, {rep("public.rtf", invalidUtf8), rep("public.rtf", "{\\rtf}")}),
                            ClipboardWriteMode::plainText),
               ClipboardWriterError);
}

TEST_F(ClipboardWriterTest, SeveralEntriesAreJoinedWhateverTheMode) {
  for (auto mode : {ClipboardWriteMode::complete, ClipboardWriteMode::plainText}) {
    writer.write(std::vector{entry("a", {}), entry("b", {})}, "\n", mode);
    EXPECT_EQ(pasteboard->written, std::vector{rep("public.utf8-plain-text", "a\nb")});
  }
  const int callsBefore = pasteboard->calls;
  EXPECT_THROW(writer.write(std::vector{entry("a", {}), entry(std::nullopt, {})}, "\n", ClipboardWriteMode::complete),
               ClipboardWriterError);
  EXPECT_THROW(writer.write(std::vector<ClipPayload>{}, "\n", ClipboardWriteMode::complete), ClipboardWriterError);
  EXPECT_EQ(pasteboard->calls, callsBefore);
  // One entry is written as a single write in its mode.
  writer.write(std::vector{entry("a", {rep("public.html", "<p>a</p>")})}, "\n", ClipboardWriteMode::complete);
  EXPECT_EQ(pasteboard->written, std::vector{rep("public.html", "<p>a</p>")});
}

TEST_F(ClipboardWriterTest, AFailedClientWriteIsNotReportedAsOwn) {
  pasteboard->failWith = ClipboardWriterError::pasteboardRejectedRepresentation("public.png");
  try {
    writer.write(entry("x", {}), ClipboardWriteMode::complete);
    FAIL();
  } catch (const ClipboardWriterError& e) {
    EXPECT_EQ(e, ClipboardWriterError::pasteboardRejectedRepresentation("public.png"));
  }
  EXPECT_TRUE(ownWrites.empty());
}

}  // namespace
}  // namespace pellary

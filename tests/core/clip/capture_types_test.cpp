#include "core/clip/capture_types.h"

#include <gtest/gtest.h>

#include "core/clip/clipboard_interfaces.h"

namespace pellary {
namespace {

TEST(ClipboardRepresentationRead, SizeRule) {
  struct Case {
    const char* name;
    ClipboardRepresentationRead read;
    std::int64_t size;
  };
  const Case cases[] = {
      {"bytes", {"public.png", Bytes(12, 1)}, 12},
      {"ascii path", {"public.file-url", std::nullopt, "/a/b/c"}, 6},
      {"path counts UTF-8 bytes", {"public.file-url", std::nullopt, "abcde\xC3\xA9"}, 7},
      {"neither", {"public.png"}, 0},
      {"given zero wins", {"public.png", Bytes(12, 1), std::nullopt, 0}, 0},
      {"given negative wins", {"public.png", Bytes(3, 1), std::nullopt, -5}, -5},
      {"bytes before path", {"public.file-url", Bytes(2, 1), "/abc"}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read.byteSize, c.size) << c.name;
}

TEST(ClipboardCaptureIgnoreReason, ComparesCaseAndPayload) {
  using R = ClipboardCaptureIgnoreReason;
  EXPECT_NE(R::protectedMarker("a"), R::protectedMarker("b"));
  EXPECT_EQ(R::exceedsMaximumByteSize(10, 5), R::exceedsMaximumByteSize(10, 5));
  EXPECT_NE(R::exceedsMaximumByteSize(10, 5), R::exceedsMaximumByteSize(5, 10));
  EXPECT_NE(R::paused(), R::unchanged());
  EXPECT_EQ(ClipboardCaptureOutcome::ignored(R::paused()), ClipboardCaptureOutcome::ignored(R::paused()));
  EXPECT_FALSE(ClipboardCaptureOutcome::ignored(R::paused()).isCaptured());
}

TEST(ClipboardCapturePolicy, SetsCompareWhateverTheInsertionOrder) {
  ClipboardCapturePolicy a, b;
  a.ignoredSourceBundleIDs = {"x", "y"};
  b.ignoredSourceBundleIDs.insert("y");
  b.ignoredSourceBundleIDs.insert("x");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ClipboardCapturePolicy>{}(a), std::hash<ClipboardCapturePolicy>{}(b));
  EXPECT_EQ(ClipboardCapturePolicy::defaultMaximumByteSize, 50 * 1024 * 1024);
}

TEST(ClipboardInterfaces, ValueForms) {
  EXPECT_EQ(toJson(ClipboardSource{}), Json::object());
  EXPECT_EQ(fromJson<ClipboardSource>(Json::object()), ClipboardSource{});
  EXPECT_EQ(fromJson<ClipboardSource>(parseJson(R"({"bundleID":"a","appName":null})")),
            (ClipboardSource{"a", std::nullopt}));
  EXPECT_EQ(fromRawValue<ClipboardWriteMode>("plainText"), ClipboardWriteMode::plainText);
  EXPECT_FALSE(fromRawValue<ClipboardWriteMode>("plaintext").has_value());
  EXPECT_FALSE(fromRawValue<ClipboardWriteMode>("Complete").has_value());

  using E = ClipboardWriterError;
  EXPECT_EQ(E::pasteboardRejectedRepresentation("public.png"), E::pasteboardRejectedRepresentation("public.png"));
  EXPECT_FALSE(E::pasteboardRejectedRepresentation("public.png") == E::pasteboardRejectedRepresentation("public.tiff"));
  EXPECT_FALSE(E::pasteboardRejectedRepresentation("public.png") == E::noWritableRepresentation());

  ClipboardSnapshot a, b;
  a.markerTypes = {"m1", "m2"};
  b.markerTypes = {"m2", "m1"};
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace pellary

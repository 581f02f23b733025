// The Services router, the clip transfer policy and the preview builder:
// what may cross the history's boundary.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/automation/clip_transfer_policy.h"
#include "core/automation/preview_descriptor.h"
#include "core/automation/services_command_router.h"
#include "tests/core/automation/support/recording_integration_service.h"

namespace pellary {
namespace {

using Code = PellaryIntegrationError::Code;

// Leaves data as nullopt when none is given, because the cases below treat a representation
// without data differently from one that has some.
ClipRepresentation representation(std::string uti, std::optional<std::string> data,
                                  std::optional<std::string> path = std::nullopt) {
  std::optional<Bytes> bytes;
  if (data) bytes = bytesFromString(*data);
  return ClipRepresentation{std::move(uti), std::move(bytes), std::move(path)};
}

// Returns nullopt when the action succeeds, so that accepted and refused cases can share one
// comparison. Exceptions of other types are not caught and fail the test.
template <class Action>
std::optional<Code> errorOf(Action action) {
  try {
    action();
  } catch (const PellaryIntegrationError& error) {
    return error.code();
  }
  return std::nullopt;
}

// The markers are checked first and refuse the whole input, however harmless the text beside them
// is. After that, a representation stays if its type is on the safe list and it has data or a
// path. The kept ones hold their order and repeated types are not merged: PNG A, PDF, PNG B, text
// and an empty HTML become PNG A, PNG B and text.
TEST(ServicesCommandRouterTest, RefusesProtectedInputsKeepsSafeRepresentationsInOrderAndPassesTheRestOn) {
  const ClipRepresentation text = representation("public.utf8-plain-text", "hello");
  const ClipRepresentation pngA = representation("public.png", "png-a");
  const ClipRepresentation pngB = representation("public.png", "png-b");
  const ClipRepresentation fileByPath = representation("public.file-url", std::nullopt, "/home/user/a.txt");
  const ClipRepresentation pdf = representation("com.adobe.pdf", "%PDF");
  const ClipRepresentation empty = representation("public.html", std::nullopt);
  struct Case {
    const char* name;
    ServiceClipboardInput input;
    std::optional<Code> error;
    std::vector<ClipRepresentation> kept;  // what reaches the service
  };
  const std::vector<Case> cases{
      {"concealed marker beside text",
       {{text}, {"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}},
       Code::protectedClipboardContent,
       {}},
      {"password manager hint", {{text}, {"x-kde-passwordManagerHint"}}, Code::protectedClipboardContent, {}},
      {"file URL with a path only", {{fileByPath}, {"public.file-url"}}, std::nullopt, {fileByPath}},
      {"PDF only", {{pdf}, {"com.adobe.pdf"}}, Code::noSafeRepresentation, {}},
      {"a safe type without data or path", {{empty}, {}}, Code::noSafeRepresentation, {}},
      {"two PNGs and text", {{pngA, pdf, pngB, text, empty}, {}}, std::nullopt, {pngA, pngB, text}},
  };
  for (const Case& c : cases) {
    auto service = std::make_shared<testing::RecordingIntegrationService>();
    const ServicesCommandRouter router(service);
    EXPECT_EQ(errorOf([&] { router.saveInPellary(c.input); }), c.error) << c.name;
    if (c.error) {
      // A refused input must not reach the service at all, not even in part.
      EXPECT_TRUE(service->calls.empty()) << c.name;
    } else {
      ASSERT_EQ(service->serviceInputs.size(), 1u) << c.name;
      EXPECT_EQ(service->serviceInputs[0].representations, c.kept) << c.name;
      // The list of available types is passed on whole, including those whose representations were
      // dropped.
      EXPECT_EQ(service->serviceInputs[0].availableTypes, c.input.availableTypes) << c.name;
    }
  }
}

// Leaves both texts of the clip unset, so a case that needs text to show must add it to the result
// itself.
ClipPayload payload(ClipKind kind, std::vector<ClipRepresentation> representations, bool masked = false) {
  ClipPayload payload;
  payload.clip.uuid = Uuid::random();
  payload.clip.kind = kind;
  payload.clip.isMasked = masked;
  payload.clip.sourceAppName = "Files";
  payload.representations = std::move(representations);
  return payload;
}

// What a representation needs depends on its type: a file URL must have a path, while PNG must
// have data. So a file URL with data alone and a PNG with a path alone are both dropped here,
// which is stricter than the router's rule of data or path. The order of the rest is kept.
TEST(ClipTransferPolicyTest, KeepsSafeRepresentationsThatCarryWhatTheirTypeNeeds) {
  const ClipRepresentation fileWithPath = representation("public.file-url", "file:///a", "/a");
  const ClipRepresentation fileDataOnly = representation("public.file-url", "file:///b");
  const ClipRepresentation pngData = representation("public.png", "png");
  const ClipRepresentation pngPathOnly = representation("public.png", std::nullopt, "ab/cd.blob");
  const ClipRepresentation text = representation("public.utf8-plain-text", "text");
  const ClipRepresentation pdf = representation("com.adobe.pdf", "%PDF");
  struct Case {
    const char* name;
    ClipPayload payload;
    bool reveal;
    std::optional<Code> error;
    std::vector<ClipRepresentation> kept;
  };
  const std::vector<Case> cases{
      {"mixed",
       payload(ClipKind::file, {fileDataOnly, pngPathOnly, fileWithPath, pdf, pngData, text}),
       false,
       {},
       {fileWithPath, pngData, text}},
      {"masked with reveal", payload(ClipKind::text, {text}, true), true, {}, {text}},
      {"masked without reveal, checked first",
       payload(ClipKind::text, {pdf}, true),
       false,
       Code::maskedContentRequiresReveal,
       {}},
      {"nothing safe",
       payload(ClipKind::file, {fileDataOnly, pngPathOnly, pdf}),
       false,
       Code::noSafeRepresentation,
       {}},
  };
  for (const Case& c : cases) {
    std::optional<ClipTransferDescriptor> descriptor;
    EXPECT_EQ(errorOf([&] { descriptor = ClipTransferPolicy().descriptor(c.payload, c.reveal); }), c.error) << c.name;
    if (!c.error) {
      ASSERT_TRUE(descriptor.has_value()) << c.name;
      EXPECT_EQ(*descriptor, (ClipTransferDescriptor{c.payload.clip.uuid, c.kept})) << c.name;
    }
  }
  // Spells out the whole set, so adding or removing a type breaks this test until the change is
  // made here too.
  EXPECT_EQ(ClipTransferPolicy::safeTypes(),
            (std::set<std::string>{"public.file-url", "public.png", "public.tiff", "public.rtf", "public.html",
                                   "public.utf8-plain-text", "public.utf8-plain-string"}));
}

// A file clip shows its file even when a PNG comes first in the list. Its target is the URL text
// from the data, with %20 left as it is, not the path. If the first file representation has no
// path, the builder goes on to the image and does not try a second file. PNG wins over TIFF in
// whatever order they stand, an image wins over text even for a text clip, and the full text wins
// over the preview text.
TEST(PreviewDescriptorBuilderTest, ShowsTheFileThenAnImageThenTheText) {
  const ClipRepresentation file = representation("public.file-url", "file:///home/u/a%20b.txt", "/home/u/a b.txt");
  const ClipRepresentation fileWithoutPath = representation("public.file-url", "file:///x");
  const ClipRepresentation png = representation("public.png", "png-bytes");
  const ClipRepresentation tiff = representation("public.tiff", "tiff-bytes");
  ClipPayload textClip = payload(ClipKind::text, {});
  textClip.clip.fullText = "full";
  textClip.clip.previewText = "preview";
  ClipPayload previewOnly = payload(ClipKind::text, {});
  previewOnly.clip.previewText = "preview";
  // Without a source application the title falls back to a fixed name, which the case for this
  // clip expects.
  previewOnly.clip.sourceAppName.reset();
  ClipPayload textWithPng = payload(ClipKind::text, {png});
  textWithPng.clip.fullText = "full";
  ClipPayload masked = payload(ClipKind::text, {}, true);
  masked.clip.fullText = "secret";

  using Outcome = std::variant<PreviewDescriptor, Code>;
  struct Case {
    const char* name;
    ClipPayload payload;
    bool reveal;
    Outcome expected;
  };
  const std::vector<Case> cases{
      {"file", payload(ClipKind::file, {png, file}), false,
       PreviewDescriptor{"Files", PreviewContent::makeFile("file:///home/u/a%20b.txt")}},
      {"file without path, then PNG", payload(ClipKind::file, {fileWithoutPath, file, png}), false,
       PreviewDescriptor{"Files", PreviewContent::makeData(bytesFromString("png-bytes"), "public.png")}},
      {"image prefers PNG", payload(ClipKind::image, {tiff, png}), false,
       PreviewDescriptor{"Files", PreviewContent::makeData(bytesFromString("png-bytes"), "public.png")}},
      {"TIFF", payload(ClipKind::image, {tiff}), false,
       PreviewDescriptor{"Files", PreviewContent::makeData(bytesFromString("tiff-bytes"), "public.tiff")}},
      {"text clip with PNG", textWithPng, false,
       PreviewDescriptor{"Files", PreviewContent::makeData(bytesFromString("png-bytes"), "public.png")}},
      {"full text", textClip, false, PreviewDescriptor{"Files", PreviewContent::makeText("full")}},
      {"preview, no source", previewOnly, false,
       PreviewDescriptor{"Pellary Entry", PreviewContent::makeText("preview")}},
      {"nothing to show", payload(ClipKind::text, {}), false, Code::unsupportedPreviewContent},
      {"masked", masked, false, Code::maskedContentRequiresReveal},
      {"masked revealed", masked, true, PreviewDescriptor{"Files", PreviewContent::makeText("secret")}},
  };
  for (const Case& c : cases) {
    // No case expects this starting value, so it cannot pass for a real result. The builder then
    // replaces it with a descriptor or with the code of its error, and one comparison covers both
    // kinds of outcome.
    Outcome outcome = Code::dependencyUnavailable;
    try {
      outcome = PreviewDescriptorBuilder().descriptor(c.payload, c.reveal);
    } catch (const PellaryIntegrationError& error) {
      outcome = error.code();
    }
    EXPECT_EQ(outcome, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pellary

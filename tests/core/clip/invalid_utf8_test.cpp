// Text whose bytes are not valid UTF-8: its bytes are kept as they came, and
// what is shown, searched and checked for secrets has U+FFFD in place of each
// invalid sequence, so the entry is neither blank nor a way past the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clip/clipboard_ingestion.h"
#include "core/clip/privacy_classifier.h"
#include "core/foundation/text.h"

namespace pellary {
namespace {

ClipRepresentation plainText(const std::string& bytes) {
  return {"public.utf8-plain-text", Bytes(bytes.begin(), bytes.end()), std::nullopt};
}

TEST(InvalidUtf8Test, TheTextShownAndIndexedHasReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases{
      {"a Latin-1 letter", "caf\xE9 au lait", "caf\uFFFD au lait"},
      {"bytes that start nothing", "\xFF\xFE", "\uFFFD\uFFFD"},
      {"a sequence cut off at the end", "price \xE2\x82", "price \uFFFD"},
      {"valid text is left alone", "caf\u00e9", "caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ClipRepresentation> representations{plainText(c.bytes)};
    const std::optional<std::string> text = ClipboardIngestionService::extractedText(representations);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    EXPECT_TRUE(text::isValidUtf8(*text));
    const std::optional<std::string> preview = ClipboardIngestionService::previewText(text, representations);
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, c.text);
    // The representation itself still holds the bytes as they came.
    EXPECT_EQ(representations.front().data, Bytes(c.bytes.begin(), c.bytes.end()));
  }
}

TEST(InvalidUtf8Test, AnInvalidByteDoesNotHideASecretFromThePrivacyRules) {
  DefaultPrivacyClassifier classifier({}, {});
  const ClipboardSource editor{"org.example.Editor", "Editor"};
  const std::string privateKey = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\xFF\n-----END PRIVATE KEY-----";
  const PrivacyClassification result = classifier.classify(std::vector{plainText(privateKey)}, editor, {});
  ASSERT_FALSE(result.matches.empty());
  EXPECT_EQ(result.matches.front().category, PrivacyCategory::privateKey);
  EXPECT_EQ(result.effectiveAction, RetentionAction::never);
}

}  // namespace
}  // namespace pellary

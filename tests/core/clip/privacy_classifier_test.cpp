#include "core/clip/privacy_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clip/protected_markers.h"
#include "core/foundation/text.h"

namespace pellary {
namespace {

using C = PrivacyCategory;

const std::string privateKeyText = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----";
const ClipboardSource anySource{"org.example.Editor", "Editor"};
const ClipboardSource passwordManager{"org.keepassxc.KeePassXC", "KeePassXC"};

ClipRepresentation textRepresentation(const std::string& uti, const std::string& text) {
  return ClipRepresentation{uti, Bytes(text.begin(), text.end()), std::nullopt};
}

std::vector<PrivacyCategory> categories(const PrivacyClassification& classification) {
  std::vector<PrivacyCategory> out;
  for (const PrivacyMatch& match : classification.matches) out.push_back(match.category);
  return out;
}

class PrivacyClassifierTest : public ::testing::Test {
 protected:
  DefaultPrivacyClassifier classifier{{passwordManagerBundleIDList.begin(), passwordManagerBundleIDList.end()}, {}};
};

TEST_F(PrivacyClassifierTest, EveryProtectedMarkerMakesPasswordManagerContentWhateverTheText) {
  for (std::string_view marker : protectedMarkerTypeList) {
    const PrivacyClassification result =
        classifier.classify(std::vector{textRepresentation("public.utf8-plain-text", "jane@example.com"),
                                        ClipRepresentation{std::string(marker), Bytes{}, std::nullopt}},
                            anySource, {});
    EXPECT_EQ(result, (PrivacyClassification{
                          {{C::passwordManager, std::nullopt, 1.0}}, RetentionAction::never, std::nullopt, false}))
        << marker;
  }
}

TEST_F(PrivacyClassifierTest, PasswordManagerSourceComesFirstAndIsCaseSensitive) {
  EXPECT_EQ(categories(classifier.classify("jane@example.com", passwordManager, {})),
            (std::vector{C::passwordManager, C::email}));
  const ClipboardSource otherCase{"org.keepassxc.keepassxc", std::nullopt};
  EXPECT_EQ(categories(classifier.classify("jane@example.com", otherCase, {})), (std::vector{C::email}));
  const ClipboardSource noBundle{std::nullopt, "KeePassXC"};
  EXPECT_EQ(categories(classifier.classify("plain words", noBundle, {})), (std::vector<PrivacyCategory>{}));
}

TEST_F(PrivacyClassifierTest, SafeHashesWaveATextThroughInAnyLetterCase) {
  classifier.markSafe(text::uppercased(DefaultPrivacyClassifier::contentHash(privateKeyText)));
  EXPECT_EQ(classifier.classify(privateKeyText, passwordManager, {}), PrivacyClassification{});

  DefaultPrivacyClassifier givenUpperCase({},
                                          {text::uppercased(DefaultPrivacyClassifier::contentHash(privateKeyText))});
  EXPECT_EQ(categories(givenUpperCase.classify(privateKeyText, anySource, {})), (std::vector{C::privateKey}));
}

TEST_F(PrivacyClassifierTest, TextComesFromTheFirstUtf8TextTypeRepresentation) {
  const std::vector<ClipRepresentation> representations{
      textRepresentation("public.html", "<p>4111 1111 1111 1111</p>"),
      ClipRepresentation{"public.utf8-plain-text", std::nullopt, std::string("/tmp/x")},
      ClipRepresentation{"public.utf8-plain-string", Bytes{0xff, 0xfe}, std::nullopt},
      textRepresentation("public.text", "jane@example.com"),
      textRepresentation("public.plain-text", "NL91ABNA0417164300"),
  };
  EXPECT_EQ(categories(classifier.classify(representations, anySource, {})), (std::vector{C::email}));
}

TEST_F(PrivacyClassifierTest, WithoutTextOnlySourceAndSafeHashesApply) {
  const std::vector<ClipRepresentation> noText{textRepresentation("public.png", "jane@example.com"),
                                               ClipRepresentation{"public.utf8-plain-text", Bytes{0xc3}, std::nullopt}};
  EXPECT_EQ(classifier.classify(noText, anySource, {}), PrivacyClassification{});
  EXPECT_EQ(categories(classifier.classify(noText, passwordManager, {})), (std::vector{C::passwordManager}));
}

TEST_F(PrivacyClassifierTest, RulesDecideActionTtlAndSync) {
  const PrivacyRule emailOnly{C::email, RetentionAction::store, std::nullopt, true};
  const struct {
    std::string text;
    std::vector<PrivacyRule> rules;
    RetentionAction action;
    std::optional<double> ttl;
    bool sync;
  } cases[] = {
      {"sk-abcdefghijklmnop1234 NL91ABNA0417164300", {}, RetentionAction::storeMasked, 3600, false},
      {"BSN 111222333, IBAN NL91ABNA0417164300", DefaultPrivacyClassifier::balancedRules(),
       RetentionAction::storeMasked, 604800, false},
      {"NL91ABNA0417164300", {}, RetentionAction::storeMasked, 2592000, true},
      {"jane@example.com +31612345678", {}, RetentionAction::store, std::nullopt, true},
      {privateKeyText + " jane@example.com", {emailOnly}, RetentionAction::never, std::nullopt, false},
      {privateKeyText + " jane@example.com", DefaultPrivacyClassifier::storeEverythingRules(), RetentionAction::store,
       7776000, true},
      {"nothing to see", {emailOnly}, RetentionAction::store, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const PrivacyClassification result = classifier.classify(c.text, anySource, c.rules);
    EXPECT_EQ(result.effectiveAction, c.action) << c.text;
    EXPECT_EQ(result.ttl, c.ttl) << c.text;
    EXPECT_EQ(result.syncAllowed, c.sync) << c.text;
  }
}

TEST(PrivacyClassifierTables, AreTheSharedRuleTables) {
  EXPECT_EQ(&DefaultPrivacyClassifier::balancedRules(), &balancedPrivacyRules());
  EXPECT_EQ(&DefaultPrivacyClassifier::storeEverythingRules(), &storeEverythingPrivacyRules());
  EXPECT_EQ(DefaultPrivacyClassifier::contentHash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace pellary

#include "core/clip/clipboard_ingestion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/foundation/text.h"

namespace pellary {
namespace {

// Keeps saved payloads in memory; repeats by content hash bump the stored clip.
class MemoryClipStore : public ClipStore {
 public:
  Clip save(const ClipPayload& payload) override {
    if (failSaves) throw std::runtime_error("disk full");
    for (auto& stored : saved) {
      if (stored.clip.contentHash == payload.clip.contentHash) {
        stored.clip.useCount += 1;
        return stored.clip;
      }
    }
    ClipPayload copy = payload;
    copy.clip.id = static_cast<std::int64_t>(saved.size() + 1);
    saved.push_back(copy);
    return copy.clip;
  }
  std::optional<ClipPayload> clip(const Uuid&) override { return std::nullopt; }
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip&) override {}
  void deleteClip(const Uuid&, bool) override {}
  std::vector<Uuid> deleteAll(const std::string&, bool) override { return {}; }
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}

  std::vector<ClipPayload> saved;
  bool failSaves = false;
};

const Date captureTime = Date::fromSecondsSince1970(1'700'000'000);

ClipRepresentation textRep(const std::string& text, const std::string& uti = "public.utf8-plain-text") {
  return {uti, bytesFromString(text), std::nullopt};
}

ClipboardCaptureEvent event(std::vector<ClipRepresentation> reps, ClipboardSource source = {}) {
  ClipboardCaptureEvent e;
  e.snapshot.changeCount = 1;
  e.snapshot.capturedAt = captureTime;
  e.snapshot.source = std::move(source);
  e.snapshot.representations = std::move(reps);
  e.contentHash = "hash-" + std::to_string(e.snapshot.representations.size()) +
                  (e.snapshot.representations.empty() ? "" : e.snapshot.representations.front().uti);
  e.byteSize = 42;
  return e;
}

class IngestionTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryClipStore> store = std::make_shared<MemoryClipStore>();
  std::shared_ptr<DefaultPrivacyClassifier> classifier = std::make_shared<DefaultPrivacyClassifier>(
      std::set<std::string>{"org.keepassxc.KeePassXC"}, std::set<std::string>{});
  ClipboardIngestionService service{store, classifier, DefaultPrivacyClassifier::balancedRules(), std::nullopt};
};

TEST_F(IngestionTest, NeverDropsTheReadWithTheDecidingCategory) {
  const auto privateKey = service.ingest(
      event({textRep("-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----")}));
  EXPECT_EQ(privateKey, ClipboardIngestionOutcome::ignoredByPrivacy(PrivacyCategory::privateKey));
  const auto fromManager = service.ingest(event({textRep("hunter2")}, {"org.keepassxc.KeePassXC", "KeePassXC"}));
  EXPECT_EQ(fromManager, ClipboardIngestionOutcome::ignoredByPrivacy(PrivacyCategory::passwordManager));
  EXPECT_TRUE(store->saved.empty());
}

TEST_F(IngestionTest, AnApiKeyIsStoredMaskedForAnHour) {
  const std::string text = "token sk-abcdefghijklmnop1234567890";
  const auto outcome = service.ingest(event({textRep(text)}, {"org.example.term", "Terminal"}));
  ASSERT_TRUE(outcome.isStored());
  const Clip& clip = store->saved.at(0).clip;
  EXPECT_EQ(outcome.clip(), clip);
  EXPECT_TRUE(clip.isMasked);
  EXPECT_EQ(clip.fullText, text);
  EXPECT_EQ(clip.category, PrivacyCategory::apiKey);
  EXPECT_EQ(clip.expiresAt, captureTime + 3600);
  EXPECT_EQ(clip.ttlSource, TTLSource::category);
  EXPECT_TRUE(clip.syncExcluded);
  EXPECT_EQ(clip.sourceBundleID, "org.example.term");
  EXPECT_EQ(clip.byteSize, 42);
  EXPECT_EQ(clip.useCount, 0);
  EXPECT_EQ(clip.createdAt, captureTime);
}

TEST_F(IngestionTest, ExpiryComesFromTheCategoryOrTheDefault) {
  service.updatePrivacyRules(DefaultPrivacyClassifier::storeEverythingRules());
  service.ingest(event({textRep("mail me at someone@example.org")}));
  const Clip& email = store->saved.at(0).clip;
  EXPECT_EQ(email.category, PrivacyCategory::email);
  EXPECT_FALSE(email.isMasked);
  EXPECT_EQ(email.expiresAt, captureTime + 7776000);
  EXPECT_EQ(email.ttlSource, TTLSource::category);
  EXPECT_FALSE(email.syncExcluded);

  service.updateDefaultTTL(7776000);
  service.ingest(event({textRep("plain words"), textRep("<p>plain words</p>", "public.html")}));
  EXPECT_EQ(store->saved.at(1).clip.expiresAt, captureTime + 7776000);
  EXPECT_EQ(store->saved.at(1).clip.ttlSource, TTLSource::global);

  service.updateDefaultTTL(std::nullopt);
  service.ingest(event({textRep("more words"), textRep("x", "public.rtf"), textRep("y", "public.html")}));
  EXPECT_FALSE(store->saved.at(2).clip.expiresAt || store->saved.at(2).clip.ttlSource);
}

TEST_F(IngestionTest, ANegativeTtlExpiresAtCapture) {
  service.updatePrivacyRules({{PrivacyCategory::email, RetentionAction::store, -5, true}});
  service.ingest(event({textRep("someone@example.org")}));
  EXPECT_EQ(store->saved.at(0).clip.expiresAt, captureTime);
}

TEST_F(IngestionTest, AFailedSaveFailsTheIngestion) {
  store->failSaves = true;
  EXPECT_THROW(service.ingest(event({textRep("words")})), std::runtime_error);
}

TEST_F(IngestionTest, ARuleListNamingACategoryTwiceMasksAndRecordsByOneRule) {
  // Before, the classifier took the first API-key rule and the dominant
  // category the last, so the clip kept the IBAN's expiry under the API-key
  // category (or the other way round).
  const PrivacyRule keepKeys{PrivacyCategory::apiKey, RetentionAction::store, std::nullopt, true};
  const PrivacyRule maskKeys{PrivacyCategory::apiKey, RetentionAction::storeMasked, 3600, false};
  const PrivacyRule maskIbans{PrivacyCategory::iban, RetentionAction::storeMasked, 2592000, true};
  const std::vector<std::vector<PrivacyRule>> orders{{keepKeys, maskKeys, maskIbans}, {maskKeys, maskIbans, keepKeys}};
  for (std::size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    service.updatePrivacyRules(orders[i]);
    ClipboardCaptureEvent read = event({textRep("sk-abcdefghijklmnop1234567890 to NL91ABNA0417164300")});
    read.contentHash += std::to_string(i);
    ASSERT_TRUE(service.ingest(read).isStored());
    const Clip& clip = store->saved.at(i).clip;
    EXPECT_EQ(clip.category, PrivacyCategory::apiKey);
    EXPECT_TRUE(clip.isMasked);
    EXPECT_EQ(clip.expiresAt, captureTime + 3600);
    EXPECT_TRUE(clip.syncExcluded);
  }
}

TEST_F(IngestionTest, TheAdmissionCheckDecidesByReturnValueBeforeTheSave) {
  struct Case {
    const char* name;
    RetentionAction admitted;
    bool saved;
    bool masked;
  };
  const Case cases[] = {
      {"store", RetentionAction::store, true, false},
      {"masked", RetentionAction::storeMasked, true, true},
      {"never", RetentionAction::never, false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto rowStore = std::make_shared<MemoryClipStore>();
    std::optional<Clip> asked;
    ClipboardIngestionService admitting(rowStore, classifier, DefaultPrivacyClassifier::storeEverythingRules(),
                                        std::nullopt, [&](const Clip& clip) {
                                          asked = clip;
                                          return row.admitted;
                                        });
    // A save that would fail shows that a declined clip never reaches the store.
    rowStore->failSaves = !row.saved;
    const auto outcome = admitting.ingest(event({textRep("https://example.com/a")}, {"org.example.Chat", "Chat"}));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->kind, ClipKind::url);
    EXPECT_EQ(asked->sourceBundleID, "org.example.Chat");
    EXPECT_FALSE(asked->fullText.has_value()) << "the text is never copied for the check";
    EXPECT_EQ(outcome.isStored(), row.saved);
    EXPECT_EQ(outcome.isDeclinedByAdmission(), !row.saved);
    ASSERT_EQ(rowStore->saved.size(), row.saved ? 1u : 0u);
    if (row.saved) {
      EXPECT_EQ(rowStore->saved[0].clip.isMasked, row.masked);
      EXPECT_EQ(rowStore->saved[0].clip.fullText, "https://example.com/a");
    }
  }
}

TEST(IngestionDominantCategory, MostRestrictiveThenShortestThenDetectorOrder) {
  const auto& balanced = DefaultPrivacyClassifier::balancedRules();
  const auto match = [](PrivacyCategory c) { return PrivacyMatch{c, std::nullopt, 0.9}; };
  EXPECT_EQ(ClipboardIngestionService::dominantCategory({match(PrivacyCategory::iban), match(PrivacyCategory::apiKey)},
                                                        balanced),
            PrivacyCategory::apiKey);
  EXPECT_EQ(ClipboardIngestionService::dominantCategory({match(PrivacyCategory::email), match(PrivacyCategory::phone)},
                                                        balanced),
            PrivacyCategory::email);
  EXPECT_EQ(ClipboardIngestionService::dominantCategory({}, balanced), std::nullopt);
  // A category missing from a non-empty list takes its balanced rule: the
  // credit card (never) decides, not the e-mail address the list stores.
  const std::vector<PrivacyRule> partial{{PrivacyCategory::email, RetentionAction::store, std::nullopt, true}};
  EXPECT_EQ(ClipboardIngestionService::dominantCategory(
                {match(PrivacyCategory::email), match(PrivacyCategory::creditCard)}, partial),
            PrivacyCategory::creditCard);
}

TEST(ClipKindDetector, DetectsKindsInRuleOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> types;
    ClipKind kind;
  };
  const Case cases[] = {
      {"#fff", {}, ClipKind::color},
      {"  #a1b2c3\n", {}, ClipKind::color},
      {"#12345", {}, ClipKind::color},
      {"rgb(1, 2, 3)", {}, ClipKind::color},
      {"hsl(120deg, 100%, 25%)", {}, ClipKind::color},
      {"#ggg", {}, ClipKind::text},
      {"HTTPS://example.com", {}, ClipKind::url},
      {"mailto:a@b.c", {}, ClipKind::url},
      {"ftp://x.y", {}, ClipKind::text},
      {"example.com", {}, ClipKind::text},
      {"https://exa mple.com", {}, ClipKind::text},
      {"a {\n  b\n}", {}, ClipKind::code},
      {"a;\nb;\nc;\n\td", {}, ClipKind::code},  // indented after the third line
      {"  a;\nb;", {}, ClipKind::text},         // two lines are too few
      {"{\"a\": 1}", {"public.rtf"}, ClipKind::richText},
      {"one\r\ntwo\r\n  three {}", {}, ClipKind::text},  // CRLF pairs are no line feeds
      {"key: 1\nother: 2\nplain", {}, ClipKind::text},   // structured data alone is one signal
      {"SELECT a\nFROM b\nWHERE c: d\ne: f", {}, ClipKind::code},
      {"https://example.com", {"public.file-url"}, ClipKind::file},
  };
  for (const auto& c : cases) {
    std::vector<ClipRepresentation> reps;
    for (const auto& t : c.types) reps.push_back(textRep(c.text, t));
    EXPECT_EQ(ClipKindDetector::detect(reps, c.text), c.kind) << c.text;
  }
  EXPECT_EQ(ClipKindDetector::detect({{"public.png", Bytes{1}, std::nullopt}}, std::nullopt), ClipKind::image);
}

TEST(IngestionText, ExtractionAndPreview) {
  const std::vector<ClipRepresentation> png{{"public.png", Bytes{0x89}, std::nullopt}};
  EXPECT_EQ(ClipboardIngestionService::extractedText(png), std::nullopt);
  EXPECT_EQ(ClipboardIngestionService::previewText(std::nullopt, png), "Image");
  const std::vector<ClipRepresentation> invalidThenHtml{textRep("\xff"), textRep("<b>x</b>", "public.html")};
  EXPECT_EQ(ClipboardIngestionService::extractedText(invalidThenHtml), "<b>x</b>");
  const std::vector<ClipRepresentation> file{{"public.file-url", bytesFromString("file:///tmp/a"), "/tmp/a"}};
  EXPECT_EQ(ClipboardIngestionService::extractedText(file), "file:///tmp/a");
  EXPECT_EQ(ClipboardIngestionService::previewText(std::nullopt, {{"public.jpeg", std::nullopt, "/p"}}), "/p");

  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += "ab\n";
  const auto preview = ClipboardIngestionService::previewText(long_text, {});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), 1024u);
  EXPECT_EQ(preview->find('\n'), std::string::npos);
  EXPECT_EQ(preview->substr(0, 6), "ab ab ");
}

// The preview is taken from a prefix of the text; it must be the one the
// whole text gives, also where a replaced line break changes how characters
// group ("\r\n" splits in two; a mark after a break, or a prepended one
// before it, joins the space).
TEST(IngestionText, PreviewOfALongTextIsTheWholeTextsPreview) {
  const auto whole = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text::prefixCharacters(text, 1024);
  };
  const std::vector<std::pair<const char*, std::string>> pieces{
      {"crlf", "a\r\n"},
      {"mark after a break", "\n\u0301"},
      {"prepended mark, break, mark", "\u0600\n\u0301"},
      {"word and break", "word\n"},
  };
  for (const auto& [name, piece] : pieces) {
    std::string text;
    while (text.size() < 200'000) text += piece;
    EXPECT_EQ(ClipboardIngestionService::previewText(text, {}), whole(text)) << name;
  }
}

TEST(IngestionText, AnImageCopiedWithItsMarkupIsNamedByItsAltTextNeverByTheMarkup) {
  struct Case {
    const char* name;
    std::string markup;
    std::optional<std::string> text;
    std::string preview;
  };
  const std::vector<Case> cases{
      // As a browser offers it beside the PNG.
      {"alt text", R"(<meta charset='utf-8'><img src="https://example.org/teal.png" alt="teal square"/>)",
       "teal square", "teal square"},
      {"single quotes, entities", "<IMG SRC='a.png' ALT='Tom &amp; Jerry &quot;1&quot;'>", "Tom & Jerry \"1\"",
       "Tom & Jerry \"1\""},
      {"no alt", R"(<img src="https://example.org/teal.png">)", std::nullopt, "Image"},
      {"empty alt", R"(<img alt="  " src="a.png">)", std::nullopt, "Image"},
      {"data-alt is no alt", R"(<img data-alt="x" src="a.png">)", std::nullopt, "Image"},
      {"no image element", "<p>caption</p>", std::nullopt, "Image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ClipRepresentation> copy{{"public.png", Bytes{0x89, 0x50}, std::nullopt},
                                               textRep(c.markup, "public.html")};
    const std::optional<std::string> text = ClipboardIngestionService::extractedText(copy);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ClipboardIngestionService::previewText(text, copy), c.preview);
  }
  // Markup without an image is still the text of a rich entry.
  EXPECT_EQ(ClipboardIngestionService::extractedText({textRep("<b>x</b>", "public.html")}), "<b>x</b>");
}

TEST_F(IngestionTest, AnImageWithoutTextHasNoTextFields) {
  service.ingest(event({{"public.png", Bytes{0x89, 0x50}, std::nullopt}}));
  const Clip& clip = store->saved.at(0).clip;
  EXPECT_EQ(clip.kind, ClipKind::image);
  EXPECT_EQ(clip.previewText, "Image");
  EXPECT_FALSE(clip.fullText || clip.characterCount);
}

}  // namespace
}  // namespace pellary

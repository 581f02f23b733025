#include "core/clip/clip.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace pellary {
namespace {

Clip minimalClip() {
  Clip c;
  c.uuid = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  c.createdAt = Date::fromSecondsSince1970(1000);
  c.modifiedAt = Date::fromSecondsSince1970(2000);
  c.contentHash = "abc";
  return c;
}

TEST(ClipEnums, RawValuesAreExactAndCaseSensitive) {
  EXPECT_EQ(rawValue(ClipKind::richText), "richtext");
  EXPECT_EQ(rawValue(RetentionAction::storeMasked), "store_masked");
  EXPECT_EQ(fromRawValue<ClipKind>("richtext"), ClipKind::richText);
  for (const char* bad : {"richText", "Text", "", "storeMasked"}) {
    EXPECT_FALSE(fromRawValue<ClipKind>(bad).has_value()) << bad;
    EXPECT_FALSE(fromRawValue<RetentionAction>(bad).has_value()) << bad;
  }
  EXPECT_EQ(allCases<TTLSource>(), (std::vector<TTLSource>{TTLSource::manual, TTLSource::category, TTLSource::app,
                                                           TTLSource::kind, TTLSource::global}));
  EXPECT_EQ(allCases<ClipKind>().size(), 8u);
  EXPECT_EQ(allCases<RetentionScope>().front(), RetentionScope::global);
}

TEST(ClipJson, AnAbsentOptionalIsNotWritten) {
  const Json j = toJson(minimalClip());
  std::set<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"uuid", "createdAt", "modifiedAt", "useCount", "kind", "byteSize",
                                         "contentHash", "isPinned", "isMasked", "syncExcluded"}));
  EXPECT_EQ(j["uuid"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(ClipJson, EveryFieldRoundTripsUnderEachDateStrategy) {
  Clip c = minimalClip();
  c.id = 7;
  c.lastUsedAt = Date::fromSecondsSince1970(2500.25);
  c.useCount = 3;
  c.sourceBundleID = "org.example.editor";
  c.sourceAppName = "Editor";
  c.kind = ClipKind::richText;
  c.category = PrivacyCategory::apiKey;
  c.previewText = "pre";
  c.fullText = "full";
  c.characterCount = 4;
  c.byteSize = 12;
  c.isPinned = true;
  c.isMasked = true;
  c.expiresAt = Date::fromSecondsSince1970(9000);
  c.ttlSource = TTLSource::category;
  c.syncExcluded = true;
  c.storagePath = "ab/cd";
  for (auto strategy :
       {DateStrategy::secondsSinceReferenceDate, DateStrategy::secondsSince1970, DateStrategy::millisecondsSince1970}) {
    const JsonCoding coding{strategy};
    EXPECT_EQ(fromJson<Clip>(toJson(c, coding), coding), c);
  }
  EXPECT_EQ(toJson(c)["kind"], "richtext");
}

TEST(ClipJson, DecodingFollowsRequiredAndOptionalKeys) {
  Json j = toJson(minimalClip());
  j["lastUsedAt"] = nullptr;
  j["unknown"] = 1;
  EXPECT_FALSE(fromJson<Clip>(j).lastUsedAt.has_value());

  const std::vector<std::pair<std::string, Json>> breaking{{"kind", "richText"},    {"category", "apiKey"},
                                                           {"ttlSource", "Manual"}, {"uuid", "not-a-uuid"},
                                                           {"useCount", "1"},       {"isPinned", 1}};
  for (const auto& [key, value] : breaking) {
    Json broken = toJson(minimalClip());
    broken[key] = value;
    EXPECT_THROW(fromJson<Clip>(broken), JsonDecodingError) << key;
  }
  Json missing = toJson(minimalClip());
  missing.erase("isPinned");
  EXPECT_THROW(fromJson<Clip>(missing), JsonDecodingError);
}

TEST(ClipEquality, CoversEveryFieldAndHashesAlike) {
  const Clip a = minimalClip();
  Clip b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Clip>{}(a), std::hash<Clip>{}(b));
  b.useCount = 1;
  EXPECT_NE(a, b);
  b = a;
  b.id = 1;
  EXPECT_NE(a, b);
}

TEST(ClipRepresentationJson, WritesOnlyWhatIsPresentAndTellsEmptyFromAbsent) {
  const ClipRepresentation bare{"public.png", std::nullopt, std::nullopt};
  EXPECT_EQ(toJson(bare), (Json{{"uti", "public.png"}}));
  const ClipRepresentation empty{"public.png", Bytes{}, std::nullopt};
  EXPECT_NE(bare, empty);
  EXPECT_EQ(fromJson<ClipRepresentation>(toJson(empty)), empty);
  const ClipRepresentation withBoth{"public.file-url", bytesFromString("file:///a"), "/a"};
  EXPECT_EQ(toJson(withBoth)["data"], "ZmlsZTovLy9h");
  EXPECT_EQ(fromJson<ClipRepresentation>(toJson(withBoth)), withBoth);
  EXPECT_THROW(fromJson<ClipRepresentation>(Json{{"data", "AA=="}}), JsonDecodingError);
}

TEST(ClipPayloadJson, OrderOfRepresentationsMatters) {
  const ClipRepresentation html{"public.html", bytesFromString("<b>x</b>"), std::nullopt};
  const ClipRepresentation text{"public.utf8-plain-text", bytesFromString("x"), std::nullopt};
  const ClipPayload p{minimalClip(), {html, text}};
  const ClipPayload q{minimalClip(), {text, html}};
  EXPECT_NE(p, q);
  EXPECT_EQ(fromJson<ClipPayload>(toJson(p)), p);
  EXPECT_THROW(fromJson<ClipPayload>(Json{{"clip", toJson(minimalClip())}}), JsonDecodingError);
}

}  // namespace
}  // namespace pellary

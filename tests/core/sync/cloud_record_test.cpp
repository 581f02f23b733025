/*
 * Checks the plain data side of cloud sync, with no key and no encryption: how records are named,
 * sized and written as JSON, which clips may be synced, and which of two versions wins. Nearly
 * every test runs a table of cases against calls whose result depends on their arguments alone, so
 * the tests share no state and may run in any order. Conflicts are tested from the bottom up: the
 * winner, then the merged count, then the two joined in one outcome.
 */
#include "core/sync/cloud_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellary {
namespace {

// Nothing here is really sealed, and the bytes wouldn't open. Only the lengths matter: whatever
// the ciphertext, 12 + 16 = 28 bytes come on top.
SealedPayload sealedOf(std::size_t ciphertextBytes) {
  return SealedPayload{Bytes(12, 1), Bytes(ciphertextBytes, 2), Bytes(16, 3)};
}

// The match is case-sensitive, and a tombstone goes by "DeletedClip", not by its name in the code.
TEST(CloudRecordKind, ReadsOnlyTheExactRawValues) {
  struct Case {
    const char* text;
    std::optional<CloudRecordKind> kind;
  };
  for (const Case& c : {Case{"Clip", CloudRecordKind::clip}, Case{"Settings", CloudRecordKind::settings},
                        Case{"DeletedClip", CloudRecordKind::tombstone}, Case{"clip", std::nullopt},
                        Case{"Tombstone", std::nullopt}, Case{"tombstone", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(fromRawValue<CloudRecordKind>(c.text), c.kind) << c.text;
  }
}

// Identifiers and asset names don't count, however long. The clip comes to 78 + 1028 + 35 = 1141
// bytes.
TEST(EncryptedCloudRecord, EstimatesSealedBytesOnly) {
  struct Case {
    const char* name;
    EncryptedCloudRecord record;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"settings", {"settings", CloudRecordKind::settings, Date{}, 0, sealedOf(100), {}}, 12 + 100 + 16},
      {"tombstone", {"a", CloudRecordKind::tombstone, Date{}, 0, sealedOf(0), {}}, 28},
      {"clip with two assets",
       {"b",
        CloudRecordKind::clip,
        Date{},
        4,
        sealedOf(50),
        {{"payload-1", sealedOf(1000)}, {"a-much-longer-asset-name", sealedOf(7)}}},
       (12 + 50 + 16) + (12 + 1000 + 16) + (12 + 7 + 16)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.record.estimatedByteCount(), c.expected) << c.name;
  EXPECT_EQ((EncryptedCloudAsset{"x", sealedOf(5)}).estimatedByteCount(), 33);
}

// A clip has to pass the flag, the kind and the category; failing one of them is enough to keep it
// back.
TEST(SyncSelectionPolicy, AllowsByExclusionFlagKindAndCategory) {
  const SyncSelectionPolicy policy{{ClipKind::image}, {PrivacyCategory::creditCard}, true};
  struct Case {
    const char* name;
    ClipKind kind;
    std::optional<PrivacyCategory> category;
    bool syncExcluded;
    bool allowed;
  };
  const Case cases[] = {
      {"plain text", ClipKind::text, std::nullopt, false, true},
      {"excluded flag wins over allowed kind", ClipKind::text, std::nullopt, true, false},
      {"excluded kind", ClipKind::image, std::nullopt, false, false},
      {"allowed category", ClipKind::text, PrivacyCategory::email, false, true},
      {"excluded category of an allowed kind", ClipKind::text, PrivacyCategory::creditCard, false, false},
  };
  for (const Case& c : cases) {
    Clip clip;
    clip.kind = c.kind;
    clip.category = c.category;
    clip.syncExcluded = c.syncExcluded;
    EXPECT_EQ(policy.allows(clip), c.allowed) << c.name;
  }
  // With every category excluded, a clip that has none is still allowed: the exclusion applies
  // only to a category that is set.
  Clip uncategorised;
  const auto categories = allCases<PrivacyCategory>();
  const SyncSelectionPolicy everyCategory{{}, {categories.begin(), categories.end()}, false};
  EXPECT_TRUE(everyCategory.allows(uncategorised));
}

// Two devices see the same pair with local and remote exchanged, so the tie-break must pick the
// same version from either side or they would never agree.
TEST(SyncConflictResolver, PicksTheLaterTimeThenTheFirstIdentity) {
  const Uuid zero = *Uuid::parse("0AAAAAAA-0000-4000-8000-000000000000");
  const Uuid letter = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000000");
  const Date t = Date::fromSecondsSince1970(1'700'000'000);
  struct Case {
    const char* name;
    Date local;
    Uuid localUUID;
    Date remote;
    Uuid remoteUUID;
    SyncConflictWinner winner;
  };
  // The second and third cases are one pair seen from both sides, and the identity starting with 0
  // wins in each. In the last two the later time wins although its identity orders second, so
  // identity decides only between equal times. When both are equal, remote wins.
  const Case cases[] = {
      {"equal times, same identity", t, zero, t, zero, SyncConflictWinner::remote},
      {"equal times, local orders first", t, zero, t, letter, SyncConflictWinner::local},
      {"equal times, remote orders first", t, letter, t, zero, SyncConflictWinner::remote},
      {"local a millisecond later", t + 0.001, letter, t, zero, SyncConflictWinner::local},
      {"remote later", t, zero, t + 1, letter, SyncConflictWinner::remote},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyncConflictResolver::winner(c.local, c.localUUID, c.remote, c.remoteUUID), c.winner) << c.name;
  }
}

// The counts aren't added: 3 and 7 give 7, not 10, so merging the same versions again doesn't
// raise the result.
TEST(SyncConflictResolver, MergesUseCountsByTheLarger) {
  struct Case {
    std::int64_t local, remote, merged;
  };
  for (const Case& c : {Case{3, 7, 7}, Case{-1, 0, 0}, Case{9, 2, 9}, Case{5, 5, 5}}) {
    EXPECT_EQ(SyncConflictResolver{}.mergedUseCount(c.local, c.remote), c.merged) << c.local << " " << c.remote;
  }
}

// The winner and the count are settled separately, so the count may come from the losing side: in
// the first case remote wins with 2 but the outcome carries local's 4.
TEST(SyncConflictResolver, MergesTheWinnersVersionWithTheLargerCount) {
  const Date t = Date::fromSecondsSince1970(1'700'000'000);
  struct Case {
    const char* name;
    SyncVersionStamp local;
    SyncVersionStamp remote;
    bool remoteOpens;
    SyncMergeOutcome outcome;
  };
  // The last case is the exception to the later time winning: a remote version that can't be
  // opened loses to the older local one, yet its larger count of 5 is still taken.
  const Case cases[] = {
      {"equal times, one identity", {t, "x", 4}, {t, "x", 2}, true, {SyncConflictWinner::remote, 4}},
      {"equal times, local orders first", {t, "A", 1}, {t, "B", 6}, true, {SyncConflictWinner::local, 6}},
      {"local later", {t + 1, "x", 0}, {t, "x", 3}, true, {SyncConflictWinner::local, 3}},
      {"remote later", {t, "x", 8}, {t + 1, "x", 3}, true, {SyncConflictWinner::remote, 8}},
      {"remote later but does not open", {t, "x", 1}, {t + 1, "x", 5}, false, {SyncConflictWinner::local, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyncConflictResolver::merged(c.local, c.remote, c.remoteOpens), c.outcome) << c.name;
  }
}

TEST(CloudRecordJson, RoundTripsAndRequiresEveryKey) {
  // Writing and reading must use the same date strategy, or the numbers would be read in another
  // unit.
  const JsonCoding coding{DateStrategy::millisecondsSince1970};
  // The rule has no id, so the round trip also covers an optional that is absent.
  const SyncSettingsPayload settings{
      {RetentionRule{std::nullopt, RetentionScope::kind, "image", RetentionAction::store, 86'400.0, 50, false}},
      {"^ok$"},
      Date::fromSecondsSince1970(1'700'000'000.25)};
  EXPECT_EQ(fromJson<SyncSettingsPayload>(toJson(settings, coding), coding), settings);
  // A missing list is an error, not an empty list, so a truncated document can't pass for settings
  // without patterns.
  Json withoutAllowlist = toJson(settings, coding);
  withoutAllowlist.erase("safePatternAllowlist");
  EXPECT_THROW(fromJson<SyncSettingsPayload>(withoutAllowlist, coding), JsonDecodingError);

  const SyncTombstonePayload tombstone{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), Date{12.5}};
  const Json tombstoneJson = toJson(tombstone, coding);
  EXPECT_EQ(tombstoneJson.at("uuid"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(fromJson<SyncTombstonePayload>(tombstoneJson, coding), tombstone);

  // A settings record with an asset is accepted here: the JSON reading checks the shape, not
  // whether the kind and the assets go together.
  const EncryptedCloudRecord record{"settings",  CloudRecordKind::settings,   Date{3}, 0,
                                    sealedOf(4), {{"payload-0", sealedOf(2)}}};
  const Json recordJson = toJson(record, coding);
  EXPECT_EQ(recordJson.at("kind"), "Settings");
  EXPECT_EQ(fromJson<EncryptedCloudRecord>(recordJson, coding), record);
  // Each key is removed from a fresh copy, so each failure comes from that one key. The use count
  // and the assets are required too, with no default of zero or an empty list.
  for (const char* key : {"identifier", "kind", "modifiedAt", "useCount", "sealedPayload", "assets"}) {
    Json missing = recordJson;
    missing.erase(key);
    EXPECT_THROW(fromJson<EncryptedCloudRecord>(missing, coding), JsonDecodingError) << key;
  }
  // An asset needs its sealed payload as well as its name.
  EXPECT_THROW(fromJson<EncryptedCloudAsset>(Json{{"name", "payload-0"}}, coding), JsonDecodingError);
}

}  // namespace
}  // namespace pellary

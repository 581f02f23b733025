/*
 * Seals clips, settings and tombstones into cloud records and opens them again, checking the round
 * trip, the refusals and the exact text under the seal. Each test starts from a fresh fixture of
 * one crypto box, one key source that counts its requests, and a cipher built over both. Most
 * tests build a payload, pass it to seal and hand the record to an open call, and the tampering
 * tests change copies of a good record first. The layout tests read the sealed text with a key
 * they derive themselves, so a change of format can't hide behind a matching change in the open
 * calls.
 */
#include "core/sync/cloud_payload_cipher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/keys/crypto_authentication_failure.h"
#include "tests/support/counting_key_manager.h"

namespace pellary {
namespace {

// A representation of exactly 262,144 bytes stays inside the record's own payload, and one of
// 262,145 goes out as an asset.
constexpr std::size_t threshold = 262'144;

using testing::CountingKeyManager;

// The key source, the cipher made straight from a key and plaintext() must all start from these
// same bytes, or nothing one of them seals opens with another.
const Bytes tabrelKeyBytes(32, 0x42);

// The framework makes a new fixture for each test, so a request count or failure flag set in one
// test doesn't reach the next.
class CloudPayloadCipherTest : public ::testing::Test {
 protected:
  std::shared_ptr<const CryptoBox> box = std::make_shared<OpenSslCryptoBox>();
  std::shared_ptr<CountingKeyManager> keys = std::make_shared<CountingKeyManager>(tabrelKeyBytes);
  // Stays below the box and the keys: members are initialised in the order they are declared, and
  // this one is built from both.
  CloudPayloadCipher cipher{keys, box, threshold};

  // The plaintext under a record's part, opened with the cloud key directly.
  std::string plaintext(const SealedPayload& sealed, const std::string& identifier, const std::string& part) const {
    // Repeats the cipher's own derivation, label and length included. A different label there
    // would give another key, and the open below would fail.
    const Bytes cloudKey = box->deriveKey(tabrelKeyBytes, {}, bytesFromString("cloud"), 32);
    // The part is the record kind's raw value, such as "Clip", for the record's own payload, and
    // the asset's name for an asset.
    return stringFromBytes(box->open(sealed, cloudKey, CloudPayloadCipher::associatedData(identifier, part)));
  }
};

ClipRepresentation representation(const std::string& uti, std::size_t size, std::uint8_t fill) {
  return {uti, Bytes(size, fill), std::nullopt};
}

// Has no bytes to weigh against the threshold, so it travels inline.
const ClipRepresentation pathOnly{"public.file-url", std::nullopt, "/home/someone/report.pdf"};

// The size and hash are fixed and don't follow the representations. Both times fall on whole
// milliseconds (.5 and .25 s), so they come back equal after being written as milliseconds. The
// storage path is set so that the tests can see it dropped.
ClipPayload clipWith(std::vector<ClipRepresentation> representations) {
  Clip clip;
  clip.id = 17;
  clip.uuid = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  clip.createdAt = Date::fromSecondsSince1970(1'700'000'000.5);
  clip.modifiedAt = Date::fromSecondsSince1970(1'700'000'100.25);
  clip.useCount = 5;
  clip.kind = ClipKind::image;
  clip.previewText = "Image";
  clip.byteSize = 4;
  clip.contentHash = "hash";
  clip.storagePath = "ab/abcdef";
  return {clip, std::move(representations)};
}

// Keeps the record's order, so comparing the result checks the order of the assets as well as
// their names.
std::vector<std::string> assetNames(const EncryptedCloudRecord& record) {
  std::vector<std::string> names;
  for (const auto& asset : record.assets) names.push_back(asset.name);
  return names;
}

// The label is authenticated with each payload, so changing it would leave records that are
// already sealed unable to open.
TEST_F(CloudPayloadCipherTest, PinsTheAssociatedDataLabel) {
  EXPECT_EQ(CloudPayloadCipher::associatedDataLabel, "pellary-payload-v01");
  EXPECT_EQ(stringFromBytes(CloudPayloadCipher::associatedData("settings", "Settings")),
            "pellary-payload-v01|settings|Settings");
}

// Opening gives the inline representations first and the assets after them, each group in its
// original order, so the order of a mixed clip changes on the way.
TEST_F(CloudPayloadCipherTest, SealsRepresentationsAboveTheThresholdAsAssets) {
  struct Case {
    const char* name;
    std::vector<ClipRepresentation> representations;
    std::vector<std::string> assets;
    std::vector<std::size_t> openedOrder;  // indices into the representations
  };
  const auto small = representation("public.utf8-plain-text", 10, 1);
  const auto atThreshold = representation("public.png", threshold, 2);
  const auto large = representation("public.tiff", threshold + 1, 3);
  const auto large2 = representation("public.png", threshold + 1, 4);
  const auto small2 = representation("public.html", 3, 5);
  // An asset is numbered by its place among all the representations, not among the assets. In the
  // third case the large ones stand at 1 and 3, so they become payload-1 and payload-3, and the
  // clip opens as 0, 2 and then 1, 3.
  const Case cases[] = {
      {"threshold boundary", {atThreshold, large}, {"payload-1"}, {0, 1}},
      {"small, large, small, path only", {small, large, small2, pathOnly}, {"payload-1"}, {0, 2, 3, 1}},
      {"small, large, small, large", {small, large, small2, large2}, {"payload-1", "payload-3"}, {0, 2, 1, 3}},
      {"nothing but a path", {pathOnly}, {}, {0}},
  };
  for (const Case& c : cases) {
    const ClipPayload payload = clipWith(c.representations);
    const EncryptedCloudRecord record = cipher.seal(payload);
    EXPECT_EQ(assetNames(record), c.assets) << c.name;
    // The clip was given its UUID in capitals; the record's identifier is the lower-case form.
    EXPECT_EQ(record.identifier, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(record.kind, CloudRecordKind::clip);
    EXPECT_EQ(record.modifiedAt, payload.clip.modifiedAt);
    EXPECT_EQ(record.useCount, 5);

    const ClipPayload opened = cipher.openClip(record);
    std::vector<ClipRepresentation> expected;
    for (std::size_t index : c.openedOrder) expected.push_back(c.representations[index]);
    EXPECT_EQ(opened.representations, expected) << c.name;
    // The storage path is left out of the seal, so the opened clip equals the original in
    // everything but that.
    Clip withoutPath = payload.clip;
    withoutPath.storagePath.reset();
    EXPECT_EQ(opened.clip, withoutPath) << c.name;
  }
}

// The clip has two parts to seal, its payload and one asset, yet sealing or opening it asks for
// the key once.
TEST_F(CloudPayloadCipherTest, AsksForTheKeyOncePerCall) {
  const auto record = cipher.seal(clipWith({representation("public.png", threshold + 1, 1), pathOnly}));
  EXPECT_EQ(keys->cloudKeyRequests, 1);
  cipher.openClip(record);
  EXPECT_EQ(keys->cloudKeyRequests, 2);
  cipher.validate(cipher.seal(SyncTombstonePayload{Uuid::random(), Date{5}}));
  // Two requests came before; sealing the tombstone and validating it add one each.
  EXPECT_EQ(keys->cloudKeyRequests, 4);
}

// The kind is compared before the key is fetched, so a record of the wrong kind costs no request.
TEST_F(CloudPayloadCipherTest, RefusesTheWrongKindWithoutAskingForAKey) {
  const auto settings = cipher.seal(SyncSettingsPayload{{}, {}, Date{1}});
  const auto tombstone = cipher.seal(SyncTombstonePayload{Uuid::random(), Date{2}});
  const auto clip = cipher.seal(clipWith({pathOnly}));
  // The three seals above each asked for the key, so the count starts again here.
  keys->cloudKeyRequests = 0;
  // False stands for both no error and another error code. An exception of another type isn't
  // caught and fails the test.
  const auto kindError = [](auto&& open) {
    try {
      open();
    } catch (const CloudPayloadCipherError& error) {
      return error.code() == CloudPayloadCipherError::Code::unsupportedRecordKind;
    }
    return false;
  };
  EXPECT_TRUE(kindError([&] { cipher.openTombstone(settings); }));
  EXPECT_TRUE(kindError([&] { cipher.openSettings(tombstone); }));
  EXPECT_TRUE(kindError([&] { cipher.openClip(settings); }));
  EXPECT_TRUE(kindError([&] { cipher.openSettings(clip); }));
  EXPECT_EQ(keys->cloudKeyRequests, 0);
}

TEST_F(CloudPayloadCipherTest, PassesTheKeySourcesFailureOn) {
  keys->fail = true;
  EXPECT_THROW(cipher.seal(SyncSettingsPayload{{}, {}, Date{1}}), std::runtime_error);
  try {
    cipher.seal(clipWith({pathOnly}));
    FAIL() << "sealed without a key";
  } catch (const std::runtime_error& error) {
    // The text shows that the key source's own error came through, not another one of the same
    // type.
    EXPECT_STREQ(error.what(), "keyring unavailable");
  }
}

// Each case departs from a good record in one respect, and each must fail as an authentication
// error rather than open with wrong contents.
TEST_F(CloudPayloadCipherTest, MovedOrAlteredPayloadsFailAuthentication) {
  const auto large = representation("public.png", threshold + 1, 7);
  const auto large2 = representation("public.tiff", threshold + 1, 8);
  const EncryptedCloudRecord record = cipher.seal(clipWith({large, large2}));

  EncryptedCloudRecord moved = record;
  moved.identifier = "00000000-0000-4000-8000-000000000000";
  EncryptedCloudRecord swappedNames = record;
  // The sealed envelope still lists both names and both are found, so the failure comes from
  // opening each asset under a name it wasn't sealed for.
  std::swap(swappedNames.assets[0].name, swappedNames.assets[1].name);
  EncryptedCloudRecord altered = record;
  altered.sealedPayload.ciphertext[0] ^= 1;
  EncryptedCloudRecord alteredAsset = record;
  // The record's own payload is untouched and opens; the refusal comes from the second asset.
  alteredAsset.assets[1].sealedPayload.tag[0] ^= 1;
  EncryptedCloudRecord asSettings = cipher.seal(SyncSettingsPayload{{}, {}, Date{1}});
  // The payload was sealed for the clip's identifier and the part "Clip", but is opened for
  // "settings" and "Settings".
  asSettings.sealedPayload = record.sealedPayload;  // a clip payload in a settings record

  const CloudPayloadCipher otherKey(TabrelKey(Bytes(32, 0x43)), box, threshold);
  for (const auto& [name, open] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"another identifier", [&] { cipher.openClip(moved); }},
           {"renamed assets", [&] { cipher.openClip(swappedNames); }},
           {"altered payload", [&] { cipher.openClip(altered); }},
           {"altered asset", [&] { cipher.openClip(alteredAsset); }},
           {"clip payload in a settings record", [&] { cipher.openSettings(asSettings); }},
           {"another tabrel key", [&] { otherKey.validate(record); }},
       }) {
    EXPECT_THROW(open(), CryptoAuthenticationFailure) << name;
  }
}

TEST_F(CloudPayloadCipherTest, RejectsMissingOrDuplicatedAssetsAndIgnoresExtraOnes) {
  const auto large = representation("public.png", threshold + 1, 7);
  const EncryptedCloudRecord record = cipher.seal(clipWith({large}));
  const auto identifierError = [&](const EncryptedCloudRecord& r) {
    try {
      cipher.openClip(r);
    } catch (const CloudPayloadCipherError& error) {
      return error.code() == CloudPayloadCipherError::Code::invalidIdentifier;
    }
    return false;
  };

  // The envelope still names payload-1, so an absent asset is noticed instead of the clip opening
  // with less in it.
  EncryptedCloudRecord missing = record;
  missing.assets.clear();
  EXPECT_TRUE(identifierError(missing));
  EncryptedCloudRecord duplicated = record;
  // Two assets under one name leave it open which is meant, so the record is refused even though
  // they are identical.
  duplicated.assets.push_back(record.assets[0]);
  EXPECT_TRUE(identifierError(duplicated));

  EncryptedCloudRecord extra = record;
  // This asset was sealed as payload-1, so opening it as payload-9 would fail authentication. The
  // clip opens because only names listed in the envelope are looked up.
  extra.assets.push_back({"payload-9", record.assets[0].sealedPayload});
  EXPECT_EQ(cipher.openClip(extra).representations, std::vector<ClipRepresentation>{large});
}

// The count outside the seal can be changed by the server: it never raises
// or lowers the sealed one.
TEST_F(CloudPayloadCipherTest, OpensWithTheSealedUseCountWhateverTheClearOneSays) {
  EncryptedCloudRecord record = cipher.seal(clipWith({pathOnly}));  // envelope use count 5
  for (std::int64_t clear : {std::int64_t{999'999}, std::int64_t{2}, std::int64_t{-1}}) {
    // The clear count isn't part of the associated data, so the changed record still opens.
    record.useCount = clear;
    EXPECT_EQ(cipher.openClip(record).clip.useCount, 5) << clear;
  }
}

// Records pass in both directions, so a device may hold the key itself or ask a key source for it.
TEST_F(CloudPayloadCipherTest, BothConstructorsShareOneCloudKey) {
  const CloudPayloadCipher fromKey(TabrelKey(tabrelKeyBytes), box, threshold);
  const auto clip = clipWith({representation("public.png", threshold + 1, 1)});
  EXPECT_EQ(fromKey.openClip(cipher.seal(clip)).representations, clip.representations);
  EXPECT_EQ(cipher.openClip(fromKey.seal(clip)).representations, clip.representations);
  const SyncTombstonePayload tombstone{Uuid::random(), Date{9}};
  EXPECT_EQ(cipher.openTombstone(fromKey.seal(tombstone)), tombstone);
}

TEST_F(CloudPayloadCipherTest, WritesSortedKeysMillisecondDatesAndNoStoragePath) {
  // The time is written as 1700000000125 milliseconds, the whole-numbered ttl without a decimal
  // point, and the rule's two empty optionals leave no key at all.
  const SyncSettingsPayload settings{
      {RetentionRule{3, RetentionScope::global, std::nullopt, RetentionAction::store, 7'776'000.0, std::nullopt, true}},
      {"^build-[0-9]+$"},
      Date::fromSecondsSince1970(1'700'000'000.125)};
  const auto settingsRecord = cipher.seal(settings);
  EXPECT_EQ(settingsRecord.identifier, "settings");
  EXPECT_EQ(settingsRecord.useCount, 0);
  EXPECT_TRUE(settingsRecord.assets.empty());
  EXPECT_EQ(plaintext(settingsRecord.sealedPayload, "settings", "Settings"),
            R"({"modifiedAt":1700000000125,"retentionRules":[{"action":"store","id":3,"scope":"global","sync":true,)"
            R"("ttl":7776000}],"safePatternAllowlist":["^build-[0-9]+$"]})");
  EXPECT_EQ(cipher.openSettings(settingsRecord), settings);

  const SyncTombstonePayload tombstone{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                                       Date::fromSecondsSince1970(0.0005)};
  const auto tombstoneRecord = cipher.seal(tombstone);
  EXPECT_EQ(tombstoneRecord.identifier, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(tombstoneRecord.modifiedAt, tombstone.deletedAt);
  EXPECT_EQ(plaintext(tombstoneRecord.sealedPayload, tombstoneRecord.identifier, "DeletedClip"),
            R"({"deletedAt":0.5,"uuid":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");

  const auto clipRecord = cipher.seal(clipWith({pathOnly, representation("public.png", threshold + 1, 1)}));
  const std::string envelope = plaintext(clipRecord.sealedPayload, clipRecord.identifier, "Clip");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(envelope.rfind(R"({"assetNames":["payload-1"],"clip":{)", 0), 0u) << envelope.substr(0, 60);
  EXPECT_NE(envelope.find(R"("createdAt":1700000000500,)"), std::string::npos);
  EXPECT_NE(envelope.find(R"("id":17,)"), std::string::npos);
  EXPECT_NE(
      envelope.find(R"(},"inlineRepresentations":[{"path":"/home/someone/report.pdf","uti":"public.file-url"}]})"),
      std::string::npos);
  EXPECT_EQ(envelope.find("storagePath"), std::string::npos);
  EXPECT_EQ(plaintext(clipRecord.assets[0].sealedPayload, clipRecord.identifier, "payload-1")
                .rfind(R"({"representation":{"data":")", 0),
            0u);
}

TEST_F(CloudPayloadCipherTest, SealedTimeIsTheTimeAnOpenedPayloadGivesBack) {
  // The first two times are whole milliseconds. The last two have digits below one (123.0419 ms
  // past the second), where turning seconds into milliseconds and back can shift the value
  // slightly.
  for (double seconds : {1700000000.0, 1700000000.25, 1765900000.1230419, 1765900000.1230416}) {
    SCOPED_TRACE(seconds);
    const Date time = Date::fromSecondsSince1970(seconds);
    const SyncTombstonePayload opened = cipher.openTombstone(cipher.seal(SyncTombstonePayload{Uuid::random(), time}));
    EXPECT_EQ(CloudPayloadCipher::sealedTime(time), opened.deletedAt);
    // Applying it to a time that has already been through a seal changes nothing, so such times
    // can be compared directly.
    EXPECT_EQ(CloudPayloadCipher::sealedTime(opened.deletedAt), opened.deletedAt);
  }
}

}  // namespace
}  // namespace pellary

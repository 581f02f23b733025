/*
 * Turns sealed records found on a server into a verdict about the tabrel key, or into an exception
 * when no verdict can be given. The tests seal payloads with a cipher under one of two keys, hand
 * the results to the discovery through a reader callback, and call inspect with a key manager
 * built on ownKey. That manager counts status and cloud key requests apart, which shows how far an
 * inspection went. Unusable records are made by altering a record after it was sealed.
 */
#include "core/sync/cloud_tabrel_discovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/couch_sync_transport_error.h"
#include "tests/support/counting_key_manager.h"

namespace pellary {
namespace {

using testing::CountingKeyManager;

const Bytes ownKey(32, 0x42);
const Bytes otherKey(32, 0x77);

CloudPayloadCipher cipherFor(const Bytes& key) {
  return CloudPayloadCipher(TabrelKey(key), std::make_shared<OpenSslCryptoBox>());
}

// The uuid is random, so two clips from this helper are different records. The content hash is a
// fixed word and is not computed from the text.
ClipPayload textClip() {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.kind = ClipKind::text;
  clip.contentHash = "hash";
  return {clip, {{"public.utf8-plain-text", bytesFromString("hello"), std::nullopt}}};
}

// The lambda keeps its own copy of the list, so the reader stays valid after the argument is gone
// and returns the same records on each call.
CloudTabrelDiscovery reading(std::vector<EncryptedCloudRecord> records) {
  return CloudTabrelDiscovery([records] { return records; });
}

CloudTabrelDiscovery reading(const EncryptedCloudRecord& record) {
  return reading(std::vector{record});
}

// The XOR flips one bit, so the last byte is sure to differ while the tag keeps its length. The
// tag must not be empty, because back() is called on it.
EncryptedCloudRecord tampered(EncryptedCloudRecord record) {
  record.sealedPayload.tag.back() ^= 0x01;
  return record;
}

TEST(CloudTabrelDiscovery, AnEmptyServerIsEmptyWithoutAskingTheKeyManager) {
  auto keys = std::make_shared<CountingKeyManager>(ownKey);
  EXPECT_EQ(reading(std::vector<EncryptedCloudRecord>{}).inspect(keys), CloudTabrelDiscoveryResult::empty());
  EXPECT_EQ(keys->calls(), 0);
}

TEST(CloudTabrelDiscovery, WithoutATabrelKeyTheRecordRequiresRecoveryAndNoKeyIsDerived) {
  auto keys = std::make_shared<CountingKeyManager>(ownKey, TabrelKeyStatus::unavailable);
  // Sealed under the very key the manager was built with, so the recovery verdict can come from
  // the unavailable status alone and not from a mismatch.
  EncryptedCloudRecord record = cipherFor(ownKey).seal(textClip());
  CloudTabrelDiscoveryResult result = reading(record).inspect(keys);
  EXPECT_EQ(result.kind(), CloudTabrelDiscoveryResult::Kind::recoveryRequired);
  EXPECT_EQ(result.record(), record);
  EXPECT_EQ(keys->statusRequests, 1);
  EXPECT_EQ(keys->cloudKeyRequests + keys->otherCalls, 0);
}

TEST(CloudTabrelDiscovery, EachKindOfRecordMatchesUnderOwnKeyAndRequiresRecoveryUnderAnother) {
  const SyncSettingsPayload settings{{}, {"^ok$"}, Date{100}};
  const SyncTombstonePayload tombstone{Uuid::random(), Date{200}};
  // The loop goes over pointers so that the address can later tell which key is in use and choose
  // the expectation. Two keys and three payload kinds give six inspections.
  for (const Bytes* sealingKey : {&ownKey, &otherKey}) {
    CloudPayloadCipher sealing = cipherFor(*sealingKey);
    for (const EncryptedCloudRecord& record :
         {sealing.seal(textClip()), sealing.seal(settings), sealing.seal(tombstone)}) {
      SCOPED_TRACE(std::string(rawValue(record.kind)) + (sealingKey == &ownKey ? " own key" : " other key"));
      // A new manager for each record keeps the expected count of one cloud key request per
      // inspection.
      auto keys = std::make_shared<CountingKeyManager>(ownKey, TabrelKeyStatus::recoveryPhrase);
      CloudTabrelDiscoveryResult result = reading(record).inspect(keys);
      if (sealingKey == &ownKey) {
        EXPECT_EQ(result, CloudTabrelDiscoveryResult::matching());
      } else {
        EXPECT_EQ(result, CloudTabrelDiscoveryResult::recoveryRequired(record));
      }
      EXPECT_EQ(keys->cloudKeyRequests, 1);
    }
  }
}

TEST(CloudTabrelDiscovery, OtherValidationErrorsAndReaderErrorsAreNoVerdict) {
  auto keys = std::make_shared<CountingKeyManager>(ownKey);
  ClipPayload large = textClip();
  // One byte above the threshold makes the cipher move this representation into an asset, while
  // the short text stays inside the payload. The result is exactly one asset, which the assertion
  // confirms before it is taken away.
  large.representations.push_back(
      {"public.png", Bytes(CloudPayloadCipher::standardAssetThreshold + 1, 3), std::nullopt});
  EncryptedCloudRecord missingAsset = cipherFor(ownKey).seal(large);
  ASSERT_EQ(missingAsset.assets.size(), 1u);
  missingAsset.assets.clear();
  EXPECT_THROW(reading(missingAsset).inspect(keys), CloudPayloadCipherError);

  // The record itself would open, so the error expected next can only come from the key manager.
  keys->fail = true;
  EXPECT_THROW(reading(cipherFor(ownKey).seal(textClip())).inspect(keys), std::runtime_error);

  // The return type must be spelled out: a body that only throws would be deduced as void and
  // would not fit the reader's signature.
  CloudTabrelDiscovery failingReader(
      []() -> std::vector<EncryptedCloudRecord> { throw CouchSyncTransportError::accountUnavailable(); });
  EXPECT_THROW(failingReader.inspect(keys), CouchSyncTransportError);
}

// One damaged record must not send a computer holding the key to the
// recovery phrase: any record that opens settles it.
TEST(CloudTabrelDiscovery, OneRecordThatOpensOutweighsDamagedOnes) {
  const EncryptedCloudRecord own = cipherFor(ownKey).seal(textClip());
  const EncryptedCloudRecord damaged = tampered(cipherFor(ownKey).seal(textClip()));
  const EncryptedCloudRecord foreign = cipherFor(otherKey).seal(textClip());
  ClipPayload large = textClip();
  large.representations.push_back(
      {"public.png", Bytes(CloudPayloadCipher::standardAssetThreshold + 1, 3), std::nullopt});
  EncryptedCloudRecord unreadable = cipherFor(ownKey).seal(large);
  unreadable.assets.clear();

  struct Case {
    const char* name;
    std::vector<EncryptedCloudRecord> records;
    std::optional<CloudTabrelDiscoveryResult> expected;  // none: throws
  };
  // A record that fails authentication counts as sealed under another key, while one with a
  // missing asset gives no verdict by itself. With the unreadable record followed by the foreign
  // one, the verdict therefore carries the foreign record, though it comes second.
  const std::vector<Case> cases = {
      {"damaged first, then readable", {damaged, own}, CloudTabrelDiscoveryResult::matching()},
      {"unreadable first, then readable", {unreadable, own}, CloudTabrelDiscoveryResult::matching()},
      {"only damaged", {damaged}, CloudTabrelDiscoveryResult::recoveryRequired(damaged)},
      {"unreadable, then another key", {unreadable, foreign}, CloudTabrelDiscoveryResult::recoveryRequired(foreign)},
      {"only unreadable", {unreadable}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = std::make_shared<CountingKeyManager>(ownKey, TabrelKeyStatus::recoveryPhrase);
    if (c.expected) {
      EXPECT_EQ(reading(c.records).inspect(keys), *c.expected);
    } else {
      EXPECT_THROW(reading(c.records).inspect(keys), CloudPayloadCipherError);
    }
  }
}

}  // namespace
}  // namespace pellary

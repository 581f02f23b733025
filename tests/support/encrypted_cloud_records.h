/*
 * Builds sealed records, assets and a payload cipher for sync tests out of repeated filler bytes.
 * The record and asset helpers encrypt nothing: they put the bytes straight into a SealedPayload,
 * and sealedClip is sealedRecord under a random identifier.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/uuid.h"
#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/cloud_record.h"

namespace pellary::testing {

// A sealed record as the cipher makes them; the bytes only need to differ.
inline EncryptedCloudRecord sealedRecord(std::string identifier, CloudRecordKind kind = CloudRecordKind::clip,
                                         double modifiedAt = 1700000000, std::int64_t useCount = 1,
                                         std::uint8_t fill = 1, std::vector<EncryptedCloudAsset> assets = {}) {
  EncryptedCloudRecord record;
  record.identifier = std::move(identifier);
  record.kind = kind;
  record.modifiedAt = Date::fromSecondsSince1970(modifiedAt);
  record.useCount = useCount;
  // With fill 7 the parts are twelve 7s, then 7, 0, 255, 7, then sixteen 7s, so records with
  // different fills differ in all three.
  record.sealedPayload = SealedPayload{Bytes(12, fill), Bytes{fill, 0, 255, fill}, Bytes(16, fill)};
  record.assets = std::move(assets);
  return record;
}

inline EncryptedCloudRecord sealedClip(double modifiedAt = 1700000000, std::int64_t useCount = 1,
                                       std::uint8_t fill = 1) {
  // The identifier is new on each call, so two calls with equal arguments still give two different
  // clips.
  return sealedRecord(Uuid::random().lowercased(), CloudRecordKind::clip, modifiedAt, useCount, fill);
}

inline EncryptedCloudAsset sealedAsset(std::string name, std::size_t size, std::uint8_t fill = 7) {
  return EncryptedCloudAsset{std::move(name), SealedPayload{Bytes(12, fill), Bytes(size, fill), Bytes(16, fill)}};
}

// A cipher under some tabrel key, for calls that seal without caring which.
inline CloudPayloadCipher someTabrelKey(std::uint8_t fill = 0x42) {
  // Equal fills give equal 32-byte keys, so ciphers made with the same fill share a key.
  return CloudPayloadCipher(TabrelKey(Bytes(32, fill)), std::make_shared<OpenSslCryptoBox>());
}

}  // namespace pellary::testing

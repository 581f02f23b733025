#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/clip/clip.h"
#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/tabrel_key.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud_record.h"

namespace pellary {

class PELLARY_CORE_EXPORT CloudPayloadCipherError : public std::runtime_error {
 public:
  enum class Code {
    // The clip envelope names an asset the record does not carry, or the
    // record carries two assets of one name.
    invalidIdentifier,
    // A record was opened as a kind it is not.
    unsupportedRecordKind,
  };

  static CloudPayloadCipherError invalidIdentifier();
  static CloudPayloadCipherError unsupportedRecordKind();

  Code code() const { return code_; }
  friend bool operator==(const CloudPayloadCipherError& a, const CloudPayloadCipherError& b) {
    return a.code_ == b.code_;
  }

 private:
  CloudPayloadCipherError(Code code, const char* message) : std::runtime_error(message), code_(code) {}
  Code code_;
};

// Seals clips, settings and deletions into cloud records under the cloud key
// and opens them again. Each sealed payload is bound through its associated
// data to its record's identifier and to its part in the record, so a
// payload moved to another record, kind or asset slot does not open: that
// fails with CryptoAuthenticationFailure, the one sign that a record was
// sealed under another key. Representations larger than the asset threshold
// travel as separate sealed assets. The cloud key is derived afresh for every
// call and never kept. Every call blocks on the key source (the keyring):
// run it on a worker. Holds no mutable state; usable from several threads.
class PELLARY_CORE_EXPORT CloudPayloadCipher {
 public:
  static constexpr std::int64_t standardAssetThreshold = 262'144;
  // Names this payload format and its version at the start of every
  // associated data. Records sealed under it exist in users' clouds: never
  // change it.
  static constexpr std::string_view associatedDataLabel = "pellary-payload-v01";
  static_assert(associatedDataLabel.size() == 19);

  // The cloud key of the tabrel key the key manager holds (creating one when
  // it has none).
  CloudPayloadCipher(std::shared_ptr<KeyManaging> keyManager, std::shared_ptr<const CryptoBox> cryptoBox,
                     std::int64_t assetThreshold = standardAssetThreshold);
  // The cloud key of a candidate tabrel key, such as one restored from a
  // recovery phrase and not yet adopted.
  CloudPayloadCipher(const TabrelKey& tabrelKey, std::shared_ptr<const CryptoBox> cryptoBox,
                     std::int64_t assetThreshold = standardAssetThreshold);

  // Opens the record as its own kind and discards the content.
  void validate(const EncryptedCloudRecord& record) const;
  ClipPayload openClip(const EncryptedCloudRecord& record) const;
  SyncSettingsPayload openSettings(const EncryptedCloudRecord& record) const;
  SyncTombstonePayload openTombstone(const EncryptedCloudRecord& record) const;

  // The clip's storage path stays on this computer: it names a local blob
  // file and is left out of the sealed clip.
  EncryptedCloudRecord seal(const ClipPayload& clip) const;
  EncryptedCloudRecord seal(const SyncSettingsPayload& settings) const;
  EncryptedCloudRecord seal(const SyncTombstonePayload& tombstone) const;

  // The proof an erase of the tabrel leaves on the sync server for the
  // incarnation it erased: only a holder of this key makes one that opens
  // under it, and only for that incarnation.
  SealedPayload sealErasure(std::string_view incarnation, Date erasedAt) const;
  // Whether the proof was made under this key for that incarnation. A key
  // that cannot be had throws.
  bool opensErasure(const SealedPayload& proof, std::string_view incarnation) const;

  // "<label>|<identifier>|<part>" in UTF-8.
  static Bytes associatedData(std::string_view identifier, std::string_view part);
  // The time as an opened payload gives it back. Milliseconds as a double do
  // not carry every time exactly (about one in fifty moves by a fraction of
  // a microsecond), so times are compared with remote ones in this form.
  static Date sealedTime(Date date);

 private:
  using CloudKeyProvider = std::function<Bytes()>;

  Bytes cloudKey() const;
  SealedPayload sealJson(const Json& plaintext, const Bytes& key, std::string_view identifier,
                         std::string_view part) const;
  Json openJson(const SealedPayload& sealed, const Bytes& key, std::string_view identifier,
                std::string_view part) const;
  // A record whose whole body is one sealed JSON document, its part named
  // after its kind: settings and tombstones.
  EncryptedCloudRecord sealBody(std::string identifier, CloudRecordKind kind, Date modifiedAt, const Json& body) const;

  CloudKeyProvider cloudKeyProvider_;
  std::shared_ptr<const CryptoBox> cryptoBox_;
  std::int64_t assetThreshold_;
};

}  // namespace pellary

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/foundation/export.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/cloud_record.h"

namespace pellary {

// What the sync server's tabrel means to this computer.
class PELLARY_CORE_EXPORT CloudTabrelDiscoveryResult {
 public:
  enum class Kind { recoveryRequired, empty, matching };

  // The server holds a tabrel this computer cannot open; carries the record
  // read, to test a key restored from the recovery phrase against it.
  static CloudTabrelDiscoveryResult recoveryRequired(EncryptedCloudRecord record) {
    return CloudTabrelDiscoveryResult(Kind::recoveryRequired, std::move(record));
  }
  static CloudTabrelDiscoveryResult empty() { return CloudTabrelDiscoveryResult(Kind::empty, std::nullopt); }
  static CloudTabrelDiscoveryResult matching() { return CloudTabrelDiscoveryResult(Kind::matching, std::nullopt); }

  Kind kind() const { return kind_; }
  // Only with recoveryRequired.
  const std::optional<EncryptedCloudRecord>& record() const { return record_; }

  bool operator==(const CloudTabrelDiscoveryResult&) const = default;

 private:
  CloudTabrelDiscoveryResult(Kind kind, std::optional<EncryptedCloudRecord> record)
      : kind_(kind), record_(std::move(record)) {}

  Kind kind_;
  std::optional<EncryptedCloudRecord> record_;
};

// Whether `cipher`'s key opens the tabrel of `records`: none when one of
// them opens (or there are none), otherwise the first that fails
// authentication, sealed under another key. One damaged record beside a
// readable one is no verdict on the key. When none opens and none fails
// authentication, the first other failure is thrown: it says nothing about
// the key either.
PELLARY_CORE_EXPORT const EncryptedCloudRecord* recordSealedUnderAnotherKey(
    const CloudPayloadCipher& cipher, const std::vector<EncryptedCloudRecord>& records);

// Tells from a few records of the sync server whether the server's tabrel
// is empty, sealed under this computer's key, or needs the recovery phrase.
// Holds nothing but the reader; each call stands alone.
class PELLARY_CORE_EXPORT CloudTabrelDiscovery {
 public:
  // A few records of the server's tabrel, none when it holds none (the
  // transport's keyCheckRecords()).
  using RecordReader = std::function<std::vector<EncryptedCloudRecord>()>;

  explicit CloudTabrelDiscovery(RecordReader readRecord) : readRecord_(std::move(readRecord)) {}

  // Errors of the reader are thrown unchanged, and so are validation errors
  // when no record opens or fails authentication. A computer
  // without a tabrel key gets recoveryRequired without any key being derived
  // (so none is created).
  CloudTabrelDiscoveryResult inspect(const std::shared_ptr<KeyManaging>& keyManager) const;

 private:
  RecordReader readRecord_;
};

}  // namespace pellary

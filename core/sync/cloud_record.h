#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/retention_model.h"
#include "core/foundation/date.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"
#include "core/store/keys/sealed_payload.h"

namespace pellary {

// What a cloud record carries. The raw values are also the record types on
// the sync server and the part names the main payloads are sealed under.
enum class CloudRecordKind { clip, settings, tombstone };

template <>
struct EnumTraits<CloudRecordKind> {
  static constexpr std::array table{
      std::pair{CloudRecordKind::clip, std::string_view{"Clip"}},
      std::pair{CloudRecordKind::settings, std::string_view{"Settings"}},
      std::pair{CloudRecordKind::tombstone, std::string_view{"DeletedClip"}},
  };
};

// One sealed attachment of a clip record: a large representation.
struct PELLARY_CORE_EXPORT EncryptedCloudAsset {
  std::string name;  // unique within its record: "payload-<representation index>"
  SealedPayload sealedPayload;

  // Nonce, ciphertext and tag; the name is not counted.
  std::int64_t estimatedByteCount() const;

  bool operator==(const EncryptedCloudAsset&) const = default;
};

// A record as it travels to and from the cloud. Everything but the
// identifier, kind, modification time, use count and asset names is sealed.
struct PELLARY_CORE_EXPORT EncryptedCloudRecord {
  std::string identifier;  // lower-case UUID text of the clip, or "settings"
  CloudRecordKind kind = CloudRecordKind::clip;
  Date modifiedAt;
  std::int64_t useCount = 0;  // outside the seal, so versions merge unopened
  SealedPayload sealedPayload;
  std::vector<EncryptedCloudAsset> assets;

  // The sealed bytes of the payload and every asset, as the status reports them.
  std::int64_t estimatedByteCount() const;

  bool operator==(const EncryptedCloudRecord&) const = default;
};

// The plain content of the settings record.
struct SyncSettingsPayload {
  std::vector<RetentionRule> retentionRules;  // in the store's order
  std::vector<std::string> safePatternAllowlist;
  Date modifiedAt;  // when these settings last changed on the sending computer

  bool operator==(const SyncSettingsPayload&) const = default;
};

// The plain content of a tombstone record.
struct SyncTombstonePayload {
  Uuid uuid;
  Date deletedAt;

  bool operator==(const SyncTombstonePayload&) const = default;
};

// Which clips, and whether the settings, may be synchronised.
struct PELLARY_CORE_EXPORT SyncSelectionPolicy {
  std::set<ClipKind> excludedKinds;
  std::set<PrivacyCategory> excludedCategories;
  bool synchronizeSettings = true;

  bool allows(const Clip& clip) const;

  bool operator==(const SyncSelectionPolicy&) const = default;
};

enum class SyncConflictWinner { local, remote };

// One version of an entry as a merge weighs it.
struct SyncVersionStamp {
  Date modifiedAt;
  std::string identity;  // the text that decides between equal times
  std::int64_t useCount = 0;
};

// Whose version stands after a merge, and with which use count.
struct SyncMergeOutcome {
  SyncConflictWinner winner = SyncConflictWinner::remote;
  std::int64_t useCount = 0;

  bool operator==(const SyncMergeOutcome&) const = default;
};

// Decides between two versions of one clip from their times and identities
// alone, so every computer reaches the same answer for the same pair.
struct PELLARY_CORE_EXPORT SyncConflictResolver {
  // The later time wins; on equal times the identity whose upper-case text
  // orders first wins, and identical identities go to the remote version.
  static SyncConflictWinner winner(Date localModifiedAt, const Uuid& localUUID, Date remoteModifiedAt,
                                   const Uuid& remoteUUID);
  // The larger count (use counts are never added across computers).
  static std::int64_t mergedUseCount(std::int64_t local, std::int64_t remote);
  // Every merge of two versions, wherever they meet: the winner by the rule
  // of winner(), with the merged use count. A remote copy that does not open
  // loses whatever the times say, since a damaged copy must not replace a
  // sound one.
  static SyncMergeOutcome merged(const SyncVersionStamp& local, const SyncVersionStamp& remote,
                                 bool remoteOpens = true);

  bool operator==(const SyncConflictResolver&) const = default;
};

// What one exchange with the cloud brought back.
struct CloudSyncExchange {
  std::vector<EncryptedCloudRecord> records;  // as collected; may repeat a record
  // Passed on to the status; the sync server's transport never counts, so
  // it stays empty there.
  std::optional<std::int64_t> cloudRecordCount;
  // Names of fetched records that could not be read (a kind this computer
  // does not know, a value missing) and were left out.
  std::vector<std::string> unreadableRecordNames = {};
  // The zone was found deleted or made again: what this computer sent
  // before is gone from the server and must be sent again.
  bool zoneWasReset = false;
  // The server does not let this login compact: sealed content of deleted
  // entries stays in replaced revisions there.
  bool compactionRefused = false;

  bool operator==(const CloudSyncExchange&) const = default;
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<EncryptedCloudAsset> {
  static Json encode(const EncryptedCloudAsset& value, const JsonCoding& coding);
  static EncryptedCloudAsset decode(const Json& value, const JsonCoding& coding);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<EncryptedCloudRecord> {
  static Json encode(const EncryptedCloudRecord& value, const JsonCoding& coding);
  static EncryptedCloudRecord decode(const Json& value, const JsonCoding& coding);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<SyncSettingsPayload> {
  static Json encode(const SyncSettingsPayload& value, const JsonCoding& coding);
  static SyncSettingsPayload decode(const Json& value, const JsonCoding& coding);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<SyncTombstonePayload> {
  static Json encode(const SyncTombstonePayload& value, const JsonCoding& coding);
  static SyncTombstonePayload decode(const Json& value, const JsonCoding& coding);
};

}  // namespace pellary

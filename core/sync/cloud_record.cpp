/*
 * Measures sealed records, decides which clips may be synchronised and which of two versions
 * stands, and turns records and plain payloads into JSON and back. Both ways of picking a winner
 * end in one ordering function, so the tie rule has a single home. The record codec carries sealed
 * payloads through as they are and opens nothing, while the settings and tombstone codecs handle
 * plain content. Encoder and decoder must be given the same coding, since it governs how times are
 * written.
 */
#include "core/sync/cloud_record.h"

#include <algorithm>
#include <string_view>

namespace pellary {

namespace {

// Adds the raw sizes, not the length of their JSON form: a 12-byte nonce, 100 bytes of ciphertext
// and a 16-byte tag give 128.
std::int64_t sealedByteCount(const SealedPayload& payload) {
  return static_cast<std::int64_t>(payload.nonce.size() + payload.ciphertext.size() + payload.tag.size());
}

Json stringArray(const std::vector<std::string>& texts) {
  // Starts as an explicit array so that an empty list is still written as an array, which array()
  // demands on decoding.
  Json array = Json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

// The result refers into the given object, which must outlive it. The check keeps an object or a
// single value from being walked as if it were a list.
const Json& array(const Json& object, std::string_view key) {
  const Json& value = json::required(object, key);
  if (!value.is_array()) throw JsonDecodingError("\"" + std::string(key) + "\" is not an array.");
  return value;
}

// The later time wins; equal times go to the identity whose text orders
// first, and to the remote version when both are one identity.
SyncConflictWinner laterVersion(Date localModifiedAt, std::string_view localIdentity, Date remoteModifiedAt,
                                std::string_view remoteIdentity) {
  if (localModifiedAt != remoteModifiedAt) {
    return localModifiedAt > remoteModifiedAt ? SyncConflictWinner::local : SyncConflictWinner::remote;
  }
  // Bytes are compared, so both identities must use the same letter case. At equal times, local
  // "A1" beats remote "B2"; on the other computer "B2" is local, the test is false and remote "A1"
  // wins, so both keep the same version.
  return localIdentity < remoteIdentity ? SyncConflictWinner::local : SyncConflictWinner::remote;
}

}  // namespace

std::int64_t EncryptedCloudAsset::estimatedByteCount() const {
  return sealedByteCount(sealedPayload);
}

std::int64_t EncryptedCloudRecord::estimatedByteCount() const {
  std::int64_t total = sealedByteCount(sealedPayload);
  for (const auto& asset : assets) total += asset.estimatedByteCount();
  return total;
}

bool SyncSelectionPolicy::allows(const Clip& clip) const {
  if (clip.syncExcluded) return false;
  if (excludedKinds.contains(clip.kind)) return false;
  // A clip without a category cannot be excluded by category, and this test must come before the
  // dereference below.
  if (!clip.category) return true;
  return !excludedCategories.contains(*clip.category);
}

SyncConflictWinner SyncConflictResolver::winner(Date localModifiedAt, const Uuid& localUUID, Date remoteModifiedAt,
                                                const Uuid& remoteUUID) {
  return laterVersion(localModifiedAt, localUUID.text(), remoteModifiedAt, remoteUUID.text());
}

std::int64_t SyncConflictResolver::mergedUseCount(std::int64_t local, std::int64_t remote) {
  // Taking the maximum makes repeated merges harmless: 3 and 5 give 5, and merging that with 5
  // again stays 5, where a sum would keep growing.
  return std::max(local, remote);
}

SyncMergeOutcome SyncConflictResolver::merged(const SyncVersionStamp& local, const SyncVersionStamp& remote,
                                              bool remoteOpens) {
  // An unopenable remote version loses the content, but its use count still takes part: local 2
  // against remote 7 yields the local winner with count 7.
  const SyncConflictWinner winner =
      remoteOpens ? laterVersion(local.modifiedAt, local.identity, remote.modifiedAt, remote.identity)
                  : SyncConflictWinner::local;
  return {winner, mergedUseCount(local.useCount, remote.useCount)};
}

Json JsonCodec<EncryptedCloudAsset>::encode(const EncryptedCloudAsset& asset, const JsonCoding& coding) {
  return Json{{"name", asset.name}, {"sealedPayload", toJson(asset.sealedPayload, coding)}};
}

EncryptedCloudAsset JsonCodec<EncryptedCloudAsset>::decode(const Json& j, const JsonCoding& coding) {
  json::object(j, "A cloud asset");
  return EncryptedCloudAsset{json::get(j, "name", json::asString),
                             fromJson<SealedPayload>(json::required(j, "sealedPayload"), coding)};
}

Json JsonCodec<EncryptedCloudRecord>::encode(const EncryptedCloudRecord& record, const JsonCoding& coding) {
  Json assets = Json::array();
  for (const auto& asset : record.assets) assets.push_back(toJson(asset, coding));
  return Json{{"identifier", record.identifier},
              {"kind", rawString(record.kind)},
              {"modifiedAt", json::encodeDate(record.modifiedAt, coding)},
              {"useCount", record.useCount},
              {"sealedPayload", toJson(record.sealedPayload, coding)},
              {"assets", std::move(assets)}};
}

EncryptedCloudRecord JsonCodec<EncryptedCloudRecord>::decode(const Json& j, const JsonCoding& coding) {
  using namespace json;
  object(j, "A cloud record");
  EncryptedCloudRecord record;
  record.identifier = get(j, "identifier", asString);
  // Matches the raw values of the enum table, so a tombstone is read from "DeletedClip", not from
  // its enumerator's name.
  record.kind = get(j, "kind", asEnum<CloudRecordKind>);
  record.modifiedAt = decodeDate(required(j, "modifiedAt"), coding, "modifiedAt");
  record.useCount = get(j, "useCount", asInt64);
  record.sealedPayload = fromJson<SealedPayload>(required(j, "sealedPayload"), coding);
  // Assets keep their order, and names are not compared here, so a repeated name gets through
  // decoding.
  for (const auto& asset : array(j, "assets")) record.assets.push_back(fromJson<EncryptedCloudAsset>(asset, coding));
  return record;
}

Json JsonCodec<SyncSettingsPayload>::encode(const SyncSettingsPayload& payload, const JsonCoding& coding) {
  Json rules = Json::array();
  for (const auto& rule : payload.retentionRules) rules.push_back(toJson(rule, coding));
  return Json{{"retentionRules", std::move(rules)},
              {"safePatternAllowlist", stringArray(payload.safePatternAllowlist)},
              {"modifiedAt", json::encodeDate(payload.modifiedAt, coding)}};
}

SyncSettingsPayload JsonCodec<SyncSettingsPayload>::decode(const Json& j, const JsonCoding& coding) {
  using namespace json;
  object(j, "A settings payload");
  SyncSettingsPayload payload;
  for (const auto& rule : array(j, "retentionRules")) payload.retentionRules.push_back(fromJson<RetentionRule>(rule));
  for (const auto& text : array(j, "safePatternAllowlist")) {
    payload.safePatternAllowlist.push_back(asString(text, "safePatternAllowlist"));
  }
  payload.modifiedAt = decodeDate(required(j, "modifiedAt"), coding, "modifiedAt");
  return payload;
}

Json JsonCodec<SyncTombstonePayload>::encode(const SyncTombstonePayload& payload, const JsonCoding& coding) {
  return Json{{"uuid", payload.uuid.text()}, {"deletedAt", json::encodeDate(payload.deletedAt, coding)}};
}

SyncTombstonePayload JsonCodec<SyncTombstonePayload>::decode(const Json& j, const JsonCoding& coding) {
  using namespace json;
  object(j, "A tombstone payload");
  return SyncTombstonePayload{get(j, "uuid", asUuid), decodeDate(required(j, "deletedAt"), coding, "deletedAt")};
}

}  // namespace pellary

// One sync pass of the coordinator: seal, exchange, merge, forget.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/foundation/json.h"
#include "core/foundation/numbers.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_library_error.h"
#include "core/store/keys/pellary_crypto_error.h"
#include "core/sync/sync_record_buffer.h"
#include "core/sync/tabrel_sync_coordinator.h"

namespace pellary {

namespace {

// Upserts first, then deletions, then the settings; by identity within each.
std::string outgoingOrderKey(const SyncChange& change) {
  switch (change.kind()) {
    case SyncChange::Kind::upsert:
      return "0-" + change.uuid()->text();
    case SyncChange::Kind::deleteClip:
      return "1-" + change.uuid()->text();
    case SyncChange::Kind::settings:
      break;
  }
  return "2-settings";
}

// Deletions first, so that an entry deleted on the server never shows
// here, not even while the rest of the pass is applied; then clips, then
// the settings record; by identifier within each.
std::string incomingOrderKey(const EncryptedCloudRecord& record) {
  switch (record.kind) {
    case CloudRecordKind::tombstone:
      return "0-" + record.identifier;
    case CloudRecordKind::clip:
      return "1-" + record.identifier;
    case CloudRecordKind::settings:
      break;
  }
  return "2-" + record.identifier;
}

// Opens a record, or notes it as unreadable when its content does not open
// or decode (tampered with on the server, say). Failures that are not the
// record's own (no key to be had, the library failing) end the pass.
template <class Open>
auto openOrSkip(const EncryptedCloudRecord& record, std::unordered_set<std::string>& unreadable, Open open)
    -> std::optional<decltype(open())> {
  try {
    return open();
  } catch (const CryptoAuthenticationFailure&) {
  } catch (const JsonDecodingError&) {
  } catch (const CloudPayloadCipherError&) {
  } catch (const PellaryCryptoError& error) {
    if (error.code() != PellaryCryptoError::Code::invalidNonce) throw;
  } catch (const CryptoLibraryError& error) {
    if (error.code() != CryptoLibraryError::Code::invalidParameterSize) throw;
  }
  unreadable.insert(cloudRecordName(record));
  return std::nullopt;
}

// The clip as an opened payload of it gives it back, without what stays on
// this computer.
Clip sealedForm(Clip clip) {
  clip.id.reset();
  clip.storagePath.reset();
  clip.createdAt = CloudPayloadCipher::sealedTime(clip.createdAt);
  clip.modifiedAt = CloudPayloadCipher::sealedTime(clip.modifiedAt);
  if (clip.lastUsedAt) clip.lastUsedAt = CloudPayloadCipher::sealedTime(*clip.lastUsedAt);
  if (clip.expiresAt) clip.expiresAt = CloudPayloadCipher::sealedTime(*clip.expiresAt);
  return clip;
}

// Records applied in one store transaction: so many, or fewer when they
// are large, so that what waits to be applied stays small.
constexpr std::size_t recordsPerTransaction = 250;
constexpr std::int64_t bytesPerTransaction = 2 << 20;

}  // namespace

Date TabrelSyncCoordinator::TrustedTime::received(Date time) const {
  if (!serverAhead || !(time > now + clockTolerance)) return time;
  return now;
}

Date TabrelSyncCoordinator::TrustedTime::local(Date time) const {
  if (!serverAhead || !(time > now + clockTolerance)) return time;
  return std::min(time + *serverAhead, now);
}

TabrelSyncCoordinator::TrustedTime TabrelSyncCoordinator::trustedTime() const {
  const Date here = now_();
  const std::optional<Date> server = transport_->serverTime();
  if (!server) return {here, std::nullopt};
  return {*server, *server - here};
}

bool TabrelSyncCoordinator::performPass(const CancellationToken& cancellation) {
  publish(TabrelSyncState::syncing, 0, std::nullopt);
  {
    MutexLock lock(mutex_);
    deletionKeptAgainstServer_ = false;
  }

  std::vector<std::pair<SyncChange, std::uint64_t>> snapshot;
  {
    MutexLock lock(mutex_);
    snapshot.assign(pendingChanges_.begin(), pendingChanges_.end());
  }
  std::vector<SyncChange> changes;
  changes.reserve(snapshot.size());
  for (const auto& [change, revision] : snapshot) changes.push_back(change);
  std::vector<std::pair<Uuid, CloudVersion>> sentVersions;
  std::unordered_set<Uuid> deletedThisPass;
  // As the server's clock was last seen: the first pass of a start sends
  // before it was.
  std::vector<EncryptedCloudRecord> outgoing =
      makeOutgoingRecords(std::move(changes), sentVersions, deletedThisPass, trustedTime());
  cancellation.throwIfCancelled();

  // What comes is applied as it comes, a store transaction's worth at a
  // time: a feed that keeps sending never waits in memory whole.
  std::unordered_set<std::string> unreadable;
  std::vector<EncryptedCloudRecord> received;
  std::int64_t receivedBytes = 0;
  auto applyReceived = [&] {
    cancellation.throwIfCancelled();
    if (received.empty()) return;
    receivedBytes = 0;
    unreadable.merge(applyIncoming(std::exchange(received, {}), deletedThisPass));
  };
  SyncCloudTransport::Steps steps;
  steps.sent = [&] {
    // Before the records that come after the sends, which may bring newer
    // versions of them.
    applyReceived();
    MutexLock lock(mutex_);
    for (const auto& [uuid, version] : sentVersions) rememberCloudVersion(uuid, version);
    for (const Uuid& uuid : deletedThisPass) rememberCloudVersion(uuid, CloudVersion::deletion());
  };
  steps.received = [&](std::vector<EncryptedCloudRecord> records) {
    for (EncryptedCloudRecord& record : records) {
      receivedBytes = saturatingAdd(receivedBytes, record.estimatedByteCount());
      received.push_back(std::move(record));
    }
    if (received.size() >= recordsPerTransaction || receivedBytes >= bytesPerTransaction) applyReceived();
  };
  CloudSyncExchange exchange = transport_->exchange(outgoing, steps);
  applyReceived();
  unreadable.insert(exchange.unreadableRecordNames.begin(), exchange.unreadableRecordNames.end());
  // Only now may the fetch position move past what came: records of a pass
  // that failed while applying come again next time (those applied already
  // merge as the same versions). Unreadable ones do not: they are reported
  // once, here.
  transport_->acknowledgeIncoming();
  saveCloudVersions();
  if (exchange.zoneWasReset) {
    // The server lost what this computer had sent: all of it, deletions
    // included, goes up again in a pass right after this one, so that a
    // computer that still holds a clip deleted here cannot bring it back.
    queueEverything(true);
    MutexLock lock(mutex_);
    synchronizationRequested_ = true;
  }
  cancellation.throwIfCancelled();

  std::int64_t sentBytes = 0;
  for (const EncryptedCloudRecord& record : outgoing) sentBytes = saturatingAdd(sentBytes, record.estimatedByteCount());
  {
    MutexLock lock(mutex_);
    // A change recorded again meanwhile has a newer revision and stays.
    for (const auto& [change, revision] : snapshot) {
      auto it = pendingChanges_.find(change);
      if (it != pendingChanges_.end() && it->second == revision) pendingChanges_.erase(it);
    }
    cloudCount_ = exchange.cloudRecordCount;
    lastSyncAt_ = now_();
  }
  std::vector<std::string> notes;
  if (const std::optional<double> serverAhead = trustedTime().serverAhead;
      serverAhead && std::abs(*serverAhead) > clockTolerance) {
    notes.push_back(clockMessage(-*serverAhead));
  }
  if (!unreadable.empty()) notes.push_back(unreadableRecordsMessage(unreadable.size()));
  if (exchange.compactionRefused) {
    MutexLock lock(mutex_);
    if (!std::exchange(compactionRefusalTold_, true)) notes.emplace_back(compactionRefusedMessage);
  }
  std::optional<std::string> message;
  for (const std::string& note : notes) message = message ? *message + " " + note : note;
  publish(TabrelSyncState::idle, sentBytes, std::move(message));
  MutexLock lock(mutex_);
  return deletionKeptAgainstServer_;
}

std::vector<EncryptedCloudRecord> TabrelSyncCoordinator::makeOutgoingRecords(
    std::vector<SyncChange> changes, std::vector<std::pair<Uuid, CloudVersion>>& sent,
    std::unordered_set<Uuid>& deleted, const TrustedTime& trusted) {
  std::vector<std::pair<std::string, SyncChange>> ordered;
  ordered.reserve(changes.size());
  for (const SyncChange& change : changes) ordered.emplace_back(outgoingOrderKey(change), change);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // A change that adds nothing (a clip gone or excluded, settings that are
  // not synchronised, a version the server holds already) is still
  // forgotten when the pass completes.
  std::vector<EncryptedCloudRecord> records;
  for (const auto& [key, change] : ordered) {
    switch (change.kind()) {
      case SyncChange::Kind::upsert: {
        std::optional<ClipPayload> payload = repository_->clip(*change.uuid());
        if (!payload || !policy_.allows(payload->clip)) break;
        // A change this computer dated past the server's now goes up at the
        // time it was made by the server's clock; its own copy takes that
        // time when it comes back.
        payload->clip.modifiedAt = trusted.local(payload->clip.modifiedAt);
        CloudVersion version{CloudPayloadCipher::sealedTime(payload->clip.modifiedAt), payload->clip.useCount, false};
        {
          MutexLock lock(mutex_);
          auto known = cloudVersions_.find(*change.uuid());
          if (known != cloudVersions_.end() && known->second == version) break;
        }
        records.push_back(cipher_.seal(*payload));
        sent.emplace_back(*change.uuid(), version);
        break;
      }
      case SyncChange::Kind::deleteClip: {
        {
          MutexLock lock(mutex_);
          auto known = cloudVersions_.find(*change.uuid());
          if (known != cloudVersions_.end() && known->second.deleted) break;
        }
        // The time the clip was deleted here, so that an edit made elsewhere
        // after it still wins; now only when no tombstone is kept.
        Date deletedAt = trusted.local(repository_->deletedAt(*change.uuid()).value_or(trusted.now));
        records.push_back(cipher_.seal(SyncTombstonePayload{*change.uuid(), deletedAt}));
        deleted.insert(*change.uuid());
        break;
      }
      case SyncChange::Kind::settings: {
        if (!policy_.synchronizeSettings) break;
        // Sent only when the server does not hold this version already:
        // every start asks for the settings, few change them.
        SyncSettingsPayload settings = repository_->settings();
        settings.modifiedAt = trusted.local(settings.modifiedAt);
        CloudVersion version{CloudPayloadCipher::sealedTime(settings.modifiedAt), 0, false};
        {
          MutexLock lock(mutex_);
          auto known = cloudVersions_.find(settingsVersionKey);
          if (known != cloudVersions_.end() && known->second == version) break;
        }
        records.push_back(cipher_.seal(settings));
        sent.emplace_back(settingsVersionKey, version);
        break;
      }
    }
  }
  return records;
}

std::unordered_set<std::string> TabrelSyncCoordinator::applyIncoming(std::vector<EncryptedCloudRecord> records,
                                                                     const std::unordered_set<Uuid>& deletedThisPass) {
  // A clip and its deletion are told apart by their own times, whatever
  // came later in the feed (a deletion in the older form is a record of its
  // own beside the clip's): a copy of a clip not changed after a deletion
  // that came with it counts as that deletion only. Every deletion is
  // applied, and stays kept here, so a copy that comes in a later pass stays
  // deleted too. Copies of one kind are applied in the order fetched, so the
  // later one is merged last.
  const TrustedTime trusted = trustedTime();
  std::unordered_map<std::string, Date> deletedAt;
  for (const EncryptedCloudRecord& record : records) {
    if (record.kind != CloudRecordKind::tombstone) continue;
    const Date at = trusted.received(record.modifiedAt);
    auto [it, inserted] = deletedAt.try_emplace(record.identifier, at);
    if (!inserted) it->second = std::max(it->second, at);
  }
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind == CloudRecordKind::clip) {
      auto deletion = deletedAt.find(records[i].identifier);
      if (deletion != deletedAt.end() && !(trusted.received(records[i].modifiedAt) > deletion->second)) continue;
    }
    order.emplace_back(incomingOrderKey(records[i]), i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::unordered_set<std::string> unreadable;
  // A store transaction for each slice of records rather than one each:
  // many small commits were most of a large receive's time. Slices, so
  // that the history is never held long from other writers.
  for (std::size_t begin = 0; begin < order.size(); begin += recordsPerTransaction) {
    const std::size_t end = std::min(order.size(), begin + recordsPerTransaction);
    repository_->applyTogether([&] {
      for (std::size_t k = begin; k < end; ++k) {
        const EncryptedCloudRecord& record = records[order[k].second];
        switch (record.kind) {
          case CloudRecordKind::clip: {
            std::optional<ClipPayload> remote =
                openOrSkip(record, unreadable, [&] { return cipher_.openClip(record); });
            if (remote) {
              applyIncomingClip(std::move(*remote), deletedThisPass, trusted);
            } else {
              repairDamagedRecord(record);
            }
            break;
          }
          case CloudRecordKind::tombstone: {
            std::optional<SyncTombstonePayload> tombstone =
                openOrSkip(record, unreadable, [&] { return cipher_.openTombstone(record); });
            if (!tombstone) {
              repairDamagedRecord(record);
              break;
            }
            {
              // The deletion took the clip's place on the server.
              MutexLock lock(mutex_);
              rememberCloudVersion(tombstone->uuid, CloudVersion::deletion());
            }
            tombstone->deletedAt = trusted.received(tombstone->deletedAt);
            std::optional<ClipPayload> local = repository_->clip(tombstone->uuid);
            if (local && trusted.local(CloudPayloadCipher::sealedTime(local->clip.modifiedAt)) > tombstone->deletedAt) {
              // Changed here after it was deleted there: the clip stays and goes up again.
              MutexLock lock(mutex_);
              recordPendingChange(SyncChange::upsert(tombstone->uuid));
            } else {
              repository_->applyRemoteDeletion(tombstone->uuid, tombstone->deletedAt);
            }
            break;
          }
          case CloudRecordKind::settings: {
            if (!policy_.synchronizeSettings) break;
            std::optional<SyncSettingsPayload> remote =
                openOrSkip(record, unreadable, [&] { return cipher_.openSettings(record); });
            if (!remote) {
              repairDamagedRecord(record);
              break;
            }
            remote->modifiedAt = trusted.received(remote->modifiedAt);
            {
              MutexLock lock(mutex_);
              rememberCloudVersion(settingsVersionKey,
                                   CloudVersion{CloudPayloadCipher::sealedTime(remote->modifiedAt), 0, false});
            }
            SyncSettingsPayload local = repository_->settings();
            // One document under one name: equal times go to the server's.
            const SyncMergeOutcome merge = conflictResolver_.merged(
                {trusted.local(CloudPayloadCipher::sealedTime(local.modifiedAt)), record.identifier, 0},
                {remote->modifiedAt, record.identifier, 0});
            if (merge.winner == SyncConflictWinner::remote) repository_->applyRemoteSettings(*remote);
            break;
          }
        }
      }
    });
  }
  return unreadable;
}

// The server's copy of a record does not open (damaged there): when this
// computer holds what it stands for, that goes up again with the next pass,
// so that a computer joining later is not left without it.
void TabrelSyncCoordinator::repairDamagedRecord(const EncryptedCloudRecord& record) {
  if (record.kind == CloudRecordKind::settings) {
    if (!policy_.synchronizeSettings) return;
    MutexLock lock(mutex_);
    cloudVersions_.erase(settingsVersionKey);
    unsavedVersions_.insert(settingsVersionKey);
    recordPendingChange(SyncChange::settings());
    return;
  }
  std::optional<Uuid> uuid = Uuid::parse(record.identifier);
  if (!uuid) return;
  std::optional<SyncChange> repair;
  std::optional<ClipPayload> local = repository_->clip(*uuid);
  if (local) {
    // A damaged deletion is the deleting computer's to repair: the clip
    // held here may be just what it deleted.
    if (record.kind == CloudRecordKind::clip && policy_.allows(local->clip)) repair = SyncChange::upsert(*uuid);
  } else if (repository_->deletedAt(*uuid)) {
    repair = SyncChange::deleteClip(*uuid);
  }
  if (!repair) return;
  MutexLock lock(mutex_);
  // Whatever this computer sent or received of it is no longer the server's.
  cloudVersions_.erase(*uuid);
  unsavedVersions_.insert(*uuid);
  recordPendingChange(*repair);
}

void TabrelSyncCoordinator::applyIncomingClip(ClipPayload remote, const std::unordered_set<Uuid>& deletedThisPass,
                                              const TrustedTime& trusted) {
  if (!policy_.allows(remote.clip)) return;
  const Uuid uuid = remote.clip.uuid;
  // Dated past the server's now: made no later than now, and kept so.
  if (const Date at = trusted.received(remote.clip.modifiedAt); at != remote.clip.modifiedAt) {
    remote.clip.modifiedAt = CloudPayloadCipher::sealedTime(at);
  }
  {
    MutexLock lock(mutex_);
    rememberCloudVersion(uuid, CloudVersion{remote.clip.modifiedAt, remote.clip.useCount, false});
  }
  std::optional<ClipPayload> local = repository_->clip(uuid);
  if (!local) {
    std::optional<Date> deletedAt = repository_->deletedAt(uuid);
    if (deletedAt && !(remote.clip.modifiedAt > trusted.local(CloudPayloadCipher::sealedTime(*deletedAt)))) {
      // Deleted here after this version was made: the deletion stands, and
      // goes up again to take the version's place on the server, unless it
      // went up in this pass after the version was fetched.
      if (!deletedThisPass.contains(uuid)) {
        MutexLock lock(mutex_);
        recordPendingChange(SyncChange::deleteClip(uuid));
        deletionKeptAgainstServer_ = true;
      }
      return;
    }
    std::optional<ClipPayload> twin = repository_->clipWithContentHash(remote.clip.contentHash);
    if (twin && twin->clip.uuid != uuid && policy_.allows(twin->clip)) {
      mergeDuplicates(std::move(*twin), std::move(remote), trusted);
      return;
    }
    repository_->applyRemoteClip(remote);
    return;
  }
  // This computer's own version back from the server: nothing to write.
  if (sealedForm(local->clip) == sealedForm(remote.clip)) return;
  // Local times at the precision remote ones arrive with, so that a clip's
  // own version coming back from the cloud counts as the same time.
  const SyncMergeOutcome merge =
      conflictResolver_.merged({trusted.local(CloudPayloadCipher::sealedTime(local->clip.modifiedAt)),
                                local->clip.uuid.text(), local->clip.useCount},
                               {remote.clip.modifiedAt, remote.clip.uuid.text(), remote.clip.useCount});
  if (merge.winner == SyncConflictWinner::remote) {
    remote.clip.useCount = merge.useCount;
    repository_->applyRemoteClip(remote);
    return;
  }
  if (local->clip.useCount < merge.useCount) {
    local->clip.useCount = merge.useCount;
    repository_->applyRemoteClip(*local);
  }
  MutexLock lock(mutex_);
  recordPendingChange(SyncChange::upsert(uuid));
}

// The same content was copied on two computers before they synchronised, so
// each holds it under its own identity. Every computer settles on the
// identity whose text orders first, with the fields of the later version;
// the other identity becomes a deletion, so that pins, masks and deletions
// of the entry reach every computer.
void TabrelSyncCoordinator::mergeDuplicates(ClipPayload local, ClipPayload remote, const TrustedTime& trusted) {
  const Date localModifiedAt = trusted.local(CloudPayloadCipher::sealedTime(local.clip.modifiedAt));
  const SyncMergeOutcome merge =
      conflictResolver_.merged({localModifiedAt, local.clip.uuid.text(), local.clip.useCount},
                               {remote.clip.modifiedAt, remote.clip.uuid.text(), remote.clip.useCount});
  const bool keepRemoteIdentity = remote.clip.uuid.text() < local.clip.uuid.text();
  const Uuid rowUuid = local.clip.uuid;
  const Uuid kept = keepRemoteIdentity ? remote.clip.uuid : local.clip.uuid;
  const Uuid retired = keepRemoteIdentity ? local.clip.uuid : remote.clip.uuid;

  // Not before either version, so that neither brings the retired identity back.
  const Date retiredAt =
      std::max({CloudPayloadCipher::sealedTime(trusted.now), localModifiedAt, remote.clip.modifiedAt});

  ClipPayload survivor = merge.winner == SyncConflictWinner::remote ? std::move(remote) : std::move(local);
  survivor.clip.useCount = merge.useCount;
  survivor.clip.uuid = kept;
  repository_->mergeDuplicate(rowUuid, survivor, retired, retiredAt);

  MutexLock lock(mutex_);
  recordPendingChange(SyncChange::deleteClip(retired));
  recordPendingChange(SyncChange::upsert(kept));
}

}  // namespace pellary

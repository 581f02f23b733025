// One sync pass of the coordinator: seal, exchange, merge, forget.
#include <algorithm>

#include "core/foundation/numbers.h"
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

// Clips first, then deletions ("DeletedClip"), then the settings record;
// by identifier within each.
std::string incomingOrderKey(const EncryptedCloudRecord& record) {
  return std::string(rawValue(record.kind)) + "-" + record.identifier;
}

}  // namespace

void TabrelSyncCoordinator::performPass(const CancellationToken& cancellation) {
  publish(TabrelSyncState::syncing, 0, std::nullopt);

  std::vector<std::pair<SyncChange, std::uint64_t>> snapshot;
  {
    MutexLock lock(mutex_);
    snapshot.assign(pendingChanges_.begin(), pendingChanges_.end());
  }
  std::vector<SyncChange> changes;
  changes.reserve(snapshot.size());
  for (const auto& [change, revision] : snapshot) changes.push_back(change);
  std::vector<EncryptedCloudRecord> outgoing = makeOutgoingRecords(std::move(changes));
  cancellation.throwIfCancelled();

  CloudSyncExchange exchange = transport_->exchange(outgoing);
  cancellation.throwIfCancelled();

  applyIncoming(std::move(exchange.records));
  // Only now may the fetch position move past what came: records of a pass
  // that failed while applying come again next time.
  transport_->acknowledgeIncoming();
  if (exchange.zoneWasReset) {
    // The server lost what this computer had sent: all of it goes up again
    // in a pass right after this one.
    queueEverything();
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
  publish(TabrelSyncState::idle, sentBytes, std::nullopt);
}

std::vector<EncryptedCloudRecord> TabrelSyncCoordinator::makeOutgoingRecords(std::vector<SyncChange> changes) {
  std::vector<std::pair<std::string, SyncChange>> ordered;
  ordered.reserve(changes.size());
  for (const SyncChange& change : changes) ordered.emplace_back(outgoingOrderKey(change), change);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // A change that adds nothing (a clip gone or excluded, settings that are
  // not synchronised) is still forgotten when the pass completes.
  std::vector<EncryptedCloudRecord> records;
  for (const auto& [key, change] : ordered) {
    switch (change.kind()) {
      case SyncChange::Kind::upsert: {
        std::optional<ClipPayload> payload = repository_->clip(*change.uuid());
        if (payload && policy_.allows(payload->clip)) records.push_back(cipher_.seal(*payload));
        break;
      }
      case SyncChange::Kind::deleteClip: {
        // The time the clip was deleted here, so that an edit made elsewhere
        // after it still wins; now only when no tombstone is kept.
        Date deletedAt = repository_->deletedAt(*change.uuid()).value_or(now_());
        records.push_back(cipher_.seal(SyncTombstonePayload{*change.uuid(), deletedAt}));
        break;
      }
      case SyncChange::Kind::settings:
        if (policy_.synchronizeSettings) records.push_back(cipher_.seal(repository_->settings()));
        break;
    }
  }
  return records;
}

void TabrelSyncCoordinator::applyIncoming(std::vector<EncryptedCloudRecord> records) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) order.emplace_back(incomingOrderKey(records[i]), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [key, index] : order) {
    const EncryptedCloudRecord& record = records[index];
    switch (record.kind) {
      case CloudRecordKind::clip:
        applyIncomingClip(record);
        break;
      case CloudRecordKind::tombstone: {
        SyncTombstonePayload tombstone = cipher_.openTombstone(record);
        std::optional<ClipPayload> local = repository_->clip(tombstone.uuid);
        if (local && CloudPayloadCipher::sealedTime(local->clip.modifiedAt) > tombstone.deletedAt) {
          // Changed here after it was deleted there: the clip stays and goes up again.
          MutexLock lock(mutex_);
          recordPendingChange(SyncChange::upsert(tombstone.uuid));
        } else {
          repository_->applyRemoteDeletion(tombstone.uuid, tombstone.deletedAt);
        }
        break;
      }
      case CloudRecordKind::settings: {
        if (!policy_.synchronizeSettings) break;
        SyncSettingsPayload remote = cipher_.openSettings(record);
        SyncSettingsPayload local = repository_->settings();
        if (!(remote.modifiedAt < CloudPayloadCipher::sealedTime(local.modifiedAt))) {
          repository_->applyRemoteSettings(remote);
        }
        break;
      }
    }
  }
}

void TabrelSyncCoordinator::applyIncomingClip(const EncryptedCloudRecord& record) {
  ClipPayload remote = cipher_.openClip(record);
  if (!policy_.allows(remote.clip)) return;
  std::optional<ClipPayload> local = repository_->clip(remote.clip.uuid);
  if (!local) {
    repository_->applyRemoteClip(remote);
    return;
  }
  // Local times at the precision remote ones arrive with, so that a clip's
  // own version coming back from the cloud counts as the same time.
  SyncConflictWinner winner = conflictResolver_.winner(CloudPayloadCipher::sealedTime(local->clip.modifiedAt),
                                                       local->clip.uuid, remote.clip.modifiedAt, remote.clip.uuid);
  std::int64_t merged = conflictResolver_.mergedUseCount(local->clip.useCount, remote.clip.useCount);
  if (winner == SyncConflictWinner::remote) {
    remote.clip.useCount = merged;
    repository_->applyRemoteClip(remote);
    return;
  }
  if (local->clip.useCount < merged) {
    local->clip.useCount = merged;
    repository_->applyRemoteClip(*local);
  }
  MutexLock lock(mutex_);
  recordPendingChange(SyncChange::upsert(remote.clip.uuid));
}

}  // namespace pellary

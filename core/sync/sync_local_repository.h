#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/date.h"
#include "core/foundation/uuid.h"
#include "core/store/database/synced_clip_version.h"
#include "core/sync/cloud_record.h"

namespace pellary {

// The local tabrel as the sync coordinator sees it. It holds no sync logic:
// the coordinator decides which version wins before it calls. Every
// operation may block on the store and may throw its errors.
class SyncLocalRepository {
 public:
  virtual ~SyncLocalRepository() = default;

  virtual std::optional<ClipPayload> clip(const Uuid& uuid) = 0;
  virtual std::vector<Uuid> allClipUUIDs() = 0;
  // The identities this computer deleted, while their tombstones are kept.
  virtual std::vector<Uuid> deletedClipUUIDs() = 0;
  // When this computer deleted the clip, as its tombstone holds it; nothing
  // when no tombstone is kept (a deletion then goes up as of now).
  virtual std::optional<Date> deletedAt(const Uuid& uuid) = 0;
  // The clip with this content, whatever its identity.
  virtual std::optional<ClipPayload> clipWithContentHash(const std::string& contentHash) = 0;
  // Stores the payload as the local version of its clip.
  virtual void applyRemoteClip(const ClipPayload& payload) = 0;
  // The local clip `rowUuid` becomes `survivor`, identity included, and
  // `retired` is kept as deleted at `retiredAt`; all or nothing.
  virtual void mergeDuplicate(const Uuid& rowUuid, const ClipPayload& survivor, const Uuid& retired,
                              Date retiredAt) = 0;
  // Removes the clip and keeps its deletion (deletedAt() answers it), so
  // that an older copy of it received later stays deleted; an unknown
  // identity is no failure.
  virtual void applyRemoteDeletion(const Uuid& uuid, Date deletedAt) = 0;
  virtual SyncSettingsPayload settings() = 0;
  // Makes the payload the local settings; on failure nothing changes.
  virtual void applyRemoteSettings(const SyncSettingsPayload& payload) = 0;
  virtual std::int64_t localCount() = 0;

  // What the sync server holds of each clip as this computer last sent or
  // received it, kept across restarts so that they send nothing again.
  virtual std::vector<SyncedClipVersion> syncedVersions() = 0;
  // Writes `versions` and drops `forgotten`; all or nothing.
  virtual void recordSyncedVersions(const std::vector<SyncedClipVersion>& versions,
                                    const std::vector<Uuid>& forgotten) = 0;
  virtual void forgetSyncedVersions() = 0;
  // Runs `work`, whose calls to this repository from this thread may share
  // one store transaction for speed; each call still succeeds or fails on
  // its own, and what succeeded stays when `work` throws.
  virtual void applyTogether(const std::function<void()>& work) { work(); }
};

}  // namespace pellary

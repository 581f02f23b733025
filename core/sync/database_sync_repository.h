#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/store/database/database_clip_store.h"
#include "core/sync/sync_local_repository.h"

namespace pellary {

// The sync repository over the encrypted clip store. The retention rules
// are the store's; the safe-pattern allow-list is the one the application
// hands in (and the last one applied from the cloud); the time of the last
// real settings change is kept in the defaults, so that a new repository
// knows it. A computer whose settings never changed counts as changed at
// 1970-01-01 and so adopts the cloud's settings rather than overwriting them.
//
// The storage path of a clip names a local blob file: a remote clip never
// brings one. An update keeps the local row's path; an insert starts without
// one (the store sets its own when it spills the content into a blob file).
//
// Operations run one at a time.
class PELLARY_CORE_EXPORT DatabaseSyncRepository final : public SyncLocalRepository {
 public:
  // Seconds since 1970 of the last settings change, as a number.
  static constexpr std::string_view settingsModifiedAtKey = "pellary.sync.settings-modified-at.v1";

  DatabaseSyncRepository(std::shared_ptr<DatabaseClipStore> store, std::vector<std::string> safePatternAllowlist,
                         std::shared_ptr<DefaultsStore> defaults);

  std::optional<ClipPayload> clip(const Uuid& uuid) override;
  std::vector<Uuid> allClipUUIDs() override;
  std::vector<Uuid> deletedClipUUIDs() override;
  // When this computer deleted the clip: the time its tombstone holds.
  std::optional<Date> deletedAt(const Uuid& uuid) override;
  std::optional<ClipPayload> clipWithContentHash(const std::string& contentHash) override;
  void applyRemoteClip(const ClipPayload& payload) override;
  // The row keeps its own storage path.
  void mergeDuplicate(const Uuid& rowUuid, const ClipPayload& survivor, const Uuid& retired, Date retiredAt) override;
  // Deletes and keeps a tombstone at the later of `deletedAt` and the one
  // kept already; no clip here is no failure.
  void applyRemoteDeletion(const Uuid& uuid, Date deletedAt) override;
  SyncSettingsPayload settings() override;
  // Replaces the store's rules in one transaction, then takes the payload's
  // allow-list and time. Rules the store refuses (one that breaks the rule
  // table's constraints, a lifetime that does not fit its column) fail the
  // call and change nothing.
  void applyRemoteSettings(const SyncSettingsPayload& payload) override;
  std::int64_t localCount() override;
  std::vector<SyncedClipVersion> syncedVersions() override;
  void recordSyncedVersions(const std::vector<SyncedClipVersion>& versions,
                            const std::vector<Uuid>& forgotten) override;
  void forgetSyncedVersions() override;
  // The store's transaction, and this repository's turn, for the whole work.
  void applyTogether(const std::function<void()>& work) override;
  // The user changed a synchronised setting. The time is written to the
  // defaults first: when that fails, nothing changes.
  void markSettingsChanged(std::vector<std::string> safePatternAllowlist, Date modifiedAt);

 private:
  void persistSettingsModifiedAt(Date modifiedAt) PELLARY_REQUIRES(serial_);

  const std::shared_ptr<DatabaseClipStore> store_;
  const std::shared_ptr<DefaultsStore> defaults_;
  // Serialisation: one operation at a time, held across store calls; also
  // guards the settings side.
  Mutex serial_;
  // The thread inside applyTogether(), which holds serial_ for all its calls.
  std::atomic<std::thread::id> togetherThread_{};
  std::vector<std::string> safePatternAllowlist_ PELLARY_GUARDED_BY(serial_);
  Date settingsModifiedAt_ PELLARY_GUARDED_BY(serial_);
};

}  // namespace pellary

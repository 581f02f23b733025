// core/sync: end-to-end encrypted sync of the history. The coordinator that
// runs sync passes on request (tabrel_sync_coordinator.h), the values callers
// and the coordinator exchange (changes, statuses and the status hub), the
// encrypted cloud record with its selection and conflict rules, the cipher
// that seals clips, settings and deletions under the cloud key, the
// repository through which sync reads and changes the local store, the
// discovery that tells whether the server's tabrel is this computer's, and
// the transport that exchanges sealed records with the sync server's tabrel
// zone (with its record buffer, engine-state store and engine delegate). The
// cloud/ folder holds the client of the sync server. This header holds the
// work items and the status.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/foundation/date.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"

namespace pellary {

// One piece of pending sync work; also the key of the coordinator's table of
// pending changes. All `settings` changes are one key.
class PELLARY_CORE_EXPORT SyncChange {
 public:
  enum class Kind { upsert, deleteClip, settings };

  // The clip was created or changed locally: its current content is sent.
  static SyncChange upsert(const Uuid& uuid) { return SyncChange(Kind::upsert, uuid); }
  // The clip was deleted locally: a tombstone is sent.
  static SyncChange deleteClip(const Uuid& uuid) { return SyncChange(Kind::deleteClip, uuid); }
  // The synchronised settings changed: the current settings are sent.
  static SyncChange settings() { return SyncChange(Kind::settings, std::nullopt); }

  Kind kind() const { return kind_; }
  // Absent for `settings`.
  const std::optional<Uuid>& uuid() const { return uuid_; }

  bool operator==(const SyncChange&) const = default;

 private:
  SyncChange(Kind kind, std::optional<Uuid> uuid) : kind_(kind), uuid_(uuid) {}

  Kind kind_;
  std::optional<Uuid> uuid_;
};

enum class TabrelSyncState { stopped, syncing, idle, unavailable, failed };

template <>
struct EnumTraits<TabrelSyncState> {
  static constexpr std::array table{
      std::pair{TabrelSyncState::stopped, std::string_view{"stopped"}},
      std::pair{TabrelSyncState::syncing, std::string_view{"syncing"}},
      std::pair{TabrelSyncState::idle, std::string_view{"idle"}},
      std::pair{TabrelSyncState::unavailable, std::string_view{"unavailable"}},
      std::pair{TabrelSyncState::failed, std::string_view{"failed"}},
  };
};

// What the coordinator last reported, as the sync settings page shows it.
struct TabrelSyncStatus {
  TabrelSyncState state = TabrelSyncState::stopped;
  std::optional<Date> lastSyncAt;  // end of the last completed pass
  std::int64_t localCount = 0;
  std::optional<std::int64_t> cloudCount;
  std::int64_t estimatedCloudBytes = 0;  // sealed bytes the pass just ended sent
  std::optional<std::string> message;    // only with `failed` and an interrupted pass

  bool operator==(const TabrelSyncStatus&) const = default;
};

// The coordinator's own error: it was asked to synchronise or rebuild while
// not running.
class PELLARY_CORE_EXPORT TabrelSyncError : public std::runtime_error {
 public:
  enum class Code { notStarted };

  static TabrelSyncError notStarted() { return TabrelSyncError(Code::notStarted); }
  Code code() const { return code_; }

  friend bool operator==(const TabrelSyncError& a, const TabrelSyncError& b) { return a.code_ == b.code_; }

 private:
  explicit TabrelSyncError(Code code) : std::runtime_error("Sync has not started."), code_(code) {}
  Code code_;
};

}  // namespace pellary

template <>
struct std::hash<pellary::SyncChange> {
  std::size_t operator()(const pellary::SyncChange& c) const noexcept {
    return pellary::hashFields(static_cast<int>(c.kind()), c.uuid());
  }
};

template <>
struct std::hash<pellary::TabrelSyncStatus> {
  std::size_t operator()(const pellary::TabrelSyncStatus& s) const noexcept {
    return pellary::hashFields(s.state, s.lastSyncAt, s.localCount, s.cloudCount, s.estimatedCloudBytes, s.message);
  }
};

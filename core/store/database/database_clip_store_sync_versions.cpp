// Sync's memory of what the server holds, kept with the history it
// describes so that both go together.
#include "core/store/database/database_clip_store.h"

namespace pellary {

namespace {

// syncedClipVersions reads these columns by position.
constexpr std::string_view selectVersions = "SELECT uuid, modified_at, use_count, deleted FROM sync_versions";
// Recording a known uuid overwrites its other three values, whether the new ones are older or
// newer.
constexpr std::string_view upsertVersion =
    "INSERT INTO sync_versions (uuid, modified_at, use_count, deleted) VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT (uuid) DO UPDATE SET modified_at = excluded.modified_at, use_count = excluded.use_count,\n"
    "  deleted = excluded.deleted";
constexpr std::string_view deleteVersion = "DELETE FROM sync_versions WHERE uuid = ?";
constexpr std::string_view deleteEveryVersion = "DELETE FROM sync_versions";

}  // namespace

// Rows are fetched whole inside the read and decoded after it, so parsing does not happen on the
// connection.
std::vector<SyncedClipVersion> DatabaseClipStore::syncedClipVersions() {
  const std::vector<Row> rows =
      writer_->read([](DatabaseConnection& connection) { return connection.fetchAll(selectVersions); });
  std::vector<SyncedClipVersion> versions;
  versions.reserve(rows.size());
  for (const Row& row : rows) {
    try {
      std::optional<std::string> text = row.text(std::size_t{0});
      std::optional<Uuid> uuid = text ? Uuid::parse(*text) : std::nullopt;
      std::optional<double> seconds = row.real(std::size_t{1});
      std::optional<std::int64_t> useCount = row.int64(std::size_t{2});
      std::optional<std::int64_t> deleted = row.int64(std::size_t{3});
      // A null or an unparsable uuid skips that row alone; the others are still returned.
      if (!uuid || !seconds || !useCount || !deleted) continue;
      versions.push_back({*uuid, Date::fromSecondsSince1970(*seconds), *useCount, *deleted != 0});
    } catch (const DatabaseError&) {
      // A value of another type: forgetting it only sends that clip again.
    }
  }
  return versions;
}

// Both lists go through one write, versions first, so a uuid that is in both ends up forgotten. If
// a uuid appears twice among the versions, the later one stays.
void DatabaseClipStore::recordSyncedClipVersions(const std::vector<SyncedClipVersion>& versions,
                                                 const std::vector<Uuid>& forgotten) {
  if (versions.empty() && forgotten.empty()) return;
  writer_->write([&](DatabaseConnection& connection) {
    for (const SyncedClipVersion& version : versions) {
      // The flag is written as 0 or 1, the two values the table's CHECK accepts.
      connection.execute(upsertVersion, {version.uuid.text(), version.modifiedAt.secondsSince1970, version.useCount,
                                         std::int64_t{version.deleted ? 1 : 0}});
    }
    for (const Uuid& uuid : forgotten) connection.execute(deleteVersion, {uuid.text()});
  });
}

// Empties the table but leaves it in place for later records.
void DatabaseClipStore::forgetSyncedClipVersions() {
  writer_->write([](DatabaseConnection& connection) { connection.execute(deleteEveryVersion); });
}

}  // namespace pellary

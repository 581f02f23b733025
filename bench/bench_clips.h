// A large history for the benchmarks, written straight into the clips table
// in large transactions (saving clip by clip would take far longer than
// what is measured), the store over it, and the nearest-rank percentile the
// benchmarks report.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/digest.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/encrypted_blob_store.h"

namespace pellary::bench {

// Opens the store over a database the benchmark fills directly.
class BenchClipStore : public DatabaseClipStore {
 public:
  BenchClipStore(std::shared_ptr<Database> database, const std::filesystem::path& blobs)
      : DatabaseClipStore(std::move(database), std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0xA5)),
                          defaultInlinePayloadLimit) {}
};

// One text entry, as a copy from a notes application would leave it.
inline void insertTextClip(DatabaseConnection& connection, const std::string& text, double createdAt, bool pinned,
                           bool masked, const std::string& contentHash) {
  connection.execute(
      "INSERT INTO clips (uuid, created_at, modified_at, last_used_at, use_count, source_bundle_id, "
      "source_app_name, kind, category, preview_text, full_text, char_count, byte_size, content_hash, "
      "is_pinned, is_masked, expires_at, ttl_source, sync_excluded, storage_path) "
      "VALUES (?, ?, ?, NULL, 0, 'org.example.Notes', 'Notes', 'text', NULL, ?, ?, ?, ?, ?, ?, ?, NULL, "
      "NULL, 0, NULL)",
      {Uuid::random().text(), createdAt, createdAt, text, text, static_cast<std::int64_t>(text.size()),
       static_cast<std::int64_t>(text.size()), contentHash, pinned, masked});
}

// `count` entries of twelve words and their index, a minute apart up to now,
// in the order `seed` gives; `masked(i)` says which are kept as secrets.
template <class Masked>
void fillWordClips(Database& database, int count, std::uint32_t seed, Masked masked) {
  static const char* words[] = {"report",  "meeting", "invoice", "project", "budget", "server", "deploy",
                                "release", "coffee",  "harbour", "garden",  "ticket", "flight", "recipe"};
  std::mt19937 random(seed);
  const double now = Date::now().secondsSince1970;
  for (int start = 0; start < count; start += 10'000) {
    database.write([&](DatabaseConnection& connection) {
      for (int i = start; i < std::min(count, start + 10'000); ++i) {
        std::string text;
        for (int n = 0; n < 12; ++n) text += std::string(n ? " " : "") + words[random() % std::size(words)];
        text += " " + std::to_string(i);
        insertTextClip(connection, text, now - static_cast<double>(count - i) * 60, false, masked(i), sha256Hex(text));
      }
    });
  }
}

// Nearest-rank percentile of a sorted, non-empty list.
inline double percentile(const std::vector<double>& sorted, double fraction) {
  const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(fraction * static_cast<double>(sorted.size()))));
  return sorted[std::min(rank, sorted.size()) - 1];
}

}  // namespace pellary::bench

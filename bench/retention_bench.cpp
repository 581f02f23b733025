// Reading costs that grow with the history: the recent list the menu shows
// (200 clips), a full-text candidate query and a retention preview over the
// whole history, on 100,000 clips, and on 1,000,000 with PELLARY_BENCH_LARGE=1.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/store/database/database_clip_store.h"
#include "core/store/retention/retention_engine.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

const Bytes databaseKey(32, 0x5A);
const Bytes blobKey(32, 0xA5);
const std::vector<std::string> words{"invoice", "harbour", "meeting", "lantern", "quarterly", "orchid",  "pipeline",
                                     "summit",  "velvet",  "cobalt",  "ember",   "granite",   "thistle", "meridian"};
const std::vector<std::string> kinds{"text", "text", "text", "url", "code", "image", "richtext", "color"};
constexpr double firstCreatedAt = 1'600'000'000;

struct History {
  testing::TemporaryDirectory temporary{"pellary-bench"};
  const fs::path folder = temporary.path();
  std::shared_ptr<DatabaseClipStore> store;
};

// Rows go in through a second connection in one transaction: saving clip by
// clip would take most of the run at a million clips.
void fill(const fs::path& database, std::int64_t size) {
  Database writer(database, databaseKey);
  writer.withoutTransaction([](DatabaseConnection& c) { c.execute("PRAGMA cache_size = -65536"); });
  writer.write([&](DatabaseConnection& c) {
    for (std::int64_t n = 0; n < size; ++n) {
      const std::string& kind = kinds[static_cast<std::size_t>(n) % kinds.size()];
      std::string preview = words[static_cast<std::size_t>(n) % words.size()] + " " +
                            words[static_cast<std::size_t>(n * 7 + 3) % words.size()] + " note " + std::to_string(n);
      std::string app = "org.example.App" + std::to_string(n % 40);
      c.execute(
          "INSERT INTO clips (uuid, created_at, modified_at, use_count, source_bundle_id, source_app_name, kind, "
          "preview_text, full_text, byte_size, content_hash, is_pinned) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)",
          {Uuid::random().text(), firstCreatedAt + static_cast<double>(n), firstCreatedAt + static_cast<double>(n), app,
           "App " + std::to_string(n % 40), kind, preview, preview, static_cast<std::int64_t>(preview.size() * 8),
           "hash-" + std::to_string(n), n % 997 == 0});
      c.execute("INSERT INTO clip_payloads (clip_id, uti, data, path) VALUES (?, 'public.utf8-plain-text', ?, NULL)",
                {c.lastInsertRowId(), Bytes(preview.begin(), preview.end())});
    }
  });
}

History& history(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<History>> histories;
  auto& slot = histories[size];
  if (slot) return *slot;

  slot = std::make_unique<History>();
  fs::path database = slot->folder / "tabrel.sqlite";
  fs::path blobs = slot->folder / "blobs";
  // Opened once to lay down the schema, filled, then opened for the runs.
  DatabaseClipStore(database, blobs, databaseKey, blobKey);
  fill(database, size);
  slot->store = std::make_shared<DatabaseClipStore>(database, blobs, databaseKey, blobKey);
  return *slot;
}

void recentList(benchmark::State& state) {
  auto& store = *history(state.range(0)).store;
  for (auto _ : state) benchmark::DoNotOptimize(store.recent(200));
}

void fullTextQuery(benchmark::State& state) {
  auto& store = *history(state.range(0)).store;
  // A prefix term matching one clip in fourteen, and a word pair matching fewer.
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.searchFTS("\"harb\"*", 200));
    benchmark::DoNotOptimize(store.searchFTS("\"cobalt\" \"ember\"", 200));
  }
}

void retentionPreview(benchmark::State& state) {
  auto store = history(state.range(0)).store;
  TabrelRetentionEngine engine(store, store, {2'000'000, 7'776'000});
  const std::vector<RetentionRule> rules{
      {std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::store, 30.0 * 86'400, 50'000, true},
      {std::nullopt, RetentionScope::kind, "image", RetentionAction::store, std::nullopt, 1'000, true},
      {std::nullopt, RetentionScope::app, "org.example.App7", RetentionAction::store, 86'400.0, std::nullopt, false},
  };
  const Date now = Date::fromSecondsSince1970(firstCreatedAt + static_cast<double>(state.range(0)));
  std::int64_t candidates = 0;
  for (auto _ : state) {
    auto preview = engine.preview(rules, now);
    candidates = static_cast<std::int64_t>(preview.candidates.size());
    benchmark::DoNotOptimize(preview);
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}

// A sweep with nothing due, as after most starts: no lifetime outlived and
// room to spare, so only the totals and the expiry ranges are read.
void retentionSweepNothingDue(benchmark::State& state) {
  auto store = history(state.range(0)).store;
  TabrelRetentionEngine engine(store, store, {std::int64_t{1} << 40, 7'776'000});
  const std::vector<RetentionRule> rules{
      {std::nullopt, RetentionScope::global, std::nullopt, RetentionAction::store, 3650.0 * 86'400, 5'000'000, true},
  };
  const Date now = Date::fromSecondsSince1970(firstCreatedAt + static_cast<double>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine.reap(rules, now));
}

bool registerAll() {
  std::vector<std::int64_t> sizes{100'000};
  if (const char* large = std::getenv("PELLARY_BENCH_LARGE"); large != nullptr && std::string(large) == "1") {
    sizes.push_back(1'000'000);
  }
  for (auto size : sizes) {
    benchmark::RegisterBenchmark("recent200", recentList)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("searchFTS", fullTextQuery)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("retentionPreview", retentionPreview)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("retentionSweepNothingDue", retentionSweepNothingDue)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}

const bool registered = registerAll();

}  // namespace
}  // namespace pellary

// Saves and fetches 1,000 records (every tenth with a 300 KiB asset) on the
// local test server (pouchdb-server from .cache, see scripts/install-deps)
// and prints records per second for each direction.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/foundation/file_io.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/cloud/cloud_database.h"
#include "tests/support/cloud_test_database.h"

namespace pellary {
namespace {

// Each pass opens a new test database, creates its zone, then times two phases back to back:
// saving the records one by one, and paging through the zone's changes until none remain. Setup
// stays outside both timings. The phase times add up across passes and become rates after the
// loop.
constexpr int recordCount = 1000;
constexpr std::size_t assetSize = 300 * 1024;

void BM_CloudSaveAndFetch(benchmark::State& state) {
  double saveSeconds = 0;
  double fetchSeconds = 0;
  std::size_t fetched = 0;
  for (auto _ : state) {
    testing::CloudTestDatabase db;
    CancellationToken none;
    db.database->saveZone(db.zoneName, none);
    std::filesystem::path asset = db.cache.path() / "upload.asset";
    // Written once before the clock starts, so making the random bytes is not counted as saving.
    writeFileAtomically(asset, SystemSecureRandomGenerator().bytes(assetSize));

    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < recordCount; ++i) {
      CloudRecord record = testing::makeCloudRecord(db.zoneName, "clip-" + std::to_string(i), i);
      // Records 0, 10 up to 990 share this one file: 100 uploads, about 29 MiB.
      if (i % 10 == 0) record.asset = asset;
      CloudSaveResult result = db.database->saveRecord(record, none);
      if (std::holds_alternative<CloudError>(result)) state.SkipWithError("a save failed");
    }
    auto saved = std::chrono::steady_clock::now();
    std::optional<CloudChangeToken> token;
    // Reset for each pass, since the check after the loop compares one pass with recordCount.
    fetched = 0;
    for (bool more = true; more;) {
      CloudZoneChanges page = db.database->fetchZoneChanges(db.zoneName, token, 100, none);
      fetched += page.modifications.size();
      token = page.nextToken;
      more = page.moreComing;
    }
    auto done = std::chrono::steady_clock::now();
    saveSeconds += std::chrono::duration<double>(saved - start).count();
    fetchSeconds += std::chrono::duration<double>(done - saved).count();
  }
  if (fetched != recordCount) state.SkipWithError("the fetch did not return every record");
  double runs = static_cast<double>(state.iterations());
  // The seconds are sums over all passes, hence the factor: two passes of 4 s give 1000 * 2 / 8 =
  // 250.
  state.counters["save_records_per_s"] = recordCount * runs / saveSeconds;
  state.counters["fetch_records_per_s"] = recordCount * runs / fetchSeconds;
}
BENCHMARK(BM_CloudSaveAndFetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellary

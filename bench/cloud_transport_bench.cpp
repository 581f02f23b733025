// One exchange that sends 1,000 sealed records (every tenth with a 300 KiB
// asset) through the sync transport to the local test server (pouchdb-server
// from .cache, see scripts/install-deps), and one on a second transport that
// receives them all; prints the time of each and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "core/sync/couch_sync_transport.h"
#include "tests/support/cloud_test_database.h"
#include "tests/support/encrypted_cloud_records.h"
#include "tests/support/in_memory_cloud_database.h"

namespace pellary {
namespace {

constexpr int recordCount = 1000;
constexpr std::size_t assetSize = 300 * 1024;

double peakMemoryMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_CloudTransportExchange(benchmark::State& state) {
  double sendSeconds = 0;
  double receiveSeconds = 0;
  std::size_t received = 0;
  for (auto _ : state) {
    std::string zone = testing::PouchdbServer::shared().freshDatabaseName();
    testing::TemporaryDirectory folder("pellary-transport-bench");
    testing::CloudTestDatabase dbA(zone), dbB(zone);
    auto a = CouchSyncTransport::make(dbA.database, std::make_shared<testing::InMemorySyncStateStore>(),
                                      {zone, folder.path() / "a"});
    auto b = CouchSyncTransport::make(dbB.database, std::make_shared<testing::InMemorySyncStateStore>(),
                                      {zone, folder.path() / "b"});
    a->start();
    b->start();
    std::vector<EncryptedCloudRecord> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
      EncryptedCloudRecord record = testing::sealedClip(1700000000 + i, i, static_cast<std::uint8_t>(i));
      if (i % 10 == 0) record.assets.push_back(testing::sealedAsset("payload-0", assetSize));
      records.push_back(std::move(record));
    }

    auto start = std::chrono::steady_clock::now();
    a->exchange(records);
    auto sent = std::chrono::steady_clock::now();
    received = b->exchange({}).records.size();
    auto done = std::chrono::steady_clock::now();
    sendSeconds += std::chrono::duration<double>(sent - start).count();
    receiveSeconds += std::chrono::duration<double>(done - sent).count();
  }
  if (received != recordCount) state.SkipWithError("the receiving exchange did not return every record");
  double runs = static_cast<double>(state.iterations());
  state.counters["send_exchange_s"] = sendSeconds / runs;
  state.counters["receive_exchange_s"] = receiveSeconds / runs;
  state.counters["peak_memory_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_CloudTransportExchange)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellary

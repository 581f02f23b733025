// Sync passes between two homes over an on-disk pouchdb-server (from
// .cache, see scripts/install-deps): one home sends N changed clips, the
// other receives them into its own store, and then passes once more, which
// should send nothing. Figures for 1,000 texts, for 1,000 clips of which every
// tenth carries a 300 KiB image, and for 10,000 texts; each with batched saves
// and with one request per record (the earlier way, six at a time), and the
// ratio between the two when both ran. Also the process's peak memory.
//
//   sync_pass_bench                                 every figure
//   sync_pass_bench --benchmark_filter=batched      without the slow baseline
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

#include "tests/support/sync_home.h"

namespace pellary {
namespace {

constexpr std::size_t imageSize = 300 * 1024;

enum class Saves { batched, perRecord };

double peakMemoryMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

ClipPayload benchClip(int i, bool withImages) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(1'700'000'000 + i);
  clip.modifiedAt = clip.createdAt;
  clip.contentHash = "bench-" + std::to_string(i);
  if (withImages && i % 10 == 0) {
    clip.kind = ClipKind::image;
    clip.previewText = "Image " + std::to_string(i);
    clip.byteSize = imageSize;
    Bytes image(imageSize);
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>((k * 31 + i) & 0xff);
    return {clip, {{"public.png", std::move(image), std::nullopt}}};
  }
  std::string text = "Clip number " + std::to_string(i) + " with a little text to carry along.";
  clip.kind = ClipKind::text;
  clip.previewText = text;
  clip.fullText = text;
  clip.byteSize = static_cast<std::int64_t>(text.size());
  return {clip, {{"public.utf8-plain-text", bytesFromString(text), std::nullopt}}};
}

// The home's transport and coordinator again, saving one record per request.
void saveOneByOne(testing::SyncHome& home, const std::string& zone) {
  CouchSyncTransportConfiguration configuration{zone, home.folder.path() / "cloud-assets"};
  configuration.batchedSaves = false;
  home.transport = CouchSyncTransport::make(home.db.database, home.stateStore, configuration);
  home.coordinator =
      std::make_unique<TabrelSyncCoordinator>(home.repository, home.transport, home.cipher(), SyncSelectionPolicy{});
}

// Records a home sends: documents in bulk saves and single saves.
std::size_t documentsSent(const HttpRequest& request) {
  if (request.method == "PUT" && request.url.find("/_local/") == std::string::npos &&
      request.url.find("/clip-") != std::string::npos) {
    return 1;
  }
  if (request.method != "POST" || request.url.find("/_bulk_docs") == std::string::npos) return 0;
  std::size_t count = 0;
  for (std::size_t at = request.body.find("\"_id\":"); at != std::string::npos;
       at = request.body.find("\"_id\":", at + 1)) {
    ++count;
  }
  return count;
}

struct Figures {
  double sendSeconds = 0;
  double receiveSeconds = 0;
};
// The per-record figures of this run, by case, for the ratio.
std::map<std::string, Figures>& baselines() {
  static std::map<std::string, Figures> figures;
  return figures;
}

void BM_SyncPass(benchmark::State& state, int clipCount, bool withImages, Saves saves) {
  Figures figures;
  double peakBeforePasses = 0;
  std::size_t received = 0;
  std::size_t echoed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::PouchdbServer& server = testing::PouchdbServer::onDisk();
    std::string zone = server.freshDatabaseName();
    std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    testing::SyncHome a(zone, phrase, {}, server);
    testing::SyncHome b(zone, phrase, {}, server);
    if (saves == Saves::perRecord) {
      saveOneByOne(a, zone);
      saveOneByOne(b, zone);
    }
    for (int i = 0; i < clipCount; ++i) {
      a.coordinator->enqueue(SyncChange::upsert(a.store->save(benchClip(i, withImages)).uuid));
    }
    a.coordinator->start();
    b.coordinator->start();
    peakBeforePasses = peakMemoryMiB();
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    a.coordinator->synchronize();
    auto sent = std::chrono::steady_clock::now();
    b.coordinator->synchronize();
    auto done = std::chrono::steady_clock::now();
    figures.sendSeconds += std::chrono::duration<double>(sent - start).count();
    figures.receiveSeconds += std::chrono::duration<double>(done - sent).count();

    state.PauseTiming();
    received = b.store->allClipUUIDs().size();
    std::atomic<std::size_t> documents{0};
    b.db.http->setObserver([&documents](const HttpRequest& request) { documents += documentsSent(request); });
    b.coordinator->synchronize();
    b.db.http->setObserver({});
    echoed = documents.load();
    a.coordinator->stop();
    b.coordinator->stop();
    state.ResumeTiming();
  }
  if (received != static_cast<std::size_t>(clipCount)) state.SkipWithError("the receiving home lacks clips");
  const double runs = static_cast<double>(state.iterations());
  figures.sendSeconds /= runs;
  figures.receiveSeconds /= runs;
  state.counters["send_pass_s"] = figures.sendSeconds;
  state.counters["receive_pass_s"] = figures.receiveSeconds;
  state.counters["next_pass_sent_records"] = static_cast<double>(echoed);
  state.counters["peak_before_passes_MiB"] = peakBeforePasses;
  state.counters["peak_memory_MiB"] = peakMemoryMiB();
  const std::string key = std::to_string(clipCount) + (withImages ? "-images" : "-texts");
  if (saves == Saves::perRecord) {
    baselines()[key] = figures;
  } else if (auto baseline = baselines().find(key); baseline != baselines().end()) {
    state.counters["send_speedup_x"] = baseline->second.sendSeconds / figures.sendSeconds;
    state.counters["receive_speedup_x"] = baseline->second.receiveSeconds / figures.receiveSeconds;
  }
}

// Each per-record case runs before its batched one, so the ratio can be shown.
BENCHMARK_CAPTURE(BM_SyncPass, texts_1000_per_record, 1000, false, Saves::perRecord)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncPass, texts_1000_batched, 1000, false, Saves::batched)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncPass, images_1000_per_record, 1000, true, Saves::perRecord)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncPass, images_1000_batched, 1000, true, Saves::batched)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncPass, texts_10000_per_record, 10000, false, Saves::perRecord)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncPass, texts_10000_batched, 10000, false, Saves::batched)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pellary

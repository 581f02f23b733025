// One sync pass of 1,000 changed clips (every tenth with a 300 KiB image)
// from one home's store to the local test server (pouchdb-server from
// .cache, see scripts/install-deps), and the pass of a second home that
// receives them all into its own store; prints the time of each and the
// process's peak memory before and after the passes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "tests/support/sync_home.h"

namespace pellary {
namespace {

constexpr int clipCount = 1000;
constexpr std::size_t imageSize = 300 * 1024;

double peakMemoryMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

ClipPayload benchClip(int i) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(1'700'000'000 + i);
  clip.modifiedAt = clip.createdAt;
  clip.contentHash = "bench-" + std::to_string(i);
  if (i % 10 == 0) {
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

void BM_SyncPass(benchmark::State& state) {
  double sendSeconds = 0;
  double receiveSeconds = 0;
  double peakBeforePasses = 0;
  std::size_t received = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string zone = testing::PouchdbServer::shared().freshDatabaseName();
    std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    testing::SyncHome a(zone, phrase);
    testing::SyncHome b(zone, phrase);
    for (int i = 0; i < clipCount; ++i) {
      a.coordinator->enqueue(SyncChange::upsert(a.store->save(benchClip(i)).uuid));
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
    sendSeconds += std::chrono::duration<double>(sent - start).count();
    receiveSeconds += std::chrono::duration<double>(done - sent).count();

    state.PauseTiming();
    received = b.store->allClipUUIDs().size();
    a.coordinator->stop();
    b.coordinator->stop();
    state.ResumeTiming();
  }
  if (received != clipCount) state.SkipWithError("the receiving home does not hold every clip");
  double runs = static_cast<double>(state.iterations());
  state.counters["send_pass_s"] = sendSeconds / runs;
  state.counters["receive_pass_s"] = receiveSeconds / runs;
  state.counters["peak_before_passes_MiB"] = peakBeforePasses;
  state.counters["peak_memory_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_SyncPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellary

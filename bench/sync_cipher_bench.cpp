// Throughput of the sync payload cipher and of the sync repository: sealing
// and opening 1,000 clips (every tenth with a 300 KiB image, which travels as
// a sealed asset) under a cloud key derived afresh for every call, and
// applying 1,000 remote clips to an encrypted store, first as new clips,
// then as updates of the same clips. Each figure carries the process's peak
// resident memory so far ("peak_rss_MiB").

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/foundation/digest.h"
#include "core/store/database/database_clip_store.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/database_sync_repository.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr int clipCount = 1'000;
constexpr std::size_t imageSize = 300 * 1024;

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

std::vector<ClipPayload> makeClips(const std::string& label) {
  std::vector<ClipPayload> clips;
  clips.reserve(clipCount);
  for (int n = 0; n < clipCount; ++n) {
    const std::string text = label + " " + std::to_string(n) + ": a line of copied text for the sync benchmark.";
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(1'700'000'000 + n);
    clip.modifiedAt = clip.createdAt;
    clip.kind = n % 10 == 0 ? ClipKind::image : ClipKind::text;
    clip.previewText = text;
    clip.fullText = text;
    clip.byteSize = static_cast<std::int64_t>(text.size());
    clip.contentHash = sha256Hex(text);
    ClipPayload payload{clip, {{"public.utf8-plain-text", bytesFromString(text), std::nullopt}}};
    if (n % 10 == 0) {
      Bytes image(imageSize);
      for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + n);
      payload.representations.push_back({"public.png", std::move(image), std::nullopt});
    }
    clips.push_back(std::move(payload));
  }
  return clips;
}

std::int64_t totalBytes(const std::vector<ClipPayload>& clips) {
  std::int64_t total = 0;
  for (const auto& clip : clips) {
    for (const auto& representation : clip.representations) {
      total += static_cast<std::int64_t>(representation.data ? representation.data->size() : 0);
    }
  }
  return total;
}

const CloudPayloadCipher& cipher() {
  static const CloudPayloadCipher instance(TabrelKey(Bytes(32, 0x5A)), std::make_shared<OpenSslCryptoBox>());
  return instance;
}

void sealAndOpen(benchmark::State& state) {
  const auto clips = makeClips("seal");
  for (auto _ : state) {
    for (const auto& clip : clips) benchmark::DoNotOptimize(cipher().openClip(cipher().seal(clip)));
  }
  state.SetItemsProcessed(state.iterations() * clipCount);
  state.SetBytesProcessed(state.iterations() * totalBytes(clips));
  state.counters["peak_rss_MiB"] = peakResidentMiB();
}

struct SyncStore {
  testing::TemporaryDirectory folder{"pellary-bench"};
  std::shared_ptr<DatabaseClipStore> store = std::make_shared<DatabaseClipStore>(
      folder.path() / "tabrel.sqlite", folder.path() / "blobs", Bytes(32, 0x11), Bytes(32, 0x33));
  DatabaseSyncRepository repository{store, {}, DefaultsStore::shared(folder.path() / "defaults.json")};
};

SyncStore& syncStore() {
  static SyncStore instance;  // one keyed open for the whole program
  return instance;
}

// Remote clips as they arrive: opened from sealed records.
std::vector<ClipPayload> arrivedClips(const std::string& label) {
  std::vector<ClipPayload> arrived;
  for (const auto& clip : makeClips(label)) arrived.push_back(cipher().openClip(cipher().seal(clip)));
  return arrived;
}

void applyRemoteClips(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto arrived = arrivedClips("apply " + std::to_string(round++));
    state.ResumeTiming();
    for (const auto& clip : arrived) syncStore().repository.applyRemoteClip(clip);  // new clips
    for (auto& clip : arrived) {
      clip.clip.useCount += 1;
      clip.clip.modifiedAt += 1;
    }
    for (const auto& clip : arrived) syncStore().repository.applyRemoteClip(clip);  // updates
  }
  state.SetItemsProcessed(state.iterations() * clipCount * 2);
  state.counters["peak_rss_MiB"] = peakResidentMiB();
}

BENCHMARK(sealAndOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(applyRemoteClips)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pellary

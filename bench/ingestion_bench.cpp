// Ingestion end to end — capture event to stored clip, classification
// included — on an encrypted history of 100,000 clips. Capture polls every
// 200 ms; a typical text should take well under 20 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/foundation/digest.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

// Times the ingestion service on events built by hand, so polling the clipboard is not part of the
// figure. Both benchmarks share one Bench, whose constructor fills the history through the same
// ingest() call that is timed later. Each iteration builds its event with the timer paused and
// then times ingest() alone. The shared counter numbers the events and also goes into each text or
// image, so that contents differ. Clips from one run stay in the store, so later runs start from a
// slightly longer history.
constexpr int historySize = 100'000;

const std::string prose =
    "Meeting notes: the quarterly report is due on Friday, please send the figures to the team before noon. ";

struct Bench {
  // Declaration order matters: folder is read from temporary, and on destruction the service and
  // store are released before the directory object.
  testing::TemporaryDirectory temporary{"pellary-bench"};
  const fs::path folder = temporary.path();
  std::shared_ptr<DatabaseClipStore> store;
  std::unique_ptr<ClipboardIngestionService> service;
  std::uint64_t next = 0;

  Bench() {
    store = std::make_shared<DatabaseClipStore>(folder / "tabrel.sqlite", folder / "blobs", Bytes(32, 0x5A),
                                                Bytes(32, 0xA5));
    service = std::make_unique<ClipboardIngestionService>(
        store, std::make_shared<DefaultPrivacyClassifier>(std::set<std::string>{}, std::set<std::string>{}),
        DefaultPrivacyClassifier::storeEverythingRules(), 7776000.0);
    for (int i = 0; i < historySize; ++i) service->ingest(textEvent("history " + std::to_string(i) + " " + prose));
  }

  ClipboardCaptureEvent event(std::string uti, Bytes data) {
    ClipboardRepresentationRead read(uti, data);
    ClipboardCaptureEvent e;
    e.snapshot.changeCount = static_cast<std::int64_t>(++next);
    e.snapshot.capturedAt = Date::now();
    e.snapshot.source = {"org.example.editor", "Editor"};
    e.snapshot.representations = {{std::move(uti), std::move(data), std::nullopt}};
    // Hash and size are worked out while the event is built, so the timed part does not include
    // hashing the content.
    e.contentHash = ClipboardCapturePipeline::contentHash(read);
    e.byteSize = read.byteSize;
    return e;
  }
  ClipboardCaptureEvent textEvent(const std::string& text) {
    return event("public.utf8-plain-text", Bytes(text.begin(), text.end()));
  }
};

Bench& bench() {
  // Built on the first call, before that benchmark's timed loop starts, and then reused by the
  // other benchmark.
  static Bench instance;
  return instance;
}

std::string textOfSize(std::size_t size, std::uint64_t n) {
  // The number comes first so that the cut below cannot remove it. For size 100 and n = 100,000,
  // the 7-character prefix plus one 103-character prose makes 110, cut to 100.
  std::string text = std::to_string(n) + " ";
  while (text.size() < size) text += prose;
  text.resize(size);
  return text;
}

void ingestText(benchmark::State& state) {
  Bench& b = bench();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto e = b.textEvent(textOfSize(size, b.next));
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.service->ingest(e));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void ingestPng(benchmark::State& state) {
  Bench& b = bench();
  Bytes image(2 << 20);
  std::mt19937_64 random(3);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t n = b.next;
    // Writes the counter over the first eight bytes, lowest byte first, so that each image is new
    // without refilling 2 MiB: 100,000 (0x186A0) becomes A0 86 01 and five zero bytes.
    for (std::size_t i = 0; i < sizeof n; ++i) image[i] = static_cast<std::uint8_t>(n >> (8 * i));
    auto e = b.event("public.png", image);
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.service->ingest(e));
  }
}

BENCHMARK(ingestText)->Arg(100)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
// A fixed count bounds what the run adds to the store: 50 images of 2 MiB, about 100 MiB in each
// run.
BENCHMARK(ingestPng)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace pellary

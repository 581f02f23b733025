// The sync session's pass after 1,000 clips changed in a large store (most of
// them far outside the newest 200), to the local test server (pouchdb-server
// from .cache), and the change read alone over the whole store. The store
// size is the benchmark's argument: 100,000 is the target, smaller sizes run
// quicker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>

#include "app/shell/sync/tabrel_sync_session.h"
#include "core/foundation/json.h"
#include "tests/support/sync_home.h"

namespace pellary {
namespace {

constexpr int changedCount = 1000;
constexpr double base = 1'700'000'000;

// Clips are created one second apart in the order of i, so index 0 is the oldest; text and
// contentHash differ for each index.
ClipPayload benchClip(std::int64_t i) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(base + static_cast<double>(i));
  clip.modifiedAt = clip.createdAt;
  clip.contentHash = "bench-" + std::to_string(i);
  std::string text = "Clip number " + std::to_string(i) + " with a little text to carry along.";
  clip.kind = ClipKind::text;
  clip.previewText = text;
  clip.fullText = text;
  clip.byteSize = static_cast<std::int64_t>(text.size());
  return {clip, {{"public.utf8-plain-text", bytesFromString(text), std::nullopt}}};
}

void BM_SessionPassOfChangedClips(benchmark::State& state) {
  const std::int64_t storeSize = state.range(0);
  double passSeconds = 0;
  double readSeconds = 0;
  std::size_t readCount = 0;
  std::size_t received = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string zone = testing::PouchdbServer::shared().freshDatabaseName();
    testing::SyncHome home(zone, testing::freshRecoveryPhrase());
    std::vector<Clip> clips;
    clips.reserve(static_cast<std::size_t>(storeSize));
    for (std::int64_t i = 0; i < storeSize; ++i) clips.push_back(home.store->save(benchClip(i)));
    // About an hour past the last creation time: with 20,000 clips the newest is at base + 19,999
    // and now at base + 23,600. The watermark is stored as now, so the edits below, at now + 1,
    // lie beyond it and the untouched clips before it.
    const Date now = Date::fromSecondsSince1970(base + static_cast<double>(storeSize) + 3'600);
    home.defaults->set(app::TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(true));
    home.defaults->set(app::TabrelSyncSession::watermarkKey, DefaultsValue::fromNumber(now.secondsSince1970));
    // Every n-th clip from the oldest on: nearly all outside the newest 200.
    const std::int64_t stride = storeSize / changedCount;
    // With 20,000 clips the stride is 20 and the indexes run from 0 to 19,980, so 990 of the 1,000
    // lie outside the newest 200. The store needs at least changedCount clips: with fewer, the
    // stride is 0 and each step picks clip 0 again.
    for (int k = 0; k < changedCount; ++k) {
      Clip clip = clips[static_cast<std::size_t>(k * stride)];
      clip.useCount += 1;
      clip.modifiedAt = now + 1;
      home.store->update(clip);
    }
    // The empty deleter leaves ownership with home. The session is declared after home and so
    // destroyed before it, which keeps this pointer valid.
    std::shared_ptr<SyncEngine> engine(home.coordinator.get(), [](SyncEngine*) {});
    auto repository = std::make_shared<app::DatabaseSyncSessionRepository>(home.repository, home.store);
    app::TabrelSyncSession session(engine, repository, home.defaults,
                                   {[now] { return now + 2; }, std::chrono::hours(1)});
    state.ResumeTiming();

    auto readStart = std::chrono::steady_clock::now();
    // The epoch lies before every clip's date, so this reads the whole store. The benchmark timer
    // is running here, so its time covers read and pass together; the counters keep them apart.
    readCount = home.store->clipVersionsModifiedSince(Date::fromSecondsSince1970(0)).size();
    auto readEnd = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(readEnd - readStart).count();

    // The callback holds this promise by reference, so the wait below has to stay in the same
    // scope. get() rethrows an error handed to the callback.
    std::promise<void> started;
    auto passStart = std::chrono::steady_clock::now();
    session.start(false, [&](std::exception_ptr error) {
      if (error) {
        started.set_exception(error);
      } else {
        started.set_value();
      }
    });
    started.get_future().get();
    passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart).count();

    state.PauseTiming();
    // A reply without doc_count counts as 0, which fails the check after the loop.
    auto documents = testing::PouchdbServer::shared().request("GET", zone);
    received = Json::parse(documents.body).value("doc_count", std::size_t{0});
    session.stop();
    state.ResumeTiming();
  }
  // The changed clips and the settings, beside the zone's marker.
  if (received < changedCount) state.SkipWithError("the server does not hold every changed clip");
  state.counters["server_documents"] = static_cast<double>(received);
  const double runs = static_cast<double>(state.iterations());
  state.counters["store_clips"] = static_cast<double>(storeSize);
  state.counters["changed_clips"] = changedCount;
  state.counters["pass_s"] = passSeconds / runs;
  state.counters["change_read_all_s"] = readSeconds / runs;
  state.counters["change_read_rows"] = static_cast<double>(readCount);
}
// Real time, because this thread may sit blocked in get() during the pass, which its CPU time
// would miss.
BENCHMARK(BM_SessionPassOfChangedClips)->Arg(20'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellary

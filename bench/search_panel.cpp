// The search panel's model on the GUI thread:
// - search_panel/debounce: from the moment the 50 ms debounce fires to the
//   new list in the model, through a real engine over an encrypted history of
//   100,000 clips (target: 50 ms); median and 99th percentile in ms.
// - search_panel/richListChange: GUI-thread time of one list change of 200
//   rich-text entries of 1 MB each, with the titles of every row asked for
//   once, as a list view does; "cold" with nothing converted yet (the
//   conversions run on workers and are not counted), "cached" once every
//   title is converted.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/foundation/digest.h"
#include "core/search/search_engine.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/encrypted_blob_store.h"
#include "tests/support/temporary_directory.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Seconds since 1970. Clip dates and the search engine's clock both count from this fixed moment,
// so the data's age does not depend on the day of the run.
constexpr double benchNow = 1'750'000'000;

// QGuiApplication keeps references to argc and argv, so both must live as long as it does. It is
// made once, before any model, and never deleted.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "search_panel_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// Nearest-rank percentile on a sorted copy, without interpolation. With 200 samples, 0.99 gives
// ceil(198) - 1 = index 197, the third largest; with 5 samples it gives index 4, the largest. The
// values must not be empty and the fraction must be above 0.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// Fills the table in large transactions; saving clip by clip would take long.
class BenchClipStore : public DatabaseClipStore {
 public:
  // The base is initialised before the member, so it gets a copy of the pointer and only the
  // member may take it by move.
  BenchClipStore(std::shared_ptr<Database> database, const fs::path& blobs)
      : DatabaseClipStore(database, std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0xA5)),
                          defaultInlinePayloadLimit),
        database_(std::move(database)) {}

  // The fixed seed gives the same texts and pins on every run; only the uuids differ. The
  // generator lives outside the batches, so its sequence runs on from one to the next.
  void fill(int count) {
    static const char* words[] = {"report",  "meeting",  "invoice", "project", "budget", "server", "deploy",
                                  "release", "coffee",   "harbour", "garden",  "ticket", "flight", "recipe",
                                  "summary", "contract", "payment", "window",  "river",  "station"};
    std::mt19937 random(7);
    for (int start = 0; start < count; start += 10'000) {
      database_->write([&](DatabaseConnection& connection) {
        for (int i = start; i < std::min(count, start + 10'000); ++i) {
          std::string text;
          for (int n = 0; n < 12; ++n) text += std::string(n ? " " : "") + words[random() % std::size(words)];
          // The index makes every text, and so every content hash, distinct.
          text += " " + std::to_string(i);
          // Clips lie one minute apart, oldest first: of 100,000, the first is about 69 days
          // before benchNow and the last 60 seconds.
          const double createdAt = benchNow - static_cast<double>(count - i) * 60;
          // The nine values bind by position, so columns and values must change together. The
          // texts are ASCII, so one length serves as both character count and byte size. About one
          // clip in 100 is pinned.
          connection.execute(
              "INSERT INTO clips (uuid, created_at, modified_at, last_used_at, use_count, source_bundle_id, "
              "source_app_name, kind, category, preview_text, full_text, char_count, byte_size, content_hash, "
              "is_pinned, is_masked, expires_at, ttl_source, sync_excluded, storage_path) "
              "VALUES (?, ?, ?, NULL, 0, 'org.example.Notes', 'Notes', 'text', NULL, ?, ?, ?, ?, ?, ?, 0, NULL, "
              "NULL, 0, NULL)",
              {Uuid::random().text(), createdAt, createdAt, text, text, static_cast<std::int64_t>(text.size()),
               static_cast<std::int64_t>(text.size()), sha256Hex(text), random() % 100 == 0});
        }
      });
    }
  }

 private:
  std::shared_ptr<Database> database_;
};

// Members are destroyed in reverse order, so the directory goes last, after the engine and store
// have let go of the database in it.
struct History {
  testing::TemporaryDirectory temporary{"pellary-search-panel-bench"};
  std::shared_ptr<BenchClipStore> store;
  std::shared_ptr<TabrelSearchEngine> engine;
};

// Built on the first call and kept until the process ends. The engine is set last, so its presence
// marks the history as complete.
History& history() {
  static History h;
  if (!h.engine) {
    auto database = std::make_shared<Database>(h.temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
    h.store = std::make_shared<BenchClipStore>(database, h.temporary.path() / "blobs");
    h.store->fill(100'000);
    h.engine = std::make_shared<TabrelSearchEngine>(std::static_pointer_cast<DatabaseClipStore>(h.store), 100'000,
                                                    SearchCalendar{"UTC", "en_US"},
                                                    [] { return Date::fromSecondsSince1970(benchNow); });
  }
  return h;
}

// Lets the GUI thread work until the condition holds.
template <class Condition>
void spinUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    // Aborting keeps a timed-out wait from being recorded as a sample. The deadline is checked
    // only between rounds of events, so a handler that blocks is not cut short.
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "search_panel: no new list within 10 s\n");
      std::abort();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

// The counters cover only the span from the timeout to the list being read; the library's own time
// also includes setting the query and connecting the signal.
void debounce(benchmark::State& state) {
  application();
  History& h = history();
  ui::TabrelSearchViewModel model;
  model.connectSearchEngine(h.engine);
  // One word, two words, the start of a word, words with a number, and "zzz", which occurs in no
  // generated text. Neighbours differ, so each iteration really changes the query.
  const std::vector<QString> queries{QStringLiteral("report"), QStringLiteral("meeting budget"),
                                     QStringLiteral("harb"),   QStringLiteral("coffee station 42"),
                                     QStringLiteral("zzz"),    QStringLiteral("deploy release")};
  std::vector<double> milliseconds;
  std::size_t next = 0;
  for (auto _ : state) {
    model.setQuery(queries[next++ % queries.size()]);
    bool changed = false;
    // Connected after setQuery, so a change signalled by that call cannot end the wait early. The
    // lambda refers to this iteration's flag and must be disconnected before the flag goes out of
    // scope.
    const auto connection = QObject::connect(&model, &ui::TabrelSearchViewModel::clipsChanged, [&] { changed = true; });
    const auto started = std::chrono::steady_clock::now();
    // Raises the timer's signal by name, which runs its slots at once on this thread and leaves
    // the 50 ms delay out of the sample.
    QMetaObject::invokeMethod(&model.searchDebounce(), "timeout");
    spinUntil([&] { return changed; });
    benchmark::DoNotOptimize(model.visibleEntries());
    milliseconds.push_back(Milliseconds(std::chrono::steady_clock::now() - started).count());
    QObject::disconnect(connection);
  }
  state.counters["median_ms"] = percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}
BENCHMARK(debounce)->Name("search_panel/debounce")->Iterations(200)->Unit(benchmark::kMillisecond);

std::vector<Clip> richClips() {
  std::vector<Clip> clips;
  for (int i = 0; i < 200; ++i) {
    // The number gives each entry its own opening text and hash. Whole paragraphs are then
    // appended until the size reaches 1 MiB, so it overshoots by less than one paragraph plus the
    // closing brace.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 Entry " + std::to_string(i);
    while (rtf.size() < 1024 * 1024) rtf += "\\par {\\b quarterly} figures caf\\'e9 \\u8364? and notes ";
    rtf += "}";
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(benchNow - i);
    clip.kind = ClipKind::richText;
    clip.fullText = std::move(rtf);
    clip.contentHash = sha256Hex(*clip.fullText);
    clips.push_back(std::move(clip));
  }
  return clips;
}

void richListChange(benchmark::State& state, bool cached) {
  application();
  // Shared by the cold and cached runs, so the roughly 200 MiB of text is built once and the uuids
  // stay the same.
  static const std::vector<Clip> clips = richClips();
  std::vector<double> milliseconds;
  auto model = std::make_unique<ui::TabrelSearchViewModel>();
  // The cached run converts everything up front and keeps this one model for all iterations.
  if (cached) {
    model->replaceRecentClips(clips);
    model->displayTexts().waitForConversions(60'000);
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (!cached) {
      // Lets the previous model's workers finish, so they do not compete with the next timed
      // section; the fresh model then starts with nothing converted.
      model->displayTexts().waitForConversions(60'000);
      model = std::make_unique<ui::TabrelSearchViewModel>();
    }
    // The model takes the list by move, so each iteration needs its own copy, made while timing is
    // paused.
    std::vector<Clip> list = clips;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    model->replaceRecentClips(std::move(list));
    std::size_t characters = 0;
    for (const Clip* clip : model->visibleEntries()) characters += model->entryTitle(*clip).size();
    milliseconds.push_back(Milliseconds(std::chrono::steady_clock::now() - started).count());
    benchmark::DoNotOptimize(characters);
  }
  // Conversions started by the last iteration end here instead of running on into whatever
  // benchmark comes next.
  model->displayTexts().waitForConversions(60'000);
  state.counters["median_ms"] = percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}
BENCHMARK_CAPTURE(richListChange, cold, false)
    ->Name("search_panel/richListChange/cold")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(richListChange, cached, true)
    ->Name("search_panel/richListChange/cached")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellary

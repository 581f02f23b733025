// What an outside front end waits for when it searches the history through
// the integration service: searchTabrel with the empty query (the newest
// 200, as a URL search or a D-Bus listing asks) and with one word, over an
// encrypted history of 100,000 clips. The counters give the median and 99th
// percentile in milliseconds over the run's iterations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_clips.h"
#include "core/automation/integration_service.h"
#include "core/foundation/digest.h"
#include "core/search/search_engine.h"
#include "core/snippets/snippet_expansion.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

constexpr double benchNow = 1'750'000'000;
constexpr int historySize = 100'000;
constexpr int rowsPerTransaction = 10'000;

// Filled row by row in large transactions: saving clip by clip would take
// far longer than the searches measured.
class BenchClipStore : public DatabaseClipStore {
 public:
  // The base class is initialised before database_, so it has to receive a copy of the pointer.
  // Moving it there would leave database_ null and fill() with nothing to write to.
  BenchClipStore(std::shared_ptr<Database> database, const fs::path& blobs)
      : DatabaseClipStore(database, std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0xA5)),
                          defaultInlinePayloadLimit),
        database_(std::move(database)) {}

  void fill(int count) {
    const std::vector<std::string> common = {"meeting", "notes",   "report", "invoice", "deploy", "server",
                                             "client",  "project", "review", "draft",   "budget", "agenda"};
    const char* syllables[] = {"ka", "lo", "mi", "ren", "tor", "vi", "sa", "bel", "dro", "fen"};
    std::mt19937 random(11);
    // One transaction for each block of 10,000 rows. The min() below shortens the last block: a
    // count of 25,000 ends with rows 20,000 to 24,999.
    for (int start = 0; start < count; start += rowsPerTransaction) {
      database_->write([&](DatabaseConnection& connection) {
        for (int i = start; i < std::min(count, start + rowsPerTransaction); ++i) {
          std::string text;
          // Three to fourteen words a clip. About a third come from the common list, and the
          // others are joined from two or three syllables.
          for (int w = 3 + static_cast<int>(random() % 12); w > 0; --w) {
            if (!text.empty()) text += ' ';
            if (random() % 3 == 0) {
              text += common[random() % common.size()];
            } else {
              for (int s = 2 + static_cast<int>(random() % 2); s > 0; --s) text += syllables[random() % 10];
            }
          }
          // Rows are one minute apart and end one minute before benchNow, so the highest i is the
          // newest clip.
          const double createdAt = benchNow - static_cast<double>(count - i) * 60;
          const bool masked = random() % 50 == 0;
          // The row number goes into the hash because two short random texts can be equal, and
          // their hashes should still differ.
          bench::insertTextClip(connection, text, createdAt, false, masked, sha256Hex(text + std::to_string(i)));
        }
      });
    }
  }

 private:
  std::shared_ptr<Database> database_;
};

struct History {
  testing::TemporaryDirectory temporary{"pellary-integration-bench"};
  std::shared_ptr<BenchClipStore> store;
  std::shared_ptr<LivePellaryIntegrationService> service;
};

History& history() {
  // The lambda runs once, on the first call. The pointer then stays valid for the rest of the
  // process.
  static History* built = [] {
    auto* h = new History();
    auto database = std::make_shared<Database>(h->temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
    h->store = std::make_shared<BenchClipStore>(database, h->temporary.path() / "blobs");
    h->store->fill(historySize);
    // The fixed calendar, locale and clock keep date handling independent of the machine and the
    // day of the run.
    auto engine = std::make_shared<TabrelSearchEngine>(std::static_pointer_cast<DatabaseClipStore>(h->store), 100'000,
                                                       SearchCalendar{"UTC", "en_US"},
                                                       [] { return Date::fromSecondsSince1970(benchNow); });
    auto library = std::make_shared<StaticSnippetLibrary>(std::vector<Snippet>{},
                                                          SnippetExpansionContext::withoutClipboard(), nullptr);
    // Takes any arguments, so one lambda can fill three callback slots. It throws if called, so a
    // search that strayed into one of them would not go unnoticed in the figures.
    auto unused = [](auto&&...) -> void { throw std::logic_error("not measured"); };
    h->service = std::make_shared<LivePellaryIntegrationService>(
        engine, h->store, nullptr, library, []() -> ServiceClipboardInput { throw std::logic_error("not measured"); },
        unused, unused, unused);
    return h;
  }();
  return *built;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

void searchTabrel(benchmark::State& state, std::vector<std::string> queries) {
  History& h = history();
  std::vector<double> milliseconds;
  std::size_t next = 0;
  std::size_t entryCount = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    // Queries take turns, so with six words the seventh iteration is back at the first. The
    // figures therefore describe the mix and not one word.
    auto entries = h.service->searchTabrel(queries[next++ % queries.size()], 200);
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    entryCount += entries.size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["median_ms"] = percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
  // Mean number of entries per search. A value near zero would show that the timings come from
  // searches that found nothing.
  state.counters["entries"] = static_cast<double>(entryCount) / static_cast<double>(milliseconds.size());
}

// At least two seconds of searching, to give the 99th percentile more samples to rest on.
BENCHMARK_CAPTURE(searchTabrel, emptyQuery_100000, std::vector<std::string>{""})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
// "kalo" is not in the common list; it can only come from the syllables "ka" and "lo", so it
// stands for a made-up word.
BENCHMARK_CAPTURE(searchTabrel, oneWord_100000,
                  std::vector<std::string>{"meeting", "invoice", "deploy", "budget", "kalo", "review"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
}  // namespace pellary

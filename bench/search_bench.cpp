// End-to-end search latency (parse, full-text fetch, ranking) over encrypted
// histories of 10,000 and 100,000 clips, and 1,000,000 with
// PELLARY_BENCH_LARGE=1 (building it takes minutes, so each history is kept
// under build/bench-cache/ and opened again by later runs). Each figure is one
// search with limit 200, as the search panel sends; the counters give the
// median and 99th percentile in milliseconds over the run's iterations, the
// median CPU time of one search, and the page cache it ran under.
//
// search/agreement runs every bench query once more through an engine that
// ranks every full-text match (and every clip for the fallback and for
// queries without text) and prints, per query, how many of its top 200 the
// bounded candidate fetches also return.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/foundation/allocator.h"
#include "core/foundation/digest.h"
#include "core/search/search_engine.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

constexpr double benchNow = 1'750'000'000;
constexpr std::int64_t requestLimit = 200;
constexpr std::int64_t applicationFallbackLimit = 100'000;
constexpr int rowsPerTransaction = 10'000;

// Common words first (they follow a Zipf distribution), then made-up words
// standing in for names, identifiers and jargon in the long tail.
std::vector<std::string> vocabulary() {
  std::vector<std::string> words = {
      "the",      "and",      "to",       "of",         "a",       "in",          "for",      "is",        "on",
      "that",     "with",     "this",     "you",        "it",      "we",          "be",       "are",       "at",
      "from",     "please",   "can",      "will",       "our",     "new",         "meeting",  "notes",     "report",
      "project",  "update",   "team",     "review",     "draft",   "plan",        "budget",   "quarterly", "client",
      "invoice",  "email",    "address",  "password",   "reset",   "link",        "deploy",   "server",    "error",
      "config",   "release",  "version",  "branch",     "commit",  "test",        "function", "return",    "value",
      "customer", "order",    "shipping", "monday",     "friday",  "tomorrow",    "call",     "agenda",    "summary",
      "design",   "feedback", "issue",    "ticket",     "support", "account",     "payment",  "contract",  "schedule",
      "deadline", "product",  "launch",   "marketing",  "sales",   "numbers",     "figures",  "document",  "share",
      "folder",   "file",     "image",    "screenshot", "recipe",  "dinner",      "flight",   "hotel",     "booking",
      "café",     "résumé",   "naïve",    "straße",     "über",    "coöperation", "database", "query",     "index",
      "search",   "result",   "latency"};
  const char* syllables[] = {"ka",  "lo",  "mi", "ren", "tor", "vi",  "sa",  "bel", "qu",  "dro",
                             "fen", "gal", "hu", "jin", "pe",  "ros", "tam", "ul",  "wex", "zor"};
  std::mt19937 random(3);
  std::uniform_int_distribution<int> syllable(0, 19);
  std::uniform_int_distribution<int> count(2, 4);
  while (words.size() < 20'000) {
    std::string word;
    for (int n = count(random); n > 0; --n) word += syllables[syllable(random)];
    words.push_back(word);
  }
  return words;
}

class TextGenerator {
 public:
  TextGenerator() : words_(vocabulary()), random_(17) {
    std::vector<double> weights;
    for (std::size_t rank = 1; rank <= words_.size(); ++rank) weights.push_back(1.0 / static_cast<double>(rank));
    zipf_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
  }

  std::string preview() {
    const int wordCount = std::uniform_int_distribution<int>(3, 30)(random_);
    std::string text;
    for (int i = 0; i < wordCount; ++i) {
      if (i > 0) text += (random_() % 9 == 0) ? ", " : " ";
      std::string word = words_[zipf_(random_)];
      if (i == 0 && !word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
      text += word;
    }
    if (random_() % 20 == 0) text += " https://example.org/" + words_[zipf_(random_)];
    return text;
  }
  std::mt19937& random() { return random_; }

 private:
  std::vector<std::string> words_;
  std::mt19937 random_;
  std::discrete_distribution<std::size_t> zipf_;
};

// The store's own opening, on a connection the benchmark keeps to fill the
// table in large transactions (saving clip by clip would take hours at
// 1,000,000).
class BenchClipStore : public DatabaseClipStore {
 public:
  BenchClipStore(std::shared_ptr<Database> database, const fs::path& blobs)
      : DatabaseClipStore(database, std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0xA5)),
                          defaultInlinePayloadLimit),
        database_(std::move(database)) {}

  Database& database() { return *database_; }

  void fill(int count) {
    static const std::pair<const char*, const char*> apps[] = {
        {"org.example.Mail", "Mail"},       {"org.example.TextEdit", "TextEdit"}, {"org.example.Terminal", "Terminal"},
        {"org.example.Browser", "Browser"}, {"org.example.Chat", "Chat"},         {"org.example.Notes", "Notes"}};
    TextGenerator generator;
    auto& random = generator.random();
    for (int start = 0; start < count; start += rowsPerTransaction) {
      database_->write([&](DatabaseConnection& connection) {
        for (int i = start; i < std::min(count, start + rowsPerTransaction); ++i) {
          const std::string text = generator.preview();
          const auto& [bundle, name] = apps[random() % std::size(apps)];
          const double createdAt = benchNow - static_cast<double>(count - i) * 60;
          const bool isURL = text.find("https://") != std::string::npos;
          connection.execute(
              "INSERT INTO clips (uuid, created_at, modified_at, last_used_at, use_count, source_bundle_id, "
              "source_app_name, kind, category, preview_text, full_text, char_count, byte_size, content_hash, "
              "is_pinned, is_masked, expires_at, ttl_source, sync_excluded, storage_path) "
              "VALUES (?, ?, ?, NULL, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, 0, NULL, NULL, 0, NULL)",
              {Uuid::random().text(), createdAt, createdAt, static_cast<std::int64_t>(random() % 8), bundle, name,
               isURL ? "url" : "text", text, text, static_cast<std::int64_t>(text.size()),
               static_cast<std::int64_t>(text.size()), sha256Hex(text + std::to_string(i)), random() % 100 == 0});
        }
      });
    }
  }

 private:
  std::shared_ptr<Database> database_;
};

// Every match and every clip, in narrow rows: what the bounded fetches
// are compared against.
class EveryMatchSource : public SearchCandidateSource {
 public:
  explicit EveryMatchSource(std::shared_ptr<DatabaseClipStore> store) : store_(std::move(store)) {}

  std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t) override {
    return store_->fullTextCandidates(expression, {}, std::numeric_limits<std::int64_t>::max());
  }
  std::vector<Clip> recentCandidates(std::int64_t) override {
    return store_->filteredCandidates({}, std::numeric_limits<std::int64_t>::max());
  }

 private:
  std::shared_ptr<DatabaseClipStore> store_;
};

// Members go in reverse order: the engine, the store, then the folder.
struct History {
  testing::TemporaryDirectory temporary{"pellary-search-bench"};
  fs::path folder = temporary.path();
  std::shared_ptr<BenchClipStore> store;
  std::unique_ptr<TabrelSearchEngine> engine;
  std::unique_ptr<TabrelSearchEngine> reference;
};

History& history(int size) {
  static std::map<int, std::unique_ptr<History>> histories;
  auto& slot = histories[size];
  if (slot) return *slot;
  slot = std::make_unique<History>();
  // The history is the same on every run (fixed seeds); only the row UUIDs differ.
  slot->folder = fs::path(PELLARY_BENCH_CACHE) / ("search-" + std::to_string(size));
  const fs::path filled = slot->folder / "filled";
  if (!fs::exists(filled)) {
    fs::remove_all(slot->folder);
    fs::create_directories(slot->folder);
  }
  const auto opening = std::chrono::steady_clock::now();
  auto database = std::make_shared<Database>(slot->folder / "tabrel.sqlite", Bytes(32, 0x5A));
  slot->store = std::make_shared<BenchClipStore>(database, slot->folder / "blobs");
  if (fs::exists(filled)) {
    std::printf("opened the cached history of %d clips in %.1f s\n", size,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count());
  } else {
    slot->store->fill(size);
    slot->store->checkpointWAL();
    std::ofstream(filled) << size << "\n";
    std::printf("built the history of %d clips in %.1f s\n", size,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count());
  }
  // Searched as from the open panel, which widens the store's cache.
  slot->store->widenCacheForSearching();
  slot->engine = std::make_unique<TabrelSearchEngine>(std::static_pointer_cast<DatabaseClipStore>(slot->store),
                                                      applicationFallbackLimit, SearchCalendar{"UTC", "en_US"},
                                                      [] { return Date::fromSecondsSince1970(benchNow); });
  slot->reference = std::make_unique<TabrelSearchEngine>(
      std::make_shared<EveryMatchSource>(slot->store), std::numeric_limits<std::int64_t>::max(),
      SearchCalendar{"UTC", "en_US"}, [] { return Date::fromSecondsSince1970(benchNow); });
  return *slot;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

double number(DatabaseConnection& connection, std::string_view sql) {
  const auto row = connection.fetchOne(sql);
  if (!row) return 0.0;
  const auto& value = row->value(std::size_t{0}).storage();
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (const auto* real = std::get_if<double>(&value)) return *real;
  return 0.0;
}

// The process's CPU time: beside the wall time it tells a slow search from a
// busy machine.
double cpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The page cache the searches ran under, in KiB (SQLite gives it negative when in KiB).
double cacheKiB(History& h) {
  double pages = 0;
  double pageSize = 0;
  h.store->database().withoutTransaction([&](DatabaseConnection& connection) {
    pages = number(connection, "PRAGMA cache_size");
    pageSize = number(connection, "PRAGMA page_size");
  });
  return pages < 0 ? -pages : pages * pageSize / 1024.0;
}

void searchLatency(benchmark::State& state, std::vector<std::string> queries) {
  History& h = history(static_cast<int>(state.range(0)));
  std::vector<double> milliseconds;
  std::vector<double> cpu;
  std::size_t next = 0;
  std::size_t resultCount = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = cpuMilliseconds();
    auto response = h.engine->search({queries[next++ % queries.size()], requestLimit});
    cpu.push_back(cpuMilliseconds() - cpuStarted);
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    resultCount += response.results.size();
    benchmark::DoNotOptimize(response);
  }
  state.counters["median_ms"] = percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cache_MiB"] = cacheKiB(h) / 1024.0;
  state.counters["results"] = static_cast<double>(resultCount) / static_cast<double>(milliseconds.size());
}

const std::vector<std::string> oneWord = {"report", "meeting", "invoice", "deploy",
                                          "cafe",   "latency", "kalo",    "feedback"};
const std::vector<std::string> threeWords = {"quarterly report draft", "meeting notes monday",
                                             "customer order shipping", "server error config"};
const std::vector<std::string> phrase = {"\"meeting notes\"", "\"the project\"", "\"please review\"", "\"to the\""};
const std::vector<std::string> filterOnly = {"is:pinned", "type:url", "app:mail", "after:2025-6-1"};
// One and two edits from words of the history, as typed in a hurry (two
// neighbours swapped is one edit): no full-text match, so every result comes
// through the word list.
const std::vector<std::string> typos = {"meetnig",  "invoce",   "repart",  "feedbakc", "shiping", "pasword",
                                        "scheduel", "quartely", "recipie", "databse",  "budegt",  "rpeort",
                                        "hoetl",    "dinenr",   "tema",    "lnik"};
// Words near no word of the history: they must cost no more than a typo that matches.
const std::vector<std::string> misses = {"brqzkpx", "quiwozt", "flumbrax", "zyxwvuts"};
const std::vector<std::string> textWithFilters = {"report type:url", "meeting app:chat", "kalo is:pinned", "reprot",
                                                  "report type:text"};

void agreement(benchmark::State& state, std::vector<std::string> queries) {
  History& h = history(static_cast<int>(state.range(0)));
  double lowest = requestLimit;
  for (auto _ : state) {
    for (const auto& query : queries) {
      const auto bounded = h.engine->search({query, requestLimit}).results;
      const auto every = h.reference->search({query, requestLimit}).results;
      std::unordered_set<Uuid> shown;
      for (const auto& result : bounded) shown.insert(result.clip.uuid);
      std::size_t agreeing = 0;
      for (const auto& result : every) agreeing += shown.contains(result.clip.uuid) ? 1 : 0;
      // Fewer than 200 results in all: agreement is out of that many.
      std::printf("agreement %7lld clips  %-26s %3zu of %3zu\n", static_cast<long long>(state.range(0)), query.c_str(),
                  agreeing, every.size());
      if (!every.empty()) {
        lowest = std::min(lowest, requestLimit * static_cast<double>(agreeing) / static_cast<double>(every.size()));
      }
    }
  }
  state.counters["lowest_of_200"] = lowest;
}

// The bytes the word list and its trigrams take: a copy of the history
// compacted with and without them.
void wordListSize(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    double words = 0;
    h.store->database().withoutTransaction([&](DatabaseConnection& connection) {
      connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
      words = number(connection, "SELECT COUNT(*) FROM search_words");
    });
    const fs::path copy = h.folder / "size-copy.sqlite";
    fs::copy_file(h.folder / "tabrel.sqlite", copy, fs::copy_options::overwrite_existing);
    Database compacted(copy, Bytes(32, 0x5A));
    auto bytes = [&] {
      double size = 0;
      compacted.withoutTransaction([&](DatabaseConnection& connection) {
        connection.execute("VACUUM");
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
      });
      size = static_cast<double>(fs::file_size(copy));
      return size;
    };
    const double with = bytes();
    compacted.write([](DatabaseConnection& connection) {
      for (auto name : {"search_words_clip_insert", "search_words_clip_delete", "search_words_clip_update"})
        connection.execute(std::string("DROP TRIGGER ") + name);
      connection.execute("DROP TABLE search_word_trigrams");
      connection.execute("DROP TABLE search_words");
    });
    const double without = bytes();
    const double mebibyte = 1024.0 * 1024.0;
    state.counters["words"] = words;
    state.counters["list_MiB"] = (with - without) / mebibyte;
    state.counters["without_MiB"] = without / mebibyte;
    std::printf("word list %7lld clips  %.0f words, %.1f MiB beside %.1f MiB without it (x%.2f)\n",
                static_cast<long long>(state.range(0)), words, (with - without) / mebibyte, without / mebibyte,
                with / without);
  }
}

// A text copy saved through the store into a history of range(0) clips,
// with the word list kept in step (range(1) = 1) or its triggers dropped.
void saveWithWordList(benchmark::State& state) {
  History h;
  auto database = std::make_shared<Database>(h.folder / "tabrel.sqlite", Bytes(32, 0x5A));
  h.store = std::make_shared<BenchClipStore>(database, h.folder / "blobs");
  h.store->fill(static_cast<int>(state.range(0)));
  if (state.range(1) == 0) {
    database->write([](DatabaseConnection& connection) {
      for (auto name : {"search_words_clip_insert", "search_words_clip_delete", "search_words_clip_update"})
        connection.execute(std::string("DROP TRIGGER ") + name);
    });
  }
  TextGenerator generator;
  std::vector<double> microseconds;
  std::int64_t n = 0;
  for (auto _ : state) {
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(benchNow + static_cast<double>(++n));
    clip.modifiedAt = clip.createdAt;
    clip.previewText = generator.preview();
    clip.fullText = clip.previewText;
    clip.sourceAppName = "Notes";
    clip.sourceBundleID = "org.example.Notes";
    clip.contentHash = clip.uuid.text();
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(h.store->save({clip, {}}));
    microseconds.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
  }
  state.counters["median_us"] = percentile(microseconds, 0.5);
  state.counters["p99_us"] = percentile(microseconds, 0.99);
  state.SetLabel(state.range(1) == 1 ? "with word list" : "without word list");
}

void registerAll() {
  std::vector<int> sizes = {10'000, 100'000};
  if (const char* large = std::getenv("PELLARY_BENCH_LARGE"); large != nullptr && std::string(large) == "1") {
    sizes.push_back(1'000'000);
  }
  for (const auto& [name, queries] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"oneWord", oneWord},
                                                                     {"threeWords", threeWords},
                                                                     {"phrase", phrase},
                                                                     {"filterOnly", filterOnly},
                                                                     {"textWithFilters", textWithFilters},
                                                                     {"typos", typos},
                                                                     {"misses", misses}}) {
    auto* benchmark = benchmark::RegisterBenchmark(("search/" + name).c_str(), searchLatency, queries);
    for (int size : sizes) benchmark->Arg(size);
    benchmark->Unit(benchmark::kMillisecond)->MinTime(2.0);
  }
  // PELLARY_BENCH_EACH=1 times every query on its own, to find the slow one of a group.
  if (const char* each = std::getenv("PELLARY_BENCH_EACH"); each != nullptr && std::string(each) == "1") {
    for (const auto* queries : {&oneWord, &threeWords, &phrase, &filterOnly, &textWithFilters, &typos, &misses}) {
      for (const auto& query : *queries) {
        auto* benchmark = benchmark::RegisterBenchmark(("search/each/" + query).c_str(), searchLatency,
                                                       std::vector<std::string>{query});
        for (int size : sizes) benchmark->Arg(size);
        benchmark->Unit(benchmark::kMillisecond)
            ->MinTime(std::getenv("PELLARY_BENCH_EACH_SECONDS") ? std::atof(std::getenv("PELLARY_BENCH_EACH_SECONDS"))
                                                                : 0.5);
      }
    }
  }
  std::vector<std::string> every;
  for (const auto* queries : {&oneWord, &threeWords, &phrase, &filterOnly, &textWithFilters, &typos, &misses})
    every.insert(every.end(), queries->begin(), queries->end());
  auto* check = benchmark::RegisterBenchmark("search/agreement", agreement, every);
  for (int size : sizes) check->Arg(size);
  check->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int size : sizes) {
    benchmark::RegisterBenchmark("search/wordListSize", wordListSize)->Arg(size)->Iterations(1);
  }
  auto* save = benchmark::RegisterBenchmark("search/save", saveWithWordList);
  save->Args({10'000, 1})->Args({10'000, 0})->Unit(benchmark::kMicrosecond)->MinTime(2.0);
}

// As the program does at start.
const bool allocatorTuned = (keepWorkingListsInHeap(), true);
const bool registered = (registerAll(), true);

}  // namespace
}  // namespace pellary

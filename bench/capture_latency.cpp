// Capture latency and memory of the running capture stack over a real X
// clipboard. Needs an X server, a session bus and an unlocked Secret Service,
// and leaves a history and keyring items behind, so run it only inside the
// throw-away session:
//
//   scripts/with-desktop build/bench/capture_latency            # latency, 200 copies
//   scripts/with-desktop build/bench/capture_latency latency N  # latency, N copies
//   scripts/with-desktop build/bench/capture_latency memory     # peak RSS, 100,000 clips
//   scripts/with-desktop build/bench/capture_latency memory N   # peak RSS, N clips
//
// latency: an outside client (xclip) puts a fresh text on the clipboard and a
// worker polls the store every millisecond until the text is the newest
// entry, then searches for it until search returns it. Reported
// from the moment xclip has taken the clipboard (its parent has exited) and,
// for reference, from the moment it was launched. A random pause of up to
// one poll interval (200 ms) before each copy spreads the copies evenly over
// the monitor's poll, as a person's copies would be.
//
// memory: a child process of this program fills the history through the
// store's save, so the filling leaves no mark on this process's peak; then
// this process starts the runtime over it, runs searches (one of them
// matching nothing, which scans the fallback candidates), captures a few
// copies and reports VmHWM from /proc/self/status.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/foundation/cancellation.h"
#include "core/foundation/text.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "ui/settings-model/settings_snapshot.h"

namespace pellary::app {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto foundLimit = std::chrono::seconds(30);

std::shared_ptr<TabrelRuntime> makeRuntime(const std::shared_ptr<Pasteboard>& pasteboard,
                                           const ui::SettingsSnapshot& settings) {
  TabrelRuntimeEnvironment environment;
  environment.pasteboard = pasteboard;
  return TabrelRuntime::make(TabrelKeyManager::makeForSystem(), settings, environment);
}

// ---------------------------------------------------------------------------
// Texts that look like what people copy: prose, links, code, commands and
// short snippets, a few long documents; each carries its index so that none
// repeats.

const std::array<const char*, 120> words{
    "the",       "report",    "meeting",  "harbour",   "invoice",  "project", "quarterly", "figures",  "team",
    "before",    "noon",      "please",   "send",      "review",   "draft",   "customer",  "order",    "delivery",
    "schedule",  "budget",    "approved", "changes",   "summary",  "account", "update",    "release",  "notes",
    "question",  "answer",    "morning",  "evening",   "weekend",  "travel",  "hotel",     "booking",  "flight",
    "address",   "street",    "garden",   "kitchen",   "recipe",   "butter",  "flour",     "walnuts",  "quince",
    "library",   "chapter",   "paragraph", "quote",    "article",  "journal", "research",  "results",  "analysis",
    "server",    "database",  "backup",   "restore",   "network",  "printer", "office",    "contract", "signature",
    "deadline",  "agenda",    "minutes",  "proposal",  "estimate", "payment", "receipt",   "shipping", "warehouse",
    "inventory", "supplier",  "pricing",  "discount",  "campaign", "launch",  "feedback",  "survey",   "interview",
    "candidate", "position",  "salary",   "holiday",   "calendar", "reminder", "birthday", "gift",     "dinner",
    "table",     "window",    "river",    "mountain",  "forest",   "valley",  "station",   "platform", "ticket",
    "museum",    "gallery",   "concert",  "festival",  "weather",  "forecast", "rain",     "sunshine", "winter",
    "summer",    "autumn",    "spring",   "coffee",    "tea",      "bakery",  "market",    "bicycle",  "garage",
    "insurance", "policy",    "claim",
};

class TextGenerator {
 public:
  explicit TextGenerator(std::uint64_t seed) : random_(seed) {}

  std::string next(std::uint64_t index) {
    const int pick = uniform(0, 99);
    if (pick < 40) return prose(index);
    if (pick < 55) return link(index);
    if (pick < 70) return code(index);
    if (pick < 80) return command(index);
    if (pick < 95) return snippet(index);
    return document(index);
  }

 private:
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string word() { return words[static_cast<std::size_t>(uniform(0, static_cast<int>(words.size()) - 1))]; }

  std::string sentence() {
    std::string s = word();
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    for (int n = uniform(5, 16); n > 0; --n) s += " " + word();
    return s + (uniform(0, 5) == 0 ? "?" : ".");
  }

  std::string prose(std::uint64_t index) {
    std::string text = sentence();
    for (int n = uniform(0, 5); n > 0; --n) text += " " + sentence();
    return text + " (ref " + std::to_string(index) + ")";
  }

  std::string link(std::uint64_t index) {
    static constexpr std::array<const char*, 5> hosts{"www.example.org", "docs.example.com", "shop.example.net",
                                                      "news.example.org", "intranet.example.com"};
    return std::string("https://") + hosts[static_cast<std::size_t>(uniform(0, 4))] + "/" + word() + "/" + word() +
           "?id=" + std::to_string(index) + "&ref=" + word();
  }

  std::string code(std::uint64_t index) {
    const std::string name = word();
    return "for (const auto& " + name + " : " + word() + "s) {\n  total += " + name + ".price * " + name +
           ".quantity;\n  if (total > " + std::to_string(index) + ") break;\n}\n";
  }

  std::string command(std::uint64_t index) {
    switch (uniform(0, 2)) {
      case 0:
        return "git commit -m \"Update the " + word() + " " + word() + " for build " + std::to_string(index) + "\"";
      case 1:
        return "ssh deploy@host-" + std::to_string(index % 97) + " 'tail -n " + std::to_string(index % 500) +
               " /var/log/" + word() + "-" + std::to_string(index) + ".log'";
      default:
        return "grep -rn \"" + word() + "\" src/" + word() + "/ | head -" + std::to_string(index % 50 + 1) + " # " +
               std::to_string(index);
    }
  }

  std::string snippet(std::uint64_t index) {
    switch (uniform(0, 2)) {
      case 0:
        return "Order #" + std::to_string(100'000 + index);
      case 1:
        return word() + " " + word() + " " + std::to_string(index);
      default:
      {
        const std::string digits = std::to_string(70'000'000 + index % 10'000'000);
        return "+44 20 " + digits.substr(0, 4) + " " + digits.substr(4);
      }
    }
  }

  std::string document(std::uint64_t index) {
    std::string text = "Notes " + std::to_string(index) + "\n\n";
    const std::size_t size = static_cast<std::size_t>(uniform(2'000, 8'000));
    while (text.size() < size) {
      for (int n = uniform(3, 7); n > 0; --n) text += sentence() + " ";
      text += "\n\n";
    }
    return text;
  }

  std::mt19937_64 random_;
};

// A clip as ingestion would have made it from a copied text.
ClipPayload textPayload(const std::string& text, Date createdAt, double defaultTTL, const ClipboardSource& source) {
  const std::string uti = "public.utf8-plain-text";
  const Bytes data(text.begin(), text.end());
  std::vector<ClipRepresentation> representations{{uti, data, std::nullopt}};
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = createdAt;
  clip.modifiedAt = createdAt;
  clip.sourceBundleID = source.bundleID;
  clip.sourceAppName = source.appName;
  clip.kind = ClipKindDetector::detect(representations, text);
  clip.previewText = ClipboardIngestionService::previewText(text, representations);
  clip.fullText = text;
  clip.characterCount = static_cast<std::int64_t>(text::characterCount(text));
  clip.byteSize = static_cast<std::int64_t>(data.size());
  clip.contentHash = ClipboardCapturePipeline::contentHash(ClipboardRepresentationRead(uti, data));
  clip.expiresAt = createdAt + defaultTTL;
  clip.ttlSource = TTLSource::global;
  return {clip, std::move(representations)};
}

// ---------------------------------------------------------------------------

struct ProcessMemory {
  std::int64_t peakKiB = 0;      // VmHWM
  std::int64_t residentKiB = 0;  // VmRSS
};

ProcessMemory processMemory() {
  ProcessMemory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  const auto valueOf = [&](const std::string& key) { return std::stoll(line.substr(key.size())); };
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) memory.peakKiB = valueOf("VmHWM:");
    if (line.rfind("VmRSS:", 0) == 0) memory.residentKiB = valueOf("VmRSS:");
  }
  return memory;
}

std::string mebibytes(std::int64_t kib) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(kib) / 1024.0);
  return buffer;
}

void printMemory(const char* moment) {
  const ProcessMemory memory = processMemory();
  std::printf("  %-44s VmRSS %10s   VmHWM %10s\n", moment, mebibytes(memory.residentKiB).c_str(),
              mebibytes(memory.peakKiB).c_str());
}

// Nearest-rank percentile of a sorted, non-empty list.
double percentile(const std::vector<double>& sorted, double fraction) {
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double median(const std::vector<double>& sorted) {
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void printFigures(const char* label, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  std::printf("  %-34s median %8.1f ms   p99 %8.1f ms   min %7.1f   max %7.1f   (n=%zu)\n", label, median(samples),
              percentile(samples, 0.99), samples.front(), samples.back(), samples.size());
}

// Puts the text on the clipboard as an outside client; returns once xclip's
// parent has exited, which it does after taking the selection (its child
// keeps serving it). The command line is fixed; the text goes on stdin.
bool xclip(const std::string& text) {
  FILE* pipe = ::popen("xclip -selection clipboard -i", "w");
  if (pipe == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
  return ::pclose(pipe) == 0 && written;
}

bool searchFinds(TabrelRuntime& runtime, const std::string& query, const std::string& text) {
  try {
    for (const SearchResult& result : runtime.searchEngine()->search({.query = query, .limit = 20}).results) {
      if (result.clip.fullText == text) return true;
    }
  } catch (const OperationCancelled&) {
  }
  return false;
}

bool isNewest(TabrelRuntime& runtime, const std::string& text) {
  const std::vector<Clip> newest = runtime.store()->recent(1);
  return !newest.empty() && newest.front().fullText == text;
}

struct CopyLatencies {
  std::vector<double> stored;
  std::vector<double> fromSet;
  std::vector<double> fromLaunch;
  int missed = 0;
  int failedCopies = 0;
};

// Runs on a worker while the GUI thread serves the clipboard monitor.
CopyLatencies measureCopies(TabrelRuntime& runtime, int count, const std::string& label, std::uint64_t seed) {
  CopyLatencies latencies;
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> pause(0, 199);
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const std::string token = label + std::to_string(i);
    const std::string text = "Reminder " + token + ": call the harbour office about invoice " + std::to_string(i) +
                             " before the weekend.";
    const auto launched = Clock::now();
    if (!xclip(text)) {
      ++latencies.failedCopies;
      continue;
    }
    const auto set = Clock::now();
    // Stored first (a cheap indexed look-up), then searched for: a search
    // costs far more than a look-up on a long history, and searching before
    // the entry is in would only compete with its capture.
    bool found = false;
    while (!(found = isNewest(runtime, text)) && Clock::now() - set < foundLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto storedAt = Clock::now();
    while (found && !searchFinds(runtime, token, text)) {
      if (Clock::now() - set >= foundLimit) found = false;
    }
    const auto at = Clock::now();
    if (!found) {
      ++latencies.missed;
      continue;
    }
    latencies.stored.push_back(Milliseconds(storedAt - set).count());
    latencies.fromSet.push_back(Milliseconds(at - set).count());
    latencies.fromLaunch.push_back(Milliseconds(at - launched).count());
  }
  return latencies;
}

// Runs the work on a worker thread while the GUI thread runs its event loop.
template <class Work>
void runBesideEventLoop(Work work) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

void reportCopies(const CopyLatencies& latencies) {
  printFigures("copy set -> stored", latencies.stored);
  printFigures("copy set -> searchable", latencies.fromSet);
  printFigures("xclip launched -> searchable", latencies.fromLaunch);
  if (latencies.missed > 0 || latencies.failedCopies > 0) {
    std::printf("  not found within %lld s: %d; xclip failures: %d\n", static_cast<long long>(foundLimit.count()),
                latencies.missed, latencies.failedCopies);
  }
}

int runLatency(int copies) {
  const ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  auto pasteboard = std::make_shared<QtClipboardPasteboard>();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);

  CopyLatencies latencies;
  runBesideEventLoop([&] { latencies = measureCopies(*runtime, copies, "quincelat", 14); });
  runtime->stop();

  std::printf("Capture latency, %d copies with xclip on an empty history:\n", copies);
  reportCopies(latencies);
  return latencies.missed == 0 && latencies.failedCopies == 0 ? 0 : 1;
}

// The child of the memory run: fills the history and exits.
int runFill(int count) {
  const ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  auto runtime = makeRuntime(std::make_shared<QtClipboardPasteboard>(), settings);
  DatabaseClipStore& store = *runtime->store();
  TextGenerator generator(2024);
  const std::array<ClipboardSource, 4> sources{
      ClipboardSource{"org.example.editor", "Editor"}, ClipboardSource{"org.example.browser", "Browser"},
      ClipboardSource{"org.example.terminal", "Terminal"}, ClipboardSource{"org.example.mail", "Mail"}};
  constexpr double threeMonths = 90.0 * 86'400;
  // Twenty seconds apart, ending now: well inside the default expiry.
  const Date now = Date::now();
  const auto started = Clock::now();
  for (int i = 0; i < count; ++i) {
    const Date createdAt = now - 20.0 * (count - i);
    store.save(textPayload(generator.next(static_cast<std::uint64_t>(i)), createdAt, threeMonths,
                           sources[static_cast<std::size_t>(i) % sources.size()]));
    if ((i + 1) % 20'000 == 0) std::fprintf(stderr, "  filled %d clips\n", i + 1);
  }
  std::printf("  filled %d clips through the store's save in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - started).count());
  std::fflush(stdout);
  return 0;
}

int runMemory(int count) {
  std::printf("Peak memory with %d clips in the history:\n", count);
  std::fflush(stdout);
  {
    QProcess fill;
    fill.setProcessChannelMode(QProcess::ForwardedChannels);
    fill.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fill"), QString::number(count)});
    if (!fill.waitForFinished(-1) || fill.exitStatus() != QProcess::NormalExit || fill.exitCode() != 0) {
      std::fprintf(stderr, "capture_latency: filling the history failed\n");
      return 1;
    }
  }
  printMemory("before the runtime is built");

  const ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  auto pasteboard = std::make_shared<QtClipboardPasteboard>();
  const auto building = Clock::now();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);
  const double startSeconds = std::chrono::duration<double>(Clock::now() - building).count();
  const std::int64_t entries = runtime->store()->statistics().entryCount;
  std::printf("  runtime built and started in %.2f s over %lld clips\n", startSeconds,
              static_cast<long long>(entries));
  printMemory("after start");

  const std::vector<std::string> queries{"meeting",         "harbour invoice", "the",   "https example",
                                         "git commit",      "order",           "wal",   "ssh deploy host",
                                         "zzqx no such text"};
  std::printf("  searches (limit 50):\n");
  for (const std::string& query : queries) {
    const auto started = Clock::now();
    std::size_t results = 0;
    try {
      results = runtime->searchEngine()->search({.query = query, .limit = 50}).results.size();
    } catch (const OperationCancelled&) {
    }
    std::printf("    %-22s %3zu results  %8.1f ms\n", ("\"" + query + "\"").c_str(), results,
                Milliseconds(Clock::now() - started).count());
  }
  printMemory("after the searches");

  CopyLatencies latencies;
  runBesideEventLoop([&] { latencies = measureCopies(*runtime, 20, "quincemem", 15); });
  std::printf("  20 copies with xclip on this history:\n");
  reportCopies(latencies);
  runtime->stop();
  printMemory("after the copies (peak of the run)");
  return entries >= count ? 0 : 1;
}

int positiveCount(int argc, char** argv, int fallback) {
  if (argc < 3) return fallback;
  const std::string text = argv[2];
  const bool digits = !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), ::isdigit);
  return digits ? std::max(1, std::stoi(text)) : -1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "capture_latency needs an X server: run it inside scripts/with-desktop\n");
    return 2;
  }
  const std::string mode = argc > 1 ? argv[1] : "latency";
  try {
    if (mode == "latency") {
      const int copies = pellary::app::positiveCount(argc, argv, 200);
      if (copies > 0) return pellary::app::runLatency(copies);
    } else if (mode == "memory") {
      const int count = pellary::app::positiveCount(argc, argv, 100'000);
      if (count > 0) return pellary::app::runMemory(count);
    } else if (mode == "fill") {
      const int count = pellary::app::positiveCount(argc, argv, 100'000);
      if (count > 0) return pellary::app::runFill(count);
    }
  } catch (...) {
    std::fprintf(stderr, "%s\n", pellary::app::runtimeStartFailureMessage(std::current_exception()).c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: capture_latency [latency [copies] | memory [clips]]\n");
  return 2;
}

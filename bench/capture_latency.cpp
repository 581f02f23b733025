// Capture latency and memory of the running capture stack over a real X
// clipboard. Needs an X server, a session bus and an unlocked Secret Service,
// and leaves a history and keyring items behind, so run it only inside the
// throw-away session:
//
//   scripts/with-desktop build/bench/capture_latency              # latency, 200 copies
//   scripts/with-desktop build/bench/capture_latency latency N [H] # latency, N copies over H clips
//   scripts/with-desktop build/bench/capture_latency burst N R     # N distinct copies at R a second
//   scripts/with-desktop build/bench/capture_latency idle S        # CPU while idle for S seconds
//   scripts/with-desktop build/bench/capture_latency large M       # peak RSS capturing an M MiB text
//   scripts/with-desktop build/bench/capture_latency memory [N]    # peak RSS, N (100,000) clips
//   PELLARY_DESKTOP_WAYLAND=1 scripts/with-desktop build/bench/capture_latency paths [N]
//                                                  # latency of the X11 and the Wayland path, N copies each
//
// Add --poll to any of them to notice changes by the 200 ms poll only, as
// without XFixes.
//
// latency: an outside client (xclip) puts a fresh text on the clipboard and a
// worker polls the store every millisecond until the text is the newest
// entry, then searches for it until search returns it. Reported
// from the moment xclip has taken the clipboard (its parent has exited) and,
// for reference, from the moment it was launched. A random pause of up to
// 200 ms before each copy spreads the copies over the monitor's poll, as a
// person's copies would be. With a history size, a child process first fills
// the history through the store's save.
//
// paths: the latency run over the X11 path (xclip on the X server) and then
// over the Wayland path (wl-copy under the headless compositor that
// scripts/with-desktop starts with PELLARY_DESKTOP_WAYLAND=1), in the same
// run, with the ratio of their medians.
//
// burst: copies at a fixed rate, each distinct, each waiting until the X
// server names its owner, then counts the stored entries, checks their order
// and how long each missing copy was on the clipboard. It fails on a missing
// copy held 100 ms or more: one replaced sooner may be gone before it is read.
//
// idle: the process's CPU time while the runtime runs and nothing is copied.
//
// large: an outside client offers a text of the given size (40 MiB by
// default, written to a file first so the text never lives in this process);
// reports the peak resident memory above the resident memory before the
// copy, and its ratio to the text's size. A text past the capture limit
// (50 MiB) is turned away as too large; its peak is reported the same way.
//
// memory: a child process of this program fills the history through the
// store's save, so the filling leaves no mark on this process's peak; then
// this process starts the runtime over it, runs searches (one of them
// matching nothing, which scans the fallback candidates), captures a few
// copies and reports VmHWM from /proc/self/status.

#include <sys/resource.h>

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
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "app/runtime/wayland/wayland_clipboard_pasteboard.h"
#include "bench/bench_copies.h"
#include "bench/bench_qt.h"
#include "bench/bench_texts.h"
#include "core/foundation/cancellation.h"
#include "core/foundation/text.h"
#include "core/settings/settings_snapshot.h"
#include "core/store/keys/tabrel_key_manager.h"

namespace pellary::app {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto foundLimit = std::chrono::seconds(30);

// Set by --poll: changes are found by the 200 ms poll only.
QtClipboardPasteboard::ChangeWatch changeWatch = QtClipboardPasteboard::ChangeWatch::selectionOwner;

std::shared_ptr<QtClipboardPasteboard> makePasteboard() {
  return std::make_shared<QtClipboardPasteboard>(nullptr, changeWatch);
}

std::shared_ptr<TabrelRuntime> makeRuntime(const std::shared_ptr<Pasteboard>& pasteboard,
                                           const SettingsSnapshot& settings) {
  TabrelRuntimeEnvironment environment;
  environment.pasteboard = pasteboard;
  return TabrelRuntime::make(TabrelKeyManager::makeForSystem(), settings, environment);
}

using bench::TextGenerator;
using bench::textPayload;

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

// The same through wl-copy, whose parent exits once the compositor was asked
// to hold the selection (its child keeps serving it). Told the type, it does
// not guess it from the text (through xdg-mime and a Perl program, tens of
// milliseconds that would be timed as the capture's).
bool wlCopy(const std::string& text) {
  FILE* pipe = ::popen("wl-copy --type 'text/plain;charset=utf-8'", "w");
  if (pipe == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
  return ::pclose(pipe) == 0 && written;
}

using CopyFunction = bool (*)(const std::string& text);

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
CopyLatencies measureCopies(TabrelRuntime& runtime, int count, const std::string& label, std::uint64_t seed,
                            CopyFunction copy = xclip) {
  CopyLatencies latencies;
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> pause(0, 199);
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const std::string token = label + std::to_string(i);
    const std::string text =
        "Reminder " + token + ": call the harbour office about invoice " + std::to_string(i) + " before the weekend.";
    const auto launched = Clock::now();
    if (!copy(text)) {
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
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

void reportCopies(const CopyLatencies& latencies, const std::string& copier = "xclip") {
  printFigures("copy set -> stored", latencies.stored);
  printFigures("copy set -> searchable", latencies.fromSet);
  printFigures((copier + " launched -> searchable").c_str(), latencies.fromLaunch);
  if (latencies.missed > 0 || latencies.failedCopies > 0) {
    std::printf("  not found within %lld s: %d; %s failures: %d\n", static_cast<long long>(foundLimit.count()),
                latencies.missed, copier.c_str(), latencies.failedCopies);
  }
}

// Fills the history in a child process, so the filling leaves no mark on
// this process's memory.
bool fillHistory(int count) {
  QProcess fill;
  fill.setProcessChannelMode(QProcess::ForwardedChannels);
  fill.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fill"), QString::number(count)});
  if (!fill.waitForFinished(-1) || fill.exitStatus() != QProcess::NormalExit || fill.exitCode() != 0) {
    std::fprintf(stderr, "capture_latency: filling the history failed\n");
    return false;
  }
  return true;
}

const char* trigger() {
  return changeWatch == QtClipboardPasteboard::ChangeWatch::none ? "the 200 ms poll only" : "owner events";
}

int runLatency(int copies, int history) {
  if (history > 0 && !fillHistory(history)) return 1;
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto pasteboard = makePasteboard();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);
  const std::int64_t entries = runtime->store()->statistics().entryCount;

  CopyLatencies latencies;
  runBesideEventLoop([&] { latencies = measureCopies(*runtime, copies, "quincelat", 14); });
  runtime->stop();

  std::printf("Capture latency, %d copies with xclip on a history of %lld clips (%s):\n", copies,
              static_cast<long long>(entries), trigger());
  reportCopies(latencies);
  return latencies.missed == 0 && latencies.failedCopies == 0 ? 0 : 1;
}

// The X11 path, then the Wayland path, one after the other in this run.
int runPaths(int copies) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  CopyLatencies x11;
  {
    auto pasteboard = makePasteboard();
    auto runtime = makeRuntime(pasteboard, settings);
    runtime->start(settings);
    runBesideEventLoop([&] { x11 = measureCopies(*runtime, copies, "quincex", 16); });
    runtime->stop();
  }
  auto wayland = WaylandClipboardPasteboard::open();
  if (!wayland) {
    std::fprintf(stderr, "capture_latency: no Wayland compositor with data control (PELLARY_DESKTOP_WAYLAND=1)\n");
    return 2;
  }
  CopyLatencies waylandLatencies;
  {
    auto runtime = makeRuntime(wayland, settings);
    runtime->start(settings);
    runBesideEventLoop([&] { waylandLatencies = measureCopies(*runtime, copies, "quincew", 17, wlCopy); });
    runtime->stop();
  }
  std::printf("Capture latency, %d copies each, the X11 path (xclip, owner events):\n", copies);
  reportCopies(x11);
  std::printf("Capture latency, %d copies each, the Wayland path (wl-copy, %s):\n", copies,
              waylandDataControlName(wayland->protocol()));
  reportCopies(waylandLatencies, "wl-copy");
  if (!x11.fromSet.empty() && !waylandLatencies.fromSet.empty()) {
    std::vector<double> a = x11.fromSet;
    std::vector<double> b = waylandLatencies.fromSet;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("  copy set -> searchable, median Wayland / X11: %.2f\n", median(b) / median(a));
  }
  const bool whole =
      x11.missed == 0 && x11.failedCopies == 0 && waylandLatencies.missed == 0 && waylandLatencies.failedCopies == 0;
  return whole ? 0 : 1;
}

// Copies at a fixed rate; every copy distinct.
int runBurst(int copies, int perSecond) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto pasteboard = makePasteboard();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);

  std::vector<std::string> texts;
  std::vector<std::optional<bench::CopyClock::time_point>> owned;
  bench::CopyClock::time_point ended;
  int failedCopies = 0;
  double seconds = 0;
  runBesideEventLoop([&] {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
    const bench::ClipboardOwner owner;
    const auto started = Clock::now();
    for (int i = 0; i < copies; ++i) {
      std::this_thread::sleep_until(started + i * period);
      std::string text = "Burst copy " + std::to_string(i) + " of the quarterly figures";
      owned.push_back(bench::xclipOwned(text, owner));
      if (!owned.back()) ++failedCopies;
      texts.push_back(std::move(text));
    }
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Whatever is still on its way gets a moment to land.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ended = bench::CopyClock::now();
  });
  runtime->stop();

  // Newest first in the store; the copies' order is oldest first.
  std::vector<Clip> stored = runtime->store()->recent(copies + 10);
  std::reverse(stored.begin(), stored.end());
  std::vector<std::string> storedTexts;
  for (const Clip& clip : stored) storedTexts.push_back(clip.fullText.value_or(""));
  // Each stored text's copy number: in order when they only grow.
  std::map<std::string, std::size_t> numbers;
  for (std::size_t i = 0; i < texts.size(); ++i) numbers.emplace(texts[i], i);
  std::vector<bool> found(texts.size(), false);
  std::size_t others = 0;
  std::size_t outOfOrder = 0;
  std::optional<std::size_t> last;
  for (const std::string& text : storedTexts) {
    auto number = numbers.find(text);
    if (number == numbers.end()) {
      ++others;
      continue;
    }
    found[number->second] = true;
    if (last && number->second < *last) ++outOfOrder;
    last = number->second;
  }
  std::string missing;
  std::size_t missingCount = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i]) continue;
    if (++missingCount <= 10) missing += " " + std::to_string(i);
  }
  std::printf("Burst, %d distinct copies at %d a second (%.1f s, %s):\n", copies, perSecond, seconds, trigger());
  std::printf("  stored %zu of the copies (%zu other clips); missing %zu%s%s; out of order %zu; xclip failures: %d\n",
              texts.size() - missingCount, others, missingCount, missingCount > 0 ? ":" : "", missing.c_str(),
              outOfOrder, failedCopies);
  const bench::LostCopies lost = bench::countLostCopies(owned, found, ended);
  bench::printLostCopies(lost);
  const bool kept = bench::acceptable(lost) && outOfOrder == 0 && others == 0;
  std::printf("  %s\n", kept ? "PASS" : "FAIL");
  return kept && failedCopies == 0 ? 0 : 1;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int runIdle(int seconds) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto pasteboard = makePasteboard();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);
  double cpu = 0;
  double wall = 0;
  runBesideEventLoop([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start's own work
    const double before = cpuSeconds();
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    cpu = cpuSeconds() - before;
    wall = std::chrono::duration<double>(Clock::now() - started).count();
  });
  runtime->stop();
  std::printf("Idle for %.1f s with the runtime started (%s): CPU %.3f s, %.3f %% of one core\n", wall, trigger(), cpu,
              100.0 * cpu / wall);
  return 0;
}

// Writes a text of the size to a file in pieces, so that it never lives in
// this process; distinct for each run.
bool writeText(const std::string& path, std::int64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  TextGenerator generator(static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
  std::string piece = "Large copy " + std::to_string(Clock::now().time_since_epoch().count()) + "\n";
  std::int64_t written = 0;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    piece += generator.next(i) + "\n";
    if (piece.size() < 65'536) continue;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(bytes - written, std::ssize(piece)));
    out.write(piece.data(), static_cast<std::streamsize>(size));
    written += static_cast<std::int64_t>(size);
    piece.clear();
  }
  return static_cast<bool>(out);
}

// /proc/self/clear_refs: "5" resets the peak resident size to the current one.
bool resetPeakMemory() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.flush();
  return static_cast<bool>(clearRefs);
}

int runLarge(int sizeMiB) {
  const std::int64_t bytes = static_cast<std::int64_t>(sizeMiB) * 1024 * 1024;
  const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = std::string(runtimeDirectory ? runtimeDirectory : "/tmp") + "/pellary-large-copy.txt";
  if (!writeText(path, bytes)) {
    std::fprintf(stderr, "capture_latency: cannot write the text to copy\n");
    return 1;
  }
  const bool tooLarge = bytes > ClipboardCapturePolicy::defaultMaximumByteSize;

  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto pasteboard = makePasteboard();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);

  ProcessMemory before;
  ProcessMemory end;  // the peak since the copy, and the resident size after
  bool settled = false;
  double readSeconds = -1;
  double seconds = 0;
  runBesideEventLoop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::int64_t entries = runtime->store()->statistics().entryCount;
    const std::int64_t changeCount = pasteboard->changeCount();
    before = processMemory();
    if (!resetPeakMemory()) std::fprintf(stderr, "capture_latency: the peak cannot be reset; it covers the start\n");
    const auto started = Clock::now();
    // The command line is fixed; only our own file's path goes in.
    QProcess copy;
    copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                         QStringLiteral("-i"), QString::fromStdString(path)});
    if (!copy.waitForFinished(60'000) || copy.exitCode() != 0) return;
    // Read; then stored, or (past the limit) turned away.
    while (Clock::now() - started < foundLimit) {
      if (readSeconds < 0 && pasteboard->changeCount() > changeCount) {
        readSeconds = std::chrono::duration<double>(Clock::now() - started).count();
      }
      if (readSeconds >= 0 && (tooLarge || runtime->store()->statistics().entryCount > entries)) {
        settled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Let the capture worker finish with it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    end = processMemory();
  });
  runtime->stop();
  std::remove(path.c_str());

  const std::int64_t extraKiB = end.peakKiB - before.residentKiB;
  std::printf("Peak memory capturing a %d MiB text with xclip (%s):\n", sizeMiB, trigger());
  std::printf("  read from the clipboard in %.2f s; %s in %.2f s\n", readSeconds,
              !settled   ? "NOT SEEN"
              : tooLarge ? "turned away as too large"
                         : "stored",
              seconds);
  std::printf("  resident before %s, peak %s, after %s\n", mebibytes(before.residentKiB).c_str(),
              mebibytes(end.peakKiB).c_str(), mebibytes(end.residentKiB).c_str());
  std::printf("  peak above the resident size before: %s = %.2f x the text's size\n", mebibytes(extraKiB).c_str(),
              static_cast<double>(extraKiB) * 1024.0 / static_cast<double>(bytes));
  return settled ? 0 : 1;
}

// The child of the memory run: fills the history and exits.
int runFill(int count) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto runtime = makeRuntime(makePasteboard(), settings);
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
  if (!fillHistory(count)) return 1;
  printMemory("before the runtime is built");

  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto pasteboard = makePasteboard();
  const auto building = Clock::now();
  auto runtime = makeRuntime(pasteboard, settings);
  runtime->start(settings);
  const double startSeconds = std::chrono::duration<double>(Clock::now() - building).count();
  const std::int64_t entries = runtime->store()->statistics().entryCount;
  std::printf("  runtime built and started in %.2f s over %lld clips\n", startSeconds, static_cast<long long>(entries));
  printMemory("after start");

  const std::vector<std::string> queries{"meeting",       "harbour invoice", "the",
                                         "https example", "git commit",      "order",
                                         "wal",           "ssh deploy host", "zzqx no such text"};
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

// The count at argv[at], or the fallback when absent; -1 when not a count.
int positiveCount(const std::vector<std::string>& arguments, std::size_t at, int fallback) {
  if (arguments.size() <= at) return fallback;
  const std::string& text = arguments[at];
  const bool digits = !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), ::isdigit);
  return digits ? std::max(1, std::stoi(text)) : -1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  using namespace pellary::app;
  QGuiApplication application(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "capture_latency needs an X server: run it inside scripts/with-desktop\n");
    return 2;
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--poll") {
      changeWatch = QtClipboardPasteboard::ChangeWatch::none;
    } else {
      arguments.emplace_back(argv[i]);
    }
  }
  const std::string mode = arguments.empty() ? "latency" : arguments[0];
  try {
    if (mode == "latency") {
      const int copies = positiveCount(arguments, 1, 200);
      const int history = arguments.size() > 2 ? positiveCount(arguments, 2, 0) : 0;
      if (copies > 0 && history >= 0) return runLatency(copies, history);
    } else if (mode == "paths") {
      const int copies = positiveCount(arguments, 1, 200);
      if (copies > 0) return runPaths(copies);
    } else if (mode == "burst") {
      const int copies = positiveCount(arguments, 1, 500);
      const int perSecond = positiveCount(arguments, 2, 20);
      if (copies > 0 && perSecond > 0) return runBurst(copies, perSecond);
    } else if (mode == "idle") {
      const int seconds = positiveCount(arguments, 1, 30);
      if (seconds > 0) return runIdle(seconds);
    } else if (mode == "large") {
      const int mebibytes = positiveCount(arguments, 1, 40);
      if (mebibytes > 0) return runLarge(mebibytes);
    } else if (mode == "memory") {
      const int count = positiveCount(arguments, 1, 100'000);
      if (count > 0) return runMemory(count);
    } else if (mode == "fill") {
      const int count = positiveCount(arguments, 1, 100'000);
      if (count > 0) return runFill(count);
    }
  } catch (...) {
    std::fprintf(stderr, "%s\n", runtimeStartFailureMessage(std::current_exception()).c_str());
    return 1;
  }
  std::fprintf(stderr,
               "usage: capture_latency [latency [copies [history]] | paths [copies] | burst [copies [per-second]] | "
               "idle [seconds] | "
               "large [MiB] | memory [clips]] [--poll]\n");
  return 2;
}

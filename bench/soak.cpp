// A long run of copies through the running capture stack over a real X
// clipboard: resident memory after 1,000 and after 10,000 copies, and whether
// the history holds the copies in the order they were made. Needs an X
// server, a session bus and an unlocked Secret Service, and leaves a history
// behind, so run it only inside the throw-away session:
//
//   scripts/with-desktop build/bench/soak            # 10,000 copies at 25 a second
//   scripts/with-desktop build/bench/soak N R        # N copies at R a second
//
// An outside client (xclip) makes every copy, each text distinct; every 500
// copies a few searches run, as a person's would. Each copy waits until the
// X server names its owner (seen out of order in 2 of 200 copies on a loaded
// machine otherwise), so the order checked is the program's, not xclip's,
// and each copy's time on the clipboard is known. At 1,000 copies and at the
// end, once the last copy is stored, VmRSS is read from /proc/self/status.
// The figures pass when the resident size grew by at most 10 MiB from the
// first reading to the last, every stored copy follows the one made before
// it, and no copy held on the clipboard for 100 ms or more is missing.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "bench/bench_copies.h"
#include "bench/bench_qt.h"
#include "core/foundation/cancellation.h"
#include "core/settings/settings_snapshot.h"
#include "core/store/keys/tabrel_key_manager.h"

namespace pellary::app {
namespace {

using Clock = bench::CopyClock;

constexpr std::int64_t allowedGrowthKiB = 10 * 1024;
constexpr int firstReading = 1'000;

std::int64_t residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

std::string copyText(int number) {
  return "Soak copy " + std::to_string(number) + ": the minutes of meeting " + std::to_string(number % 97) +
         " with the harbour office, page " + std::to_string(number % 13);
}

bool waitUntilNewest(TabrelRuntime& runtime, const std::string& text) {
  const auto started = Clock::now();
  while (Clock::now() - started < std::chrono::seconds(60)) {
    const std::vector<Clip> newest = runtime.store()->recent(1);
    if (!newest.empty() && newest.front().fullText == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void search(TabrelRuntime& runtime, int number) {
  for (const std::string& query :
       std::vector<std::string>{"harbour", "meeting " + std::to_string(number % 97), "zzqx"}) {
    try {
      runtime.searchEngine()->search({.query = query, .limit = 50});
    } catch (const OperationCancelled&) {
    }
  }
}

struct OrderCheck {
  std::size_t stored = 0;
  std::size_t missing = 0;
  std::size_t outOfOrder = 0;
  std::vector<std::pair<std::size_t, std::size_t>> swapped;  // the first few pairs
  std::vector<bool> found;                                   // per copy
};

OrderCheck checkOrder(TabrelRuntime& runtime, int copies) {
  std::map<std::string, std::size_t> numbers;
  for (int i = 0; i < copies; ++i) numbers.emplace(copyText(i), static_cast<std::size_t>(i));
  std::vector<Clip> stored = runtime.store()->recent(copies + 100);
  std::reverse(stored.begin(), stored.end());  // oldest first
  OrderCheck check;
  std::vector<bool> found(static_cast<std::size_t>(copies), false);
  std::optional<std::size_t> last;
  for (const Clip& clip : stored) {
    const auto number = numbers.find(clip.fullText.value_or(""));
    if (number == numbers.end()) continue;
    ++check.stored;
    found[number->second] = true;
    if (last && number->second < *last) {
      ++check.outOfOrder;
      if (check.swapped.size() < 5) check.swapped.emplace_back(*last, number->second);
    }
    last = number->second;
  }
  check.missing = static_cast<std::size_t>(std::count(found.begin(), found.end(), false));
  check.found = std::move(found);
  return check;
}

int runSoak(int copies, int perSecond) {
  const SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  auto pasteboard = std::make_shared<QtClipboardPasteboard>();
  TabrelRuntimeEnvironment environment;
  environment.pasteboard = pasteboard;
  auto runtime = TabrelRuntime::make(TabrelKeyManager::makeForSystem(), settings, environment);
  runtime->start(settings);

  std::optional<std::int64_t> afterFirst;
  std::int64_t afterAll = 0;
  int failedCopies = 0;
  std::vector<std::optional<Clock::time_point>> owned;
  Clock::time_point ended;
  bool settled = true;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
      const bench::ClipboardOwner owner;
      const auto started = Clock::now();
      for (int i = 0; i < copies; ++i) {
        std::this_thread::sleep_until(started + i * period);
        owned.push_back(bench::xclipOwned(copyText(i), owner));
        if (!owned.back()) ++failedCopies;
        if ((i + 1) % 500 == 0) search(*runtime, i);
        if (i + 1 == std::min(firstReading, copies)) {
          settled &= waitUntilNewest(*runtime, copyText(i));
          afterFirst = residentKiB();
          std::printf("  after %5d copies: VmRSS %8.1f MiB\n", i + 1, static_cast<double>(*afterFirst) / 1024);
          std::fflush(stdout);
        }
      }
      settled &= waitUntilNewest(*runtime, copyText(copies - 1));
      ended = Clock::now();
      afterAll = residentKiB();
      std::printf("  after %5d copies: VmRSS %8.1f MiB\n", copies, static_cast<double>(afterAll) / 1024);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  worker.join();
  if (failure) std::rethrow_exception(failure);

  const OrderCheck order = checkOrder(*runtime, copies);
  runtime->stop();
  const std::int64_t growth = afterAll - afterFirst.value_or(afterAll);
  std::printf("  growth from %d to %d copies: %.1f MiB (allowed %.1f MiB)\n", std::min(firstReading, copies), copies,
              static_cast<double>(growth) / 1024, static_cast<double>(allowedGrowthKiB) / 1024);
  std::printf("  order: %zu of %d stored, %zu missing, %zu out of order; xclip failures: %d\n", order.stored, copies,
              order.missing, order.outOfOrder, failedCopies);
  for (const auto& [before, after] : order.swapped) std::printf("    copy %zu stored after copy %zu\n", after, before);
  const bench::LostCopies lost = bench::countLostCopies(owned, order.found, ended);
  bench::printLostCopies(lost);
  const bool passes = settled && growth <= allowedGrowthKiB && order.outOfOrder == 0 && bench::acceptable(lost);
  std::printf("  %s\n", passes ? "PASS" : "FAIL");
  return passes ? 0 : 1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  QGuiApplication application(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "soak needs an X server: run it inside scripts/with-desktop\n");
    return 2;
  }
  const auto count = [&](int at, int fallback) {
    if (argc <= at) return fallback;
    const std::string text = argv[at];
    const bool digits = !text.empty() && text.size() <= 6 && std::all_of(text.begin(), text.end(), ::isdigit);
    return digits ? std::max(1, std::stoi(text)) : -1;
  };
  const int copies = count(1, 10'000);
  const int perSecond = count(2, 25);
  if (copies < 0 || perSecond < 0) {
    std::fprintf(stderr, "usage: soak [copies] [copies per second]\n");
    return 2;
  }
  std::printf("Soak, %d distinct copies with xclip at %d a second:\n", copies, perSecond);
  std::fflush(stdout);
  try {
    return pellary::app::runSoak(copies, perSecond);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak failed: %s\n", e.what());
    return 1;
  }
}

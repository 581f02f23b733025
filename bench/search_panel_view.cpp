// The search panel's view, offscreen (QT_QPA_PLATFORM=offscreen), over an
// encrypted history:
// - first frame: from show() to the first frame with rows, the rows read
//   from the store (200 recent entries) before the window shows
//   (target: 100 ms);
// - scrolling: 200 rows, one row per frame; frames slower than 16.7 ms are
//   counted (target: none);
// - resident memory with the panel open (target: 80 MiB).
// Usage: search_panel_view [clips] (default 100000).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clips.h"
#include "bench/bench_qt.h"
#include "core/foundation/digest.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/encrypted_blob_store.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary {
namespace {

using bench::residentMiB;

// The default wait of this benchmark.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The bench:: qualifier matters: without it the call would find this template again and recurse
  // without end.
  return bench::spinUntil(condition, limit);
}

namespace fs = std::filesystem;
// Both the stored clips' times and the adapter's clock come from this fixed instant, so the clips
// have the same ages in every run.
constexpr double benchNow = 1'750'000'000;
using bench::BenchClipStore;

// Fills the table in large transactions; saving clip by clip would take long.
void fill(Database& database, int count) {
  static const char* words[] = {"report",  "meeting",  "invoice", "project", "budget", "server", "deploy",
                                "release", "coffee",   "harbour", "garden",  "ticket", "flight", "recipe",
                                "summary", "contract", "payment", "window",  "river",  "station"};
  // The fixed seed makes each run with the same count draw the same texts and flags. Adding,
  // removing or reordering a draw in the loop changes the history that follows.
  std::mt19937 random(7);
  // The last batch is cut to what remains: 25,000 clips go in as 10,000, 10,000 and 5,000.
  for (int start = 0; start < count; start += 10'000) {
    database.write([&](DatabaseConnection& connection) {
      for (int i = start; i < std::min(count, start + 10'000); ++i) {
        std::string text;
        for (int n = 0; n < 12; ++n) text += std::string(n ? " " : "") + words[random() % std::size(words)];
        // The running number keeps every text, and so the digest's input, distinct even when the
        // twelve words repeat.
        text += " " + std::to_string(i);
        // Clips lie one minute apart and end a minute before benchNow: with 100,000 clips the
        // first is 100,000 minutes old, about 69 days.
        const double createdAt = benchNow - static_cast<double>(count - i) * 60;
        const bool pinned = random() % 100 == 0;
        const bool masked = random() % 50 == 0;
        bench::insertTextClip(connection, text, createdAt, pinned, masked, sha256Hex(text));
      }
    });
  }
}

// Returns 1 when the window, its list or the first frame fails to appear. Locals are destroyed in
// reverse order, so the window goes before the engine, adapter and model it was built on.
int run(int clipCount) {
  testing::TemporaryDirectory temporary{"pellary-search-panel-view-bench"};
  auto database = std::make_shared<Database>(temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
  auto store = std::make_shared<BenchClipStore>(database, temporary.path() / "blobs");
  fill(*database, clipCount);
  // Taken after filling but before any QML exists, as the baseline printed beside the figure with
  // the panel open.
  const double filledMiB = residentMiB();

  ui::TabrelSearchViewModel model;
  model.connectStore(store);
  ui::TabrelSearchViewAdapter adapter(&model, [] { return Date::fromSecondsSince1970(benchNow); });
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import QtQuick.Window
import Pellary.Foundation
Window {
    id: window
    required property TabrelSearchViewAdapter adapter
    width: 800
    height: 480
    TabrelSearchView { anchors.fill: parent; adapter: window.adapter }
}
)",
                    QUrl("qrc:/bench/SearchPanelWindow.qml"));
  // The adapter is a required property, so it has to be passed at creation; setting it afterwards
  // would be too late. The window starts hidden, which leaves show() below to begin the display.
  std::unique_ptr<QQuickWindow> window(
      qobject_cast<QQuickWindow*>(component.createWithInitialProperties({{"adapter", QVariant::fromValue(&adapter)}})));
  if (!window) {
    std::fprintf(stderr, "search_panel_view: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto* list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  if (!list) {
    std::fprintf(stderr, "search_panel_view: no entry list\n");
    return 1;
  }

  // First frame with rows.
  int frames = 0;
  // Stays invalid until the scrolling loop first starts it, so frames drawn while opening add no
  // sample in the handler below.
  QElapsedTimer frameClock;
  std::vector<double> frameMilliseconds;
  QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] {
    ++frames;
    if (frameClock.isValid()) frameMilliseconds.push_back(static_cast<double>(frameClock.nsecsElapsed()) / 1e6);
  });
  QElapsedTimer clock;
  // Started before the store is read, so the first-frame figure includes the read time reported
  // beside it.
  clock.start();
  model.replaceRecentClips(store->recent(ui::TabrelSearchViewModel::searchLimit));
  const double readMilliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  window->show();
  // Both conditions are needed, since a frame may be swapped while the list is still empty.
  if (!spinUntil([&] { return frames > 0 && list->property("count").toInt() > 0; })) {
    std::fprintf(stderr, "search_panel_view: no frame with rows within 10 s\n");
    return 1;
  }
  const double firstFrame = static_cast<double>(clock.nsecsElapsed()) / 1e6;

  // Scrolling, one row per frame.
  const double rowHeight = adapter.rowPoints();
  const int rows = list->property("count").toInt();
  // A short history gives fewer steps: 50 listed rows mean 50 steps, not 200.
  const int steps = std::min(200, rows);
  int slowFrames = 0;
  double slowest = 0;
  std::vector<double> stepMilliseconds;
  for (int step = 0; step < steps; ++step) {
    // Taken before the list moves, so only a frame swapped after this point can end the wait.
    const int before = frames;
    frameClock.start();
    list->setProperty("contentY", list->property("contentY").toDouble() + rowHeight);
    window->update();
    // A step without a frame in two seconds ends the scrolling. It adds no sample, so the printed
    // row count then falls below the planned steps.
    if (!spinUntil([&] { return frames > before; }, std::chrono::seconds(2))) break;
    const double elapsed = static_cast<double>(frameClock.nsecsElapsed()) / 1e6;
    stepMilliseconds.push_back(elapsed);
    slowest = std::max(slowest, elapsed);
    if (elapsed > 16.7) ++slowFrames;
  }
  std::sort(stepMilliseconds.begin(), stepMilliseconds.end());
  // With an even count this is the upper of the two middle values: for 200 samples, index 100.
  const double median = stepMilliseconds.empty() ? 0 : stepMilliseconds[stepMilliseconds.size() / 2];
  const double openMiB = residentMiB();

  std::printf("search_panel_view over %d clips (%d rows listed)\n", clipCount, rows);
  std::printf("  first frame with rows: %.1f ms, of which %.1f ms reading the store (target 100 ms)\n", firstFrame,
              readMilliseconds);
  std::printf("  scrolling %zu rows: median frame %.2f ms, slowest %.2f ms, %d over 16.7 ms (target 0)\n",
              stepMilliseconds.size(), median, slowest, slowFrames);
  std::printf("  resident memory, panel open: %.1f MiB (%.1f MiB before the panel; target 80 MiB)\n", openMiB,
              filledMiB);
  // Missed targets do not change the exit code; the figures are only printed.
  return 0;
}

}  // namespace
}  // namespace pellary

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  // Must precede the QGuiApplication constructor, which picks the platform plugin. A platform
  // already set by the caller is kept.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication application(argc, argv);
  // atoi yields 0 for text that is not a number, which the lower bound turns into a run over one
  // clip.
  const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
  return pellary::run(clips);
}

// The search panel over a history of 10,000 entries plus two huge ones, a
// 20 MB text of many lines and a 200 KB single line, offscreen
// (QT_QPA_PLATFORM=offscreen, also under scripts/with-desktop). The panel is
// the program's: its controller, window and view over the search model, with
// the allocator set up and the renderer chosen as the program does them.
// - panel shown: the recent entries read and the first frame with rows
//   (target: 100 ms), for the window's first showing and for a later one;
// - selecting each huge entry to its preview drawn (target: 50 ms);
// - a typed letter to the new list drawn, the 50 ms typing pause left out
//   (target: 50 ms);
// - resident memory above idle after each step (target: at most three times
//   the copy's size) and after the panel closed (target: within 20 MiB of
//   idle).
// Idle is measured as the program is once started, with the store's cache
// released and the heap trimmed. Closed is as the program closes the panel:
// hidden, its window kept for the next opening, and measured once the
// controller has given back what it gives back on hiding. The closed figure
// is printed whole and split into anonymous pages and file pages; the
// target is measured on the anonymous part. File pages are the Qt Quick and
// QML libraries, plugins and fonts that the first window mapped: clean pages
// of files that the kernel drops and reads again at will and that every Qt
// program on the desktop shares: they are not the program's to give back.
// Anonymous pages are what the process itself holds: its heap, the
// window, the JavaScript heap, caches. The panel destroyed afterwards shows,
// by difference, what the hidden window holds.
// Usage: huge_entry_panel_bench [clips] (default 10000).

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/windows/quick_renderer.h"
#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "bench/bench_clips.h"
#include "bench/bench_qt.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/allocator.h"
#include "core/search/search_engine.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary {
namespace {

using bench::residentMemory;
using bench::ResidentMemory;
using bench::residentMiB;

// The default wait of this benchmark.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(300)) {
  return bench::spinUntil(condition, limit);
}

constexpr double mebibyte = 1024.0 * 1024.0;

// Saved as a capture would save it, through the store.
Clip saveText(ClipStore& store, const std::string& text, double createdAt) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(createdAt);
  clip.modifiedAt = clip.createdAt;
  clip.sourceBundleID = "org.example.Editor";
  clip.sourceAppName = "Editor";
  clip.kind = ClipKind::text;
  clip.fullText = text;
  clip.previewText = ClipboardIngestionService::previewText(clip.fullText, {});
  clip.characterCount = static_cast<std::int64_t>(text.size());
  clip.byteSize = static_cast<std::int64_t>(text.size());
  clip.contentHash = sha256Hex(text);
  const Bytes bytes(text.begin(), text.end());
  return store.save(ClipPayload{clip, {ClipRepresentation{type_identifier::utf8PlainText, bytes, std::nullopt}}});
}

std::string manyLines(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  for (int i = 0; text.size() < bytes; ++i) text += "line " + std::to_string(i) + " of a large log copied whole\n";
  return text;
}

struct Step {
  const char* name;
  double milliseconds;
  double aboveIdleMiB;
  double readyMilliseconds = -1;  // of which the model's part: read, preview text or list ready
};

int run(int clipCount) {
  testing::TemporaryDirectory temporary{"pellary-huge-entry-panel-bench"};
  auto database = std::make_shared<Database>(temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
  auto store = std::make_shared<bench::BenchClipStore>(database, temporary.path() / "blobs");
  bench::fillWordClips(*database, clipCount, 11, [](int) { return false; });
  const double now = Date::now().secondsSince1970;
  Clip large;
  Clip line;
  {
    const std::string largeText = manyLines(20 * 1024 * 1024);
    const std::string lineText(200 * 1024, 'q');
    large = saveText(*store, largeText, now + 1);
    line = saveText(*store, lineText, now + 2);
  }
  auto engine = std::make_shared<TabrelSearchEngine>(std::static_pointer_cast<DatabaseClipStore>(store), clipCount + 2,
                                                     SearchCalendar{"UTC", "en_US"}, &Date::now);
  const double largeMiB = static_cast<double>(large.byteSize) / mebibyte;
  // Idle as the program is once started: what filling read is given back.
  store->releaseCachedMemory();
  malloc_trim(0);
  const ResidentMemory idle = residentMemory();
  const double idleMiB = idle.totalMiB;
  std::vector<Step> steps;
  const auto record = [&](const char* name, double milliseconds, double ready = -1) {
    steps.push_back({name, milliseconds, residentMiB() - idleMiB, ready});
  };

  bool completed = true;
  ResidentMemory closed;
  {
    ui::TabrelSearchViewModel model;
    model.connectStore(store);
    QQmlEngine qml;
    ui::addPellaryQmlImportPath(qml);
    app::TabrelSearchPanelController::Environment environment;
    environment.engine = [&] { return &qml; };
    app::TabrelSearchPanelController panel(&model, nullptr, environment);
    // The store's cache as the shell hands it to the panel.
    panel.setStoreCache(
        {.widen = [store] { store->widenCacheForSearching(); }, .release = [store] { store->releaseCachedMemory(); }});
    int releases = 0;
    QObject::connect(&panel, &app::TabrelSearchPanelController::memoryReleased, [&] { ++releases; });
    // Made before the clock, as before the first showing is asked for.
    auto* window = qobject_cast<QQuickView*>(panel.prepareWindow());
    auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList")) : nullptr;
    auto* adapter = window && window->rootObject()
                        ? window->rootObject()->property("adapter").value<ui::TabrelSearchViewAdapter*>()
                        : nullptr;
    if (!list || !adapter) {
      std::fprintf(stderr, "huge_entry_panel: the panel has no entry list\n");
      return 1;
    }
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    const auto drawnAfter = [&](int before) { return frames > before; };
    // As the panel hides: once the window is gone and what it held is given back.
    const auto hidePanel = [&] {
      const int before = releases;
      panel.hide();
      return spinUntil([&] { return !window->isVisible() && releases > before; });
    };

    QElapsedTimer clock;
    clock.start();
    std::vector<Clip> recent = store->recent(ui::TabrelSearchViewModel::searchLimit);
    const double read = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    model.replaceRecentClips(std::move(recent));
    std::printf("  (recent entries read in %.1f ms, handed to the model in %.1f ms)\n", read,
                static_cast<double>(clock.nsecsElapsed()) / 1e6 - read);
    panel.show();
    completed = spinUntil([&] { return frames > 0 && list->property("count").toInt() > 0; });
    record("panel shown (the window's first frame)", static_cast<double>(clock.nsecsElapsed()) / 1e6, read);
    if (completed) {
      // Each later opening: the window is there, the list is read again.
      completed = hidePanel();
      const int before = frames;
      clock.restart();
      model.replaceRecentClips(store->recent(ui::TabrelSearchViewModel::searchLimit));
      const double reread = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      panel.show();
      completed = completed && spinUntil([&] { return frames > before && list->property("count").toInt() > 0; });
      record("panel shown again", static_cast<double>(clock.nsecsElapsed()) / 1e6, reread);
    }
    model.connectSearchEngine(engine);
    model.searchDebounce().setInterval(0);

    for (const Clip* entry : {&large, &line}) {
      if (!completed) break;
      const QString shownStart = entry == &large ? QStringLiteral("line 0 ") : QStringLiteral("qqq");
      const int before = frames;
      clock.restart();
      model.select(entry->uuid, false);
      const bool ready = adapter->previewText().startsWith(shownStart);
      const double readyAt = ready ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
      completed = spinUntil([&] {
        return model.selectedUUIDs().contains(entry->uuid) && adapter->previewText().startsWith(shownStart) &&
               drawnAfter(before);
      });
      record(entry == &large ? "select 20 MB text -> preview drawn" : "select 200 KB line -> preview drawn",
             static_cast<double>(clock.nsecsElapsed()) / 1e6, readyAt);
    }

    if (completed) {
      int lists = 0;
      double listedAt = -1;
      QObject::connect(&model, &ui::TabrelSearchViewModel::clipsChanged, [&] {
        if (++lists == 1) listedAt = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      });
      int before = frames;
      clock.restart();
      model.setQuery(QStringLiteral("l"));
      completed = spinUntil([&] { return lists > 0 && drawnAfter(before); });
      record("typed letter -> new list drawn", static_cast<double>(clock.nsecsElapsed()) / 1e6, listedAt);
      // A second letter narrows the list the first one made.
      lists = 0;
      before = frames;
      clock.restart();
      model.setQuery(QStringLiteral("li"));
      completed = completed && spinUntil([&] { return lists > 0 && drawnAfter(before); });
      record("second letter -> new list drawn", static_cast<double>(clock.nsecsElapsed()) / 1e6, listedAt);
    }
    // Closed as the program closes it: hidden, the window kept for the next
    // opening, and what the controller gives back on hiding given back.
    completed = hidePanel() && completed;
    closed = residentMemory();
  }
  // For comparison, the panel, its window, the engine and the model gone:
  // the difference from closed is what the hidden window holds.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  malloc_trim(0);
  const ResidentMemory destroyed = residentMemory();

  std::printf("huge_entry_panel over %d entries, a %.1f MiB text and a 200 KiB line\n", clipCount, largeMiB);
  std::printf("  idle resident memory: %.1f MiB (anonymous %.1f MiB, file pages %.1f MiB)\n", idleMiB,
              idle.anonymousMiB, idle.fileMiB);
  for (const Step& step : steps) {
    if (step.milliseconds > 0) {
      std::printf("  %-36s %8.1f ms   RSS above idle %7.1f MiB (%.2fx the copy)\n", step.name, step.milliseconds,
                  step.aboveIdleMiB, step.aboveIdleMiB / largeMiB);
      if (step.readyMilliseconds >= 0) {
        std::printf("  %-36s %8.1f ms   (store read, preview text or list in the model)\n", "  of which before drawing",
                    step.readyMilliseconds);
      }
    } else {
      std::printf("  %-36s %8s      RSS above idle %7.1f MiB\n", step.name, "", step.aboveIdleMiB);
    }
  }
  std::printf("  %-36s %8s      RSS above idle %7.1f MiB, of which anonymous %5.1f MiB, file pages %5.1f MiB\n",
              "panel closed (window kept hidden)", "", closed.totalMiB - idle.totalMiB,
              closed.anonymousMiB - idle.anonymousMiB, closed.fileMiB - idle.fileMiB);
  std::printf("  %-36s %8s      RSS above idle %7.1f MiB, of which anonymous %5.1f MiB, file pages %5.1f MiB\n",
              "(then the panel destroyed)", "", destroyed.totalMiB - idle.totalMiB,
              destroyed.anonymousMiB - idle.anonymousMiB, destroyed.fileMiB - idle.fileMiB);
  std::printf(
      "  targets: shown 100 ms, select 50 ms, letter 50 ms; RSS above idle <= 3x the copy, "
      "anonymous <= 20 MiB above idle after closing\n");
  if (!completed) {
    std::fprintf(stderr, "huge_entry_panel: a step did not finish within its time\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace pellary

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication application(argc, argv);
  pellary::app::chooseQuickRenderer();  // as the program does
  const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  return pellary::run(clips);
}

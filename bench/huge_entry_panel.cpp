// The search panel over a history of 10,000 entries plus two huge ones, a
// 20 MB text of many lines and a 200 KB single line, offscreen
// (QT_QPA_PLATFORM=offscreen, also under scripts/with-desktop):
// - panel shown: the recent entries read and the first frame with rows
//   (target: 100 ms), for the window's first showing and for a later one;
// - selecting each huge entry to its preview drawn (target: 50 ms);
// - a typed letter to the new list drawn, the 50 ms typing pause left out
//   (target: 50 ms);
// - resident memory above idle after each step (target: at most three times
//   the copy's size) and after the panel closed (target: within 20 MB of
//   idle).
// Usage: huge_entry_panel_bench [clips] (default 10000).

#include <malloc.h>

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
#include <string>
#include <vector>

#include "bench/bench_clips.h"
#include "bench/bench_qt.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/clip/type_identifiers.h"
#include "core/search/search_engine.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary {
namespace {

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
  const double idleMiB = residentMiB();
  std::vector<Step> steps;
  const auto record = [&](const char* name, double milliseconds, double ready = -1) {
    steps.push_back({name, milliseconds, residentMiB() - idleMiB, ready});
  };

  bool completed = true;
  {
    auto model = std::make_unique<ui::TabrelSearchViewModel>();
    model->connectStore(store);
    ui::TabrelSearchViewAdapter adapter(model.get(), &Date::now);
    QQmlEngine qml;
    ui::addPellaryQmlImportPath(qml);
    QQmlComponent component(&qml);
    component.setData(R"(
import QtQuick
import QtQuick.Window
import Pellary.Foundation
Window {
    id: window
    required property TabrelSearchViewAdapter adapter
    width: 900
    height: 600
    TabrelSearchView { anchors.fill: parent; adapter: window.adapter }
}
)",
                      QUrl("qrc:/bench/HugeEntryPanelWindow.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"adapter", QVariant::fromValue(&adapter)}})));
    auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList")) : nullptr;
    if (!list) {
      std::fprintf(stderr, "huge_entry_panel: %s\n", qPrintable(component.errorString()));
      return 1;
    }
    int frames = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    const auto drawnAfter = [&](int before) { return frames > before; };

    QElapsedTimer clock;
    clock.start();
    std::vector<Clip> recent = store->recent(ui::TabrelSearchViewModel::searchLimit);
    const double read = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    model->replaceRecentClips(std::move(recent));
    std::printf("  (recent entries read in %.1f ms, handed to the model in %.1f ms)\n", read,
                static_cast<double>(clock.nsecsElapsed()) / 1e6 - read);
    window->show();
    completed = spinUntil([&] { return frames > 0 && list->property("count").toInt() > 0; });
    record("panel shown (the window's first frame)", static_cast<double>(clock.nsecsElapsed()) / 1e6, read);
    if (completed) {
      // Each later opening: the window is there, the list is read again.
      window->hide();
      QCoreApplication::processEvents();
      const int before = frames;
      clock.restart();
      model->replaceRecentClips(store->recent(ui::TabrelSearchViewModel::searchLimit));
      const double reread = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      window->show();
      completed = spinUntil([&] { return frames > before && list->property("count").toInt() > 0; });
      record("panel shown again", static_cast<double>(clock.nsecsElapsed()) / 1e6, reread);
    }
    // As the shown panel has the store do before its searches.
    store->widenCacheForSearching();
    model->connectSearchEngine(engine);
    model->searchDebounce().setInterval(0);

    for (const Clip* entry : {&large, &line}) {
      if (!completed) break;
      const QString shownStart = entry == &large ? QStringLiteral("line 0 ") : QStringLiteral("qqq");
      const int before = frames;
      clock.restart();
      model->select(entry->uuid, false);
      const bool ready = adapter.previewText().startsWith(shownStart);
      const double readyAt = ready ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
      completed = spinUntil([&] {
        return model->selectedUUIDs().contains(entry->uuid) && adapter.previewText().startsWith(shownStart) &&
               drawnAfter(before);
      });
      record(entry == &large ? "select 20 MB text -> preview drawn" : "select 200 KB line -> preview drawn",
             static_cast<double>(clock.nsecsElapsed()) / 1e6, readyAt);
    }

    if (completed) {
      int lists = 0;
      double listedAt = -1;
      QObject::connect(model.get(), &ui::TabrelSearchViewModel::clipsChanged, [&] {
        if (++lists == 1) listedAt = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      });
      int before = frames;
      clock.restart();
      model->setQuery(QStringLiteral("l"));
      completed = spinUntil([&] { return lists > 0 && drawnAfter(before); });
      record("typed letter -> new list drawn", static_cast<double>(clock.nsecsElapsed()) / 1e6, listedAt);
      // A second letter narrows the list the first one made.
      lists = 0;
      before = frames;
      clock.restart();
      model->setQuery(QStringLiteral("li"));
      completed = completed && spinUntil([&] { return lists > 0 && drawnAfter(before); });
      record("second letter -> new list drawn", static_cast<double>(clock.nsecsElapsed()) / 1e6, listedAt);
    }
    window->hide();
    model->concealRevealedEntries();
  }
  QCoreApplication::processEvents();
  // As the shell does when the panel hides, first without the store's part.
  malloc_trim(0);
  record("panel closed", 0);
  store->releaseCachedMemory();
  malloc_trim(0);
  record("panel closed, store cache released", 0);

  std::printf("huge_entry_panel over %d entries, a %.1f MiB text and a 200 KiB line\n", clipCount, largeMiB);
  std::printf("  idle resident memory: %.1f MiB\n", idleMiB);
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
  std::printf(
      "  targets: shown 100 ms, select 50 ms, letter 50 ms; RSS above idle <= 3x the copy, "
      "<= 20 MiB after closing\n");
  if (!completed) {
    std::fprintf(stderr, "huge_entry_panel: a step did not finish within its time\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace pellary

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication application(argc, argv);
  const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  return pellary::run(clips);
}

// The tray window over an encrypted history of 100,000 clips, under an X
// server (scripts/with-desktop):
// - menu_window/recent: the newest 200 entries read from the store, as the
//   observation delivers them on every change (median, 99th percentile);
// - menu_window/click: from the click that opens the window to its first
//   frame with 200 entries on screen (median, 99th percentile; target: the
//   window is drawn within one 60 Hz frame budget of 16.7 ms or so, nothing
//   slower than 100 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/shell/tray/tabrel_tray_controller.h"
#include "app/shell/tray/tray_menu_model.h"
#include "app/shell/windows/quick_renderer.h"
#include "bench/bench_qt.h"
#include "core/foundation/digest.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/encrypted_blob_store.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/qml_import.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Runs as a program of its own, without the benchmark library, because it needs a Qt application
// and a real window. It fills the database, times 30 reads of the newest clips, gives the last
// result to the tray model, and then opens and hides the window through the tray controller 31
// times. A click counts as finished at the window's first swapped frame. Results are printed as
// nearest-rank percentiles, which this function takes from a sorted copy of at least one value.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// Writes rows straight into the clips table, one minute apart and ending a minute before the
// present time. The table has to exist already, so a store must have been opened on this database
// first.
void fill(Database& database, int count) {
  std::mt19937 random(11);
  const double now = Date::now().secondsSince1970;
  for (int start = 0; start < count; start += 10'000) {
    database.write([&](DatabaseConnection& connection) {
      for (int i = start; i < std::min(count, start + 10'000); ++i) {
        // The item number makes every text different, so the hash of the text alone is already
        // distinct.
        const std::string text =
            "meeting notes for the harbour project, item " + std::to_string(i) + " " + std::to_string(random());
        const double createdAt = now - static_cast<double>(count - i) * 60;
        // Every tenth row is of kind "image" but holds only text, with no storage path and no
        // payload row.
        connection.execute(
            "INSERT INTO clips (uuid, created_at, modified_at, last_used_at, use_count, source_bundle_id, "
            "source_app_name, kind, category, preview_text, full_text, char_count, byte_size, content_hash, "
            "is_pinned, is_masked, expires_at, ttl_source, sync_excluded, storage_path) "
            "VALUES (?, ?, ?, NULL, 0, 'org.example.Notes', 'Notes', ?, NULL, ?, ?, ?, ?, ?, 0, 0, NULL, "
            "NULL, 0, NULL)",
            {Uuid::random().text(), createdAt, createdAt, std::string(i % 10 == 0 ? "image" : "text"), text, text,
             static_cast<std::int64_t>(text.size()), static_cast<std::int64_t>(text.size()), sha256Hex(text)});
      }
    });
  }
}

// The store's full constructor is for subclasses: the history is filled
// straight into the table, which saving clip by clip would take long for.
class BenchClipStore : public DatabaseClipStore {
 public:
  // The pointer can be moved into the base here, since this class keeps none; main holds its own
  // for filling.
  BenchClipStore(std::shared_ptr<Database> database, const fs::path& blobs)
      : DatabaseClipStore(std::move(database), std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0xA5)),
                          defaultInlinePayloadLimit) {}
};

// With the 30 samples main collects, the median is the 15th smallest and the 99th percentile is
// simply the slowest run.
void print(const char* name, const std::vector<double>& values) {
  std::printf("%-22s median %8.2f ms   p99 %8.2f ms   (%zu runs)\n", name, percentile(values, 0.5),
              percentile(values, 0.99), values.size());
}

}  // namespace
}  // namespace pellary

// Returns 1 if the window cannot be made or is not drawn in time, and 0 otherwise. Slow figures
// are only printed; they do not fail the run.
int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  using namespace pellary;
  using namespace pellary::app;
  QApplication application(argc, argv);
  // Has to come before the first Qt Quick window, as the renderer cannot be changed once one
  // exists.
  pellary::app::chooseQuickRenderer();  // as the program does
  testing::TemporaryDirectory temporary{"pellary-menu-window-bench"};
  auto database = std::make_shared<Database>(temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
  // The store creates the schema when it opens.
  auto store = std::make_shared<BenchClipStore>(database, temporary.path() / "blobs");
  fill(*database, 100'000);

  std::vector<double> reads;
  std::vector<Clip> clips;
  for (int run = 0; run < 30; ++run) {
    const auto started = std::chrono::steady_clock::now();
    // The list of the last run is kept for the model below. From the second run on, the time also
    // includes freeing the previous list.
    clips = store->recent(200);
    reads.push_back(Milliseconds(std::chrono::steady_clock::now() - started).count());
  }

  TrayMenuModel model({});
  // Same number as was read from the store, so the model's limit does not cut the list.
  model.setEntryLimit(200);
  model.setRecentClips(clips);
  {
    // Times building the row list by itself, once and before any window exists, to tell model work
    // from drawing in the click figures.
    QElapsedTimer rows;
    rows.start();
    const QVariantList entries = model.entries();
    std::printf("%-22s %8.2f ms (%lld rows)\n", "menu_window/rows", static_cast<double>(rows.nsecsElapsed()) / 1e6,
                static_cast<long long>(entries.size()));
  }
  // Declared after the model and before the tray controller, so on exit the controller goes first
  // and the model outlives the QML that refers to it.
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  // The engine takes ownership of the provider, so it must not be deleted here.
  engine.addImageProvider(QLatin1String(TrayMenuModel::imageProviderName),
                          new MenuPreviewImageProvider(model.imageStore()));
  TabrelTrayController::Dependencies dependencies;
  dependencies.model = &model;
  // Always answers yes, so that the controller does not depend on a system tray being present on
  // the desktop.
  dependencies.trayAvailable = [] { return true; };
  dependencies.makeMenuWindow = [&]() -> QQuickWindow* {
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Pellary/Foundation/TrayMenuWindow.qml"));
    // The model is passed as an initial property so that bindings have it from the start. If
    // creation fails, object is null, the error is printed and the cast returns null, which ends
    // the program in the loop below.
    QObject* object = component.createWithInitialProperties({{"menuModel", QVariant::fromValue<QObject*>(&model)}});
    if (!object) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return qobject_cast<QQuickWindow*>(object);
  };
  TabrelTrayController tray(dependencies);

  std::vector<double> clicks;
  // 31 runs, because the first is reported apart; that leaves 30 clicks, as many as there are
  // reads.
  for (int run = 0; run < 31; ++run) {
    bool drawn = false;
    QElapsedTimer timer;
    timer.start();
    // Opens the window because each run ends with it hidden. Without hideMenu() at the end, every
    // second toggle would close it.
    tray.toggleMenu();
    QQuickWindow* window = tray.menuWindow();
    if (!window) return 1;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    while (!drawn && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // The handler refers to this run's drawn variable, so it has to be gone before the variable
    // goes out of scope.
    QObject::disconnect(connection);
    if (!drawn) {
      std::fprintf(stderr, "menu_window: the window was not drawn within 10 s\n");
      return 1;
    }
    // The first run also makes the window: reported apart.
    if (run == 0) {
      std::printf("%-22s %8.2f ms\n", "menu_window/first", static_cast<double>(timer.nsecsElapsed()) / 1e6);
    } else {
      clicks.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    tray.hideMenu();
    // Handles events for 50 ms after hiding, so that work left over from closing is not counted in
    // the next click.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  print("menu_window/recent", reads);
  print("menu_window/click", clicks);
  return 0;
}

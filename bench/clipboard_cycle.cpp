// The cycle hotkey under X: an XTest press of Ctrl+Alt+Space to the entry
// written to the X clipboard and the position display drawn, over an
// encrypted history. Needs an X server, so run it inside the throw-away
// session:
//
//   scripts/with-desktop build/bench/clipboard_cycle            # 100,000 clips, 100 presses
//   scripts/with-desktop build/bench/clipboard_cycle N PRESSES
//
// The press goes through the X11 hotkey client and the hotkey centre; the
// step runs as the program runs it (ClipboardCycleController on its worker:
// the 200 newest entries less the masked ones, the entry loaded whole), then
// on the GUI thread the runtime's kind of writer puts it on the clipboard and
// the display shows. Each sample ends when the clipboard holds the entry and
// the display has swapped a frame with the new position. Presses come
// 150 ms apart, so the position walks down the list.
#include <X11/keysym.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/runtime/pasteboard_writer.h"
#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/x11/x11_hotkey_client.h"
#include "app/shell/windows/clipboard_cycle_controller.h"
#include "app/shell/windows/clipboard_cycle_hud_controller.h"
#include "app/shell/windows/quick_renderer.h"
#include "bench/bench_clips.h"
#include "bench/bench_qt.h"
#include "bench/bench_x11.h"
#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_center.h"
#include "core/clip/clipboard_writer.h"
#include "core/foundation/digest.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/encrypted_blob_store.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/qml_import.h"

namespace pellary::app {
namespace {

using bench::BenchClipStore;
using bench::fillWordClips;
using bench::percentile;
using bench::spinUntil;
using bench::XTestChord;

int run(int clipCount, int presses) {
  pellary::testing::TemporaryDirectory temporary{"pellary-clipboard-cycle-bench"};
  auto database = std::make_shared<Database>(temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
  auto store = std::make_shared<BenchClipStore>(database, temporary.path() / "blobs");
  // One entry in ten masked.
  fillWordClips(*database, clipCount, 11, [](int i) { return i % 10 == 3; });

  auto pasteboard = std::make_shared<QtClipboardPasteboard>();
  auto writer = std::make_shared<TabrelClipboardWriter>(std::make_shared<DesktopPasteboardClient>(pasteboard),
                                                        &Date::now, TabrelClipboardWriter::OwnWriteCallback{});
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  ClipboardCycleHUDController hud([&] { return &engine; });
  QQuickWindow* window = hud.prepareWindow();
  if (!window) {
    std::fprintf(stderr, "clipboard_cycle: the display could not be made\n");
    return 1;
  }
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  ClipboardCycleController controller;

  auto client = std::make_shared<X11HotkeyClient>();
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  if (!registerBindings(center, std::span(kDefaultHotkeyBindings).subspan(2, 1)).front().bound()) {
    std::fprintf(stderr, "clipboard_cycle: Ctrl+Alt+Space could not be bound\n");
    return 1;
  }
  XTestChord chord({XK_Control_L, XK_Alt_L}, XK_space);
  if (!chord.connected()) return 1;

  std::vector<double> samples;
  int missed = 0;
  std::optional<ClipboardCyclePosition> last;
  // Outside the loop: a step that comes after its sample gave up still finds them.
  bool written = false;
  int framesAtShow = -1;
  for (int i = 0; i < presses; ++i) {
    chord.holdModifiers();
    QElapsedTimer clock;
    clock.start();
    chord.pressKey();
    // The program's dispatch: the step on the controller's worker, the write
    // and the display on the GUI thread.
    written = false;
    framesAtShow = -1;
    const bool done = spinUntil(
        [&] {
          if (stream.tryNext() == HotkeyAction::cycleOlder) {
            controller.selectLater(ClipboardCycleDirection::older, store,
                                   [&](std::optional<ClipboardCycleStep> step, std::exception_ptr) {
                                     QMetaObject::invokeMethod(
                                         &hud,
                                         [&, step = std::move(step)] {
                                           if (!step) return;
                                           writer->write(step->payload, ClipboardWriteMode::complete);
                                           written = QGuiApplication::clipboard()->ownsClipboard();
                                           framesAtShow = frames;
                                           last = step->position;
                                           hud.show(step->position.position, step->position.count);
                                         },
                                         Qt::QueuedConnection);
                                   });
          }
          return written && framesAtShow >= 0 && frames > framesAtShow && window->isExposed();
        },
        std::chrono::milliseconds(3'000));
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    chord.release();
    if (done) {
      samples.push_back(elapsed);
    } else {
      ++missed;
    }
    spinUntil([] { return false; }, std::chrono::milliseconds(150));
  }
  center.unregisterAll();
  if (samples.empty()) {
    std::fprintf(stderr, "clipboard_cycle: no press reached the clipboard\n");
    return 1;
  }
  std::sort(samples.begin(), samples.end());
  std::printf("clipboard_cycle over %d clips (last step %lld of %lld)\n", clipCount,
              static_cast<long long>(last ? last->position : 0), static_cast<long long>(last ? last->count : 0));
  std::printf(
      "  Ctrl+Alt+Space to the entry on the clipboard and the display drawn: median %.1f ms, p99 %.1f ms, "
      "max %.1f ms (n=%zu, missed %d)\n",
      percentile(samples, 0.5), percentile(samples, 0.99), samples.back(), samples.size(), missed);
  return missed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "clipboard_cycle needs an X server: run it inside scripts/with-desktop\n");
    return 1;
  }
  QGuiApplication application(argc, argv);
  pellary::app::chooseQuickRenderer();  // as the program does
  const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
  const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  return pellary::app::run(clips, presses);
}

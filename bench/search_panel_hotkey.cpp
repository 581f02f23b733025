// The search panel from its hotkey: an XTest press of Shift+Alt+Space to the
// panel mapped with its rows drawn, over an encrypted history, and the
// resident memory with the panel open. Needs an X server, so run it inside
// the throw-away session:
//
//   scripts/with-desktop build/bench/search_panel_hotkey            # 100,000 clips, 50 presses
//   scripts/with-desktop build/bench/search_panel_hotkey N PRESSES
//
// The panel is the program's (TabrelSearchPanelController over the search
// model with the store's 200 newest entries); the press goes through the X11
// hotkey client and the hotkey centre. Where the session's desktop portal
// offers global shortcuts (scripts/with-desktop with PELLARY_DESKTOP_KWIN=1),
// the same presses go through the portal client too, kglobalaccel's own
// invokeShortcut standing in for the key, and the two are set side by side.
// Each sample ends with the first frame
// swapped after the press with the window exposed and its list filled; the
// panel is hidden again between presses (targets: p99 100 ms, 80 MiB). As in
// the program, only Qt Quick's module is loaded before the first press; the
// first press loads the view, makes the window and starts the graphics stack,
// and is reported on its own.
#include <X11/keysym.h>
#include <malloc.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/runtime/portal/portal_hotkey_client.h"
#include "app/runtime/x11/x11_hotkey_client.h"
#include "app/shell/windows/quick_renderer.h"
#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "bench/bench_clips.h"
#include "bench/bench_qt.h"
#include "bench/bench_x11.h"
#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_center.h"
#include "core/foundation/digest.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/encrypted_blob_store.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::app {
namespace {

using bench::BenchClipStore;
using bench::fillWordClips;
using bench::percentile;
using bench::spinUntil;
using bench::XTestChord;
using Milliseconds = std::chrono::duration<double, std::milli>;

using bench::residentMiB;

// The process's CPU time, all threads: what the load of the machine does not
// stretch, beside the wall time.
double cpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int run(int clipCount, int presses) {
  pellary::testing::TemporaryDirectory temporary{"pellary-search-panel-hotkey-bench"};
  auto database = std::make_shared<Database>(temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
  auto store = std::make_shared<BenchClipStore>(database, temporary.path() / "blobs");
  fillWordClips(*database, clipCount, 7, [](int) { return false; });
  // As the program does once started: what filling (there, starting) read
  // is not what the panel reads.
  store->releaseCachedMemory();
  malloc_trim(0);
  const double filledMiB = residentMiB();

  ui::TabrelSearchViewModel model;
  model.connectStore(store);
  model.replaceRecentClips(store->recent(ui::TabrelSearchViewModel::searchLimit));
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  TabrelSearchPanelController::Environment environment;
  environment.engine = [&] { return &engine; };
  TabrelSearchPanelController panel(&model, nullptr, environment);
  QQuickWindow* window = nullptr;
  QQuickItem* list = nullptr;
  int frames = 0;
  const auto adoptWindow = [&] {
    if (window || !panel.window()) return;
    window = panel.window();
    list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  };

  // As the program does soon after it starts: Qt Quick loaded before any
  // press; the first press loads the view and makes the window.
  QElapsedTimer making;
  making.start();
  panel.prepareView();
  const double madeMs = static_cast<double>(making.nsecsElapsed()) / 1e6;
  malloc_trim(0);
  const double preparedMiB = residentMiB();

  auto client = std::make_shared<X11HotkeyClient>();
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  if (!registerBindings(center, std::span(kDefaultHotkeyBindings).first(1)).front().bound()) {
    std::fprintf(stderr, "search_panel_hotkey: Shift+Alt+Space could not be bound\n");
    return 1;
  }
  XTestChord chord({XK_Shift_L, XK_Alt_L}, XK_space);
  if (!chord.connected()) return 1;

  // Presses the way `press` does, each until the panel is drawn with rows;
  // `next` reads the stream the press comes back on. The first is apart.
  struct Run {
    std::vector<double> samples;
    double firstMs = -1;
    double firstCpuMs = -1;
    int missed = 0;
  };
  double openMiB = 0;
  const auto measure = [&](const std::function<void()>& press, const std::function<void()>& released,
                           HotkeyActionStream& next, const std::function<std::uint32_t()>& time) {
    Run run;
    for (int i = 0; i < presses; ++i) {
      QElapsedTimer clock;
      clock.start();
      const double cpuBefore = cpuMs();
      press();
      // The program's dispatch: the press from the stream toggles the panel.
      const int before = frames;
      const bool shown = spinUntil(
          [&] {
            if (next.tryNext() == HotkeyAction::toggleSearch) {
              panel.toggle(time());
              adoptWindow();
            }
            return window && list && panel.isVisible() && window->isExposed() && frames > before &&
                   list->property("count").toInt() > 0;
          },
          std::chrono::milliseconds(3'000));
      const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      released();
      if (!shown) {
        ++run.missed;
      } else if (i == 0) {
        run.firstMs = elapsed;
        run.firstCpuMs = cpuMs() - cpuBefore;
      } else {
        run.samples.push_back(elapsed);
      }
      if (i == presses - 1 && openMiB == 0) {
        spinUntil([] { return false; }, std::chrono::milliseconds(200));
        openMiB = residentMiB();
      }
      panel.hide();
      spinUntil([&] { return !window || !window->isExposed(); }, std::chrono::milliseconds(1'000));
      spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    std::sort(run.samples.begin(), run.samples.end());
    return run;
  };

  const Run x11 = measure(
      [&] {
        chord.holdModifiers();
        chord.pressKey();
      },
      [&] { chord.release(); }, stream, [&] { return client->lastPressTime(); });
  center.unregisterAll();

  // The same through the desktop portal, where there is one.
  std::optional<Run> portal;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (PortalHotkeyClient::offeredBy(bus)) {
    auto portalClient = std::make_shared<PortalHotkeyClient>(bus);
    HotkeyCenter portalCenter(portalClient);
    HotkeyActionStream portalStream = portalCenter.actions();
    registerBindings(portalCenter, std::span(kDefaultHotkeyBindings).first(1));
    const bool bound = spinUntil([&] { return portalClient->state().phase == PortalBindingState::Phase::bound; },
                                 std::chrono::seconds(10));
    if (bound && portalClient->state().triggers.count(HotkeyAction::toggleSearch) == 1) {
      QDBusMessage invoke = QDBusMessage::createMethodCall(
          "org.kde.kglobalaccel", QStringLiteral("/component/") + PortalHotkeyClient::sessionToken,
          "org.kde.kglobalaccel.Component", "invokeShortcut");
      invoke << QStringLiteral("search");
      portal = measure([&] { bus.asyncCall(invoke); }, [] {}, portalStream, [] { return 0u; });
    } else {
      std::fprintf(stderr, "search_panel_hotkey: the desktop portal bound no search shortcut\n");
    }
    portalCenter.unregisterAll();
    portalClient->close();
  }
  const std::vector<double>& samples = x11.samples;
  const double firstMs = x11.firstMs;
  const double firstCpuMs = x11.firstCpuMs;
  const int missed = x11.missed + (portal ? portal->missed : 0);
  if (!list) {
    std::fprintf(stderr, "search_panel_hotkey: the panel has no entry list\n");
    return 1;
  }
  if (samples.empty()) {
    std::fprintf(stderr, "search_panel_hotkey: the panel came up fewer than twice\n");
    return 1;
  }
  std::printf("search_panel_hotkey over %d clips (%d rows listed)\n", clipCount, list->property("count").toInt());
  std::printf(
      "  Shift+Alt+Space to the panel drawn with rows: median %.1f ms, p99 %.1f ms, max %.1f ms (n=%zu, "
      "missed %d; target p99 100 ms)\n",
      percentile(samples, 0.5), percentile(samples, 0.99), samples.back(), samples.size(), x11.missed);
  if (portal && !portal->samples.empty()) {
    std::printf(
        "  the portal's Activated to the panel drawn with rows: median %.1f ms, p99 %.1f ms, max %.1f ms (n=%zu, "
        "missed %d; %.2fx the X11 hotkey's median)\n",
        percentile(portal->samples, 0.5), percentile(portal->samples, 0.99), portal->samples.back(),
        portal->samples.size(), portal->missed, percentile(portal->samples, 0.5) / percentile(samples, 0.5));
  } else if (!portal) {
    std::printf("  no desktop portal with global shortcuts here: run it with PELLARY_DESKTOP_KWIN=1 for its line\n");
  }
  std::printf(
      "  the first press, which makes the window: %.1f ms (CPU %.1f ms; target 100 ms; the view prepared before it, "
      "at idle, in %.1f ms)\n",
      firstMs, firstCpuMs, madeMs);
  std::printf(
      "  resident memory, panel open: %.1f MiB (%.1f MiB before the panel, %.1f MiB with its view prepared; target "
      "80 MiB)\n",
      openMiB, filledMiB, preparedMiB);
  return missed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "search_panel_hotkey needs an X server: run it inside scripts/with-desktop\n");
    return 1;
  }
  QGuiApplication application(argc, argv);
  pellary::app::chooseQuickRenderer();  // as the program does
  const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
  const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  return pellary::app::run(clips, presses);
}

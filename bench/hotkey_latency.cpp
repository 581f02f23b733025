// Latency of a global hotkey: from an XTest key press to the action reaching
// a subscriber of the hotkey centre. Needs an X server, so run it inside the
// throw-away session:
//
//   scripts/with-desktop build/bench/hotkey_latency       # 200 presses
//   scripts/with-desktop build/bench/hotkey_latency N     # N presses
//
// The four default bindings are registered through the X11 hotkey client. A
// worker thread holds Ctrl and Alt down through XTest on a connection of its
// own, takes the time, presses Space, and waits on its action stream for
// cycleOlder; the GUI thread runs Qt's event loop, where the client reads the
// press. A random pause of up to 20 ms separates two presses.

#include <X11/keysym.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/x11/x11_hotkey_client.h"
#include "bench/bench_clips.h"
#include "bench/bench_qt.h"
#include "bench/bench_x11.h"
#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_center.h"

namespace pellary::app {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;
using bench::percentile;
using bench::XTestChord;

struct Outcome {
  std::vector<double> samples;
  int missed = 0;
  int extra = 0;
};

Outcome pressAll(HotkeyActionStream& stream, int presses) {
  Outcome outcome;
  XTestChord chord({XK_Control_L, XK_Alt_L}, XK_space);
  if (!chord.connected()) return outcome;
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> pauseMs(0, 20);
  for (int i = 0; i < presses; ++i) {
    chord.holdModifiers();
    const Clock::time_point pressed = Clock::now();
    chord.pressKey();
    const std::optional<HotkeyAction> action = stream.next(std::chrono::seconds(2));
    const Clock::time_point received = Clock::now();
    chord.release();
    if (action == HotkeyAction::cycleOlder) {
      outcome.samples.push_back(Milliseconds(received - pressed).count());
    } else {
      ++outcome.missed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
    while (stream.tryNext()) ++outcome.extra;
  }
  return outcome;
}

int run(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
  if (presses <= 0) {
    std::fprintf(stderr, "usage: hotkey_latency [presses]\n");
    return 2;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "hotkey_latency needs an X server: run it inside scripts/with-desktop\n");
    return 1;
  }
  QGuiApplication application(argc, argv);
  auto client = std::make_shared<X11HotkeyClient>();
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  for (const HotkeyBindingOutcome& outcome : registerBindings(center, kDefaultHotkeyBindings)) {
    if (!outcome.bound()) {
      std::fprintf(stderr, "hotkey_latency: %s could not be bound\n", rawString(outcome.registration.action).c_str());
      return 1;
    }
  }

  Outcome outcome;
  std::thread presser([&] {
    outcome = pressAll(stream, presses);
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  QGuiApplication::exec();
  presser.join();
  center.unregisterAll();

  std::vector<double>& samples = outcome.samples;
  if (samples.empty()) {
    std::fprintf(stderr, "hotkey_latency: no press arrived\n");
    return 1;
  }
  std::sort(samples.begin(), samples.end());
  std::printf("Hotkey latency, XTest press of Ctrl+Alt+Space to a subscriber of the hotkey centre:\n");
  std::printf("  median %7.3f ms   p99 %7.3f ms   min %7.3f   max %7.3f   (n=%zu)\n", percentile(samples, 0.5),
              percentile(samples, 0.99), samples.front(), samples.back(), samples.size());
  std::printf("  presses not delivered within 2 s: %d; unexpected extra actions: %d\n", outcome.missed, outcome.extra);
  return outcome.missed == 0 && outcome.extra == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  pellary::bench::useTheProgramsHeap();
  return pellary::app::run(argc, argv);
}

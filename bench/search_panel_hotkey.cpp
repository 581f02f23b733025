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
// hotkey client and the hotkey centre. Each sample ends with the first frame
// swapped after the press with the window exposed and its list filled; the
// panel is hidden again between presses (targets: p99 100 ms, 80 MiB).
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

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
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/runtime/x11/carbon_hotkey_client.h"
#include "app/runtime/x11/xcb_support.h"
#include "app/shell/tabrel_search_panel_controller.h"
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

namespace fs = std::filesystem;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Fills the table directly, in large transactions.
void fill(Database& database, int count) {
  static const char* words[] = {"report",  "meeting", "invoice", "project", "budget", "server", "deploy",
                                "release", "coffee",  "harbour", "garden",  "ticket", "flight", "recipe"};
  std::mt19937 random(7);
  const double now = Date::now().secondsSince1970;
  for (int start = 0; start < count; start += 10'000) {
    database.write([&](DatabaseConnection& connection) {
      for (int i = start; i < std::min(count, start + 10'000); ++i) {
        std::string text;
        for (int n = 0; n < 12; ++n) text += std::string(n ? " " : "") + words[random() % std::size(words)];
        text += " " + std::to_string(i);
        const double createdAt = now - static_cast<double>(count - i) * 60;
        connection.execute(
            "INSERT INTO clips (uuid, created_at, modified_at, last_used_at, use_count, source_bundle_id, "
            "source_app_name, kind, category, preview_text, full_text, char_count, byte_size, content_hash, "
            "is_pinned, is_masked, expires_at, ttl_source, sync_excluded, storage_path) "
            "VALUES (?, ?, ?, NULL, 0, 'org.example.Notes', 'Notes', 'text', NULL, ?, ?, ?, ?, ?, 0, 0, NULL, "
            "NULL, 0, NULL)",
            {Uuid::random().text(), createdAt, createdAt, text, text, static_cast<std::int64_t>(text.size()),
             static_cast<std::int64_t>(text.size()), sha256Hex(text)});
      }
    });
  }
}

class BenchClipStore : public DatabaseClipStore {
 public:
  BenchClipStore(std::shared_ptr<Database> database, const fs::path& blobs)
      : DatabaseClipStore(std::move(database), std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0xA5)),
                          defaultInlinePayloadLimit) {}
};

double residentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  }
  return 0;
}

xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
  if (!mapping) return 0;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
  for (int key = 0; key < count; ++key) {
    if (symbols[key * mapping->keysyms_per_keycode] == keysym)
      return static_cast<xcb_keycode_t>(setup->min_keycode + key);
  }
  return 0;
}

double percentile(const std::vector<double>& sorted, double fraction) {
  const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(fraction * static_cast<double>(sorted.size()))));
  return sorted[std::min(rank, sorted.size()) - 1];
}

template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

int run(int clipCount, int presses) {
  pellary::testing::TemporaryDirectory temporary{"pellary-search-panel-hotkey-bench"};
  auto database = std::make_shared<Database>(temporary.path() / "tabrel.sqlite", Bytes(32, 0x5A));
  auto store = std::make_shared<BenchClipStore>(database, temporary.path() / "blobs");
  fill(*database, clipCount);
  const double filledMiB = residentMiB();

  ui::TabrelSearchViewModel model;
  model.connectStore(store);
  model.replaceRecentClips(store->recent(ui::TabrelSearchViewModel::searchLimit));
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  TabrelSearchPanelController::Environment environment;
  environment.engine = &engine;
  TabrelSearchPanelController panel(&model, nullptr, environment);
  QQuickWindow* window = panel.window();
  auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList")) : nullptr;
  if (!list) {
    std::fprintf(stderr, "search_panel_hotkey: the panel has no entry list\n");
    return 1;
  }
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });

  auto client = std::make_shared<CarbonHotkeyClient>();
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  if (!registerBindings(center, std::span(kDefaultHotkeyBindings).first(1)).front().bound()) {
    std::fprintf(stderr, "search_panel_hotkey: Shift+Alt+Space could not be bound\n");
    return 1;
  }
  auto opened = xcb::openDisplay();
  if (!opened) return 1;
  xcb_connection_t* connection = opened->connection;
  const xcb_keycode_t shift = keycodeOf(connection, XK_Shift_L);
  const xcb_keycode_t alt = keycodeOf(connection, XK_Alt_L);
  const xcb_keycode_t space = keycodeOf(connection, XK_space);
  auto fake = [&](std::uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(connection, type, key, XCB_CURRENT_TIME, opened->root, 0, 0, 0);
  };

  std::vector<double> samples;
  double openMiB = 0;
  int missed = 0;
  for (int i = 0; i < presses; ++i) {
    fake(XCB_KEY_PRESS, shift);
    fake(XCB_KEY_PRESS, alt);
    xcb::Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QElapsedTimer clock;
    clock.start();
    fake(XCB_KEY_PRESS, space);
    xcb_flush(connection);
    // The program's dispatch: the press from the stream toggles the panel.
    const int before = frames;
    const bool shown = spinUntil(
        [&] {
          if (stream.tryNext() == HotkeyAction::toggleSearch) panel.toggle(client->lastPressTime());
          return panel.isVisible() && window->isExposed() && frames > before && list->property("count").toInt() > 0;
        },
        std::chrono::milliseconds(3'000));
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    fake(XCB_KEY_RELEASE, space);
    fake(XCB_KEY_RELEASE, alt);
    fake(XCB_KEY_RELEASE, shift);
    xcb_flush(connection);
    if (shown) {
      samples.push_back(elapsed);
    } else {
      ++missed;
    }
    if (i == presses - 1) {
      spinUntil([] { return false; }, std::chrono::milliseconds(200));
      openMiB = residentMiB();
    }
    panel.hide();
    spinUntil([&] { return !window->isExposed(); }, std::chrono::milliseconds(1'000));
    spinUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  xcb_disconnect(connection);
  center.unregisterAll();
  if (samples.empty()) {
    std::fprintf(stderr, "search_panel_hotkey: the panel never came up\n");
    return 1;
  }
  std::sort(samples.begin(), samples.end());
  std::printf("search_panel_hotkey over %d clips (%d rows listed)\n", clipCount, list->property("count").toInt());
  std::printf(
      "  Shift+Alt+Space to the panel drawn with rows: median %.1f ms, p99 %.1f ms, max %.1f ms (n=%zu, "
      "missed %d; target p99 100 ms)\n",
      percentile(samples, 0.5), percentile(samples, 0.99), samples.back(), samples.size(), missed);
  std::printf("  resident memory, panel open: %.1f MiB (%.1f MiB before the panel; target 80 MiB)\n", openMiB,
              filledMiB);
  return missed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pellary::app

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "search_panel_hotkey needs an X server: run it inside scripts/with-desktop\n");
    return 1;
  }
  QGuiApplication application(argc, argv);
  const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
  const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  return pellary::app::run(clips, presses);
}

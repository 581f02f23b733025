// The pellary program from the keyboard alone, as a person who does not use
// the mouse takes it (run inside scripts/with-desktop): a fresh profile's
// welcome window walked to its end, a copied entry that is not the newest
// chosen in the panel back onto the clipboard, and every settings page, each
// key a real X key event. What has the focus is read from outside, on the
// accessibility bus a screen reader listens to, and the ring from the
// screen's pixels: Tab comes round every window, stops at every control shown,
// and at every stop the control lies inside its window and on the screen with
// its focus ring drawn. Pictures of three stops land in the build folder.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pellary_program.h"
#include "tests/support/screen_pixels.h"
#include "tests/support/wait_for.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::clipboardBecomes;
using pellary::testing::clipboardText;
using pellary::testing::grabScreen;
using pellary::testing::runTool;
using pellary::testing::windowGeometry;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

// One object a program shows on the accessibility bus.
struct Node {
  QString service;
  QString path;

  bool operator==(const Node&) const = default;
  bool empty() const { return service.isEmpty(); }
};

// The states of the accessibility bus's state set that the walk reads.
enum class State : int { checked = 4, enabled = 8, focusable = 11, focused = 12, selected = 23, showing = 25 };

// The accessibility bus as a screen reader sees it: the focus the programs
// announce and the objects they expose. The bus is started for the session
// and the focus events asked for before the program starts, so that it
// announces them from its first window on.
class ScreenReaderView : public QObject {
  Q_OBJECT

 public:
  ScreenReaderView() : bus_(QDBusConnection::connectToBus(busAddress(), QStringLiteral("pellary-keyboard-walk"))) {
    bus_.connect({}, {}, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), this,
                 SLOT(stateChanged(QDBusMessage)));
    for (const char* member : {"Activate", "Deactivate"}) {
      bus_.connect({}, {}, QStringLiteral("org.a11y.atspi.Event.Window"), QString::fromLatin1(member), this,
                   SLOT(windowEvent(QDBusMessage)));
    }
    for (const char* event : {"object:state-changed:focused", "object:state-changed:selected", "focus:", "window:"}) {
      QDBusMessage registration = QDBusMessage::createMethodCall(
          QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
          QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
      registration.setArguments({QString::fromLatin1(event), QStringList{}, QString()});
      registered_ = bus_.call(registration).type() == QDBusMessage::ReplyMessage && registered_;
    }
  }

  bool connected() const { return bus_.isConnected() && registered_; }

  int focusEvents() const { return focusEvents_; }
  Node focus() const { return focus_; }
  // The windows announced activated and deactivated, in order, by name.
  const QStringList& windowEvents() const { return windowEvents_; }

  // Waits for a focus announced after the `seen`th that is still focused.
  bool focusMovesAfter(int seen, std::chrono::milliseconds limit = 5s) {
    return settle([&] { return focusEvents_ > seen && has(focus_, State::focused); }, limit);
  }

  // Handles the bus's messages until the condition holds or the time is up.
  bool settle(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    return pellary::testing::waitFor(condition, limit, [] {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    });
  }

  QString name(const Node& node) {
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    return reply.arguments().isEmpty() ? QString()
                                       : reply.arguments().front().value<QDBusVariant>().variant().toString();
  }

  QString description(const Node& node) {
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")});
    return reply.arguments().isEmpty() ? QString()
                                       : reply.arguments().front().value<QDBusVariant>().variant().toString();
  }

  QString role(const Node& node) {
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"), {});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().front().toString();
  }

  // Its state set, one bit a state.
  std::uint64_t states(const Node& node) {
    if (node.empty()) return 0;
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"), {});
    if (reply.arguments().isEmpty()) return 0;
    const QDBusArgument words = reply.arguments().front().value<QDBusArgument>();
    std::uint64_t bits = 0;
    int shift = 0;
    words.beginArray();
    while (!words.atEnd()) {
      std::uint32_t word = 0;
      words >> word;
      if (shift < 64) bits |= static_cast<std::uint64_t>(word) << shift;
      shift += 32;
    }
    words.endArray();
    return bits;
  }
  static bool in(std::uint64_t states, State state) { return (states >> static_cast<int>(state) & 1U) != 0; }
  bool has(const Node& node, State state) { return in(states(node), state); }

  // Where it is drawn, in screen coordinates.
  QRect extents(const Node& node) {
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0U});
    if (reply.arguments().isEmpty()) return {};
    const QDBusArgument box = reply.arguments().front().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return {x, y, width, height};
  }

  Node parent(const Node& node) {
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Parent")});
    if (reply.arguments().isEmpty()) return {};
    const QDBusArgument reference = reply.arguments().front().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> service >> path;
    reference.endStructure();
    return {service, path.path()};
  }

  std::vector<Node> children(const Node& node) {
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"), {});
    std::vector<Node> found;
    if (reply.arguments().isEmpty()) return found;
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString service;
      QDBusObjectPath path;
      list.beginStructure();
      list >> service >> path;
      list.endStructure();
      found.push_back({service, path.path()});
    }
    list.endArray();
    return found;
  }

  // Everything the program that announced the last focus shows now, with its states.
  std::vector<std::pair<Node, std::uint64_t>> shownByProgram() {
    std::vector<std::pair<Node, std::uint64_t>> found;
    if (focus_.empty()) return found;
    std::vector<Node> pending = children({focus_.service, QStringLiteral("/org/a11y/atspi/accessible/root")});
    while (!pending.empty() && found.size() < 5000) {
      const Node node = pending.back();
      pending.pop_back();
      const std::uint64_t bits = states(node);
      if (!in(bits, State::showing)) continue;
      found.emplace_back(node, bits);
      for (const Node& child : children(node)) pending.push_back(child);
    }
    return found;
  }

  // The shown objects whose name matches, with their names.
  std::vector<std::pair<Node, QString>> shownNamed(const QRegularExpression& pattern) {
    std::vector<std::pair<Node, QString>> found;
    for (const auto& shown : shownByProgram()) {
      const QString text = name(shown.first);
      if (pattern.match(text).hasMatch()) found.emplace_back(shown.first, text);
    }
    return found;
  }

 private Q_SLOTS:
  void windowEvent(const QDBusMessage& message) {
    windowEvents_ << message.member() + QLatin1Char(' ') + name({message.service(), message.path()});
  }

  void stateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[1].toInt() != 1) return;
    if (arguments[0].toString() == QLatin1String("focused")) {
      focus_ = {message.service(), message.path()};
      ++focusEvents_;
    }
  }

 private:
  static QString busAddress() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().front().toString();
  }

  QDBusMessage call(const Node& node, const QString& interface, const QString& method, const QList<QVariant>& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(args);
    return bus_.call(message, QDBus::Block, 5'000);
  }

  QDBusConnection bus_;
  bool registered_ = true;
  Node focus_;
  int focusEvents_ = 0;
  QStringList windowEvents_;
};

// Whether the focus ring's colour shows round the box: on each side, at its
// middle (away from rounded corners), one to four pixels out. `picture`
// holds the screen from `origin` on.
bool ringAround(const QImage& picture, QPoint origin, const QRect& box) {
  const QColor ring = ui::TabrelPalette::accentForeground();
  const auto isRing = [&](QPoint at) {
    const QPoint p = at - origin;
    if (!picture.rect().contains(p)) return false;
    const QColor c = picture.pixelColor(p);
    return std::abs(c.red() - ring.red()) <= 24 && std::abs(c.green() - ring.green()) <= 24 &&
           std::abs(c.blue() - ring.blue()) <= 24;
  };
  const QPoint centre = box.center();
  const auto sideShows = [&](QPoint edge, QPoint outwards) {
    for (int step = 1; step <= 4; ++step) {
      if (isRing(edge + outwards * step)) return true;
    }
    return false;
  };
  return sideShows({box.left(), centre.y()}, {-1, 0}) && sideShows({box.right(), centre.y()}, {1, 0}) &&
         sideShows({centre.x(), box.top()}, {0, -1}) && sideShows({centre.x(), box.bottom()}, {0, 1});
}

void press(const char* keys) {
  runTool("xdotool", {"key", "--clearmodifiers", QString::fromLatin1(keys)});
}

void saveScreen(const QRect& screen, const QString& name) {
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  EXPECT_TRUE(grabScreen(screen).save(PELLARY_SCREENSHOT_DIR "/" + name + ".png")) << name.toStdString();
}

// A control the focus stopped on.
struct Stop {
  Node node;
  QString name;
  QString role;
  QRect box;
};

std::string describe(const Stop& stop) {
  return (stop.role + " \"" + stop.name + "\"").toStdString();
}

class PellaryKeyboardWalkIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-keyboard-walk-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // The program joins the accessibility bus without a screen reader
    // running; it inherits this from the test.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellary::testing::pellaryProgram())) << "build the pellary target first";
    ASSERT_TRUE(screenReader.connected()) << "no accessibility bus in the session";
    const std::string root = runTool("xwininfo", {"-root"}).output;
    const std::size_t width = root.find("Width:");
    const std::size_t height = root.find("Height:");
    ASSERT_NE(width, std::string::npos) << root;
    screen = QRect(0, 0, std::stoi(root.substr(width + 6)), std::stoi(root.substr(height + 7)));
  }

  // The focused control, read once its announcement is in.
  Stop focused() {
    const Node node = screenReader.focus();
    return {node, screenReader.name(node), screenReader.role(node), screenReader.extents(node)};
  }

  // Presses the keys and waits until the focus moves; the control it moved to.
  std::optional<Stop> pressAndFollow(const char* keys) {
    const int seen = screenReader.focusEvents();
    press(keys);
    if (!screenReader.focusMovesAfter(seen)) return std::nullopt;
    return focused();
  }

  // The ring shows round the focused control, or round the control it is
  // part of (a stepper's number), or round the chosen row of a list. It is
  // drawn in the frame after the focus moved: the screen is read until it
  // shows or the time is up.
  ::testing::AssertionResult ringShown(const Stop& stop) {
    std::vector<QRect> boxes{stop.box, screenReader.extents(screenReader.parent(stop.node))};
    for (const Node& child : screenReader.children(stop.node)) {
      if (screenReader.has(child, State::selected)) boxes.push_back(screenReader.extents(child));
    }
    QRect area;
    for (const QRect& candidate : boxes) area |= candidate.adjusted(-6, -6, 6, 6);
    area &= screen;
    QImage picture;
    const bool shown = screenReader.settle(
        [&] {
          picture = grabScreen(area);
          for (const QRect& candidate : boxes) {
            if (!candidate.isEmpty() && ringAround(picture, area.topLeft(), candidate)) return true;
          }
          return false;
        },
        3s);
    if (shown) return ::testing::AssertionSuccess();
    static int missing = 0;
    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    picture.save(PELLARY_SCREENSHOT_DIR "/keyboard_walk_no_ring_" + QString::number(++missing) + ".png");
    return ::testing::AssertionFailure() << "no focus ring round " << describe(stop) << " at " << box(stop.box);
  }

  // The stop lies inside the window and on the screen, its ring drawn.
  void expectOnScreen(const Stop& stop, const QRect& window) {
    EXPECT_FALSE(stop.box.isEmpty()) << describe(stop) << " has no size";
    EXPECT_TRUE(window.contains(stop.box))
        << describe(stop) << " at " << box(stop.box) << " outside its window at " << box(window);
    EXPECT_TRUE(screen.contains(stop.box)) << describe(stop) << " at " << box(stop.box) << " off screen";
    EXPECT_TRUE(ringShown(stop));
  }

  // Tab from the focused control round the window back to it: the stops in
  // order, the first included, each one after it checked. `picture` names a
  // screenshot of the last stop.
  std::vector<Stop> tabRound(const QRect& window, const QString& picture = {}) {
    const Node start = screenReader.focus();
    std::vector<Stop> stops{focused()};
    for (int i = 0; i < 80; ++i) {
      const std::optional<Stop> stop = pressAndFollow("Tab");
      if (!stop) {
        ADD_FAILURE() << "Tab " << i << " after " << (stops.empty() ? "the start" : describe(stops.back()))
                      << " moved no focus";
        return stops;
      }
      if (stop->node == start) {
        // Shift+Tab goes back to the last stop, at the page's foot.
        if (!picture.isEmpty() && stops.size() > 1) {
          const std::optional<Stop> last = pressAndFollow("shift+Tab");
          EXPECT_TRUE(last && last->node == stops.back().node) << "Shift+Tab did not go back";
          saveScreen(screen, picture);
          EXPECT_TRUE(pressAndFollow("Tab"));
        }
        return stops;
      }
      expectOnScreen(*stop, window);
      stops.push_back(*stop);
    }
    ADD_FAILURE() << "Tab never came round to where it started";
    return stops;
  }

  // The controls shown that a person operates but Tab never stopped at;
  // `besides` names a role reached another way (a radio group's arrows).
  std::vector<std::string> unreached(const std::vector<Stop>& stops, const QString& besides = {}) {
    static const std::set<QString> operated{"push button", "toggle button", "check box",     "radio button",
                                            "combo box",   "text",          "password text", "spin button",
                                            "slider",      "list",          "link"};
    std::vector<std::string> missed;
    for (const auto& [node, states] : screenReader.shownByProgram()) {
      if (!ScreenReaderView::in(states, State::focusable) || !ScreenReaderView::in(states, State::enabled)) continue;
      bool reached = false;
      for (const Stop& stop : stops) reached = reached || stop.node == node;
      if (reached) continue;
      const QString role = screenReader.role(node);
      if (operated.count(role) && role != besides)
        missed.push_back(describe({node, screenReader.name(node), role, {}}));
    }
    return missed;
  }

  // Tab until the control with that name has the focus.
  bool tabTo(const QString& name) {
    for (int i = 0; i < 80; ++i) {
      if (screenReader.name(screenReader.focus()) == name) return true;
      if (!pressAndFollow("Tab")) return false;
    }
    return false;
  }

  static std::string box(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  }

  static std::set<QString> namesOf(const std::vector<Stop>& stops) {
    std::set<QString> names;
    for (const Stop& stop : stops) names.insert(stop.name);
    return names;
  }

  // Waits until the welcome window's progress says it is on that step.
  bool onStep(int step) {
    const QString said = QStringLiteral("Step %1 of 4,").arg(step);
    return screenReader.settle(
        [&] {
          for (const auto& [node, name] : screenReader.shownNamed(QRegularExpression("^Setup progress$"))) {
            if (screenReader.description(node).startsWith(said)) return true;
          }
          return false;
        },
        10s);
  }

  ScreenReaderView screenReader;
  QRect screen;
};

TEST_F(PellaryKeyboardWalkIntegrationTest, AFreshProfileIsWalkedToARestoredEntryAndThroughEverySettingsPage) {
  Profile profile(Profile::Onboarding::notStarted);
  RunningProgram pellary(profile);

  // ---- the welcome window, every step by Tab, the preset by the arrows
  const std::string welcome = windowNamed("Welcome to Pellary", 30s);
  ASSERT_FALSE(welcome.empty()) << pellary.errors();
  const QRect welcomeBox = windowGeometry(welcome);
  ASSERT_TRUE(screenReader.settle([&] { return !screenReader.focus().empty(); }) || pressAndFollow("Tab"))
      << "the welcome window announces no focus";

  const std::vector<Stop> shortcutStep = tabRound(welcomeBox);
  EXPECT_EQ(unreached(shortcutStep), std::vector<std::string>{});
  const std::set<QString> shortcutNames = namesOf(shortcutStep);
  for (const char* name : {"Practice shortcut", "Skip setup", "Continue"}) {
    EXPECT_TRUE(shortcutNames.count(name)) << name << " never reached";
  }
  ASSERT_TRUE(tabTo("Continue"));
  press("Return");
  ASSERT_TRUE(onStep(2));

  const std::vector<Stop> privacyStep = tabRound(welcomeBox);
  EXPECT_EQ(unreached(privacyStep, "radio button"), std::vector<std::string>{});
  std::optional<Stop> preset;
  for (const Stop& stop : privacyStep) {
    if (stop.role == "radio button") preset = stop;
  }
  ASSERT_TRUE(preset) << "no preset reached by Tab";
  for (const char* name : {"Back", "Continue"}) EXPECT_TRUE(namesOf(privacyStep).count(name)) << name;
  ASSERT_TRUE(tabTo(preset->name));
  // A neighbour that does not store everything (that one asks first), chosen by an arrow.
  const bool fromStrict = preset->name.startsWith("Strict");
  const char* arrow = fromStrict ? "Down" : "Up";
  const std::optional<Stop> chosen = pressAndFollow(arrow);
  ASSERT_TRUE(chosen) << arrow << " moved no focus in the presets";
  EXPECT_EQ(chosen->role, "radio button") << describe(*chosen);
  EXPECT_TRUE(chosen->name.startsWith(fromStrict || preset->name.startsWith("Store") ? "Balanced" : "Strict"))
      << describe(*preset) << " then " << describe(*chosen);
  expectOnScreen(*chosen, welcomeBox);
  EXPECT_TRUE(screenReader.settle([&] { return screenReader.has(chosen->node, State::checked); }))
      << "the focused preset is not the chosen one";
  saveScreen(screen, "keyboard_walk_welcome_preset");
  ASSERT_TRUE(tabTo("Continue"));
  press("Return");
  ASSERT_TRUE(onStep(3));

  const std::vector<Stop> syncStep = tabRound(welcomeBox);
  EXPECT_TRUE(namesOf(syncStep).count("Continue"));
  EXPECT_EQ(unreached(syncStep), std::vector<std::string>{});
  ASSERT_TRUE(tabTo("Continue"));
  press("Return");
  ASSERT_TRUE(onStep(4));

  const std::vector<Stop> loopStep = tabRound(welcomeBox);
  EXPECT_TRUE(namesOf(loopStep).count("Start using Pellary"));
  EXPECT_EQ(unreached(loopStep), std::vector<std::string>{});
  ASSERT_TRUE(tabTo("Start using Pellary"));
  press("Return");
  ASSERT_TRUE(windowGone("Welcome to Pellary", 10s));
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();

  // ---- copies from another program, one chosen back in the panel
  const QString pellaryPath = QString::fromStdString(pellary::testing::pellaryProgram().string());
  for (const char* text : {"walk first apple", "walk second apple", "walk third pear"}) {
    runTool("xclip", {"-selection", "clipboard", "-i"}, QByteArray(text));
    // Stored once the program's own search lists it.
    EXPECT_TRUE(pellary::testing::within(
        10s,
        [&] {
          return runTool(pellaryPath, {"search", text}, {}, profile.environment()).output.find(text) !=
                 std::string::npos;
        }))
        << text << " never stored";
  }
  press("shift+alt+space");
  const std::string panel = windowNamed("Pellary");
  ASSERT_FALSE(panel.empty()) << pellary.errors();
  runTool("xdotool", {"type", "--delay", "30", "apple"});
  // The rows shown are the two matches, the newest selected.
  const QRegularExpression row(QStringLiteral("walk \\w+ (apple|pear)"));
  auto rows = [&] {
    std::vector<QString> found;
    for (const auto& [node, text] : screenReader.shownNamed(row)) {
      if (screenReader.role(node) == "list item") found.push_back(text);
    }
    return found;
  };
  auto selectedRow = [&] {
    for (const auto& [node, text] : screenReader.shownNamed(row)) {
      if (screenReader.role(node) == "list item" && screenReader.has(node, State::selected)) return text;
    }
    return QString();
  };
  EXPECT_TRUE(screenReader.settle([&] { return rows().size() == 2; }, 10s)) << rows().size() << " rows";
  ASSERT_TRUE(screenReader.settle([&] { return selectedRow().contains("second apple"); }))
      << selectedRow().toStdString();
  press("Down");
  ASSERT_TRUE(screenReader.settle([&] { return selectedRow().contains("first apple"); }))
      << selectedRow().toStdString();
  press("Return");
  EXPECT_TRUE(clipboardBecomes("walk first apple")) << clipboardText();
  EXPECT_TRUE(windowGone("Pellary"));

  // ---- settings from the panel's key, every page by the sections list and Tab
  press("shift+alt+space");
  ASSERT_FALSE(windowNamed("Pellary").empty()) << pellary.errors();
  press("ctrl+comma");
  const std::string settings = windowNamed("Pellary Settings");
  ASSERT_FALSE(settings.empty()) << pellary.errors();
  const QRect settingsBox = windowGeometry(settings);
  EXPECT_TRUE(screen.contains(settingsBox)) << box(settingsBox);
  ASSERT_TRUE(tabTo("Settings sections")) << "the sections list is not reached by Tab";
  const Node sections = screenReader.focus();
  auto selectedSection = [&] {
    for (const Node& child : screenReader.children(sections)) {
      if (screenReader.has(child, State::selected)) return screenReader.name(child);
    }
    return QString();
  };
  // Down through the sections to the last, About.
  std::vector<QString> visited;
  for (int page = 0; page < 12 && (visited.empty() || visited.back() != "About"); ++page) {
    const QString section = selectedSection();
    ASSERT_FALSE(section.isEmpty()) << "no section selected";
    visited.push_back(section);
    SCOPED_TRACE(section.toStdString());
    const QString picture = section == "Privacy" || section == "Tabrel"
                                ? QStringLiteral("keyboard_walk_settings_") + section.toLower()
                                : QString();
    const std::vector<Stop> stops = tabRound(settingsBox, picture);
    EXPECT_EQ(unreached(stops), std::vector<std::string>{});
    EXPECT_TRUE(namesOf(stops).count("Toggle settings sidebar"));
    EXPECT_GT(stops.size(), 1U) << "the page has no control of its own";
    ASSERT_EQ(screenReader.focus(), sections);
    if (section == "About") break;
    press("Down");
    ASSERT_TRUE(screenReader.settle([&] { return selectedSection() != section; })) << "Down left the section";
  }
  EXPECT_EQ(visited, (std::vector<QString>{"General", "Shortcuts", "Snippets", "Tabrel", "Privacy", "Sync", "About"}));
  press("Escape");
  EXPECT_TRUE(windowGone("Pellary Settings")) << "Escape did not close the settings";

  // The command opens the window again, Ctrl+W closes it.
  EXPECT_EQ(runTool(pellaryPath, {"settings"}, {}, profile.environment()).exitCode, 0);
  ASSERT_FALSE(windowNamed("Pellary Settings").empty());
  ASSERT_TRUE(screenReader.settle([&] {
    return screenReader.has(screenReader.focus(), State::focused) &&
           settingsBox.contains(screenReader.extents(screenReader.focus()));
  })) << "the reopened window announces no focus";
  press("ctrl+w");
  EXPECT_TRUE(windowGone("Pellary Settings")) << "Ctrl+W did not close the settings";

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
}

// The focus a screen reader is told of is where the keyboard is: Settings,
// opened, announces its window and the control that has the keyboard;
// closed, it announces that it let go, and none of its controls stays focused.
TEST_F(PellaryKeyboardWalkIntegrationTest, SettingsAnnouncesItsFocusWhenItOpensAndLetsItGoWhenItCloses) {
  Profile profile;
  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  const QString pellaryPath = QString::fromStdString(pellary::testing::pellaryProgram().string());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "opened the first time" : "opened again");
    const int seen = screenReader.focusEvents();
    const int windowEventsBefore = static_cast<int>(screenReader.windowEvents().size());
    EXPECT_EQ(runTool(pellaryPath, {"settings"}, {}, profile.environment()).exitCode, 0);
    const std::string settings = windowNamed("Pellary Settings");
    ASSERT_FALSE(settings.empty()) << pellary.errors();
    const QRect settingsBox = windowGeometry(settings);
    ASSERT_TRUE(screenReader.focusMovesAfter(seen)) << "no focus announced";
    const Node focused = screenReader.focus();
    EXPECT_TRUE(settingsBox.contains(screenReader.extents(focused)))
        << "the focus announced is not in the window: " << describe(this->focused());
    EXPECT_TRUE(screenReader.settle([&] {
      return screenReader.windowEvents().mid(windowEventsBefore).contains("Activate Pellary Settings");
    })) << screenReader.windowEvents().join(", ").toStdString();

    const int windowEventsOpen = static_cast<int>(screenReader.windowEvents().size());
    press("Escape");
    ASSERT_TRUE(windowGone("Pellary Settings")) << "Escape did not close the settings";
    EXPECT_TRUE(screenReader.settle([&] {
      return screenReader.windowEvents().mid(windowEventsOpen).contains("Deactivate Pellary Settings");
    })) << "no deactivation announced: "
        << screenReader.windowEvents().join(", ").toStdString();
    EXPECT_TRUE(screenReader.settle([&] { return !screenReader.has(focused, State::focused); }))
        << "a control of the closed window stays focused";
  }
  ASSERT_TRUE(pellary.quit()) << pellary.errors();
}

}  // namespace
}  // namespace pellary::app

#include "pellary_keyboard_walk_integration_test.moc"

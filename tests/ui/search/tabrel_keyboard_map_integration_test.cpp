// Real key presses from an X server, sent with xdotool, reach a window and
// become panel commands. Runs inside scripts/with-desktop.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>
#include <optional>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"
#include "ui/search/tabrel_keyboard_map.h"

using pellary::testing::outsideProgram;

namespace pellary::ui {
namespace {

using Kind = TabrelKeyboardCommand::Kind;
using testing::qt::waitFor;

// Records what each key press maps to; modifier keys alone are left out.
class KeyWindow : public QRasterWindow {
 public:
  // A press that maps to no command is stored as nullopt, so the list still grows and press() can
  // tell it from a press that did not arrive.
  std::vector<std::optional<TabrelKeyboardCommand>> commands;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // A chord such as ctrl+shift+3 arrives as separate presses of Control, Shift and the digit. If
    // the first two were recorded, press() could stop waiting too early and return the entry of a
    // modifier.
    switch (event->key()) {
      case Qt::Key_Control:
      case Qt::Key_Shift:
      case Qt::Key_Alt:
      case Qt::Key_Meta:
      case Qt::Key_NumLock:
        return;
      default:
        break;
    }
    const std::optional<QKeyCombination> press = TabrelKeyboardMap::keyPress(*event);
    commands.push_back(press ? TabrelKeyboardMap::command(*press) : std::nullopt);
  }
};

class TabrelKeyboardMapIntegrationTest : public testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no keys are sent when the
    // window is not on an X server.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server (scripts/with-desktop)";
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    // The keys go to whichever window has the focus, so this one must be active before the first
    // press.
    ASSERT_TRUE(waitFor([&] { return window.isExposed() && window.isActive(); }));
  }

  // One key press through the X server's test extension.
  std::optional<TabrelKeyboardCommand> press(const QString& keys) {
    // The count is taken before the keys are sent, so that a press delivered quickly still counts
    // as new.
    const std::size_t before = window.commands.size();
    xdotool(keys);
    if (!waitFor([&] { return window.commands.size() > before; })) {
      // ASSERT macros need a function returning void, so the failure is recorded here and the
      // function returns by hand.
      ADD_FAILURE() << "no key press reached the window for " << keys.toStdString();
      return std::nullopt;
    }
    return window.commands.back();
  }

  // A failed ASSERT leaves only this helper; the caller carries on.
  static void xdotool(const QString& keys) {
    QProcess process;
    process.start(outsideProgram("xdotool"), {QStringLiteral("key"), keys});
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0) << keys.toStdString();
  }

  KeyWindow window;
};

TEST_F(TabrelKeyboardMapIntegrationTest, KeyPressesBecomeCommands) {
  // Shift may change the symbol the key types, yet the command is still that of digit 3, which is
  // index 2.
  std::optional<TabrelKeyboardCommand> command = press(QStringLiteral("ctrl+shift+3"));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, Kind::chooseDirectly);
  EXPECT_EQ(command->index, 2);

  command = press(QStringLiteral("shift+Tab"));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, Kind::cycleFilter);
  EXPECT_TRUE(command->reverse);

  command = press(QStringLiteral("ctrl+Delete"));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, Kind::deleteSelection);

  command = press(QStringLiteral("ctrl+BackSpace"));
  // The empty result means a press without a command, as a press that went missing would already
  // have recorded a failure in press().
  EXPECT_FALSE(command);
}

TEST_F(TabrelKeyboardMapIntegrationTest, NumLockIsNoModifier) {
  // Sent directly because KeyWindow does not record Num Lock, so press() would wait in vain.
  xdotool(QStringLiteral("Num_Lock"));
  for (const QString& key : {QStringLiteral("Return"), QStringLiteral("KP_Enter")}) {
    const std::optional<TabrelKeyboardCommand> command = press(key);
    ASSERT_TRUE(command) << key.toStdString();
    EXPECT_EQ(command->kind, Kind::choose) << key.toStdString();
    EXPECT_EQ(command->mode, ClipboardWriteMode::complete);
    EXPECT_FALSE(command->keepOpen);
  }
  // The lock state belongs to the X server and outlasts the window, so a second press switches it
  // back.
  xdotool(QStringLiteral("Num_Lock"));
}

}  // namespace
}  // namespace pellary::ui

// The accessibility tree as the desktop's accessibility bus serves it: a
// control drawn greyed is announced unavailable, and follows when it is
// enabled again; a password field keeps its name; the elements we make
// ourselves sit in the tree where their items are; the tree check finds each
// kind of fault it is there for.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "ui/foundation/qml_import.h"
#include "ui/foundation/support/accessibility_bus.h"
#include "ui/foundation/support/accessibility_tree.h"

namespace pellary::ui {
namespace {

// Each test drives one window through show(), which fills the two members below; item() and the
// tree checks then read from that window. An assertion that fails in SetUp() skips the test body,
// so no test goes on without a display or the accessibility bus. TearDown() still runs then and
// resets null pointers, which does nothing.
class AccessibilityTreeIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    ASSERT_TRUE(qml_test::accessibilityBusOn()) << "the accessibility bus did not come up";
    engine = std::make_unique<QQmlEngine>();
    addPellaryQmlImportPath(*engine);
  }

  // Loads the QML as children of a Column in a 400 by 400 window, so the top-level items in the
  // content are stacked from y 0 down and should not set their own y. When the QML does not load,
  // or its root is no window, the test is marked failed with the QML errors and null comes back,
  // which is why callers wrap the call in ASSERT_TRUE.
  QQuickWindow* show(const QByteArray& content) {
    QQmlComponent component(engine.get());
    component.setData(
        "import QtQuick\nimport QtQuick.Controls.Basic\nimport Pellary.Foundation\nWindow {\nwidth: 400; height: "
        "400\nColumn {\n" +
            content + "\n}\n}",
        QUrl("qrc:/test/Window.qml"));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    window->show();
    // The X server exposes a window some time after show() returns, so the geometry and focus
    // checks wait for it. A timeout is recorded as a failure, but the window is still returned.
    EXPECT_TRUE(qml_test::waitUntil([&] { return window->isExposed(); }));
    return window.get();
  }
  // Looks an item up by its objectName and gives null when there is none. It dereferences the
  // window, so show() must have succeeded first.
  QQuickItem* item(const char* name) { return window->findChild<QQuickItem*>(name); }

  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;

  void TearDown() override {
    // The window's objects and bindings were created by the engine, so the window has to go first.
    window.reset();
    engine.reset();
  }
};

TEST_F(AccessibilityTreeIntegrationTest, AGreyedControlIsAnnouncedUnavailableAndFollowsItsState) {
  // The export button sets no enabled of its own: in Qt Quick an item reads as disabled while an
  // ancestor is, so its description binding gives "No history yet" as long as the group is off.
  // The import button carries the same binding but starts enabled, so its description starts
  // empty.
  ASSERT_TRUE(show(R"(
Switch { objectName: "cycle"; Accessible.name: "Show content"; enabled: false; checked: true
  Accessible.description: "Available with the cycle display" }
Item { objectName: "group"; enabled: false; width: 80; height: 30
  Button { objectName: "export"; text: "Export…"; Accessible.description: enabled ? "" : "No history yet" } }
Button { objectName: "import"; text: "Import…"; Accessible.description: enabled ? "" : "No history yet" }
TextField { objectName: "password"; property string label: "Password"; echoMode: TextInput.Password; text: "hunter2" }
)"));
  ASSERT_TRUE(item("cycle"));
  QAccessibleInterface* cycle = QAccessible::queryAccessibleInterface(item("cycle"));
  ASSERT_TRUE(cycle);
  // Greying must change only availability and focus: the checked state, role and name asserted
  // below have to come through as they would on an enabled switch.
  EXPECT_TRUE(cycle->state().disabled);
  EXPECT_FALSE(cycle->state().focusable);
  EXPECT_TRUE(cycle->state().checked);
  EXPECT_EQ(cycle->role(), QAccessible::CheckBox);
  EXPECT_EQ(cycle->text(QAccessible::Name), "Show content");

  // Greyed by its group, as a page greys a whole section.
  QAccessibleInterface* exporting = QAccessible::queryAccessibleInterface(item("export"));
  ASSERT_TRUE(exporting);
  EXPECT_TRUE(exporting->state().disabled);
  EXPECT_EQ(exporting->text(QAccessible::Name), "Export…");
  QAccessibleInterface* importing = QAccessible::queryAccessibleInterface(item("import"));
  ASSERT_TRUE(importing);
  EXPECT_FALSE(importing->state().disabled);

  // Only the group is switched, yet the button inside must become available. The interface is
  // queried again afterwards, so the check does not depend on the greyed and enabled states
  // sharing one interface object.
  item("group")->setEnabled(true);
  exporting = QAccessible::queryAccessibleInterface(item("export"));
  ASSERT_TRUE(exporting);
  EXPECT_FALSE(exporting->state().disabled);
  EXPECT_EQ(exporting->text(QAccessible::Name), "Export…");
  // The other direction, from enabled to greyed. The binding now fills in the description, which
  // the tree check at the end of the test needs, since a greyed control without a reason counts as
  // a fault there.
  item("import")->setEnabled(false);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(item("import"))->state().disabled);

  // A password field keeps its name and none of its text.
  QAccessibleInterface* password = QAccessible::queryAccessibleInterface(item("password"));
  ASSERT_TRUE(password);
  EXPECT_EQ(password->role(), QAccessible::EditableText);
  EXPECT_EQ(password->text(QAccessible::Name), "Password");
  // The field holds "hunter2", so an empty value shows that the text is withheld and not merely
  // absent.
  EXPECT_TRUE(password->text(QAccessible::Value).isEmpty());
  EXPECT_TRUE(password->state().passwordEdit);
  EXPECT_TRUE(password->state().editable);
  EXPECT_FALSE(password->state().disabled);
  item("password")->forceActiveFocus();
  EXPECT_TRUE(password->state().focused);

  // Seen from the window down, as the bus walks it.
  EXPECT_TRUE(qml_test::accessibilityTreeProblems(window.get()).isEmpty())
      << qml_test::accessibilityTreeProblems(window.get()).join("\n").toStdString();
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores,
// and must be unique in the suite. The content must give the item under test the objectName
// "element".
struct PlacementCase {
  const char* name;
  const char* content;
  // The objectName of the element's parent in the tree; empty for the window.
  const char* parent;
};

class AccessibleElementPlacementTest : public AccessibilityTreeIntegrationTest,
                                       public ::testing::WithParamInterface<PlacementCase> {};

// A greyed control and an entry row are served by elements of our own: each
// hangs under the nearest item that has an element, or the window, that
// parent lists it back, and it covers its item on the screen.
TEST_P(AccessibleElementPlacementTest, TheElementSitsWhereItsItemIs) {
  ASSERT_TRUE(show(GetParam().content));
  QQuickItem* shown = item("element");
  ASSERT_TRUE(shown);
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(shown);
  ASSERT_TRUE(element);
  // Ours, not Qt Quick's own: the greyed state or the row's actions say so.
  EXPECT_TRUE(element->state().disabled || element->actionInterface());
  EXPECT_EQ(element->window(), window.get());

  // Items without an accessible role are passed over on the way up. In the first case the plain
  // Item between button and Rectangle has no element, so the parent must be "group".
  QAccessibleInterface* parent = element->parent();
  ASSERT_TRUE(parent);
  const QString wanted = QString::fromUtf8(GetParam().parent);
  if (wanted.isEmpty()) {
    EXPECT_EQ(parent->object(), window.get());
  } else {
    ASSERT_TRUE(parent->object());
    EXPECT_EQ(parent->object()->objectName(), wanted);
  }
  // Both directions are checked because a client may walk the tree either way: the parent must
  // know the element's index, and that index must lead back to the very same interface pointer.
  const int index = parent->indexOfChild(element);
  ASSERT_GE(index, 0);
  EXPECT_EQ(parent->child(index), element);
  // The element is a leaf, so the items a button or row is built from do not turn up as separate
  // entries below it.
  EXPECT_EQ(element->childCount(), 0);

  // Offsets add up through the nesting. The entry row sits at y 30 + 6 = 36 inside its list, with
  // size 280 by 46, and the rectangle must say so in screen coordinates. Sizes are rounded because
  // an item's implicit size can be fractional.
  const QPoint topLeft = window->mapToGlobal(shown->mapToScene({0, 0}).toPoint());
  EXPECT_EQ(element->rect(), QRect(topLeft, QSize(qRound(shown->width()), qRound(shown->height()))));
}

// The cases cover a greyed button below a grouping element, one with no element between it and the
// window, and an enabled row recognised by its actions. In the second, the empty Item pushes the
// button down to y 30, so a rectangle that ignored the item's position would fail.
INSTANTIATE_TEST_SUITE_P(
    Elements, AccessibleElementPlacementTest,
    ::testing::Values(PlacementCase{"GreyedControlInAGroup",
                                    R"(Rectangle { objectName: "group"; width: 200; height: 80; x: 10
                           Accessible.role: Accessible.Grouping; Accessible.name: "Backup"
                           Item { x: 20; y: 15; width: 150; height: 50
                             Button { objectName: "element"; x: 7; y: 5; text: "Export…"; enabled: false
                                      Accessible.description: "No history yet" } } })",
                                    "group"},
                      PlacementCase{"GreyedControlInTheWindow",
                                    R"(Item { width: 10; height: 30 }
                         Button { objectName: "element"; text: "Import…"; enabled: false
                                  Accessible.description: "No history yet" })",
                                    ""},
                      PlacementCase{"EntryRowInAList",
                                    R"(Rectangle { objectName: "list"; width: 300; height: 120
                           Accessible.role: Accessible.List; Accessible.name: "Entries"
                           Item { y: 30; width: 300; height: 60
                             TabrelEntryRowItem { objectName: "element"; y: 6; width: 280; height: 46
                                                  accessibleLabel: "Meet at the station"
                                                  Accessible.role: Accessible.ListItem
                                                  Accessible.name: accessibleLabel } } })",
                                    "list"}),
    [](const ::testing::TestParamInfo<PlacementCase>& test) { return std::string(test.param.name); });

// The said text is matched as a case-sensitive substring of a report line, so it can be just the
// telling part of the message.
struct FaultCase {
  const char* name;
  const char* content;
  // What the report must say.
  const char* said;
};

class AccessibilityTreeFaultTest : public AccessibilityTreeIntegrationTest,
                                   public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AccessibilityTreeFaultTest, TheCheckReportsTheFault) {
  ASSERT_TRUE(show(GetParam().content));
  const QStringList problems = qml_test::accessibilityTreeProblems(window.get());
  // Exactly one line must match: none means the fault was missed, two mean it was reported twice.
  // Other problems in the same window do not fail the test, but are printed when it does.
  EXPECT_EQ(problems.filter(GetParam().said).size(), 1) << problems.join("\n").toStdString();
}

// Each content holds one deliberate fault. Two boxes named "Store" must give one line for the
// pair, not one per box. The 43 in the greyed button's message is the numeric value of Qt's Button
// role. The last case draws from selected, which is false, while Accessible.checked says true, so
// the two disagree.
INSTANTIATE_TEST_SUITE_P(
    Faults, AccessibilityTreeFaultTest,
    ::testing::Values(
        FaultCase{"Unnamed", R"(Button { objectName: "sidebarToggle"; icon.name: "go-previous" })", "unnamed control"},
        FaultCase{"SameNameTwice", R"(CheckBox { text: "Store" } CheckBox { text: "Store" } CheckBox { text: "Keep" })",
                  "two controls named \"Store\""},
        FaultCase{"UnavailableWithoutReason", R"(Button { text: "Export…"; enabled: false })",
                  "\"Export…\" (role 43, in ?) unavailable without a reason"},
        FaultCase{"UnfilledName", R"(Button { text: "Store %1" })", "unfilled name"},
        FaultCase{"CheckedAsNotDrawn",
                  R"(Rectangle { property bool selected: false; width: 20; height: 20
                       Accessible.role: Accessible.Button; Accessible.name: "Strict"
                       Accessible.checkable: true; Accessible.checked: true })",
                  "announced checked but drawn not checked"}),
    [](const ::testing::TestParamInfo<FaultCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace pellary::ui

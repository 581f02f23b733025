// The exported state view, built from the presets, through its object tree.
#include <gtest/gtest.h>

#include <QJSValue>

#include "tests/ui/foundation/support/qml_fixture.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;

class TabrelStateViewTest : public qml_test::QmlFixture {
 protected:
  // Both arguments are QML source, pasted in as expressions rather than passed as values. The
  // two-argument arg() fills both places in one pass, so a percent sign inside the first cannot be
  // taken for the second place. The runs counter sits on the root item, where the action function
  // can reach it by name.
  QQuickItem* stateView(const QString& descriptor, const QString& action) {
    return create(
        QStringLiteral("TabrelStateView { property int runs: 0; descriptor: %1; action: %2 }").arg(descriptor, action));
  }
};

// Each row that expects a hidden button lacks exactly one of the two conditions, so neither can
// stand in for the other.
TEST_F(TabrelStateViewTest, TheButtonNeedsBothAnActionTitleAndAnAction) {
  struct Case {
    const char* descriptor;
    const char* action;
    bool button;
  };
  const Case cases[] = {
      {"TabrelStates.tabrelUnavailable", "function() { runs++ }", true},
      {"TabrelStates.tabrelUnavailable", "null", false},
      {"TabrelStates.emptyTabrel", "function() { runs++ }", false},
      {"TabrelStates.noResults(\"  invoice\\n\")", "function() { runs++ }", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor + std::string(" / ") + c.action);
    QQuickItem* view = stateView(c.descriptor, c.action);
    ASSERT_TRUE(view);
    // The button is expected in the tree even when it is not shown; absence is tested through
    // visibility, not through a missing item.
    QQuickItem* button = itemNamed(view, "stateAction");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->isVisible(), c.button);
    // A hidden button is not clicked, so the run count is checked only where an action should run.
    if (!c.button) continue;
    // Emits the signal by name, with no mouse event needed. The counter starts at 0 for each new
    // view, so 1 means the action ran exactly once.
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(view->property("runs").toInt(), 1);
  }
}

TEST_F(TabrelStateViewTest, TextsIconAndHintComeFromTheDescriptor) {
  QQuickItem* view = stateView("TabrelStates.noResults(\"  invoice\\n\")", "function() {}");
  ASSERT_TRUE(view);
  EXPECT_EQ(itemNamed(view, "stateTitle")->property("text").toString(), "No matching entries");
  EXPECT_EQ(itemNamed(view, "stateMessage")->property("text").toString(),
            "No entries match “invoice”. Try a shorter search.");
  QQuickItem* button = itemNamed(view, "stateAction");
  EXPECT_EQ(button->property("text").toString(), "Clear search");
  // Accessible is an attached property, which plain property() cannot look up. QQmlProperty needs
  // the item's context to resolve the type name.
  EXPECT_EQ(QQmlProperty::read(button, "Accessible.description", qmlContext(button)).toString(),
            "Removes the current search and shows all entries");
  EXPECT_TRUE(itemNamed(view, "stateIcon")->isVisible());
  EXPECT_FALSE(itemNamed(view, "stateProgress")->isVisible());
}

TEST_F(TabrelStateViewTest, LoadingShowsProgressWhateverItsIcon) {
  // Kind and icon disagree on purpose, which shows that the kind alone selects the progress
  // indicator. The parentheses make QML read the braces as an object literal instead of a block of
  // statements.
  QQuickItem* view = create(
      "TabrelStateView { descriptor: ({kind: \"loading\", icon: \"warning\", title: \"T\", message: \"M\", "
      "actionTitle: null, actionHint: \"\", id: \"loading\"}) }");
  ASSERT_TRUE(view);
  EXPECT_TRUE(itemNamed(view, "stateProgress")->isVisible());
  EXPECT_FALSE(itemNamed(view, "stateIcon")->isVisible());
  // The icon still matters while loading: it supplies the name announced for the progress
  // indicator.
  EXPECT_EQ(QQmlProperty::read(itemNamed(view, "stateProgress"), "Accessible.name",
                               qmlContext(itemNamed(view, "stateProgress")))
                .toString(),
            "Warning");
}

}  // namespace
}  // namespace pellary::ui

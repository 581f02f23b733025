/*
 * Changes the identity of a state transition and checks whether its content is rebuilt, and how
 * the new content comes in. The QML under test counts each completed content in its property
 * built: 1 after creation, 2 after a new identity, still 1 when the same identity is written
 * again. Only the animated change is followed to its end, through pointers that turn null when the
 * old items are destroyed.
 */
#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QPointer>
#include <QQuickItem>

#include "support/qml_fixture.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;
using qml_test::itemsNamed;
using qml_test::waitUntil;

class TabrelStateTransitionTest : public qml_test::QmlFixture {
 protected:
  // Fills %1 with the motion setting and returns the root item, already holding content under the
  // identity "first".
  QQuickItem* transition(bool reduceMotion) {
    return create(QString(R"(
      TabrelStateTransition {
        property int built: 0
        identity: "first"
        environment: AppearanceEnvironment { reduceMotion: %1 }
        sourceComponent: Text { objectName: "state"; text: parent ? "shown" : ""; Component.onCompleted: ++built }
        width: 200; height: 100
      })")
                      .arg(qml_test::qml(reduceMotion)));
  }
};

TEST_F(TabrelStateTransitionTest, FirstContentAppearsWithoutAnimation) {
  QQuickItem* view = transition(false);
  ASSERT_TRUE(view);
  QQuickItem* content = itemNamed(view, "transitionContent");
  ASSERT_TRUE(content);
  EXPECT_DOUBLE_EQ(content->opacity(), 1.0);
  EXPECT_DOUBLE_EQ(content->scale(), 1.0);
  EXPECT_EQ(view->property("built").toInt(), 1);
  EXPECT_EQ(view->property("currentItem").value<QQuickItem*>(), itemNamed(view, "state"));
}

// What the entering content must report for one motion setting. With reduced motion the scale
// stays at 1.0, so only a shorter, linear fade is left.
struct MotionCase {
  bool reduceMotion;
  int duration;
  double insertionScale;
  QEasingCurve::Type easing;
};

TEST_F(TabrelStateTransitionTest, ANewIdentityReplacesTheContentWithAFadeAndScale) {
  const MotionCase cases[] = {
      {false, 180, 0.985, QEasingCurve::BezierSpline},
      {true, 120, 1.0, QEasingCurve::Linear},
  };
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reduce motion " << c.reduceMotion);
    QQuickItem* view = transition(c.reduceMotion);
    ASSERT_TRUE(view);
    // A QPointer clears itself when its object is destroyed; a plain pointer would dangle and
    // could not show that the old content is gone.
    QPointer<QQuickItem> before = view->property("currentItem").value<QQuickItem*>();
    QPointer<QQuickItem> leaving = itemNamed(view, "transitionContent");

    view->setProperty("identity", "second");
    // The same name must now find the new item; the old one is looked up as leavingContent.
    QQuickItem* entering = itemNamed(view, "transitionContent");
    ASSERT_TRUE(entering);
    EXPECT_NE(entering, leaving.data());
    EXPECT_EQ(view->property("built").toInt(), 2);
    EXPECT_NE(view->property("currentItem").value<QQuickItem*>(), before.data());
    EXPECT_EQ(entering->property("duration").toInt(), c.duration);
    EXPECT_DOUBLE_EQ(entering->property("insertionScale").toDouble(), c.insertionScale);
    EXPECT_EQ(entering->property("easingType").toInt(), static_cast<int>(c.easing));
    // Read right after the change, while the fade still has most of its way to go.
    EXPECT_LT(entering->opacity(), 1.0);
    EXPECT_EQ(itemsNamed(view, "leavingContent").size(), 1);

    // Both finish: the old content is gone, the new one is whole.
    EXPECT_TRUE(waitUntil([&] { return leaving.isNull(); }));
    EXPECT_TRUE(waitUntil([&] { return entering->opacity() == 1.0 && entering->scale() == 1.0; }));
    EXPECT_TRUE(before.isNull());
  }
}

TEST_F(TabrelStateTransitionTest, TheSameIdentityKeepsTheContent) {
  QQuickItem* view = transition(false);
  ASSERT_TRUE(view);
  QQuickItem* content = view->property("currentItem").value<QQuickItem*>();
  // Writing the value a QML property already holds sends no change signal.
  view->setProperty("identity", "first");
  EXPECT_EQ(view->property("currentItem").value<QQuickItem*>(), content);
  EXPECT_EQ(view->property("built").toInt(), 1);
}

}  // namespace
}  // namespace pellary::ui

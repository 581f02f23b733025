/*
 * Checks the QML block that shows an AutostartController's message: hidden and without height when
 * there is none, otherwise a symbol, wrapped text and a button. The fixture's controller works
 * through lambdas that read the fixture's own fields, so a test sets those fields and then calls
 * reconcile to make the controller take them up. The view is bound to that controller and to an
 * environment owned by the fixture, and the tests compare the items with both.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <stdexcept>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/autostart_controller.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;

class AutostartStatusViewTest : public qml_test::QmlFixture {
 protected:
  QQuickItem* view() {
    return create("AutostartStatusView { width: 320 }", {{"controller", QVariant::fromValue(&controller)},
                                                         {"environment", QVariant::fromValue(&environment)}});
  }

  // These fields stand ahead of the controller so that they are initialised before its lambdas can
  // read them. The lambdas look at them anew at each call, so a test can change the outcome
  // between two reconciles.
  AutostartServiceStatus status = AutostartServiceStatus::enabled;
  // Null lets the second callback return normally; otherwise it throws this text as a
  // std::runtime_error.
  const char* failure = nullptr;
  int opens = 0;
  AutostartController controller{[this] { return status; },
                                 [this] {
                                   if (failure) throw std::runtime_error(failure);
                                 },
                                 [] {}, [] { return QUrl::fromLocalFile("/usr/bin/pellary"); }, [this] { ++opens; }};
  AppearanceEnvironment environment;
};

TEST_F(AutostartStatusViewTest, ShowsNothingWithoutAMessage) {
  controller.reconcile(true);
  QQuickItem* item = view();
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->isVisible());
  EXPECT_DOUBLE_EQ(item->implicitHeight(), 0);
}

TEST_F(AutostartStatusViewTest, ShowsTheMessageWithTheWayToTheAutostartFolder) {
  // Created before the controller has a message, so the text must arrive through live bindings.
  QQuickItem* item = view();
  ASSERT_TRUE(item);
  status = AutostartServiceStatus::notRegistered;
  failure = "The autostart folder is read-only, and this message is long enough to need a second line.";
  controller.reconcile(true);

  EXPECT_TRUE(item->isVisible());
  QQuickItem* message = itemNamed(item, "autostartMessage");
  QQuickItem* symbol = itemNamed(item, "autostartSymbol");
  QQuickItem* button = itemNamed(item, "autostartOpenButton");
  ASSERT_TRUE(message && symbol && button);
  EXPECT_EQ(message->property("text").toString(), controller.message());
  EXPECT_GT(message->property("lineCount").toInt(), 1) << "the message wraps instead of being cut";
  EXPECT_EQ(message->property("font").value<QFont>().pixelSize(), 12);
  EXPECT_EQ(message->property("color").value<QColor>().rgba(), environment.secondaryLabelColor().rgba());
  EXPECT_EQ(symbol->property("name").toString(), "exclamationmark.triangle");
  EXPECT_TRUE(symbol->property("valid").toBool());
  EXPECT_EQ(button->property("text").toString(), "Open Autostart Folder");

  // Eight points above, between and below.
  const QRectF label = itemNamed(item, "autostartLabel")->mapRectToItem(item, QRectF(0, 0, 1, 1));
  const QRectF buttonBox = button->mapRectToItem(item, button->boundingRect());
  EXPECT_DOUBLE_EQ(label.top(), 8);
  // With a label 30 high, the button has to start at 8 + 30 + 8 = 46.
  EXPECT_DOUBLE_EQ(buttonBox.top() - (8 + itemNamed(item, "autostartLabel")->height()), 8);
  EXPECT_DOUBLE_EQ(item->implicitHeight() - buttonBox.bottom(), 8);

  QMetaObject::invokeMethod(button, "clicked");
  EXPECT_EQ(opens, 1);

  // A later reconcile that succeeds hides it again.
  failure = nullptr;
  status = AutostartServiceStatus::enabled;
  controller.reconcile(true);
  EXPECT_FALSE(item->isVisible());
}

TEST_F(AutostartStatusViewTest, ShowsTheSameBlockWhenApprovalIsNeeded) {
  // Here reconcile runs before the view exists, so the block must also show from the state it
  // finds at creation. failure stays null: the message comes from the status alone.
  status = AutostartServiceStatus::requiresApproval;
  controller.reconcile(true);
  ASSERT_TRUE(controller.needsApproval());
  QQuickItem* item = view();
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isVisible());
  EXPECT_EQ(itemNamed(item, "autostartMessage")->property("text").toString(), controller.message());
  EXPECT_TRUE(itemNamed(item, "autostartOpenButton"));
}

}  // namespace
}  // namespace pellary::ui

/*
 * Loads the login item status view from QML and drives it through a real controller whose
 * callbacks are lambdas over the fixture's fields. A test sets those fields, calls reconcile() and
 * then reads the item's visibility, text and geometry. The fields have to be set before
 * reconcile(), which is the step that brings a new state into the controller's message and so into
 * the view.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <stdexcept>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/login_item_controller.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;

class LoginItemStatusViewTest : public qml_test::QmlFixture {
 protected:
  // The view gets pointers to the fixture's own controller and environment, so a reconcile() after
  // creation still reaches it. The fixed width makes the long message wrap.
  QQuickItem* view() {
    return create("LoginItemStatusView { width: 320 }", {{"controller", QVariant::fromValue(&controller)},
                                                         {"environment", QVariant::fromValue(&environment)}});
  }

  // These three fields stand before the controller because its callbacks read them through this,
  // and members are initialised in declaration order.
  LoginItemServiceStatus status = LoginItemServiceStatus::enabled;
  // Null lets the second callback succeed; any other value is thrown as the error's text.
  const char* failure = nullptr;
  int opens = 0;
  LoginItemController controller{[this] { return status; },
                                 [this] {
                                   if (failure) throw std::runtime_error(failure);
                                 },
                                 [] {}, [] { return QUrl::fromLocalFile("/usr/bin/pellary"); }, [this] { ++opens; }};
  AppearanceEnvironment environment;
};

TEST_F(LoginItemStatusViewTest, ShowsNothingWithoutAMessage) {
  controller.reconcile(true);
  QQuickItem* item = view();
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->isVisible());
  EXPECT_DOUBLE_EQ(item->implicitHeight(), 0);
}

TEST_F(LoginItemStatusViewTest, ShowsTheMessageWithTheWayToTheAutostartFolder) {
  QQuickItem* item = view();
  ASSERT_TRUE(item);
  // Set after the view exists, so this also checks that a live view follows the controller from
  // hidden to shown.
  status = LoginItemServiceStatus::notRegistered;
  failure = "The autostart folder is read-only, and this message is long enough to need a second line.";
  controller.reconcile(true);

  EXPECT_TRUE(item->isVisible());
  QQuickItem* message = itemNamed(item, "loginItemMessage");
  QQuickItem* symbol = itemNamed(item, "loginItemSymbol");
  QQuickItem* button = itemNamed(item, "loginItemOpenButton");
  ASSERT_TRUE(message && symbol && button);
  EXPECT_EQ(message->property("text").toString(), controller.message());
  EXPECT_GT(message->property("lineCount").toInt(), 1) << "the message wraps instead of being cut";
  EXPECT_EQ(message->property("font").value<QFont>().pixelSize(), 12);
  // Compared as rgba values, since QColor's own equality also tells apart equal colours held in
  // different colour specs.
  EXPECT_EQ(message->property("color").value<QColor>().rgba(), environment.secondaryLabelColor().rgba());
  EXPECT_EQ(symbol->property("name").toString(), "exclamationmark.triangle");
  EXPECT_TRUE(symbol->property("valid").toBool());
  EXPECT_EQ(button->property("text").toString(), "Open Autostart Folder");

  // Eight points above, between and below.
  const QRectF label = itemNamed(item, "loginItemLabel")->mapRectToItem(item, QRectF(0, 0, 1, 1));
  const QRectF buttonBox = button->mapRectToItem(item, button->boundingRect());
  EXPECT_DOUBLE_EQ(label.top(), 8);
  // The label starts at 8, so 8 plus its height is its bottom edge; a label 40 high would put the
  // button's top at 56.
  EXPECT_DOUBLE_EQ(buttonBox.top() - (8 + itemNamed(item, "loginItemLabel")->height()), 8);
  EXPECT_DOUBLE_EQ(item->implicitHeight() - buttonBox.bottom(), 8);

  // Emits the signal directly, without a mouse event, so only the handler is tested here.
  QMetaObject::invokeMethod(button, "clicked");
  EXPECT_EQ(opens, 1);

  // A later reconcile that succeeds hides it again.
  failure = nullptr;
  status = LoginItemServiceStatus::enabled;
  controller.reconcile(true);
  EXPECT_FALSE(item->isVisible());
}

TEST_F(LoginItemStatusViewTest, ShowsTheSameBlockWhenApprovalIsNeeded) {
  // No failure is set, so the message here comes from the status alone, and it is already there
  // when the view is created.
  status = LoginItemServiceStatus::requiresApproval;
  controller.reconcile(true);
  ASSERT_TRUE(controller.needsApproval());
  QQuickItem* item = view();
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isVisible());
  EXPECT_EQ(itemNamed(item, "loginItemMessage")->property("text").toString(), controller.message());
  EXPECT_TRUE(itemNamed(item, "loginItemOpenButton"));
}

}  // namespace
}  // namespace pellary::ui

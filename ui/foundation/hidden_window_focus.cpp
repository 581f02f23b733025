// What a window that hides tells a screen reader (Qt 6.4 tells it nothing):
// the window let go of the keyboard, and the control that had it no longer
// has it. A window hidden while it had the keyboard gets no focus-out from
// the window system, so Qt Quick leaves its control with the active focus
// and the reader goes on hearing a focus in a window that is gone. Here the
// window is given the focus-out it missed (its control keeps the focus it
// holds within the window, and takes the keyboard again when the window is
// activated), and listeners are told of both changes.
#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace pellary::ui {
namespace {

class HiddenWindowFocus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
        // After the hiding is done: the window is no longer shown then.
        QTimer::singleShot(0, this, [window = QPointer<QQuickWindow>(window)] {
          if (window && !window->isVisible()) letGo(*window);
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void letGo(QQuickWindow& window) {
    QQuickItem* focused = window.activeFocusItem();
    if (!focused || focused == window.contentItem()) return;
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&window, &focusOut);
    if (!QAccessible::isActive()) return;
    QAccessible::State active;
    active.active = true;
    QAccessibleStateChangeEvent deactivated(&window, active);
    QAccessible::updateAccessibility(&deactivated);
    QAccessible::State focus;
    focus.focused = true;
    QAccessibleStateChangeEvent unfocused(focused, focus);
    QAccessible::updateAccessibility(&unfocused);
  }
};

void installHiddenWindowFocus() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    qApp->installEventFilter(new HiddenWindowFocus(qApp));
  }
}

}  // namespace

// Every program that shows our windows links this library.
Q_COREAPP_STARTUP_FUNCTION(installHiddenWindowFocus)

}  // namespace pellary::ui

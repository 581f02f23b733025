/*
 * Ties a fixed-size window to the recovery view model it owns. The model's close request and the
 * user's closing of the window both end with the window hidden, isOpen_ false and the phrase
 * cleared, and show() can bring the same window back.
 */
#include "app/shell/windows/cloud_tabrel_recovery_window.h"

#include <QScreen>
#include <utility>

namespace pellary::app {

CloudTabrelRecoveryWindow::CloudTabrelRecoveryWindow(bool keyIsAvailable, CloudTabrelRecoveryViewModel::Restore restore,
                                                     const WindowFactory& makeWindow, QObject* parent)
    : QObject(parent), model_(new CloudTabrelRecoveryViewModel(keyIsAvailable, std::move(restore), this)) {
  connect(model_, &CloudTabrelRecoveryViewModel::closeRequested, this, &CloudTabrelRecoveryWindow::close);
  if (!makeWindow) return;
  window_ = makeWindow(model_);
  if (!window_) return;
  window_->setMinimumSize(QSize(width, height));
  window_->setMaximumSize(QSize(width, height));
  window_->resize(width, height);
  placeInTheMiddle();
  // The title bar's close button hides the window like "Later" does.
  connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
    // Also runs when close() hides the window; the second clearing finds the phrase already empty
    // and changes nothing.
    if (visible) return;
    isOpen_ = false;
    model_->viewDisappeared();
  });
}

CloudTabrelRecoveryWindow::~CloudTabrelRecoveryWindow() {
  // Deleted here, before the QObject base destroys the child model the window was built over.
  delete window_.data();
}

void CloudTabrelRecoveryWindow::placeInTheMiddle() {
  const QScreen* screen = window_->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // In an area of 1920 x 1040 at 0,0 this gives 690, 350.
  window_->setPosition(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
}

void CloudTabrelRecoveryWindow::show() {
  isOpen_ = true;
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void CloudTabrelRecoveryWindow::close() {
  isOpen_ = false;
  if (window_) window_->hide();
  model_->viewDisappeared();
}

}  // namespace pellary::app

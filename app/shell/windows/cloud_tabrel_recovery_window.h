#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>

#include "app/shell/windows/cloud_tabrel_recovery_view_model.h"

namespace pellary::app {

// The small fixed window that asks for the 24 words of the other computer's
// Tabrel Key, or offers to connect with the key this computer holds. Closing
// it only hides it: the delegate shows the same window again on the next
// request, or drops it when the cloud state changes. Without a display it
// keeps its view model alone, so the shell runs the same way in tests.
class CloudTabrelRecoveryWindow : public QObject {
  Q_OBJECT

 public:
  static constexpr int width = 540;
  static constexpr int height = 340;
  static constexpr const char* viewFile = "RecoveryView.qml";

  // Makes the window over the view model; null without a display.
  using WindowFactory = std::function<QQuickWindow*(CloudTabrelRecoveryViewModel* model)>;

  CloudTabrelRecoveryWindow(bool keyIsAvailable, CloudTabrelRecoveryViewModel::Restore restore,
                            const WindowFactory& makeWindow, QObject* parent = nullptr);
  ~CloudTabrelRecoveryWindow() override;

  // Shows it raised and focused, whether it was shown or not.
  void show();
  // Hides it; the typed words are forgotten.
  void close();

  bool isOpen() const { return isOpen_; }
  CloudTabrelRecoveryViewModel* viewModel() const { return model_; }
  QQuickWindow* window() const { return window_; }

 private:
  void placeInTheMiddle();

  CloudTabrelRecoveryViewModel* model_;
  QPointer<QQuickWindow> window_;
  bool isOpen_ = false;
};

}  // namespace pellary::app

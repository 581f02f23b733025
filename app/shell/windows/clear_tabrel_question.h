#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <vector>

namespace pellary::app {

// Asks the person, in a window of its own, whether another program may clear
// the history ("Clear the tabrel?", Cancel or Clear). A request that comes
// while the question is open gets the same answer. Without a window the
// answer is no. GUI thread only.
class ClearTabrelQuestion : public QObject {
  Q_OBJECT

 public:
  using MakeWindow = std::function<QQuickWindow*()>;
  using Answer = std::function<void(bool clear)>;

  explicit ClearTabrelQuestion(MakeWindow makeWindow, QObject* parent = nullptr);
  ~ClearTabrelQuestion() override;

  void ask(Answer answer);
  QQuickWindow* window() const { return window_; }

 private Q_SLOTS:
  void answered(bool clear);

 private:
  MakeWindow makeWindow_;
  QPointer<QQuickWindow> window_;
  std::vector<Answer> waiting_;
};

}  // namespace pellary::app

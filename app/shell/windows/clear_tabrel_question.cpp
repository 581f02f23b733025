/*
 * Shows one question window and passes its answer to all requests waiting for it. The window is
 * made on the first request and reused, being only hidden after an answer.
 */
#include "app/shell/windows/clear_tabrel_question.h"

#include <QMetaObject>
#include <utility>

namespace pellary::app {

ClearTabrelQuestion::ClearTabrelQuestion(MakeWindow makeWindow, QObject* parent)
    : QObject(parent), makeWindow_(std::move(makeWindow)) {}

ClearTabrelQuestion::~ClearTabrelQuestion() {
  // Nobody is left to answer: nothing is cleared.
  answered(false);
}

void ClearTabrelQuestion::ask(Answer answer) {
  if (!window_ && makeWindow_) {
    window_ = makeWindow_();
    if (window_) connect(window_, SIGNAL(answered(bool)), this, SLOT(answered(bool)));
  }
  if (!window_) {
    answer(false);
    return;
  }
  waiting_.push_back(std::move(answer));
  window_->show();
  window_->raise();
  window_->requestActivate();
  QMetaObject::invokeMethod(window_, "ask");
}

void ClearTabrelQuestion::answered(bool clear) {
  // Taking the list first means a callback that asks again joins a new round, and each request is
  // answered once.
  std::vector<Answer> answers = std::exchange(waiting_, {});
  if (window_) window_->hide();
  for (const Answer& answer : answers) answer(clear);
}

}  // namespace pellary::app

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace pellary::ui {

// Runs `work` on a pool thread, then `deliver(model, result)` on the GUI
// thread. The model may be gone by then: `deliver` gets it as a possibly
// null pointer and checks it before touching it.
template <class Model, class Work, class Deliver>
void onWorker(Model* owner, Work work, Deliver deliver) {
  QThreadPool::globalInstance()->start(
      [model = QPointer<Model>(owner), work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = work();
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [model = std::move(model), deliver = std::move(deliver), result = std::move(result)]() mutable {
              deliver(model.data(), std::move(result));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace pellary::ui

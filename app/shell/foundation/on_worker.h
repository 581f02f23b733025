// The shell's one way of doing blocking work off the GUI thread and coming
// back with its result.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <utility>

#include "app/runtime/dispatch_queue.h"

namespace pellary::app {

// Hands a task to the shell's serial worker.
using WorkerPost = std::function<void(std::function<void()>)>;

// Runs `work` through `post`, then `deliver(result)` on the GUI thread. Like
// ui::onWorker, but on the shell's serial worker, so that blocking steps keep
// their order; what `deliver` touches may be gone by then, so it checks.
template <class Work, class Deliver>
void onWorker(const WorkerPost& post, Work work, Deliver deliver) {
  post([work = std::move(work), deliver = std::move(deliver)]() mutable {
    auto result = work();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); },
        Qt::QueuedConnection);
  });
}

template <class Work, class Deliver>
void onWorker(DispatchQueue& worker, Work work, Deliver deliver) {
  onWorker(WorkerPost([&worker](std::function<void()> task) { worker.async(std::move(task)); }), std::move(work),
           std::move(deliver));
}

}  // namespace pellary::app

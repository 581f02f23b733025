/*
 * Steps through the stored unmasked entries and loads the one landed on. select does the work for
 * both routes: advance also writes the entry on the calling thread, while selectLater runs on the
 * worker and hands the step to its callback. The cycle state is shared between threads under the
 * mutex.
 */
#include "app/shell/windows/clipboard_cycle_controller.h"

#include <utility>
#include <vector>

namespace pellary::app {

ClipboardCycleController::ClipboardCycleController(Clock now)
    : now_(std::move(now)), worker_(std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.clipboard-cycle")) {}

ClipboardCycleController::~ClipboardCycleController() {
  worker_.reset();
}

std::optional<ClipboardCycleStep> ClipboardCycleController::select(ClipboardCycleDirection direction,
                                                                   ClipStore& store) {
  std::vector<Clip> entries = store.recent(listLimit);
  // Masked entries are removed after the limit is applied, so 200 entries with 3 masked give a
  // count of 197.
  std::erase_if(entries, [](const Clip& clip) { return clip.isMasked; });
  const auto count = static_cast<std::int64_t>(entries.size());
  std::optional<std::int64_t> index;
  {
    // The lock covers only the move of the position, so slow store reads do not block state().
    MutexLock lock(mutex_);
    index = state_.destination(direction, count, now_());
  }
  if (!index || *index < 0 || *index >= count) return std::nullopt;
  std::optional<ClipPayload> payload = store.clip(entries[static_cast<std::size_t>(*index)].uuid);
  // Gone meanwhile, or masked since the list was read.
  if (!payload || payload->clip.isMasked) return std::nullopt;
  // The index counts from 0 and the position from 1: index 0 of 12 is reported as 1 of 12.
  return ClipboardCycleStep{{*index + 1, count}, std::move(*payload)};
}

std::optional<ClipboardCyclePosition> ClipboardCycleController::advance(ClipboardCycleDirection direction,
                                                                        ClipStore& store, ClipboardWriting& writer) {
  std::optional<ClipboardCycleStep> step = select(direction, store);
  if (!step) return std::nullopt;
  writer.write(step->payload, ClipboardWriteMode::complete);
  return step->position;
}

void ClipboardCycleController::selectLater(ClipboardCycleDirection direction, std::shared_ptr<ClipStore> store,
                                           Completion done) {
  // Capturing this is sound because the destructor resets the worker before the other members go.
  worker_->async([this, direction, store = std::move(store), done = std::move(done)] {
    std::optional<ClipboardCycleStep> step;
    std::exception_ptr failure;
    try {
      if (store) step = select(direction, *store);
    } catch (...) {
      failure = std::current_exception();
    }
    if (done) done(std::move(step), failure);
  });
}

ClipboardCycleState ClipboardCycleController::state() const {
  MutexLock lock(mutex_);
  return state_;
}

}  // namespace pellary::app

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/clock_record.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/foundation/date.h"

namespace pellary {
struct TabrelRuntimePaths;
}  // namespace pellary

namespace pellary::app {

struct TabrelRuntimeEnvironment;
class TabrelRuntimeRetentionController;

// The runtime's clock: every part of the runtime reads the time through it,
// and every reading is compared with the computer's running time in the
// record kept beside the history (see ClockRecord), so that a clock set back
// or forward keeps the history's dates and lifetimes true. Tells the user
// once when the clock is found behind the history's time.
class TabrelRuntimeClock {
 public:
  // Where the last reading of the clock is kept between starts, beside the
  // history.
  static std::filesystem::path recordFile(const TabrelRuntimePaths& paths);

  // Over the environment's clock and running time, the system's where absent.
  TabrelRuntimeClock(const TabrelRuntimePaths& paths, const TabrelRuntimeEnvironment& environment);

  // The clock the runtime's parts read.
  const Clock& now() const { return now_; }

  // Takes in the record at the start, against the history's newest date, and
  // from then on hands each change of the correction to ingestion and the
  // retention controller; `clockBehind` is told once, when the clock is
  // first found behind the history's time.
  void follow(const std::optional<Date>& newest, const std::shared_ptr<ClipboardIngestionService>& ingestion,
              const std::shared_ptr<TabrelRuntimeRetentionController>& retentionController,
              const std::function<void(const std::string&)>& clockBehind);

  // Writes this reading into the record, which the next start compares its
  // own with.
  void save();

 private:
  Clock clock_;
  std::shared_ptr<ClockRecord> clockRecord_;
  Clock now_;
};

}  // namespace pellary::app

#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "core/foundation/date.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// Why a capture, or the upkeep after it, did not go as it should.
enum class CaptureFailureReason {
  diskFull,         // no space left; the copy waits in memory
  notWritable,      // the history folder or database may not be written; the copy waits
  storageError,     // another input/output failure of the store; the copy waits
  saveFailed,       // the store refused the copy for another reason; it is lost
  dropped,          // copies that waited too long in memory were given up, oldest first
  storeDeleted,     // the database or its folder was deleted while running: capturing stopped
  reapFailed,       // expired entries could not be removed; tried again later
  databaseDamaged,  // a page of the database no longer reads back: capturing stopped
};

}  // namespace pellary::app

namespace pellary {

template <>
struct EnumTraits<app::CaptureFailureReason> {
  static constexpr std::array table{
      std::pair{app::CaptureFailureReason::diskFull, std::string_view{"diskFull"}},
      std::pair{app::CaptureFailureReason::notWritable, std::string_view{"notWritable"}},
      std::pair{app::CaptureFailureReason::storageError, std::string_view{"storageError"}},
      std::pair{app::CaptureFailureReason::saveFailed, std::string_view{"saveFailed"}},
      std::pair{app::CaptureFailureReason::dropped, std::string_view{"dropped"}},
      std::pair{app::CaptureFailureReason::storeDeleted, std::string_view{"storeDeleted"}},
      std::pair{app::CaptureFailureReason::reapFailed, std::string_view{"reapFailed"}},
      std::pair{app::CaptureFailureReason::databaseDamaged, std::string_view{"databaseDamaged"}},
  };
};

}  // namespace pellary

namespace pellary::app {

// One failure report: a reason and how many captures it concerns. It never
// carries clip text, file names or the store's own message.
struct CaptureDiagnostic {
  CaptureFailureReason reason = CaptureFailureReason::saveFailed;
  std::int64_t count = 1;

  bool operator==(const CaptureDiagnostic&) const = default;
};

// The reason for a failed save: full disk, no write access and other
// input/output failures are passing conditions worth a retry; anything else
// is saveFailed.
CaptureFailureReason captureFailureReason(std::exception_ptr error);
// Whether a save that failed for this reason may succeed later.
bool isRetryable(CaptureFailureReason reason);

// Writes capture failures as one line per reason, at most one line per reason
// per `interval`: what comes in between is counted into the next line.
// Thread-safe.
class CaptureDiagnosticsLog {
 public:
  static constexpr double defaultInterval = 60;  // seconds

  CaptureDiagnosticsLog(std::ostream& out, Clock now = &Date::now, double interval = defaultInterval);

  void report(const CaptureDiagnostic& diagnostic);

  // The line for `count` captures (or entries) of that reason.
  static std::string message(CaptureFailureReason reason, std::int64_t count);

 private:
  struct Pending {
    std::optional<Date> lastWritten;
    std::int64_t unreported = 0;
  };

  std::ostream& out_;  // written only under mutex_, so lines never interleave
  const Clock now_;
  const double interval_;
  Mutex mutex_;
  std::map<CaptureFailureReason, Pending> pending_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app

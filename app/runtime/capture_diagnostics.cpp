/*
 * Turns the exception of a failed save into one of a few reasons and writes those reasons as
 * readable lines to a stream, held to a limited rate. A caught exception goes through
 * captureFailureReason; its result can be tested with isRetryable and passed with a count to
 * report. There the counts are summed per reason under one mutex, and message words the line once
 * it is due. No timer runs: a count held back waits for the next report of the same reason.
 */
#include "app/runtime/capture_diagnostics.h"

#include <cerrno>
#include <system_error>

#include "core/store/database/database.h"

namespace pellary::app {

namespace {

// A code not listed falls to saveFailed, which isRetryable turns down, so listing a code here also
// makes its failure one to retry.
CaptureFailureReason reasonForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return CaptureFailureReason::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return CaptureFailureReason::notWritable;
    case EIO:
    case ENOENT:
      return CaptureFailureReason::storageError;
    default:
      return CaptureFailureReason::saveFailed;
  }
}

// "a copy" or "3 copies", with the verb that follows in agreement.
std::string copies(std::int64_t count, std::string_view singularVerb, std::string_view pluralVerb) {
  // The noun and verb must change together: with "was dropped" and "were dropped", 1 gives "a copy
  // was dropped" and 3 gives "3 copies were dropped".
  if (count == 1) return "a copy " + std::string(singularVerb);
  return std::to_string(count) + " copies " + std::string(pluralVerb);
}

}  // namespace

// Rethrowing lets the catch clauses sort the error by its type. The pointer must hold an
// exception, since rethrowing a null one is undefined.
CaptureFailureReason captureFailureReason(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseError& e) {
    // Damage is asked first, so an error that also counts as a storage failure is not taken for
    // one worth a retry.
    if (e.isDamaged()) return CaptureFailureReason::databaseDamaged;
    if (e.isDiskFull()) return CaptureFailureReason::diskFull;
    if (e.isPermissionDenied()) return CaptureFailureReason::notWritable;
    return e.isStorageFailure() ? CaptureFailureReason::storageError : CaptureFailureReason::saveFailed;
  } catch (const std::system_error& e) {
    // Numbers mean errno values only in these two categories; the same number from another
    // category could otherwise pass for a full disk.
    if (e.code().category() != std::generic_category() && e.code().category() != std::system_category()) {
      return CaptureFailureReason::saveFailed;
    }
    return reasonForErrno(e.code().value());
  } catch (...) {
    return CaptureFailureReason::saveFailed;
  }
}

// These are the reasons whose lines in message promise that the copies are kept in memory, so the
// two must change together.
bool isRetryable(CaptureFailureReason reason) {
  return reason == CaptureFailureReason::diskFull || reason == CaptureFailureReason::notWritable ||
         reason == CaptureFailureReason::storageError;
}

CaptureDiagnosticsLog::CaptureDiagnosticsLog(std::ostream& out, Clock now, double interval)
    : out_(out), now_(std::move(now)), interval_(interval) {}

void CaptureDiagnosticsLog::report(const CaptureDiagnostic& diagnostic) {
  const Date now = now_();
  MutexLock guard(mutex_);
  Pending& pending = pending_[diagnostic.reason];
  pending.unreported += diagnostic.count;
  // A line is due the first time, after the interval, or when the clock was set back, which could
  // otherwise silence a reason for long. With an interval of 60 and a line written at 100, two
  // copies at 130 are only added; one more at 160 writes "3 copies".
  const bool due = !pending.lastWritten || now - *pending.lastWritten >= interval_ || now < *pending.lastWritten;
  // The two reasons that end capturing are written at once, whatever the interval.
  if (!due && diagnostic.reason != CaptureFailureReason::storeDeleted &&
      diagnostic.reason != CaptureFailureReason::databaseDamaged) {
    return;
  }
  out_ << message(diagnostic.reason, pending.unreported) << '\n' << std::flush;
  // Cleared only after the write, so an exception from the stream leaves the count for the next
  // line.
  pending.unreported = 0;
  pending.lastWritten = now;
}

std::string CaptureDiagnosticsLog::message(CaptureFailureReason reason, std::int64_t count) {
  switch (reason) {
    case CaptureFailureReason::diskFull:
      return "Pellary: " + copies(count, "could not be saved", "could not be saved") + " because the disk is full. " +
             (count == 1 ? "It is" : "They are") + " kept in memory and saved once space is freed.";
    case CaptureFailureReason::notWritable:
      return "Pellary: " + copies(count, "could not be saved", "could not be saved") +
             " because the history folder cannot be written (check its permissions and that its disk is not "
             "read-only). " +
             (count == 1 ? "It is" : "They are") + " kept in memory and saved once it can be written.";
    case CaptureFailureReason::storageError:
      return "Pellary: " + copies(count, "could not be saved", "could not be saved") +
             " because the history database reported an input/output error. " + (count == 1 ? "It is" : "They are") +
             " kept in memory and saved at the next attempt.";
    case CaptureFailureReason::saveFailed:
      return "Pellary: " + copies(count, "could not be saved", "could not be saved") +
             ": the history database refused " + (count == 1 ? "it." : "them.");
    case CaptureFailureReason::dropped:
      return "Pellary: " + copies(count, "waiting to be saved was dropped", "waiting to be saved were dropped") +
             " (the oldest first) because too many copies were waiting in memory.";
    case CaptureFailureReason::storeDeleted:
      return "Pellary stopped capturing: the history database or its folder was deleted while Pellary was "
             "running, and nothing more is written to it. Start Pellary again to begin a new history.";
    case CaptureFailureReason::databaseDamaged:
      return "Pellary stopped capturing: the history database is damaged (a part of the file no longer reads back), "
             "so nothing more is written to it and the file is left as it is. Quit Pellary and start it again to "
             "set the damaged history aside and begin a new one.";
    case CaptureFailureReason::reapFailed:
      return "Pellary: expired entries could not be removed from the history; this is tried again every minute.";
  }
  // Reached only by a value outside the enumeration; without a default above, compilers can warn
  // when a new reason has no text.
  return "Pellary: a copy could not be saved.";
}

}  // namespace pellary::app

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/foundation/date.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// One kind of failure the shell met: where (the source: "runtime",
// "capture", "retention", "statistics", "observation", "hotkeys", "incognito",
// "cycle", "sync"), the error's type and its message, and how often it came.
// It never holds clip text: messages are the errors' own, which never carry
// any.
struct ShellDiagnostic {
  std::string source;
  std::string errorType;
  std::string message;
  std::int64_t count = 0;
  Date lastSeen{0};

  bool operator==(const ShellDiagnostic&) const = default;
};

// The one place every background failure of the application goes to,
// instead of being dropped: the latest kinds in memory, and a line on the
// output (standard error) for each. Reports of the same kind (source, type
// and message) count into one entry; a line says how many came since the
// last line of that kind, and flushDue() writes at most one line per kind per
// `interval`, so a failure repeating for minutes makes one line a minute.
// Thread-safe; the output is written under the lock, never a callback.
class ShellDiagnostics {
 public:
  static constexpr std::size_t capacity = 100;
  static constexpr double defaultInterval = 60;  // seconds

  explicit ShellDiagnostics(std::ostream& out, Clock now = &Date::now, double interval = defaultInterval);

  void report(const std::string& source, const std::string& errorType, const std::string& message,
              std::int64_t count = 1);
  // The error's type name and what(); "unknown error" for what is no std::exception.
  void report(const std::string& source, std::exception_ptr error);
  // Something the user should know that is no failure: one line at once,
  // "Pellary: <source>: <message>", kept as no kind of failure.
  void notice(const std::string& source, const std::string& message);

  // Writes a line for every kind reported since its last line (at quit, or
  // for a failure that must be seen at once).
  void flush();
  // Writes a line for every kind reported since its last line whose last
  // line is at least `interval` old. The seconds until the next kind is due,
  // when one still waits: the caller flushes again then.
  std::optional<double> flushDue();
  // Called (outside the lock) after a report that needs a flushDue() sooner
  // than one already asked for: the program schedules the flush with it.
  void setFlushRequest(std::function<void()> request);

  // The kinds seen, oldest first, at most `capacity`.
  std::vector<ShellDiagnostic> entries() const;

  static std::string line(const ShellDiagnostic& diagnostic, std::int64_t count);
  static std::string errorTypeName(const std::exception& error);

 private:
  struct Entry {
    ShellDiagnostic diagnostic;
    std::int64_t unwritten = 0;
    std::optional<Date> lastWritten;
  };

  // When the entry's next line may be written.
  Date dueAt(const Entry& entry, Date now) const;
  void write(Entry& entry, Date now) PELLARY_REQUIRES(mutex_);

  std::ostream& out_;
  const Clock now_;
  const double interval_;
  mutable Mutex mutex_;
  std::deque<Entry> entries_ PELLARY_GUARDED_BY(mutex_);
  // A flushDue() asked for and not yet run, and the time of the one a
  // flushDue() left for later.
  bool flushRequested_ PELLARY_GUARDED_BY(mutex_) = false;
  std::optional<Date> laterFlushAt_ PELLARY_GUARDED_BY(mutex_);
  std::function<void()> flushRequest_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app

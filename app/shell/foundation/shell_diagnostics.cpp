/*
 * Groups failures by source, type and message and decides when each group's next line goes to the
 * output stream. A report counts and, when no flush already planned comes early enough, calls the
 * flush request; the lines then come from flushDue(), which keeps to the interval and returns the
 * wait until the next line, or from flush(), which ignores it. One mutex guards the entries, the
 * flush marks and the writing to the stream.
 */
#include "app/shell/foundation/shell_diagnostics.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

namespace pellary::app {

ShellDiagnostics::ShellDiagnostics(std::ostream& out, Clock now, double interval)
    : out_(out), now_(std::move(now)), interval_(interval) {}

// With an interval of 60, a kind last written at 100 is due at 160 when asked at 130, and at 200
// when asked at 200: the result is never earlier than `now`.
Date ShellDiagnostics::dueAt(const Entry& entry, Date now) const {
  // A clock set back makes the kind due at once rather than silent for long.
  if (!entry.lastWritten || now < *entry.lastWritten) return now;
  return std::max(now, *entry.lastWritten + interval_);
}

void ShellDiagnostics::write(Entry& entry, Date now) {
  out_ << line(entry.diagnostic, entry.unwritten) << '\n';
  entry.unwritten = 0;
  entry.lastWritten = now;
}

void ShellDiagnostics::report(const std::string& source, const std::string& errorType, const std::string& message,
                              std::int64_t count) {
  if (count <= 0) return;
  const Date now = now_();
  std::function<void()> request;
  {
    MutexLock lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      return entry.diagnostic.source == source && entry.diagnostic.errorType == errorType &&
             entry.diagnostic.message == message;
    });
    // The entry is taken out and put back at the end with its count and last writing time, so the
    // deque runs from the longest unreported kind to the newest, and eviction takes the front.
    Entry entry;
    if (found != entries_.end()) {
      entry = std::move(*found);
      entries_.erase(found);
    } else {
      entry.diagnostic = ShellDiagnostic{source, errorType, message, 0, now};
    }
    entry.diagnostic.count += count;
    entry.diagnostic.lastSeen = now;
    entry.unwritten += count;
    // The newest kinds stay; an evicted kind's unwritten count is written first.
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity) {
      const Entry& oldest = entries_.front();
      if (oldest.unwritten > 0) out_ << line(oldest.diagnostic, oldest.unwritten) << '\n';
      entries_.pop_front();
    }
    const Date due = dueAt(entries_.back(), now);
    // If a flush waits for 160, a repeated kind due at 160 asks for nothing, but a new kind due at
    // 130 does.
    const bool coveredLater = laterFlushAt_ && *laterFlushAt_ <= due;
    if (!flushRequested_ && !coveredLater) {
      flushRequested_ = true;
      request = flushRequest_;
    }
  }
  // Called on a copy after the lock is released, so a request that flushes directly does not wait
  // for a mutex its own thread holds.
  if (request) request();
}

void ShellDiagnostics::report(const std::string& source, std::exception_ptr error) {
  // `error` must hold an exception: rethrowing a null pointer is undefined.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    report(source, errorTypeName(e), e.what());
  } catch (...) {
    report(source, "unknown error", "an error without a description");
  }
}

void ShellDiagnostics::flush() {
  const Date now = now_();
  MutexLock lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.unwritten > 0) write(entry, now);
  }
  out_.flush();
  flushRequested_ = false;
  laterFlushAt_.reset();
}

std::optional<double> ShellDiagnostics::flushDue() {
  const Date now = now_();
  MutexLock lock(mutex_);
  std::optional<Date> next;
  bool wrote = false;
  for (Entry& entry : entries_) {
    if (entry.unwritten == 0) continue;
    const Date due = dueAt(entry, now);
    if (due <= now) {
      write(entry, now);
      wrote = true;
    } else if (!next || due < *next) {
      next = due;
    }
  }
  if (wrote) out_.flush();
  flushRequested_ = false;
  laterFlushAt_ = next;
  if (!next) return std::nullopt;
  // Above zero, since `next` only takes times later than `now`.
  return *next - now;
}

void ShellDiagnostics::notice(const std::string& source, const std::string& message) {
  MutexLock lock(mutex_);
  out_ << "Pellary: " << source << ": " << message << '\n';
  out_.flush();
}

void ShellDiagnostics::setFlushRequest(std::function<void()> request) {
  MutexLock lock(mutex_);
  flushRequest_ = std::move(request);
}

std::vector<ShellDiagnostic> ShellDiagnostics::entries() const {
  MutexLock lock(mutex_);
  std::vector<ShellDiagnostic> result;
  result.reserve(entries_.size());
  for (const Entry& entry : entries_) result.push_back(entry.diagnostic);
  return result;
}

std::string ShellDiagnostics::line(const ShellDiagnostic& diagnostic, std::int64_t count) {
  std::string text = "Pellary: " + diagnostic.source + " failed (" + diagnostic.errorType + "): " + diagnostic.message;
  if (count > 1) text += " [" + std::to_string(count) + " times]";
  return text;
}

std::string ShellDiagnostics::errorTypeName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free; on failure the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace pellary::app

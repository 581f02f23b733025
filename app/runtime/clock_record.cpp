#include "app/runtime/clock_record.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/foundation/file_io.h"

namespace pellary::app {
namespace {

constexpr std::string_view recordHeader = "pellary-clock 1";
constexpr std::size_t mostSkips = 32;

std::string bootIdOfThisStart() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(file, id)) return {};
  const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
  });
  return plain ? id : std::string();
}

// Numbers in the record never depend on the locale.
void appendNumber(std::string& out, double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

std::optional<double> readNumber(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  double value = 0;
  const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (read.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(read.ptr - rest.data()));
  return value;
}

std::optional<std::string> readWord(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::size_t end = std::min(rest.find(' '), rest.size());
  if (end == 0) return std::nullopt;
  std::string word(rest.substr(0, end));
  rest.remove_prefix(end);
  return word;
}

}  // namespace

BootClockReading systemBootClock() {
  static const std::string bootId = bootIdOfThisStart();
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return {};
  return {bootId, static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9};
}

ClockRecord::ClockRecord(std::filesystem::path file, BootClock bootClock)
    : file_(std::move(file)), bootClock_(std::move(bootClock)) {}

void ClockRecord::begin(Date now, std::optional<Date> newest) {
  const BootClockReading boot = bootClock_();
  Outcome outcome;
  {
    MutexLock lock(mutex_);
    readLocked();
    // From another start of the computer the clock is taken to have run
    // true: the reading is taken as it is, and the correction kept.
    outcome = takeReadingLocked(now, boot);
    if (!newest) {
      outcome.changed = !correction_.isNone();
      correction_ = {};
    } else if (now + correction_.shift < *newest) {
      // Whatever the time since the newest entry, none is known to have passed.
      addSkipLocked(now + correction_.shift, *newest, now);
      correction_.shift = *newest - now;
      outcome.changed = true;
      outcome.behind = correction_.shift;
    }
    writeLocked();
  }
  tell(outcome);
}

void ClockRecord::observe(Date now) {
  const BootClockReading boot = bootClock_();
  Outcome outcome;
  {
    MutexLock lock(mutex_);
    outcome = takeReadingLocked(now, boot);
    if (outcome.changed) writeLocked();
  }
  tell(outcome);
}

void ClockRecord::foundBehind(Date reading, Date newest) {
  const BootClockReading boot = bootClock_();
  Outcome outcome;
  {
    MutexLock lock(mutex_);
    outcome = takeReadingLocked(reading, boot);
    if (reading + correction_.shift < newest) {
      addSkipLocked(reading + correction_.shift, newest, reading);
      correction_.shift = newest - reading;
      outcome.changed = true;
      outcome.behind = correction_.shift;
    }
    if (outcome.changed) writeLocked();
  }
  tell(outcome);
}

void ClockRecord::save(Date now) {
  const BootClockReading boot = bootClock_();
  Outcome outcome;
  {
    MutexLock lock(mutex_);
    outcome = takeReadingLocked(now, boot);
    writeLocked();
  }
  tell(outcome);
}

ClockCorrection ClockRecord::correction() const {
  MutexLock lock(mutex_);
  return correction_;
}

void ClockRecord::onChange(std::function<void(const ClockCorrection&)> handler) {
  MutexLock lock(mutex_);
  onChange_ = std::move(handler);
}

void ClockRecord::onBehind(std::function<void(double seconds)> handler) {
  MutexLock lock(mutex_);
  onBehind_ = std::move(handler);
}

// The clock moved by `drift` more than the computer's running time since the
// last reading. Back: the history's time runs on, ahead of the clock. Forward:
// it first takes up what the clock was behind; past that the history's time
// leaps with the clock, and the leap is time that did not pass.
ClockRecord::Outcome ClockRecord::takeReadingLocked(Date now, const BootClockReading& boot) {
  Outcome outcome;
  const bool sameStart =
      anchor_ && !boot.bootId.empty() && anchor_->bootId == boot.bootId && boot.seconds >= anchor_->bootSeconds;
  if (sameStart) {
    const double drift = (now - anchor_->wall) - (boot.seconds - anchor_->bootSeconds);
    if (drift < -stepTolerance) {
      correction_.shift -= drift;
      outcome.changed = true;
      outcome.behind = correction_.shift;
    } else if (drift > stepTolerance) {
      const Date expected = now - drift + correction_.shift;
      const double leap = drift - correction_.shift;
      correction_.shift = std::max(0.0, correction_.shift - drift);
      if (leap > stepTolerance) addSkipLocked(expected, expected + leap, now);
      // What is left within the clocks' unevenness is no shift.
      if (correction_.shift <= stepTolerance) correction_.shift = 0;
      outcome.changed = true;
    }
  }
  anchor_ = Anchor{boot.bootId, boot.seconds, now};
  return outcome;
}

void ClockRecord::addSkipLocked(Date from, Date to, Date now) {
  if (!(to > from)) return;
  auto& skips = correction_.skips;
  skips.push_back({from, to});
  std::sort(skips.begin(), skips.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  std::vector<ClockCorrection::Skip> merged;
  for (const auto& skip : skips) {
    if (!merged.empty() && skip.from <= merged.back().to) {
      merged.back().to = std::max(merged.back().to, skip.to);
    } else {
      merged.push_back(skip);
    }
  }
  // Too many: the two closest become one, which lengthens a few lifetimes
  // by the time between them and shortens none.
  while (merged.size() > mostSkips) {
    std::size_t closest = 0;
    for (std::size_t i = 1; i + 1 < merged.size(); ++i) {
      if (merged[i + 1].from - merged[i].to < merged[closest + 1].from - merged[closest].to) closest = i;
    }
    merged[closest].to = merged[closest + 1].to;
    merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
  }
  // A skip matters only to entries dated before its end, whose lifetimes
  // start no later than that end does: once even that start is past every
  // lifetime, the skip and all before it are forgotten.
  double after = 0;
  std::size_t keepFrom = 0;
  for (std::size_t i = merged.size(); i-- > 0;) {
    if (merged[i].to - correction_.shift + after + longestLifetime < now) {
      keepFrom = i + 1;
      break;
    }
    after += merged[i].to - merged[i].from;
  }
  merged.erase(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(keepFrom));
  skips = std::move(merged);
}

// A record that cannot be written is not kept: the next start then takes its
// reading as it finds it, which counts nothing twice.
void ClockRecord::writeLocked() {
  const bool plainId = anchor_ && !anchor_->bootId.empty() && anchor_->bootId.size() <= 64 &&
                       std::all_of(anchor_->bootId.begin(), anchor_->bootId.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
                       });
  std::string text(recordHeader);
  text += ' ';
  text += plainId ? anchor_->bootId : std::string("-");
  text += ' ';
  appendNumber(text, anchor_ ? anchor_->bootSeconds : 0);
  text += ' ';
  appendNumber(text, anchor_ ? anchor_->wall.secondsSince1970 : 0);
  text += ' ';
  appendNumber(text, correction_.shift);
  text += '\n';
  for (const auto& skip : correction_.skips) {
    appendNumber(text, skip.from.secondsSince1970);
    text += ' ';
    appendNumber(text, skip.to.secondsSince1970);
    text += '\n';
  }
  try {
    writeFileAtomically(file_, Bytes(text.begin(), text.end()));
  } catch (const std::exception&) {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
}

// A record that is missing or cannot be read counts as none: the reading is
// then taken as it is found.
void ClockRecord::readLocked() {
  anchor_.reset();
  correction_ = {};
  std::optional<Bytes> bytes;
  try {
    bytes = readFileIfExists(file_);
  } catch (const std::exception&) {
    return;
  }
  if (!bytes || bytes->size() > 4096) return;
  const std::string text(bytes->begin(), bytes->end());
  std::string_view rest(text);
  auto line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view found = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return found;
  };
  std::optional<std::string_view> first = line();
  if (!first || !first->starts_with(recordHeader)) return;
  std::string_view fields = first->substr(recordHeader.size());
  const auto bootId = readWord(fields);
  const auto bootSeconds = readNumber(fields);
  const auto wall = readNumber(fields);
  const auto shift = readNumber(fields);
  if (!bootId || !bootSeconds || !wall || !shift || !fields.empty() || *shift < 0) return;
  ClockCorrection correction{*shift, {}};
  while (!rest.empty()) {
    std::optional<std::string_view> skipLine = line();
    if (!skipLine) return;
    const auto from = readNumber(*skipLine);
    const auto to = readNumber(*skipLine);
    if (!from || !to || !skipLine->empty() || !(*to > *from)) return;
    if (!correction.skips.empty() && *from < correction.skips.back().to.secondsSince1970) return;
    correction.skips.push_back({Date::fromSecondsSince1970(*from), Date::fromSecondsSince1970(*to)});
  }
  if (correction.skips.size() > mostSkips) return;
  anchor_ = Anchor{*bootId == "-" ? std::string() : *bootId, *bootSeconds, Date::fromSecondsSince1970(*wall)};
  correction_ = std::move(correction);
}

void ClockRecord::tell(const Outcome& outcome) {
  std::function<void(const ClockCorrection&)> changed;
  std::function<void(double)> behind;
  ClockCorrection correction;
  {
    MutexLock lock(mutex_);
    if (outcome.changed) changed = onChange_;
    if (outcome.behind) behind = onBehind_;
    correction = correction_;
  }
  if (changed) changed(correction);
  if (behind) behind(*outcome.behind);
}

}  // namespace pellary::app

/*
 * Records the size and modification time of the database file at a clean end, and at the next
 * start tells whether the file still matches. noteCleanEnd writes the note and takeCleanEnd
 * consumes it, so each note vouches for one start at most. A write-ahead log with content rules
 * out both.
 */
#include "app/runtime/clean_end_record.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/foundation/file_io.h"

namespace pellary::app {
namespace {

struct FileState {
  std::int64_t size = 0;
  // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5000000007.
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileState&) const = default;
};

std::optional<FileState> stateOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileState{static_cast<std::int64_t>(status.st_size),
                   static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

bool logHoldsAnything(const std::filesystem::path& database) {
  std::error_code error;
  const auto size = std::filesystem::file_size(database.string() + "-wal", error);
  return !error && size > 0;
}

}  // namespace

CleanEndRecord::CleanEndRecord(std::filesystem::path database) : database_(std::move(database)) {}

std::filesystem::path CleanEndRecord::file() const {
  return database_.parent_path() / "tabrel.closed";
}

bool CleanEndRecord::takeCleanEnd() {
  std::optional<FileState> noted;
  if (std::ifstream in(file()); in) {
    FileState state;
    if (in >> state.size >> state.changedNanoseconds) noted = state;
  }
  std::error_code ignored;
  // Removed before the comparison, whatever its result, so a run that ends without a new note
  // leaves none behind.
  std::filesystem::remove(file(), ignored);
  // The test of noted comes first because two empty optionals compare equal: no note and no
  // database would otherwise pass as a match.
  return noted && !logHoldsAnything(database_) && stateOf(database_) == noted;
}

void CleanEndRecord::noteCleanEnd() {
  // Call this after the last write to the database; a later one changes its size or time and voids
  // the note.
  if (logHoldsAnything(database_)) return;
  const std::optional<FileState> state = stateOf(database_);
  if (!state) return;
  std::ostringstream text;
  text << state->size << " " << state->changedNanoseconds << "\n";
  try {
    writeFileAtomically(file(), bytesFromString(text.str()));
  } catch (const std::exception&) {
  }
}

}  // namespace pellary::app

#pragma once

#include <filesystem>

namespace pellary::app {

// The history's database file as the program left it when it last ended
// cleanly, noted beside it (tabrel.closed: its size and time of change, no
// content). A start that finds the file as it was left need not read every
// page to know it is whole; one that finds it changed since, or no note (the
// program ended without closing it, or the file came from elsewhere), reads
// it all.
class CleanEndRecord {
 public:
  explicit CleanEndRecord(std::filesystem::path database);

  // Whether the file is as the last clean end left it, with no write-ahead
  // log beside it. Forgets that end: until the next one, a start reads the
  // whole file.
  bool takeCleanEnd();
  // Notes the file as it is now; nothing when a write-ahead log with content
  // is beside it (the file is not all there is). Failures are silent: a
  // start then reads the whole file.
  void noteCleanEnd();

  std::filesystem::path file() const;

 private:
  std::filesystem::path database_;
};

}  // namespace pellary::app

#pragma once

#include <filesystem>
#include <stdexcept>

namespace pellary::app {

// Another process holds the data folder.
class AlreadyRunningError : public std::runtime_error {
 public:
  AlreadyRunningError() : std::runtime_error("Pellary is already running") {}
};

// An exclusive lock on a file in the data folder, held for the lock's
// lifetime, so that one process at a time reads and creates that folder's
// keys and writes its history. The kernel lets go of it when the process
// ends, however it ends; the file itself stays.
class DataFolderLock {
 public:
  static constexpr const char* fileName = "pellary.lock";

  // Takes the lock without waiting. Throws AlreadyRunningError when another
  // holder has it, std::filesystem::filesystem_error when the lock file
  // cannot be opened (a symlink in its place included).
  explicit DataFolderLock(const std::filesystem::path& folder);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

 private:
  int descriptor_ = -1;
};

}  // namespace pellary::app

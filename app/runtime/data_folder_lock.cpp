/*
 * Opens a file in the data folder and puts a non-blocking flock on it; the open descriptor carries
 * the lock until the destructor closes it.
 */
#include "app/runtime/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pellary::app {

DataFolderLock::DataFolderLock(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / fileName;
  descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor_ < 0) {
    throw std::filesystem::filesystem_error("Cannot open the lock file", path,
                                            std::error_code(errno, std::generic_category()));
  }
  int result = 0;
  do {
    result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  // Saved first because close may overwrite errno. The descriptor is closed by hand since no
  // destructor runs for an object whose constructor throws.
  const int error = errno;
  ::close(descriptor_);
  descriptor_ = -1;
  if (error == EWOULDBLOCK) throw AlreadyRunningError();
  throw std::filesystem::filesystem_error("Cannot lock the lock file", path,
                                          std::error_code(error, std::generic_category()));
}

DataFolderLock::~DataFolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace pellary::app

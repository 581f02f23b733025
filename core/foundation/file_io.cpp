/*
 * Creates private folders and reads and replaces whole files, reporting failures as
 * filesystem_error. A write goes to a temporary file beside the target, is flushed, and takes the
 * target's name only as the last step, so an earlier failure leaves the old content. Both write
 * overloads share that path through a sink that the producer calls.
 */
#include "core/foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/foundation/uuid.h"

namespace pellary {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

// Recurses to the nearest existing ancestor and creates folders on the way back. The empty path
// ends the recursion for relative paths: the parent of "a" is "".
void createPrivateDirectories(const fs::path& directory) {
  if (directory.empty()) return;
  std::error_code ec;
  if (fs::is_directory(directory, ec)) return;
  createPrivateDirectories(directory.parent_path());
  if (::mkdir(directory.c_str(), 0700) == 0) return;
  // Saved because the is_directory check below may change errno.
  const int saved = errno;
  // EEXIST is fine only when a folder won the race, not when a file is in the way.
  if (saved != EEXIST || !fs::is_directory(directory, ec)) {
    errno = saved == EEXIST ? ENOTDIR : saved;
    throwErrno("cannot create folder", directory);
  }
}

void restrictDirectoryToOwner(const fs::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) throwErrno("cannot read folder permissions", directory);
  // Only group and other bits count: 0750 leaves 050 and is reset, while 0500 passes unchanged.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  if (::chmod(directory.c_str(), 0700) != 0) throwErrno("cannot make folder private", directory);
}

void writeFileAtomically(const fs::path& path, const Bytes& data) {
  writeFileAtomically(path, [&](const FileContentSink& write) { write(data.data(), data.size()); });
}

void writeFileAtomically(const fs::path& path, const std::function<void(const FileContentSink&)>& produce) {
  // The same folder keeps the rename within one file system, and the random UUID keeps concurrent
  // writers from sharing a temporary file.
  const fs::path temporary =
      path.parent_path() / ("." + path.filename().string() + "." + Uuid::random().lowercased() + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno("cannot create file", temporary);
  const auto abandon = [&] {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = saved;
  };
  const FileContentSink write = [&](const std::uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    // write may accept fewer bytes than asked. If 4 of 10 are taken, the next call starts at
    // offset 4 with 6 left; an interrupted call is repeated from the same offset.
    while (written < size) {
      const ssize_t n = ::write(fd, data + written, size - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        throwErrno("cannot write file", temporary);
      }
      written += static_cast<std::size_t>(n);
    }
  };
  try {
    produce(write);
  } catch (...) {
    abandon();
    throw;
  }
  // Flushed before the rename, so that the target's name is not given to content still waiting to
  // reach the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    throwErrno("cannot flush file", temporary);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    throwErrno("cannot replace file", path);
  }
}

std::optional<Bytes> readFileIfExists(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The stream does not say why it failed to open, so the existence check separates a missing file
  // from one that cannot be opened. An empty file opens normally and gives empty Bytes, not
  // nullopt.
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    throw fs::filesystem_error("cannot open file", path, std::make_error_code(std::errc::permission_denied));
  }
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  return out;
}

}  // namespace pellary

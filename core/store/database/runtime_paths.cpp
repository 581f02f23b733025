/*
 * Works out the user's data and cache folders from the environment, with the home folder as
 * fallback, and prepares the application folder in which the database and blobs live. Only
 * resolve() changes the disk; the default folders are merely computed, and fail only when no home
 * folder can be found.
 */
#include "core/store/database/runtime_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/foundation/file_io.h"

namespace pellary {

namespace {

std::filesystem::path homeDirectory() {
  // An empty HOME counts as unset; any other value is taken as it stands, even a relative one.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // No HOME: ask the password database, as the shell would.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit, hence the fallback size. The strings of entry
  // lie in this buffer, so it must outlive them.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry gives 0 with a null result, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      *result->pw_dir) {
    return result->pw_dir;
  }
  throw std::filesystem::filesystem_error("cannot locate the home folder",
                                          std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::filesystem::path TabrelRuntimePaths::defaultApplicationSupportDirectory() {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && std::filesystem::path(data).is_absolute()) {
    return data;
  }
  return homeDirectory() / ".local" / "share";
}

std::filesystem::path TabrelRuntimePaths::defaultCacheDirectory() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME");
      cache && *cache && std::filesystem::path(cache).is_absolute()) {
    return cache;
  }
  return homeDirectory() / ".cache";
}

TabrelRuntimePaths TabrelRuntimePaths::resolve(const std::optional<std::filesystem::path>& applicationSupportURL) {
  // A given base is used unchecked, and the environment is then not read.
  const std::filesystem::path base =
      applicationSupportURL ? *applicationSupportURL : defaultApplicationSupportDirectory();
  const std::filesystem::path applicationFolder = base / "Pellary";
  createPrivateDirectories(applicationFolder);
  // A file already standing at the folder's name is an error, not a folder.
  if (!std::filesystem::is_directory(applicationFolder)) {
    throw std::filesystem::filesystem_error("cannot create folder", applicationFolder,
                                            std::make_error_code(std::errc::not_a_directory));
  }
  // After the folder check, so that a plain file's mode is never changed.
  restrictDirectoryToOwner(applicationFolder);
  return TabrelRuntimePaths{applicationFolder / "tabrel.sqlite", applicationFolder / "blobs"};
}

}  // namespace pellary

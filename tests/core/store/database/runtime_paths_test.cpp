/*
 * Checks on the real file system how TabrelRuntimePaths::resolve turns a base folder into the
 * database and blob paths, and what it creates on the way. Each test works under a temporary
 * folder of its own and reads permissions back with stat. The last test changes the process
 * environment and puts it back at its end, so it must not run beside other code that reads those
 * variables.
 */
#include "core/store/database/runtime_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

class TabrelRuntimePathsTest : public ::testing::Test {
 protected:
  // Keeps the nine permission bits and drops the file type. A failed stat is reported without
  // ending the test, and the zeroed struct then gives mode 0.
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
  }

  testing::TemporaryDirectory temporary_{"pellary-paths"};
  // Declared after temporary_ because members are initialised in that order and this one reads its
  // path.
  const fs::path root_ = temporary_.path();
};

TEST_F(TabrelRuntimePathsTest, CreatesTheApplicationFolderButNotTheBlobFolder) {
  const fs::path base = root_ / "missing" / "base";
  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(base);
  EXPECT_EQ(paths.databaseURL, base / "Pellary" / "tabrel.sqlite");
  EXPECT_EQ(paths.blobDirectoryURL, base / "Pellary" / "blobs");
  EXPECT_TRUE(fs::is_directory(base / "Pellary"));
  EXPECT_EQ(mode(base / "Pellary"), 0700u);
  // The missing parent has to be private too, not just the folder inside it.
  EXPECT_EQ(mode(base), 0700u);
  EXPECT_FALSE(fs::exists(paths.blobDirectoryURL));
  EXPECT_FALSE(fs::exists(paths.databaseURL));
  // A second call finds the folder already there and must give equal paths.
  EXPECT_EQ(TabrelRuntimePaths::resolve(base), paths);
}

TEST_F(TabrelRuntimePathsTest, AnApplicationFolderOpenToOthersIsMadePrivate) {
  for (const fs::perms wide : {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec,
                               fs::perms::owner_all | fs::perms::group_write}) {
    // One base for each mode, named by its decimal value: 0755 gives "493" and 0720 gives "464".
    const fs::path base = root_ / std::to_string(static_cast<unsigned>(wide));
    fs::create_directories(base / "Pellary");
    fs::permissions(base / "Pellary", wide);
    std::ofstream(base / "Pellary" / "kept") << "x";
    TabrelRuntimePaths::resolve(base);
    EXPECT_EQ(mode(base / "Pellary"), 0700u) << std::oct << static_cast<unsigned>(wide);
    EXPECT_TRUE(fs::exists(base / "Pellary" / "kept"));
  }
}

TEST_F(TabrelRuntimePathsTest, FilesInTheWayAreFileSystemErrors) {
  std::ofstream(root_ / "file") << "x";
  // Here the base itself is a file; below, the base is a folder but the name Pellary in it is
  // taken by a file.
  EXPECT_THROW(TabrelRuntimePaths::resolve(root_ / "file"), fs::filesystem_error);

  fs::create_directories(root_ / "base");
  std::ofstream(root_ / "base" / "Pellary") << "x";
  EXPECT_THROW(TabrelRuntimePaths::resolve(root_ / "base"), fs::filesystem_error);
}

TEST_F(TabrelRuntimePathsTest, DefaultBaseIsTheXdgDataFolder) {
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied at once, since setenv may invalidate what getenv returned; the pointers serve later
  // only to tell unset from empty.
  const std::string data = savedData ? savedData : "";
  const std::string home = savedHome ? savedHome : "";

  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  EXPECT_EQ(TabrelRuntimePaths::resolve().databaseURL, root_ / "data" / "Pellary" / "tabrel.sqlite");

  // Unset or relative: ~/.local/share.
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(TabrelRuntimePaths::resolve().databaseURL, root_ / "home" / ".local/share/Pellary/tabrel.sqlite");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TabrelRuntimePaths::defaultApplicationSupportDirectory(), root_ / "home" / ".local/share");

  // If it was unset before, the unsetenv above has already restored that state.
  if (savedData) ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  if (!savedHome) ::unsetenv("HOME");
}

}  // namespace
}  // namespace pellary

/*
 * Checks the file helpers that stores can build on: private folders, atomic replacement and
 * reading a file that may be missing. Writes go to a temporary file first, so the tests look at
 * the old content and also count directory entries to catch leftovers. Content can be passed whole
 * or produced piece by piece through a sink.
 */
#include "core/foundation/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  static unsigned mode(const fs::path& p) {
    // Zeroed, so a path that cannot be read gives mode 0, which matches none of the expected
    // modes.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  testing::TemporaryDirectory temporary{"pellary-file-io"};
  const fs::path root = temporary.path() / "root";  // not created yet: the tests create it
};

TEST_F(FileIoTest, CreatesPrivateFoldersAndFiles) {
  const fs::path folder = root / "a" / "b";
  createPrivateDirectories(folder);
  createPrivateDirectories(folder);  // existing is fine
  // Folders created along the way are as private as the last one.
  EXPECT_EQ(mode(root / "a"), 0700u);
  EXPECT_EQ(mode(folder), 0700u);

  writeFileAtomically(folder / "f", bytesFromString("one"));
  writeFileAtomically(folder / "f", bytesFromString("two"));
  EXPECT_EQ(mode(folder / "f"), 0600u);
  EXPECT_EQ(readFileIfExists(folder / "f"), bytesFromString("two"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left
  EXPECT_FALSE(readFileIfExists(folder / "missing").has_value());
}

TEST_F(FileIoTest, AFileInTheWayOfAFolderIsAnError) {
  createPrivateDirectories(root);
  writeFileAtomically(root / "taken", bytesFromString("x"));
  EXPECT_THROW(createPrivateDirectories(root / "taken"), fs::filesystem_error);
  // A file further up the path fails in the same way as one at its end.
  EXPECT_THROW(createPrivateDirectories(root / "taken" / "below"), fs::filesystem_error);
}

TEST_F(FileIoTest, AFailedWriteKeepsTheOldFile) {
  createPrivateDirectories(root);
  writeFileAtomically(root / "f", bytesFromString("kept"));
  // Writing does not create the missing parent folder; the caller has to do that first.
  EXPECT_THROW(writeFileAtomically(root / "no-such-folder" / "f", bytesFromString("x")), fs::filesystem_error);
  EXPECT_EQ(readFileIfExists(root / "f"), bytesFromString("kept"));

  // Content made in pieces: all of it lands, and a failure while making it
  // keeps the old file and leaves no temporary one behind.
  writeFileAtomically(root / "g", [](const FileContentSink& write) {
    for (const char* piece : {"one ", "two ", "three"}) {
      // The length leaves out the terminating zero, so the pieces join without gaps into 13 bytes.
      write(reinterpret_cast<const std::uint8_t*>(piece), std::char_traits<char>::length(piece));
    }
  });
  EXPECT_EQ(readFileIfExists(root / "g"), bytesFromString("one two three"));
  EXPECT_THROW(writeFileAtomically(root / "f",
                                   [](const FileContentSink& write) {
                                     // Four bytes have already been handed over when the exception
                                     // comes. It must reach the caller with its own type, and the
                                     // partial content must never appear under the name "f".
                                     write(reinterpret_cast<const std::uint8_t*>("half"), 4);
                                     throw std::runtime_error("sealing failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(readFileIfExists(root / "f"), bytesFromString("kept"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++files;
  // Just f and g; a leftover temporary file would make it three.
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace pellary

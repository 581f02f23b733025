/*
 * Checks AESGCMBlobStore by looking at the files it leaves on disk. store() seals content and
 * names its file after a keyed digest of that content, and load() opens the file with the key and
 * the path it was asked for. The tests place copies, cut files, links and files under the earlier
 * naming directly below the root, then see whether store(), load() and remove() accept, replace or
 * refuse them. Expected paths are computed separately by keyedBlobPath and digestBlobPath.
 */
#include "core/store/database/encrypted_blob_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/store/keys/aes_gcm.h"
#include "core/store/keys/crypto_box.h"
#include "tests/core/store/database/blob_names.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

using testing::digestBlobPath;
using testing::keyedBlobPath;

class EncryptedBlobStoreTest : public ::testing::Test {
 protected:
  fs::path root() const { return directory_.path() / "blobs"; }
  // The file has to exist, as the optional result is dereferenced without a check.
  Bytes readAll(const std::string& relativePath) const { return *readFileIfExists(root() / relativePath); }

  testing::TemporaryDirectory directory_;
  Bytes key_ = Bytes(32, 0x42);
  // Built from the two members above, so it has to be declared after them.
  AESGCMBlobStore store_{root(), key_};
};

// Errors of another type are not caught, so they leave this function and fail the test that called
// it.
void expectBlobError(const std::function<void()>& operation, EncryptedBlobStoreError::Code code) {
  try {
    operation();
    ADD_FAILURE() << "no error";
  } catch (const EncryptedBlobStoreError& error) {
    EXPECT_EQ(error.code(), code);
  }
}

TEST_F(EncryptedBlobStoreTest, StoresEachContentOnceUnderItsKeyedName) {
  Bytes data = bytesOf("a large clipboard image");
  std::string path = store_.store(data);
  EXPECT_EQ(path, keyedBlobPath(key_, data));
  // Two characters for the folder, a slash, 64 for the name and 5 after it make 72.
  EXPECT_EQ(path.size(), 72u);

  Bytes first = readAll(path);
  // Sealing adds a nonce of 12 bytes and a tag of 16, so a file is 28 bytes longer than its
  // content.
  EXPECT_EQ(first.size(), data.size() + 28);
  EXPECT_EQ(store_.store(data), path);
  // Sealing again with a new nonce would give different bytes, so equal bytes show that the second
  // store() left the file alone.
  EXPECT_EQ(readAll(path), first) << "an intact file is not rewritten";
  EXPECT_EQ(store_.load(path), data);

  EXPECT_EQ(fs::status(root() / path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(root() / path.substr(0, 2)).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);

  // The same content under another key gets another name.
  testing::TemporaryDirectory other;
  EXPECT_NE(AESGCMBlobStore(other.path(), Bytes(32, 0x43)).store(data), path);
}

TEST_F(EncryptedBlobStoreTest, NoFileIsNamedByTheDigestOfItsContent) {
  std::vector<Bytes> contents{{}, bytesOf("a known document"), Bytes(300'000, 0x5A)};
  for (const auto& data : contents) store_.store(data);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string name = entry.path().filename().string();
    for (const auto& data : contents) {
      const std::string digest = sha256Hex(data);
      // Searches within the name, so a digest with something before or after it would be found
      // too.
      EXPECT_EQ(name.find(digest), std::string::npos) << name;
    }
  }
  // Guards the loop above, which would pass without checking anything if it met no files.
  EXPECT_EQ(files, contents.size());
}

TEST_F(EncryptedBlobStoreTest, FilesOfTheEarlierNamingStillLoadAndNameTheirNewPath) {
  Bytes data = bytesOf("stored before the names were keyed");
  const std::string earlier = digestBlobPath(data);
  createPrivateDirectories(root() / earlier.substr(0, 2));
  // Sealed with its own earlier path as the associated data, because load() passes the path it is
  // given and would refuse a file sealed under any other text.
  writeFileAtomically(root() / earlier, aesgcm::sealCombined(data, key_, bytesOf(earlier)));

  EXPECT_EQ(store_.load(earlier), data);
  EXPECT_EQ(store_.currentRelativePath(earlier), keyedBlobPath(key_, data));
  // Storing the content again writes a second file under the keyed name and leaves the earlier
  // one, so both are listed below. A path that is already current has no new path to name.
  const std::string current = store_.store(data);
  EXPECT_EQ(store_.currentRelativePath(current), std::nullopt);
  EXPECT_EQ(store_.currentRelativePath("loose"), std::nullopt);
  EXPECT_EQ(store_.currentRelativePath("ab/" + std::string(64, 'a')), std::nullopt) << "folder must repeat the name";

  auto listed = store_.storedRelativePaths();
  // Sorted on both sides because the listing comes in no promised order.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected{earlier, current};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST_F(EncryptedBlobStoreTest, EmptyDataIsA28ByteFile) {
  std::string path = store_.store({});
  EXPECT_EQ(path, keyedBlobPath(key_, Bytes{}));
  EXPECT_EQ(readAll(path).size(), 28u);
  EXPECT_EQ(store_.load(path), Bytes{});
}

TEST_F(EncryptedBlobStoreTest, ExistingFileOfTheWrongLengthIsRewritten) {
  Bytes data = bytesOf("content whose file was cut off");
  std::string path = keyedBlobPath(key_, data);
  createPrivateDirectories(root() / path.substr(0, 2));
  // These 7 bytes stand where the 30 bytes of content should take up 58. store() may keep a file
  // that is already there, and the wrong length is what makes it write this one again.
  writeFileAtomically(root() / path, bytesOf("garbage"));

  EXPECT_EQ(store_.store(data), path);
  EXPECT_EQ(readAll(path).size(), data.size() + 28);
  EXPECT_EQ(store_.load(path), data);
}

TEST_F(EncryptedBlobStoreTest, RejectsPathsOutsideTheRootInEveryOperation) {
  // The name with two dots in the middle is refused although it does not leave its folder. The
  // last path is given its length of 6 so that the zero byte stays in it; system calls would stop
  // there and open another name.
  for (const std::string& bad : std::vector<std::string>{"", "/etc/passwd", "../outside", "ab/../../outside",
                                                         "ab/name..with-dots", std::string("ab/x\0y", 6)}) {
    SCOPED_TRACE(bad);
    expectBlobError([&] { store_.load(bad); }, EncryptedBlobStoreError::Code::invalidRelativePath);
    expectBlobError([&] { store_.remove(bad); }, EncryptedBlobStoreError::Code::invalidRelativePath);
  }
  EXPECT_FALSE(fs::exists(directory_.path() / "outside"));
}

TEST_F(EncryptedBlobStoreTest, FileOpensOnlyUnderItsOwnNameAndKey) {
  Bytes data = bytesOf("bound to its path");
  std::string path = store_.store(data);
  std::string other = store_.store(bytesOf("another blob"));
  // Puts a properly sealed file under another blob's name. The key fits, so only the path bound
  // into the seal can give the swap away.
  fs::copy_file(root() / path, root() / other, fs::copy_options::overwrite_existing);

  EXPECT_THROW(store_.load(other), CryptoAuthenticationFailure);
  // Same file, other spelling: the associated data is the text as given.
  EXPECT_THROW(store_.load(path.substr(0, 2) + "/./" + path.substr(3)), CryptoAuthenticationFailure);
  EXPECT_THROW(AESGCMBlobStore(root(), Bytes(32, 0x43)).load(path), CryptoAuthenticationFailure);
  // A file that is not there is a file system error, which lets callers tell a missing blob from
  // one that fails authentication.
  EXPECT_THROW(store_.load("00/" + std::string(64, '0')), fs::filesystem_error);
}

TEST_F(EncryptedBlobStoreTest, DamagedFilesFailToLoad) {
  std::string path = store_.store(bytesOf("soon damaged"));
  Bytes sealed = readAll(path);

  Bytes flipped = sealed;
  // One bit just past the 12-byte nonce, in the sealed content. The length is unchanged, so only
  // authentication can notice.
  flipped[15] ^= 0x01;
  writeFileAtomically(root() / path, flipped);
  EXPECT_THROW(store_.load(path), CryptoAuthenticationFailure);

  // One byte less than the 28 of a sealed empty content. Such a file cannot hold a nonce and a
  // tag, so it is refused for its size and not as a failed authentication.
  writeFileAtomically(root() / path, Bytes(sealed.begin(), sealed.begin() + 27));
  try {
    store_.load(path);
    ADD_FAILURE() << "no error";
  } catch (const CryptoLibraryError& error) {
    EXPECT_EQ(error.code(), CryptoLibraryError::Code::invalidParameterSize);
  }
}

TEST_F(EncryptedBlobStoreTest, RemoveTidiesEmptyFolders) {
  // Two contents sharing a subfolder.
  std::string first = store_.store(bytesOf("0"));
  std::string second;
  // Subfolders are named by the first two characters of the keyed name, so the loop tries one
  // number after another until a content falls into the same folder as the first.
  for (int i = 1; second.empty(); ++i) {
    Bytes candidate = bytesOf(std::to_string(i));
    if (keyedBlobPath(key_, candidate).substr(0, 2) == first.substr(0, 2)) second = store_.store(candidate);
  }
  fs::path folder = root() / first.substr(0, 2);

  store_.remove(first);
  EXPECT_FALSE(fs::exists(root() / first));
  // The folder still holds the second blob, so it may go only when that one is removed.
  EXPECT_TRUE(fs::exists(folder));
  store_.remove(second);
  EXPECT_FALSE(fs::exists(folder));
  // Removing a blob that is already gone is no error, so a removal can be repeated.
  EXPECT_NO_THROW(store_.remove(second));

  // A file straight in the root: removing it leaves no root behind.
  writeFileAtomically(root() / "loose", bytesOf("x"));
  store_.remove("loose");
  EXPECT_FALSE(fs::exists(root()));
  // The root was removed along with its last file, so store() has to create it again.
  std::string again = store_.store(bytesOf("0"));
  EXPECT_EQ(store_.load(again), bytesOf("0"));
}

TEST_F(EncryptedBlobStoreTest, LinksAtBlobFilesAreNeverFollowed) {
  struct Case {
    const char* name;
    bool dangling;
  };
  for (const Case& c : {Case{"dangling", true}, Case{"to an existing file", false}}) {
    SCOPED_TRACE(c.name);
    const Bytes data = bytesOf(std::string("linked ") + c.name);
    const std::string path = keyedBlobPath(key_, data);
    const fs::path target = directory_.path() / (c.dangling ? "nothing-here" : "someone-elses-file");
    const Bytes foreign = bytesOf("someone else's file");
    if (!c.dangling) writeFileAtomically(target, foreign);
    createPrivateDirectories(root() / path.substr(0, 2));
    // The link sits exactly where store() would put this content, so each operation below meets it
    // under a valid name.
    fs::create_symlink(target, root() / path);

    try {
      store_.load(path);
      ADD_FAILURE() << "loaded through a link";
    } catch (const fs::filesystem_error& error) {
      // This is the code the system gives when it is told not to follow a link and meets one, and
      // it comes for both targets, whether or not there is a file behind the link.
      EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
      EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos);
    }
    // A store replaces the link with its own file.
    EXPECT_EQ(store_.store(data), path);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root() / path)));
    EXPECT_EQ(store_.load(path), data);

    fs::remove(root() / path);
    // Placed a second time because store() has replaced the first link with a real file. remove()
    // then has to delete the link itself and leave the target as it was.
    fs::create_symlink(target, root() / path);
    store_.remove(path);
    // symlink_status looks at the link and not at its target; plain exists() would also be false
    // for a dangling link that is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / path)));

    if (c.dangling) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    } else {
      EXPECT_EQ(readFileIfExists(target), foreign);
    }
  }
}

TEST_F(EncryptedBlobStoreTest, ALinkedSubfolderIsNeverFollowed) {
  const Bytes data = bytesOf("behind a linked folder");
  const std::string path = keyedBlobPath(key_, data);
  const fs::path elsewhere = directory_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere, root() / path.substr(0, 2));

  // The link here is the folder and not the file, so a check of the last part of the path alone
  // would let the blob be written elsewhere.
  EXPECT_THROW(store_.store(data), fs::filesystem_error);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // A correctly sealed file behind the link, so that load() can fail only because of the linked
  // folder and not because the file is missing or damaged.
  writeFileAtomically(elsewhere / path.substr(3), aesgcm::sealCombined(data, key_, bytesOf(path)));
  EXPECT_THROW(store_.load(path), fs::filesystem_error);
}

TEST_F(EncryptedBlobStoreTest, FileSystemErrorsNeverNameABlob) {
  const std::string missing = keyedBlobPath(key_, bytesOf("never stored"));
  try {
    store_.load(missing);
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(error.path1().empty());
    // The 64 characters after the folder and the slash are the blob's name. It must be missing
    // from the message as well as from the error's path, since either may end up in a log.
    EXPECT_EQ(std::string(error.what()).find(missing.substr(3, 64)), std::string::npos) << error.what();
  }

  // A file where the subfolder belongs makes the write fail.
  const Bytes data = bytesOf("cannot be written");
  const std::string blocked = keyedBlobPath(key_, data);
  // A regular file takes the subfolder's name, so the folder cannot be created and store() fails
  // before it can write the blob.
  writeFileAtomically(root() / blocked.substr(0, 2), bytesOf("in the way"));
  try {
    store_.store(data);
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_TRUE(error.path1().empty());
    EXPECT_EQ(std::string(error.what()).find(blocked.substr(3, 64)), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find(root().string()), std::string::npos) << error.what();
  }
}

TEST_F(EncryptedBlobStoreTest, AnExistingRootOpenToOthersIsMadePrivate) {
  // The fixture's store has already made the root private, so it is opened up again here to stand
  // for a folder that existed with wider rights.
  fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  AESGCMBlobStore reopened(root(), key_);
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(EncryptedBlobStoreTest, RefusesKeysThatAreNot32Bytes) {
  fs::path elsewhere = directory_.path() / "never";
  expectBlobError([&] { AESGCMBlobStore(elsewhere, Bytes(16, 1)); }, EncryptedBlobStoreError::Code::invalidKeyLength);
  // The key's length is checked before anything is created, so a refused key leaves no folder
  // behind.
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace pellary

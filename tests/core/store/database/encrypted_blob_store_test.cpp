#include "core/store/database/encrypted_blob_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/store/keys/aes_gcm.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

class EncryptedBlobStoreTest : public ::testing::Test {
 protected:
  fs::path root() const { return directory_.path() / "blobs"; }
  Bytes readAll(const std::string& relativePath) const { return *readFileIfExists(root() / relativePath); }

  testing::TemporaryDirectory directory_;
  Bytes key_ = Bytes(32, 0x42);
  AESGCMBlobStore store_{root(), key_};
};

void expectBlobError(const std::function<void()>& operation, EncryptedBlobStoreError::Code code) {
  try {
    operation();
    ADD_FAILURE() << "no error";
  } catch (const EncryptedBlobStoreError& error) {
    EXPECT_EQ(error.code(), code);
  }
}

TEST_F(EncryptedBlobStoreTest, StoresEachContentOnceUnderItsDigest) {
  Bytes data = bytesOf("a large clipboard image");
  std::string path = store_.store(data);
  std::string digest = sha256Hex(data);
  EXPECT_EQ(path, digest.substr(0, 2) + "/" + digest);
  EXPECT_EQ(path.size(), 67u);

  Bytes first = readAll(path);
  EXPECT_EQ(first.size(), data.size() + 28);
  EXPECT_EQ(store_.store(data), path);
  EXPECT_EQ(readAll(path), first) << "an intact file is not rewritten";
  EXPECT_EQ(store_.load(path), data);

  EXPECT_EQ(fs::status(root() / path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(root() / path.substr(0, 2)).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(EncryptedBlobStoreTest, EmptyDataIsA28ByteFile) {
  std::string path = store_.store({});
  EXPECT_EQ(path.substr(3), sha256Hex(Bytes{}));
  EXPECT_EQ(readAll(path).size(), 28u);
  EXPECT_EQ(store_.load(path), Bytes{});
}

TEST_F(EncryptedBlobStoreTest, ExistingFileOfTheWrongLengthIsRewritten) {
  Bytes data = bytesOf("content whose file was cut off");
  std::string digest = sha256Hex(data);
  std::string path = digest.substr(0, 2) + "/" + digest;
  createPrivateDirectories(root() / digest.substr(0, 2));
  writeFileAtomically(root() / path, bytesOf("garbage"));

  EXPECT_EQ(store_.store(data), path);
  EXPECT_EQ(readAll(path).size(), data.size() + 28);
  EXPECT_EQ(store_.load(path), data);
}

TEST_F(EncryptedBlobStoreTest, RejectsPathsOutsideTheRootInEveryOperation) {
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
  fs::copy_file(root() / path, root() / other, fs::copy_options::overwrite_existing);

  EXPECT_THROW(store_.load(other), CryptoAuthenticationFailure);
  // Same file, other spelling: the associated data is the text as given.
  EXPECT_THROW(store_.load(path.substr(0, 2) + "/./" + path.substr(3)), CryptoAuthenticationFailure);
  EXPECT_THROW(AESGCMBlobStore(root(), Bytes(32, 0x43)).load(path), CryptoAuthenticationFailure);
  EXPECT_THROW(store_.load("00/" + std::string(64, '0')), fs::filesystem_error);
}

TEST_F(EncryptedBlobStoreTest, DamagedFilesFailToLoad) {
  std::string path = store_.store(bytesOf("soon damaged"));
  Bytes sealed = readAll(path);

  Bytes flipped = sealed;
  flipped[15] ^= 0x01;
  writeFileAtomically(root() / path, flipped);
  EXPECT_THROW(store_.load(path), CryptoAuthenticationFailure);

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
  for (int i = 1; second.empty(); ++i) {
    Bytes candidate = bytesOf(std::to_string(i));
    if (sha256Hex(candidate).substr(0, 2) == first.substr(0, 2)) second = store_.store(candidate);
  }
  fs::path folder = root() / first.substr(0, 2);

  store_.remove(first);
  EXPECT_FALSE(fs::exists(root() / first));
  EXPECT_TRUE(fs::exists(folder));
  store_.remove(second);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_NO_THROW(store_.remove(second));

  // A file straight in the root: removing it leaves no root behind.
  writeFileAtomically(root() / "loose", bytesOf("x"));
  store_.remove("loose");
  EXPECT_FALSE(fs::exists(root()));
  std::string again = store_.store(bytesOf("0"));
  EXPECT_EQ(store_.load(again), bytesOf("0"));
}

TEST_F(EncryptedBlobStoreTest, RefusesKeysThatAreNot32Bytes) {
  fs::path elsewhere = directory_.path() / "never";
  expectBlobError([&] { AESGCMBlobStore(elsewhere, Bytes(16, 1)); }, EncryptedBlobStoreError::Code::invalidKeyLength);
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace pellary

#include "core/store/database/encrypted_blob_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/store/keys/aes_gcm.h"
#include "core/store/keys/crypto_box.h"

namespace pellary {

namespace fs = std::filesystem;

namespace {

// The HKDF info under which the name key is derived from the blob key.
constexpr std::string_view nameKeyInfo = "pellary.blob-names.v1";
constexpr std::string_view currentSuffix = ".blob";
constexpr std::size_t digestHexLength = 64;

const char* messageFor(EncryptedBlobStoreError::Code code) {
  switch (code) {
    case EncryptedBlobStoreError::Code::invalidKeyLength:
      return "The blob store key must be 32 bytes long.";
    case EncryptedBlobStoreError::Code::invalidRelativePath:
      return "The blob path is not a valid path inside the blob folder.";
    case EncryptedBlobStoreError::Code::invalidSealedPayload:
      return "The blob could not be sealed.";
  }
  return "Blob store error.";
}

fs::path withoutTrailingSeparator(fs::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

Bytes utf8(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int hexValue(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

// `xx/<64 hex digits><suffix>` whose folder repeats the name's first two digits.
bool isBlobName(std::string_view path, std::string_view suffix) {
  if (path.size() != 3 + digestHexLength + suffix.size() || path[2] != '/') return false;
  if (path.substr(3 + digestHexLength) != suffix) return false;
  std::string_view digits = path.substr(3, digestHexLength);
  return isLowerHex(digits) && path.substr(0, 2) == digits.substr(0, 2);
}

// Blob errors keep the file system's reason but never the file's name: a name
// would tell which content the store holds.
[[noreturn]] void throwUnnamed(std::string_view what, std::error_code code) {
  throw fs::filesystem_error(std::string(what), code);
}

[[noreturn]] void throwUnnamed(std::string_view what, int error) {
  if (error == ELOOP) {
    throwUnnamed("A blob file or folder is a symbolic link, which Pellary does not follow",
                 std::error_code(error, std::generic_category()));
  }
  throwUnnamed(what, std::error_code(error, std::generic_category()));
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// Opens the file for reading without following a link at the file or at its
// subfolder; -1 with errno set on failure.
int openWithoutFollowing(const fs::path& root, const fs::path& file) {
  const fs::path folder = file.parent_path();
  if (folder == root) return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  Descriptor folderDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folderDescriptor.get() < 0) return -1;
  const int descriptor = ::openat(folderDescriptor.get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int saved = errno;
  ::close(folderDescriptor.release());
  errno = saved;
  return descriptor;
}

// The size of the regular file there, or nothing (missing, a link, anything else).
std::optional<std::uintmax_t> regularFileSize(const fs::path& root, const fs::path& file) {
  Descriptor descriptor(openWithoutFollowing(root, file));
  struct stat status {};
  if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uintmax_t>(status.st_size);
}

Bytes readBlobFile(const fs::path& root, const fs::path& file) {
  Descriptor descriptor(openWithoutFollowing(root, file));
  if (descriptor.get() < 0) throwUnnamed("Cannot open a blob file", errno);
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) throwUnnamed("Cannot read a blob file", errno);
  if (!S_ISREG(status.st_mode)) throwUnnamed("A blob file is not a regular file", EINVAL);
  // One byte more than the file holds, so that the end shows without growing.
  Bytes bytes(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(done * 2);  // the file grew since fstat
    const ssize_t count = ::read(descriptor.get(), bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwUnnamed("Cannot read a blob file", errno);
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  bytes.resize(done);
  return bytes;
}

void refuseLinkedFolder(const fs::path& root, const fs::path& folder) {
  if (folder == root) return;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(folder, error))) throwUnnamed({}, ELOOP);
}

}  // namespace

EncryptedBlobStoreError::EncryptedBlobStoreError(Code code) : std::runtime_error(messageFor(code)), code_(code) {}

AESGCMBlobStore::AESGCMBlobStore(const fs::path& rootURL, const Bytes& key) {
  if (key.size() != aesgcm::keyByteCount)
    throw EncryptedBlobStoreError(EncryptedBlobStoreError::Code::invalidKeyLength);
  root_ = withoutTrailingSeparator(rootURL);
  key_ = key;
  nameKey_ = OpenSslCryptoBox().deriveKey(key_, {}, utf8(nameKeyInfo), aesgcm::keyByteCount);
  createPrivateDirectories(rootURL);
  restrictDirectoryToOwner(rootURL);
}

AESGCMBlobStore::~AESGCMBlobStore() {
  secureZero(key_);
  secureZero(nameKey_);
}

fs::path AESGCMBlobStore::fileURL(std::string_view relativePath) const {
  // A NUL would cut the path short at the system call.
  if (relativePath.empty() || relativePath.front() == '/' || relativePath.find("..") != std::string_view::npos ||
      relativePath.find('\0') != std::string_view::npos) {
    throw EncryptedBlobStoreError(EncryptedBlobStoreError::Code::invalidRelativePath);
  }
  fs::path resolved = (root_ / fs::path(relativePath)).lexically_normal();
  std::string rootText = root_.string();
  if (rootText.empty() || rootText.back() != '/') rootText += '/';
  if (resolved.string().rfind(rootText, 0) != 0) {
    throw EncryptedBlobStoreError(EncryptedBlobStoreError::Code::invalidRelativePath);
  }
  return resolved;
}

std::string AESGCMBlobStore::relativePathForDigest(const Bytes& contentDigest) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (HMAC(EVP_sha256(), nameKey_.data(), static_cast<int>(nameKey_.size()), contentDigest.data(), contentDigest.size(),
           mac, &macLength) == nullptr) {
    throw CryptoLibraryError(CryptoLibraryError::Code::libraryFailure, "HMAC-SHA256 failed");
  }
  std::string name = hexEncode(mac, macLength);
  return name.substr(0, 2) + "/" + name + std::string(currentSuffix);
}

std::string AESGCMBlobStore::store(const Bytes& data) {
  std::string relativePath = relativePathForDigest(sha256(data));
  fs::path file = fileURL(relativePath);
  const auto sealedSize = static_cast<std::uintmax_t>(data.size() + aesgcm::combinedOverhead);

  std::lock_guard lock(mutex_);
  // A file of the right size under this name is the same content; anything
  // else there (a cut-off or foreign file, a link) is replaced.
  if (regularFileSize(root_, file) == sealedSize) return relativePath;
  refuseLinkedFolder(root_, file.parent_path());
  try {
    createPrivateDirectories(file.parent_path());
    // The temporary file is created exclusively and renamed over the name,
    // so a link there is replaced, never followed. Sealed piece by piece
    // into it: a blob of megabytes is never held sealed whole.
    writeFileAtomically(file, [&](const FileContentSink& write) {
      std::uintmax_t written = 0;
      aesgcm::sealCombinedInPieces(data, key_, utf8(relativePath), [&](const std::uint8_t* piece, std::size_t size) {
        written += size;
        write(piece, size);
      });
      if (written != sealedSize) throw EncryptedBlobStoreError(EncryptedBlobStoreError::Code::invalidSealedPayload);
    });
  } catch (const fs::filesystem_error& error) {
    throwUnnamed("Cannot write a blob file", error.code());
  }
  return relativePath;
}

Bytes AESGCMBlobStore::load(const std::string& relativePath) {
  fs::path file = fileURL(relativePath);
  Bytes sealed;
  {
    std::lock_guard lock(mutex_);
    sealed = readBlobFile(root_, file);
  }
  // The path exactly as given is the associated data: another spelling of
  // the same file does not open.
  return aesgcm::openCombined(sealed, key_, utf8(relativePath));
}

void AESGCMBlobStore::remove(const std::string& relativePath) {
  fs::path file = fileURL(relativePath);
  std::lock_guard lock(mutex_);
  try {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return;
    // A link is removed itself; its target is left alone.
    fs::remove(file);
    fs::path folder = file.parent_path();
    if (!fs::is_symlink(fs::symlink_status(folder)) && fs::is_empty(folder)) fs::remove(folder);
  } catch (const fs::filesystem_error& error) {
    throwUnnamed("Cannot remove a blob file", error.code());
  }
}

std::vector<std::string> AESGCMBlobStore::storedRelativePaths() {
  // Only names this store writes, now or under the earlier naming, so that
  // nothing else in the folder is ever taken for a blob.
  std::vector<std::string> paths;
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (!fs::exists(root_, error) && !error) return paths;
  for (fs::directory_iterator folders(root_, error), end; !error && folders != end; folders.increment(error)) {
    std::string prefix = folders->path().filename().string();
    if (prefix.size() != 2 || !isLowerHex(prefix)) continue;
    std::error_code status;
    if (!folders->is_directory(status) || folders->is_symlink(status)) continue;
    std::error_code inner;
    for (fs::directory_iterator files(folders->path(), inner); !inner && files != end; files.increment(inner)) {
      std::string path = prefix + "/" + files->path().filename().string();
      if (!isBlobName(path, currentSuffix) && !isBlobName(path, {})) continue;
      if (files->is_regular_file(inner) && !files->is_symlink(inner)) paths.push_back(std::move(path));
    }
  }
  if (error) throw fs::filesystem_error("Cannot list the blob folder", root_, error);
  return paths;
}

std::optional<std::string> AESGCMBlobStore::currentRelativePath(const std::string& relativePath) {
  if (!isBlobName(relativePath, {})) return std::nullopt;
  // The earlier name is the content's SHA-256 digest itself.
  Bytes digest;
  digest.reserve(digestHexLength / 2);
  for (std::size_t i = 3; i < relativePath.size(); i += 2) {
    digest.push_back(static_cast<std::uint8_t>(hexValue(relativePath[i]) * 16 + hexValue(relativePath[i + 1])));
  }
  return relativePathForDigest(digest);
}

}  // namespace pellary

#include "core/store/database/encrypted_blob_store.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/store/keys/aes_gcm.h"

namespace pellary {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

EncryptedBlobStoreError::EncryptedBlobStoreError(Code code) : std::runtime_error(messageFor(code)), code_(code) {}

AESGCMBlobStore::AESGCMBlobStore(const fs::path& rootURL, const Bytes& key) {
  if (key.size() != aesgcm::keyByteCount)
    throw EncryptedBlobStoreError(EncryptedBlobStoreError::Code::invalidKeyLength);
  root_ = withoutTrailingSeparator(rootURL);
  key_ = key;
  createPrivateDirectories(rootURL);
}

AESGCMBlobStore::~AESGCMBlobStore() {
  secureZero(key_);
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

std::string AESGCMBlobStore::store(const Bytes& data) {
  std::string digest = sha256Hex(data);
  std::string relativePath = digest.substr(0, 2) + "/" + digest;
  fs::path file = fileURL(relativePath);
  const auto sealedSize = static_cast<std::uintmax_t>(data.size() + aesgcm::combinedOverhead);

  std::lock_guard lock(mutex_);
  // Content addressing makes an existing file of the right size the same
  // blob; anything else there (a cut-off or foreign file) is replaced.
  std::error_code error;
  if (fs::is_regular_file(fs::symlink_status(file, error)) && fs::file_size(file, error) == sealedSize && !error) {
    return relativePath;
  }
  createPrivateDirectories(file.parent_path());
  Bytes sealed = aesgcm::sealCombined(data, key_, utf8(relativePath));
  if (sealed.size() != sealedSize) throw EncryptedBlobStoreError(EncryptedBlobStoreError::Code::invalidSealedPayload);
  writeFileAtomically(file, sealed);
  return relativePath;
}

Bytes AESGCMBlobStore::load(const std::string& relativePath) {
  fs::path file = fileURL(relativePath);
  std::optional<Bytes> sealed;
  {
    std::lock_guard lock(mutex_);
    sealed = readFileIfExists(file);
  }
  if (!sealed) {
    throw fs::filesystem_error("Cannot read the blob file", file,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // The path exactly as given is the associated data: another spelling of
  // the same file does not open.
  return aesgcm::openCombined(*sealed, key_, utf8(relativePath));
}

void AESGCMBlobStore::remove(const std::string& relativePath) {
  fs::path file = fileURL(relativePath);
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return;
  fs::remove(file);
  fs::path folder = file.parent_path();
  if (fs::is_empty(folder)) fs::remove(folder);
}

std::vector<std::string> AESGCMBlobStore::storedRelativePaths() {
  // Only names this store writes (`xx/<64 hex digits>` starting with xx), so
  // that nothing else in the folder is ever taken for a blob.
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  std::vector<std::string> paths;
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (!fs::exists(root_, error) && !error) return paths;
  for (fs::directory_iterator folders(root_, error), end; !error && folders != end; folders.increment(error)) {
    std::string prefix = folders->path().filename().string();
    if (prefix.size() != 2 || !std::all_of(prefix.begin(), prefix.end(), isHex)) continue;
    std::error_code status;
    if (!folders->is_directory(status) || folders->is_symlink(status)) continue;
    std::error_code inner;
    for (fs::directory_iterator files(folders->path(), inner); !inner && files != end; files.increment(inner)) {
      std::string name = files->path().filename().string();
      if (name.size() != 64 || name.compare(0, 2, prefix) != 0 || !std::all_of(name.begin(), name.end(), isHex)) {
        continue;
      }
      if (files->is_regular_file(inner) && !files->is_symlink(inner)) paths.push_back(prefix + "/" + name);
    }
  }
  if (error) throw fs::filesystem_error("Cannot list the blob folder", root_, error);
  return paths;
}

}  // namespace pellary

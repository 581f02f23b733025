#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

class PELLARY_CORE_EXPORT EncryptedBlobStoreError : public std::runtime_error {
 public:
  enum class Code { invalidKeyLength, invalidRelativePath, invalidSealedPayload };

  explicit EncryptedBlobStoreError(Code code);
  Code code() const { return code_; }

  friend bool operator==(const EncryptedBlobStoreError& a, const EncryptedBlobStoreError& b) {
    return a.code_ == b.code_;
  }

 private:
  Code code_;
};

// Keeps large byte strings outside the database, each under a relative path
// that the store chooses.
class ExternalBlobStoring {
 public:
  virtual ~ExternalBlobStoring() = default;

  // Returns the relative path under which the bytes are kept.
  virtual std::string store(const Bytes& data) = 0;
  virtual Bytes load(const std::string& relativePath) = 0;
  // Removing a path without a file is no failure.
  virtual void remove(const std::string& relativePath) = 0;
  // The relative path of every file the store holds, so that files nothing
  // names any more can be found. A store that cannot list its files lists none.
  virtual std::vector<std::string> storedRelativePaths() { return {}; }
  // For a path under an earlier naming, the path that the same content is
  // stored under now; nothing for a current path or one the store never wrote.
  virtual std::optional<std::string> currentRelativePath(const std::string&) { return std::nullopt; }
};

// Files sealed with AES-256-GCM, `<root>/xx/<64 hex>.blob`, holding nonce |
// ciphertext | tag with the relative path as associated data, so that a file
// opens only under its own name. The 64 hex digits are the HMAC-SHA256 of the
// content's SHA-256 digest under a name key derived from the blob key, so
// that a name tells nothing about a known content to someone without the key;
// xx repeats their first two. Files of the earlier naming, `xx/<sha-256 hex>`,
// still load, and currentRelativePath() gives the path each one moves to.
// Folders are created 0700 (a wider root is tightened) and files 0600; files
// are opened without following symbolic links. File-system errors pass through
// as std::filesystem errors whose text names no blob file, a failed
// authentication as CryptoAuthenticationFailure and a file too short to hold
// a sealing as CryptoLibraryError.
class PELLARY_CORE_EXPORT AESGCMBlobStore final : public ExternalBlobStoring {
 public:
  // The key must be 32 bytes; the root folder is created when missing.
  AESGCMBlobStore(const std::filesystem::path& rootURL, const Bytes& key);
  ~AESGCMBlobStore() override;
  AESGCMBlobStore(const AESGCMBlobStore&) = delete;
  AESGCMBlobStore& operator=(const AESGCMBlobStore&) = delete;

  std::string store(const Bytes& data) override;
  Bytes load(const std::string& relativePath) override;
  void remove(const std::string& relativePath) override;
  std::vector<std::string> storedRelativePaths() override;
  std::optional<std::string> currentRelativePath(const std::string& relativePath) override;

  const std::filesystem::path& rootURL() const { return root_; }

 private:
  std::filesystem::path fileURL(std::string_view relativePath) const;
  std::string relativePathForDigest(const Bytes& contentDigest) const;

  std::filesystem::path root_;
  Bytes key_;
  Bytes nameKey_;
  // Serialisation: each operation runs alone, held across the file work, so
  // a store never sees a file half removed.
  std::mutex mutex_;
};

}  // namespace pellary

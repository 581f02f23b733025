#pragma once

#include <filesystem>
#include <mutex>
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
};

// Content-addressed files sealed with AES-256-GCM: `<root>/xx/<sha-256 hex>`
// holding nonce | ciphertext | tag, with the relative path as associated data
// so that a file opens only under its own name. Folders are created 0700 and
// files 0600. File-system errors pass through as std::filesystem errors, a
// failed authentication as CryptoAuthenticationFailure and a file too short
// to hold a sealing as CryptoLibraryError.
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

  const std::filesystem::path& rootURL() const { return root_; }

 private:
  std::filesystem::path fileURL(std::string_view relativePath) const;

  std::filesystem::path root_;
  Bytes key_;
  // Serialisation: each operation runs alone, held across the file work, so
  // a store never sees a file half removed.
  std::mutex mutex_;
};

}  // namespace pellary

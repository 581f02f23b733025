#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/bytes.h"
#include "core/foundation/uuid.h"
#include "core/store/database.h"
#include "core/store/encrypted_blob_store.h"

namespace pellary {

class DatabaseClipStoreError : public std::runtime_error {
 public:
  enum class Code { unsupportedSchemaVersion, invalidRepresentation, invalidDatabaseKeyLength, corruptClipRecord };

  static DatabaseClipStoreError unsupportedSchemaVersion(std::int64_t version);
  static DatabaseClipStoreError invalidRepresentation(const std::string& uti);
  static DatabaseClipStoreError invalidDatabaseKeyLength();
  static DatabaseClipStoreError corruptClipRecord();

  Code code() const { return code_; }
  // unsupportedSchemaVersion only.
  std::int64_t version() const { return version_; }
  // invalidRepresentation only: the type identifier.
  const std::string& uti() const { return uti_; }

  friend bool operator==(const DatabaseClipStoreError& a, const DatabaseClipStoreError& b) {
    return a.code_ == b.code_ && a.version_ == b.version_ && a.uti_ == b.uti_;
  }

 private:
  DatabaseClipStoreError(Code code, const std::string& message, std::int64_t version = 0, std::string uti = {});

  Code code_;
  std::int64_t version_;
  std::string uti_;
};

// The clip history in an SQLCipher database, with representations of the
// inline limit or more kept in encrypted blob files. All database work runs
// on one serial connection; blob files are read and written outside it.
class DatabaseClipStore {
 public:
  static constexpr std::int64_t defaultInlinePayloadLimit = 262'144;

  // Builds an AESGCMBlobStore over the blob folder, then opens as below.
  DatabaseClipStore(const std::filesystem::path& databaseURL, const std::filesystem::path& blobDirectoryURL,
                    const Bytes& databaseKey, const Bytes& blobKey,
                    std::int64_t inlinePayloadLimit = defaultInlinePayloadLimit);
  // Opens (creating and migrating when new) the database keyed with the
  // 32-byte database key. A wrong key fails with the engine's SQLITE_NOTADB.
  DatabaseClipStore(const std::filesystem::path& databaseURL, const Bytes& databaseKey,
                    std::shared_ptr<ExternalBlobStoring> blobStore,
                    std::int64_t inlinePayloadLimit = defaultInlinePayloadLimit);
  virtual ~DatabaseClipStore() = default;
  DatabaseClipStore(const DatabaseClipStore&) = delete;
  DatabaseClipStore& operator=(const DatabaseClipStore&) = delete;

  // The clips whose full-text row (preview text, source application name)
  // matches the FTS5 expression, best match first, equal ranks newest first.
  // An empty expression or a limit below 1 gives nothing without database work.
  std::vector<Clip> searchFTS(const std::string& expression, std::int64_t limit);

  Clip save(const ClipPayload& payload);
  std::optional<ClipPayload> clip(const Uuid& uuid);
  std::optional<ClipPayload> clip(const std::string& contentHash);
  void update(const Clip& clip);

 protected:
  // For a database its creator has opened (and keyed, or deliberately not):
  // runs the opening procedure on it.
  DatabaseClipStore(std::shared_ptr<Database> database, std::shared_ptr<ExternalBlobStoring> blobStore,
                    std::int64_t inlinePayloadLimit);

 private:
  struct StoredRepresentation {
    std::string uti;
    std::optional<Bytes> data;
    std::optional<std::string> path;
  };

  void open();
  std::vector<StoredRepresentation> prepareRepresentations(const std::vector<ClipRepresentation>& representations);
  // Only ever given the fixed conditions of the lookups above.
  std::optional<ClipPayload> fetchPayload(std::string_view condition, const DatabaseArguments& arguments,
                                          std::optional<std::string_view> orderBy);

  std::shared_ptr<Database> writer_;
  std::shared_ptr<ExternalBlobStoring> blobStore_;
  std::int64_t inlinePayloadLimit_;
};

}  // namespace pellary

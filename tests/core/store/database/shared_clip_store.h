/*
 * Gives database tests one encrypted clip store that lives as long as the test suite, plus helpers
 * that build clips and payloads for it. Tests act through the store, while the inspector, a
 * separate connection to the same file, runs raw SQL to check or prepare rows. Both are static, so
 * rows and blob files would carry over from one test to the next if SetUp did not clear them
 * first.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/foundation/digest.h"
#include "core/store/database/database_clip_store.h"
#include "tests/core/store/database/blob_names.h"
#include "tests/support/temporary_directory.h"

namespace pellary::testing {

// The store and the inspector must open the file with the same databaseKey, and blobPathOf must
// use the blobKey given to the store, or its paths would not match.
inline const Bytes databaseKey(32, 0x11);
inline const Bytes blobKey(32, 0x33);

// Each call draws a new random uuid, so two clips made with the same contentHash are equal in
// content but differ in identity. byteSize stays 10 whatever the text length.
inline Clip makeClip(const std::string& contentHash, double createdAt = 1'700'000'000.5) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(createdAt);
  clip.modifiedAt = clip.createdAt;
  clip.kind = ClipKind::text;
  clip.previewText = "preview " + contentHash;
  clip.fullText = "full text " + contentHash;
  clip.byteSize = 10;
  clip.contentHash = contentHash;
  return clip;
}

inline ClipRepresentation inlineText(const std::string& text) {
  return {"public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt};
}

// A representation large enough for a blob file; equal seeds give equal bytes.
inline ClipRepresentation largeImage(std::uint8_t seed) {
  return {"public.png", Bytes(DatabaseClipStore::defaultInlinePayloadLimit, seed), std::nullopt};
}

// Dereferences data unchecked, so the representation must carry its bytes, as those from
// inlineText and largeImage do.
inline std::string blobPathOf(const ClipRepresentation& representation) {
  return keyedBlobPath(blobKey, *representation.data);
}

// The identity insertClips gives its n-th clip.
inline Uuid bulkIdentity(std::int64_t n) {
  // Room for 36 characters and the terminating null. For n = 255 the text is
  // 000000FF-0000-4000-8000-0000000000FF; n must fit in 32 bits, since a ninth digit in the first
  // group would push the end out of the buffer.
  char text[37];
  std::snprintf(text, sizeof text, "%08llX-0000-4000-8000-%012llX", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(n));
  return *Uuid::parse(text);
}

// One keyed store per test program (each keyed open costs a key stretching),
// emptied before every test, with a second connection to look at the file.
class SharedClipStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because both paths are derived from it.
    directory_ = std::make_unique<TemporaryDirectory>();
    store_ = std::make_shared<DatabaseClipStore>(databasePath(), blobPath(), databaseKey, blobKey);
    inspector_ = std::make_unique<Database>(databasePath(), databaseKey);
    inspector_->withoutTransaction([](DatabaseConnection& c) {
      c.execute("PRAGMA foreign_keys = ON");
      c.execute("PRAGMA cache_size = -65536");
    });
  }
  static void TearDownTestSuite() {
    // Both connections are released before the directory that holds their file.
    inspector_.reset();
    store_.reset();
    directory_.reset();
  }
  void SetUp() override {
    inspector_->write([](DatabaseConnection& c) {
      c.execute("DELETE FROM clips");
      c.execute("DELETE FROM deleted_clips");
      c.execute("DELETE FROM retention_rules");
    });
    std::filesystem::remove_all(blobPath());
    std::filesystem::create_directories(blobPath());
  }

  static std::filesystem::path databasePath() { return directory_->path() / "tabrel.sqlite"; }
  static std::filesystem::path blobPath() { return directory_->path() / "blobs"; }

  static std::int64_t scalar(const std::string& sql, const DatabaseArguments& arguments = {}) {
    // A query that yields no value gives -1, which a count can't be.
    return inspector_->read([&](DatabaseConnection& c) { return c.fetchInt64(sql, arguments).value_or(-1); });
  }
  static void execute(const std::string& sql, const DatabaseArguments& arguments = {}) {
    inspector_->write([&](DatabaseConnection& c) { c.execute(sql, arguments); });
  }
  static bool blobExists(const std::string& relativePath) { return std::filesystem::exists(blobPath() / relativePath); }
  static std::int64_t tombstoneCount(const Uuid& uuid) {
    return scalar("SELECT COUNT(*) FROM deleted_clips WHERE uuid = ?", {uuid.text()});
  }

  // `count` clips straight into the file in one transaction, each with one
  // inline payload row; identities 00000001-0000-4000-8000-000000000001 on.
  static void insertClips(std::int64_t count, bool pinned = false) {
    // The recursion starts at row 1 and goes on while n < count, so count must be at least 1: 3
    // gives rows 1, 2 and 3. A second call starts again at identity 1.
    execute(
        "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash, is_pinned) "
        "SELECT printf('%08X-0000-4000-8000-%012X', n, n), n, n, 'text', 10, 'bulk' || n, ? "
        "FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < ?) SELECT n FROM c)",
        {pinned, count});
    // Only clips without a payload get one, so payloads saved earlier in the test stay as they
    // are.
    execute(
        "INSERT INTO clip_payloads (clip_id, uti, data, path) "
        "SELECT id, 'public.utf8-plain-text', x'41', NULL FROM clips "
        "WHERE NOT EXISTS (SELECT 1 FROM clip_payloads WHERE clip_id = clips.id)");
  }

  static inline std::unique_ptr<TemporaryDirectory> directory_;
  static inline std::shared_ptr<DatabaseClipStore> store_;
  static inline std::unique_ptr<Database> inspector_;
};

}  // namespace pellary::testing

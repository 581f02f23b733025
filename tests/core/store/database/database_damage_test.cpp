// A history whose files were damaged on disk: a damaged database page is
// found and named as damage without anything being written over it, and an
// entry whose blob file is damaged says so instead of giving wrong bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/foundation/file_io.h"
#include "core/store/database/database_clip_store.h"
#include "tests/core/store/database/shared_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

using testing::blobKey;
using testing::blobPathOf;
using testing::databaseKey;
using testing::inlineText;
using testing::largeImage;
using testing::makeClip;

// The tests multiply page numbers by this to get byte offsets, so it has to match the page size of
// the file that DatabaseClipStore writes.
constexpr std::uintmax_t pageSize = 4096;

fs::path databaseFile(const testing::TemporaryDirectory& directory) {
  return directory.path() / "tabrel.sqlite";
}

fs::path blobFolder(const testing::TemporaryDirectory& directory) {
  return directory.path() / "blobs";
}

// A history of a few hundred entries over many pages, closed (so the log
// is folded into the file).
void writeHistory(const testing::TemporaryDirectory& directory) {
  DatabaseClipStore store(databaseFile(directory), blobFolder(directory), databaseKey, blobKey);
  for (int i = 0; i < 300; ++i) {
    // The number keeps the texts distinct, and the padding makes 300 entries come to more than
    // 60,000 characters, enough to get past the 8 pages the tests ask for.
    Clip clip = makeClip("entry-" + std::to_string(i) + std::string(200, 'x'));
    store.save({clip, {inlineText(*clip.fullText)}});
  }
}

void overwrite(const fs::path& file, std::uintmax_t offset, std::size_t count) {
  // Opening with both in and out keeps the existing bytes; out alone would empty the file first,
  // and the test would then meet a lost file instead of a few damaged bytes.
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  // A failed ASSERT returns from this helper only, so the calling test goes on with an undamaged
  // file and reports that as well.
  ASSERT_TRUE(stream);
  stream.seekp(static_cast<std::streamoff>(offset));
  const std::string junk(count, '\x5a');
  stream.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

struct PageCase {
  // Becomes the last part of the test's name, so it has to be unique in its list and made of
  // letters, digits or underscores.
  const char* name;
  // Which page to damage, from the file's page count.
  std::function<std::uintmax_t(std::uintmax_t pages)> page;
};

class DamagedPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(DamagedPageTest, IsFoundAsDamageAndTheFileIsLeftAsItWas) {
  testing::TemporaryDirectory directory;
  writeHistory(directory);
  const fs::path file = databaseFile(directory);
  const std::uintmax_t pages = fs::file_size(file) / pageSize;
  ASSERT_GT(pages, 8u);
  // The 32 bytes begin 64 bytes into the chosen page, so the damage stays within one page: for
  // page 1 it covers bytes 4160 to 4191. The file keeps its length.
  overwrite(file, GetParam().page(pages) * pageSize + 64, 32);
  // Taken after the damage and before the store opens, so the comparison at the end shows any byte
  // that opening, checking or closing wrote.
  const Bytes damaged = *readFileIfExists(file);

  // Opening may meet the damaged page before the check does, so both stand in the try and either
  // may report it.
  try {
    DatabaseClipStore store(file, blobFolder(directory), databaseKey, blobKey);
    store.checkIntegrity();
    ADD_FAILURE() << "the damaged page was not found";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isDamaged()) << error.what();
  }
  // The store is already destroyed here, so whatever closing it might write is compared too.
  EXPECT_EQ(*readFileIfExists(file), damaged);
}

// Page numbers count from zero: in a file of 20 pages the three cases damage pages 1, 10 and 19.
INSTANTIATE_TEST_SUITE_P(Pages, DamagedPageTest,
                         ::testing::Values(PageCase{"second", [](std::uintmax_t) { return std::uintmax_t{1}; }},
                                           PageCase{"middle", [](std::uintmax_t pages) { return pages / 2; }},
                                           PageCase{"last", [](std::uintmax_t pages) { return pages - 1; }}),
                         [](const auto& row) { return std::string(row.param.name); });

// The counterpart of the damaged cases: without it, a check that reported damage on every history
// would pass them all.
TEST(DatabaseIntegrityTest, AnUndamagedHistoryPassesTheCheck) {
  testing::TemporaryDirectory directory;
  writeHistory(directory);
  DatabaseClipStore store(databaseFile(directory), blobFolder(directory), databaseKey, blobKey);
  EXPECT_NO_THROW(store.checkIntegrity());
}

TEST(DatabaseIntegrityTest, OpeningOrWritingOverDamagedPagesFailsAsDamage) {
  testing::TemporaryDirectory directory;
  writeHistory(directory);
  const fs::path file = databaseFile(directory);
  const std::uintmax_t pages = fs::file_size(file) / pageSize;
  // Every page but the first: whatever a save touches is damaged.
  for (std::uintmax_t page = 1; page < pages; ++page) overwrite(file, page * pageSize + 64, 32);

  Clip clip = makeClip("after the damage");
  // The error may come from opening or from the save. Either is accepted, as long as it is classed
  // as damage.
  try {
    DatabaseClipStore store(file, blobFolder(directory), databaseKey, blobKey);
    store.save({clip, {inlineText(*clip.fullText)}});
    ADD_FAILURE() << "a save over damaged pages succeeded";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isDamaged()) << error.what();
  }
}

struct BlobCase {
  const char* name;
  std::function<void(const fs::path& file)> damage;
};

class DamagedBlobTest : public ::testing::TestWithParam<BlobCase> {};

TEST_P(DamagedBlobTest, ReadingTheEntrySaysItsContentIsDamaged) {
  testing::TemporaryDirectory directory;
  DatabaseClipStore store(databaseFile(directory), blobFolder(directory), databaseKey, blobKey);
  Clip clip = makeClip("picture");
  clip.kind = ClipKind::image;
  const ClipRepresentation image = largeImage(7);
  store.save({clip, {image}});
  // The store stays open and only the blob file is touched, so the entry's row in the database is
  // intact and the error can come only from its content.
  GetParam().damage(blobFolder(directory) / blobPathOf(image));

  try {
    store.clip(clip.uuid);
    ADD_FAILURE() << "a damaged entry was read";
  } catch (const DatabaseClipStoreError& error) {
    EXPECT_EQ(error.code(), DatabaseClipStoreError::Code::damagedContent);
  }
  // The rest of the entry is still there, so it can be deleted.
  EXPECT_EQ(store.recent(10).size(), 1u);
}

// The first case changes 4 bytes and keeps the length, the second leaves 10 bytes, fewer than the
// 28 that even empty content takes when sealed, and the third leaves no file. All three have to
// end in the same error code.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedBlobTest,
    ::testing::Values(BlobCase{"flippedByte", [](const fs::path& file) { overwrite(file, 40, 4); }},
                      BlobCase{"cutShort", [](const fs::path& file) { fs::resize_file(file, 10); }},
                      BlobCase{"removed", [](const fs::path& file) { fs::remove(file); }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace pellary

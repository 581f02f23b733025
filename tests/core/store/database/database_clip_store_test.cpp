/*
 * Tests the clip store end to end over an encrypted database and a folder of sealed blob files.
 * Most tests share one store and look at the same file through a second connection, which checks
 * the rows behind the store's back or prepares rows that save would not write. They follow clips
 * through saving, bumping, updating, listing and deleting. The opening tests build a directory
 * each, write an earlier or unsuitable state into it, close it, and then open a store on it. The
 * last group does this for blob files under their former names.
 */
#include "core/store/database/database_clip_store.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/store/database/database_schema.h"
#include "core/store/keys/aes_gcm.h"
#include "core/store/keys/crypto_box.h"
#include "tests/core/store/database/blob_names.h"
#include "tests/core/store/database/shared_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

using testing::blobKey;
using testing::databaseKey;
using testing::inlineText;
using testing::makeClip;

// Of the right length but with other bytes, so it passes the length check and fails only when the
// file is read.
const Bytes otherKey(32, 0x22);
// The boundary itself belongs to the files: data of this size leaves the row, one byte less stays
// in it.
constexpr std::size_t limit = DatabaseClipStore::defaultInlinePayloadLimit;

// Two equal snapshots mean that no file was added, removed or changed. The dereference expects
// each listed file to be there still, so nothing may be deleting files meanwhile.
std::map<fs::path, Bytes> snapshot(const fs::path& folder) {
  std::map<fs::path, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path()] = *readFileIfExists(entry.path());
  }
  return files;
}

// Returns the error so that a test can compare its value, not only its type. An exception of
// another type passes through and fails the test. If nothing is thrown, the failure is recorded
// first; the value returned after it only satisfies the signature.
template <class Operation>
DatabaseClipStoreError clipStoreError(Operation&& operation) {
  try {
    operation();
  } catch (const DatabaseClipStoreError& error) {
    return error;
  }
  ADD_FAILURE() << "no DatabaseClipStoreError";
  return DatabaseClipStoreError::corruptClipRecord();
}

// One keyed store for the suite (each keyed open costs a key stretching),
// with a second connection to look at the file directly.
class DatabaseClipStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    // The store comes first, since opening it creates the folder, the file and the schema that the
    // inspector then finds.
    store_ = new DatabaseClipStore(databasePath(), blobPath(), databaseKey, blobKey);
    inspector_ = new Database(databasePath(), databaseKey);
  }
  static void TearDownTestSuite() {
    // Both connections close before the directory with their files is removed.
    delete inspector_;
    delete store_;
    delete directory_;
  }
  static fs::path databasePath() { return directory_->path() / "Pellary" / "tabrel.sqlite"; }
  static fs::path blobPath() { return directory_->path() / "Pellary" / "blobs"; }

  // No row and a NULL both give -1, which no COUNT can return.
  static std::int64_t scalar(const std::string& sql, const DatabaseArguments& arguments = {}) {
    return inspector_->read([&](DatabaseConnection& c) { return c.fetchInt64(sql, arguments).value_or(-1); });
  }
  static std::int64_t blobFileCount() {
    std::int64_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(blobPath())) count += entry.is_regular_file() ? 1 : 0;
    return count;
  }

  static testing::TemporaryDirectory* directory_;
  static DatabaseClipStore* store_;
  static Database* inspector_;
};

testing::TemporaryDirectory* DatabaseClipStoreTest::directory_ = nullptr;
DatabaseClipStore* DatabaseClipStoreTest::store_ = nullptr;
Database* DatabaseClipStoreTest::inspector_ = nullptr;

TEST_F(DatabaseClipStoreTest, NewDatabaseHoldsTheSchemaAndNoPlaintext) {
  EXPECT_EQ(scalar("PRAGMA user_version"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'clips_fts_%' "
                   "AND name IN ('clips','clip_payloads','clips_fts','retention_rules','deleted_clips',"
                   "'sync_state','tags','clip_tags','snippets')"),
            9);
  // The words of the history and their trigrams, for misspelt search
  // terms, the totals per pin state that retention reads, what sync last
  // saw the server hold, the whole of long texts, and the number of the
  // last of these additions.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('search_words', "
                   "'search_word_trigrams', 'clip_totals', 'sync_versions', 'clip_texts', 'schema_additions')"),
            6);
  // The 9 and 6 tables above make 15, so this total leaves no room for one they do not name. The
  // pattern needs a character after clips_fts_, so it drops the full-text index's own helper
  // tables but still counts clips_fts.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'clips_fts_%'"), 15);
  // The pin-state index carries the sizes retention totals; the partial
  // category and manual-expiry indexes replace the index on every clip's
  // expiry; blob paths have a partial index of their own, and so do the
  // pinned clips' kinds and sources. Kinds and sources also have indexes
  // ending in the row number, for filtered full-text walks.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 12);
  // With the total of 12 just above, finding 12 by name proves the list complete. That total skips
  // indexes without sql text, which are those SQLite makes by itself for keys and unique columns.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('idx_retention_global', "
                   "'idx_clips_hash', 'idx_clips_pinned_size', 'idx_clips_kind_size', 'idx_clips_source', "
                   "'idx_clips_category_created', 'idx_clips_manual_expiry', 'idx_payloads_path', "
                   "'idx_clips_pinned_kind', 'idx_clips_pinned_source', 'idx_clips_kind_row', "
                   "'idx_clips_source_row')"),
            12);
  // The full-text index's three, five keeping the word list in step and
  // three keeping the totals.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 11);

  const std::string marker = "PellaryPlaintextMarker-4711";
  Clip clip = makeClip("plaintext-check");
  clip.previewText = marker;
  clip.fullText = marker;
  store_->save({clip, {inlineText(marker)}});
  // Takes in the whole folder, so that text left in a write-ahead log or a blob file is found as
  // well as text in the database.
  for (const auto& [path, bytes] : snapshot(databasePath().parent_path())) {
    std::string contents(bytes.begin(), bytes.end());
    EXPECT_EQ(contents.find(marker), std::string::npos) << path;
    // An unencrypted SQLite file keeps its table definitions as readable text, so these words
    // would show a file written without the key.
    EXPECT_EQ(contents.find("CREATE TABLE"), std::string::npos) << path;
  }
  // Read and write for the owner alone on the file, and owner access alone on the folder.
  EXPECT_EQ(fs::status(databasePath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(databasePath().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(DatabaseClipStoreTest, DataFromTheInlineLimitOnGoesToABlobFile) {
  Bytes large(limit, 0xAB);
  Bytes justBelow(limit - 1, 0xCD);
  Clip clip = makeClip("inline-limit");
  Clip saved = store_->save({clip,
                             {{"public.tiff", large, std::nullopt},
                              {"public.png", justBelow, std::nullopt},
                              {"public.utf8-plain-text", Bytes{}, std::nullopt}}});

  std::string blob = testing::keyedBlobPath(blobKey, large);
  ASSERT_TRUE(saved.id.has_value());
  // The first representation given went to a file, so the clip's storage path is that file's name.
  EXPECT_EQ(saved.storagePath, blob);
  EXPECT_EQ(fs::file_size(blobPath() / blob), limit + 28);
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM clip_payloads WHERE clip_id = ? AND path = ? AND data IS NULL", {*saved.id, blob}),
      1);
  // Counts the payload one byte below the limit and the empty one. Empty data is stored as an
  // empty value rather than NULL; otherwise this would be 1.
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM clip_payloads WHERE clip_id = ? AND path IS NULL AND data IS NOT NULL", {*saved.id}),
      2);

  auto loaded = store_->clip(clip.uuid);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->clip, saved);
  ASSERT_EQ(loaded->representations.size(), 3u);
  // They come back ordered by type, png before tiff, although tiff was saved first.
  EXPECT_EQ(loaded->representations[0], (ClipRepresentation{"public.png", justBelow, std::nullopt}));
  EXPECT_EQ(loaded->representations[1], (ClipRepresentation{"public.tiff", large, std::nullopt}));
  EXPECT_EQ(loaded->representations[2], (ClipRepresentation{"public.utf8-plain-text", Bytes{}, std::nullopt}));
}

TEST_F(DatabaseClipStoreTest, ASaveReleasingBytesLetsGoOfTheTextAndGivesItBackWhenTheSaveFails) {
  const std::string text(limit + 5, 'q');  // goes to a blob file
  const Bytes textBytes(text.begin(), text.end());
  const Bytes image(limit, 0x5A);  // a blob too, but not the text
  // The clip's full text and the first representation hold the same characters twice over, which
  // is the copy that saving may let go of.
  const auto payloadFor = [&](const std::string& contentHash) {
    Clip clip = makeClip(contentHash);
    clip.fullText = text;
    return ClipPayload{clip,
                       {{"public.utf8-plain-text", textBytes, std::nullopt}, {"public.png", image, std::nullopt}}};
  };

  // On the file, so that the store's own connection meets it.
  inspector_->withoutTransaction([](DatabaseConnection& c) {
    // The condition names one content hash, so other clips can still be saved while the trigger is
    // there.
    c.execute(
        "CREATE TRIGGER refuse_released BEFORE INSERT ON clips WHEN new.content_hash = 'released-refused' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  });
  ClipPayload refused = payloadFor("released-refused");
  const ClipPayload given = refused;
  // The call changes its argument, so the comparison below needs the copy taken before it.
  EXPECT_ANY_THROW(store_->saveReleasingBytes(refused));
  // The shared file keeps the trigger until it is dropped, and the schema test counts on exactly
  // 11 triggers.
  inspector_->withoutTransaction([](DatabaseConnection& c) { c.execute("DROP TRIGGER refuse_released"); });
  EXPECT_EQ(refused, given);

  ClipPayload saving = payloadFor("released");
  const Clip saved = store_->saveReleasingBytes(saving);
  // The bytes equal to the full text have been released, while the image, which exists nowhere
  // else in the payload, keeps its data.
  EXPECT_FALSE(saving.representations[0].data.has_value());
  EXPECT_EQ(saving.representations[1].data, image);
  auto loaded = store_->clip(saving.clip.uuid);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->clip, saved);
  EXPECT_EQ(loaded->clip.fullText, text);
  ASSERT_EQ(loaded->representations.size(), 2u);
  // Loading sorts by type, so the image is now first and the text second.
  EXPECT_EQ(loaded->representations[0].data, image);
  EXPECT_EQ(loaded->representations[1].data, textBytes);
}

TEST_F(DatabaseClipStoreTest, StoragePathFollowsTheFirstRepresentationOnly) {
  Clip clip = makeClip("first-inline");
  clip.storagePath = "kept/as/given";
  Clip saved = store_->save({clip, {inlineText("small"), {"public.tiff", Bytes(limit + 5, 1), std::nullopt}}});
  // The tiff went to a file, but it is the second representation. The first stayed inline, so the
  // path given by the caller is left as it was.
  EXPECT_EQ(saved.storagePath, "kept/as/given");
  EXPECT_EQ(store_->clip(clip.uuid)->clip.storagePath, "kept/as/given");
}

TEST_F(DatabaseClipStoreTest, SavingTheSameContentBumpsTheStoredClip) {
  Clip first = makeClip("repeated", 1'700'000'100);
  first.lastUsedAt = Date::fromSecondsSince1970(1'700'000'150);
  first.isPinned = true;
  Clip stored = store_->save({first, {inlineText("repeated")}});

  Clip second = makeClip("repeated", 1'700'000'200);
  second.previewText = "a different preview";
  // The same content hash makes this a bump: the stored clip keeps its identity, pin and preview,
  // takes the new creation and modification dates, and counts one more use.
  Clip bumped = store_->save({second, {inlineText("repeated"), {"public.html", Bytes{1}, std::nullopt}}});

  EXPECT_EQ(bumped.uuid, first.uuid);
  EXPECT_EQ(bumped.id, stored.id);
  EXPECT_EQ(bumped.useCount, stored.useCount + 1);
  EXPECT_EQ(bumped.createdAt, second.createdAt);
  EXPECT_EQ(bumped.modifiedAt, second.modifiedAt);
  // The stored clip had a last use; the one saved now has none, and the bump leaves none.
  EXPECT_EQ(bumped.lastUsedAt, std::nullopt);
  EXPECT_TRUE(bumped.isPinned);
  EXPECT_EQ(bumped.previewText, first.previewText);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips WHERE content_hash = 'repeated'"), 1);
  // The html passed with the second save is not added; the clip keeps the single payload of the
  // first.
  EXPECT_EQ(store_->clip(first.uuid)->representations.size(), 1u);
  EXPECT_FALSE(store_->clip(second.uuid).has_value());
}

TEST_F(DatabaseClipStoreTest, InvalidRepresentationsChangeNothing) {
  struct Case {
    std::vector<ClipRepresentation> representations;
    std::string uti;
  };
  // The first case gives one type twice, the second a representation with neither data nor a path.
  // In the first, the leading tiff is large enough for a blob file, so the file count below shows
  // whether one is left behind by a refused save.
  const std::vector<Case> cases{
      {{{"public.tiff", Bytes(limit, 7), std::nullopt}, {"public.tiff", Bytes{1}, std::nullopt}}, "public.tiff"},
      {{inlineText("x"), {"public.png", std::nullopt, std::nullopt}}, "public.png"},
  };
  auto clipsBefore = scalar("SELECT COUNT(*) FROM clips");
  auto blobsBefore = blobFileCount();
  for (const auto& testCase : cases) {
    auto error = clipStoreError([&] { store_->save({makeClip("invalid-" + testCase.uti), testCase.representations}); });
    EXPECT_EQ(error, DatabaseClipStoreError::invalidRepresentation(testCase.uti));
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), clipsBefore);
  EXPECT_EQ(blobFileCount(), blobsBefore);
}

TEST_F(DatabaseClipStoreTest, ARepresentationByPathMustBeReadable) {
  // A second blob store over the same folder and key, used to put a file there that no row refers
  // to yet.
  AESGCMBlobStore blobs(blobPath(), blobKey);
  Bytes image(1000, 9);
  std::string path = blobs.store(image);
  Clip clip = makeClip("by-path");
  Clip saved = store_->save({clip, {{"public.png", std::nullopt, path}}});
  EXPECT_EQ(saved.storagePath, path);
  EXPECT_EQ(store_->clip(clip.uuid)->representations.front().data, image);

  auto before = scalar("SELECT COUNT(*) FROM clips");
  // A name of the usual shape with no file behind it gives a file system error. The next case
  // climbs out of the blob folder and is refused by the blob store's own error.
  EXPECT_THROW(store_->save({makeClip("missing-path"), {{"public.png", std::nullopt, "00/" + std::string(64, '0')}}}),
               fs::filesystem_error);
  EXPECT_THROW(store_->save({makeClip("escaping-path"), {{"public.png", std::nullopt, "../tabrel.sqlite"}}}),
               EncryptedBlobStoreError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), before);
}

TEST_F(DatabaseClipStoreTest, UpdateRewritesEveryFieldAndLookupByHashTakesTheNewest) {
  Clip older = store_->save({makeClip("hash-a", 1'600'000'000), {inlineText("a")}});
  Clip newer = store_->save({makeClip("hash-b", 1'600'000'500), {inlineText("b")}});

  Clip changed = newer;
  // From here two rows share this hash, and the lookup must choose the one created later, by 500
  // seconds.
  changed.contentHash = "hash-a";
  changed.modifiedAt = Date::fromSecondsSince1970(1'600'000'600.25);
  changed.lastUsedAt = Date::fromSecondsSince1970(1'600'000'700);
  changed.useCount = 42;
  changed.sourceBundleID = "org.example.editor";
  changed.sourceAppName = "Editor";
  changed.kind = ClipKind::richText;
  changed.category = PrivacyCategory::email;
  changed.characterCount = 3;
  changed.isPinned = true;
  changed.isMasked = true;
  changed.expiresAt = Date::fromSecondsSince1970(1'700'000'000);
  changed.ttlSource = TTLSource::category;
  changed.syncExcluded = true;
  changed.storagePath = "ab/cd";
  Clip withOtherId = changed;
  // The row is found by uuid, and the stored clip keeps its own id; the comparison below is with
  // changed, which still has it.
  withOtherId.id = 999'999;  // ignored
  store_->update(withOtherId);

  auto byHash = store_->clip(std::string("hash-a"));
  ASSERT_TRUE(byHash.has_value());
  EXPECT_EQ(byHash->clip, changed);
  EXPECT_EQ(store_->clip(older.uuid)->clip, older);

  auto total = scalar("SELECT COUNT(*) FROM clips");
  // Updating a clip that has no row is neither an error nor an insertion.
  EXPECT_NO_THROW(store_->update(makeClip("never-stored")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips"), total);
  EXPECT_FALSE(store_->clip(Uuid::random()).has_value());
  EXPECT_FALSE(store_->clip(std::string("no-such-hash")).has_value());
}

// Lines of two-byte characters after one ASCII byte: the head's bound falls
// inside a character.
std::string longText(std::size_t lines) {
  // Each line is 2,000 bytes and a newline, so (at - 1) % 2001 is the place within the line, and
  // the odd places become the second byte of a character. With 1,500 lines the text has 1 + 1,500
  // * 2,001 + 3 = 3,001,504 bytes and, with the closing "end", 1,501 lines.
  std::string text = "x";
  for (std::size_t line = 0; line < lines; ++line) text += std::string(2000, '\xC3') + "\n";
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (text[at] == '\xC3' && (at - 1) % 2001 % 2 == 1) text[at] = '\xA9';  // "é"
  }
  return text + "end";
}

// The pointer leads into the given vector, so callers keep that vector in a variable for as long
// as they use the result.
const Clip* listed(const std::vector<Clip>& clips, const Uuid& uuid) {
  auto found = std::find_if(clips.begin(), clips.end(), [&](const Clip& clip) { return clip.uuid == uuid; });
  return found == clips.end() ? nullptr : &*found;
}

TEST_F(DatabaseClipStoreTest, ALongTextIsListedByItsStartAndKeptWhole) {
  const std::string text = longText(1500);  // 3 MB
  ASSERT_GT(text.size(), 2 * listedTextHeadBytes);
  // A creation date far after those the other tests use brings the clip into the short recent
  // list.
  Clip given = makeClip("long-text", 1'900'000'000);
  given.fullText = text;
  const Clip saved = store_->save({given, {inlineText("long")}});

  const std::vector<Clip> recent = store_->recent(5);
  const Clip* head = listed(recent, saved.uuid);
  ASSERT_NE(head, nullptr);
  ASSERT_TRUE(head->fullText && head->wholeText);
  EXPECT_LE(head->fullText->size(), listedTextHeadBytes);
  // Characters take two bytes, so stepping back to a boundary costs at most one byte below the
  // bound.
  EXPECT_GT(head->fullText->size(), listedTextHeadBytes - 2);
  EXPECT_TRUE(text.starts_with(*head->fullText));
  // In UTF-8 a byte of the form 10xxxxxx continues a character. The first byte left out must not
  // be one, or the cut went through a character.
  EXPECT_NE(text[head->fullText->size()] & 0xC0, 0x80) << "the start ends inside a character";
  EXPECT_EQ(*head->wholeText, (WholeTextExtent{static_cast<std::int64_t>(text.size()), 1501}));
  // Encoding a clip that holds only the start of its text throws, so the start cannot be passed on
  // as the whole.
  EXPECT_THROW(JsonCodec<Clip>::encode(*head, JsonCoding{}), std::logic_error);

  auto whole = store_->clip(saved.uuid);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->clip.fullText, text);
  EXPECT_FALSE(whole->clip.wholeText.has_value());
  EXPECT_EQ(store_->clip(std::string("long-text"))->clip.fullText, text);
  EXPECT_EQ(store_->save({given, {inlineText("long")}}).fullText, text) << "a bump gives the whole text";
  const auto rowID = std::to_string(*saved.id);
  // octet_length counts bytes where length would count characters; the row itself holds no more
  // than the start.
  EXPECT_LE(scalar("SELECT octet_length(full_text) FROM clips WHERE id = " + rowID),
            static_cast<std::int64_t>(listedTextHeadBytes));

  // A listed clip changed and written back keeps the whole text.
  Clip pinned = *head;
  // This clip carries only the start in fullText. The update has to recognise it by wholeText and
  // leave the stored text alone, or pinning from a list would cut the text short.
  pinned.isPinned = true;
  store_->update(pinned);
  EXPECT_EQ(store_->clip(saved.uuid)->clip.fullText, text);
  EXPECT_TRUE(store_->clip(saved.uuid)->clip.isPinned);
  Clip copy = *head;
  copy.uuid = Uuid::random();
  copy.contentHash = "long-text-copy";
  // Under a new identity and hash there is no stored text to go with the start, so the save is
  // refused instead of keeping a part as the whole.
  EXPECT_THROW(store_->save({copy, {inlineText("long")}}), std::invalid_argument);

  // A whole text written back replaces it, short or long.
  Clip shortened = whole->clip;
  shortened.fullText = "short now";
  store_->update(shortened);
  // Once the text fits in the row, its entry in the separate table must be gone, or reads would
  // still find the old long one.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_texts WHERE clip_id = " + rowID), 0);
  const std::vector<Clip> after = store_->recent(5);
  const Clip* relisted = listed(after, saved.uuid);
  ASSERT_NE(relisted, nullptr);
  EXPECT_EQ(relisted->fullText, "short now");
  EXPECT_FALSE(relisted->wholeText.has_value());
  // Goes the other way, from short to long, and puts the separate entry back for the deletion
  // below to remove.
  store_->update(whole->clip);
  EXPECT_EQ(store_->clip(saved.uuid)->clip.fullText, text);

  store_->deleteClip(saved.uuid, false);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_texts WHERE clip_id = " + rowID), 0);
}

// Every way a clip is read back, in one list to compare.
struct ClipReads {
  std::optional<ClipPayload> byIdentity;
  std::optional<ClipPayload> byContentHash;
  std::optional<Clip> listed;
  std::vector<Clip> found;    // as search candidates are read
  std::vector<Clip> matched;  // by the full-text index
  // Compares all five reads at once, so a form of storage that changes a single one of them is
  // noticed.
  bool operator==(const ClipReads&) const = default;
};

struct StoredTextCase {
  std::string name;
  ClipKind kind;
  std::optional<std::string> previewText;
  std::optional<std::string> fullText;
  std::vector<ClipRepresentation> representations;
  bool storedOnce;  // the row's full_text holds no second copy
};

TEST_F(DatabaseClipStoreTest, ATextEqualToItsPreviewIsStoredOnceAndReadsBackAsInEitherForm) {
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  const std::string note = "note 17 meeting report figures friday invoice draft release server address";
  const std::string lines = "first line\nsecond line";
  const std::string whole = longText(700);
  // The last value of a case is true where preview and full text are equal, the empty text
  // included. Joined lines, a long text, a missing text and a missing preview all differ from
  // their counterpart and keep the ordinary form.
  const std::vector<StoredTextCase> cases{
      {"a short text", ClipKind::text, note, note, {inlineText(note)}, true},
      {"an empty text", ClipKind::text, "", "", {inlineText("")}, true},
      {"a text whose preview joins its lines",
       ClipKind::text,
       "first line second line",
       lines,
       {inlineText(lines)},
       false},
      {"a long text", ClipKind::text, "x and more", whole, {inlineText(whole)}, false},
      {"a rich text",
       ClipKind::richText,
       "Bold words",
       "Bold words",
       {{"public.html", bytes("<b>Bold</b> words"), std::nullopt}, inlineText("Bold words")},
       true},
      {"a file",
       ClipKind::file,
       "file:///home/user/report.pdf",
       "file:///home/user/report.pdf",
       {{"public.file-url", bytes("file:///home/user/report.pdf"), std::nullopt}},
       true},
      {"an image", ClipKind::image, "Image", std::nullopt, {testing::largeImage(7)}, false},
      {"a text without a preview", ClipKind::text, std::nullopt, "no preview", {inlineText("no preview")}, false},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const StoredTextCase& given = cases[index];
    SCOPED_TRACE(given.name);
    Clip clip = makeClip("stored-once-" + std::to_string(index));
    clip.kind = given.kind;
    clip.previewText = given.previewText;
    clip.fullText = given.fullText;
    clip.sourceAppName = "source" + std::to_string(index);  // a word of its own for the full-text index
    const Clip saved = store_->save({clip, given.representations});
    ASSERT_TRUE(saved.id.has_value());
    const DatabaseArguments row{*saved.id};
    // Reads the one clip by uuid, hash, row id, full-text search and the recent list. The list
    // entry is copied, since the vector it points into ends with the call.
    const auto reads = [&] {
      ClipReads read{store_->clip(saved.uuid), store_->clip(saved.contentHash), std::nullopt,
                     store_->clipsWithRowIDs({*saved.id}), store_->searchFTS(*clip.sourceAppName, 5)};
      const std::vector<Clip> recent = store_->recent(100);
      if (const Clip* entry = listed(recent, saved.uuid)) read.listed = *entry;
      return read;
    };
    // The marker is a zero-length blob. Its type matters: an empty text also has length 0 but is
    // of type text, and a NULL has a type of its own, so both give 0.
    const auto marked = [&] {
      return scalar("SELECT typeof(full_text) = 'blob' AND octet_length(full_text) = 0 FROM clips WHERE id = ?", row);
    };

    const ClipReads stored = reads();
    ASSERT_TRUE(stored.byIdentity && stored.listed);
    EXPECT_EQ(stored.byIdentity->clip, saved);
    EXPECT_EQ(stored.byIdentity->representations.size(), given.representations.size());
    EXPECT_EQ(stored.byIdentity->clip.fullText, given.fullText);
    EXPECT_EQ(stored.byIdentity->clip.previewText, given.previewText);
    ASSERT_EQ(stored.found.size(), 1u);
    ASSERT_EQ(stored.matched.size(), 1u);
    EXPECT_EQ(marked(), given.storedOnce ? 1 : 0);

    // The form an earlier build wrote: the text in full_text too.
    if (given.storedOnce) {
      // Only rows that carry the marker need rewriting; the others already hold their text in this
      // form.
      inspector_->write([&](DatabaseConnection& c) {
        c.execute("UPDATE clips SET full_text = ? WHERE id = ?", {*given.fullText, *saved.id});
      });
      EXPECT_EQ(marked(), 0);
    }
    // Both forms must read alike, because files written earlier keep theirs until the clip is
    // written again.
    EXPECT_EQ(reads(), stored);

    // A preview written back alone does not take the text with it.
    Clip renamed = stored.byIdentity->clip;
    renamed.previewText = "a preview of its own";
    // The marked row takes its text from the preview, so changing the preview alone has to write
    // the text out first. Otherwise the new preview would become the text.
    store_->update(renamed);
    EXPECT_EQ(marked(), 0);
    EXPECT_EQ(store_->clip(saved.uuid)->clip, renamed);
    // With preview and text equal again, the row returns to the single copy.
    store_->update(stored.byIdentity->clip);
    EXPECT_EQ(marked(), given.storedOnce ? 1 : 0);
    // A bump reads the row as every list does.
    const Clip bumped = store_->save({clip, given.representations});
    EXPECT_EQ(bumped.fullText, given.fullText);
    EXPECT_EQ(bumped.previewText, given.previewText);
    // Removes the clip, so that the shared store does not fill with the cases.
    store_->deleteClip(saved.uuid, false);
  }
}

TEST_F(DatabaseClipStoreTest, ResizingAndReleasingTheCacheKeepsEveryReadAndWrite) {
  const Clip saved = store_->save({makeClip("before-release"), {inlineText("kept")}});
  // The calls come unpaired on purpose: widening once, releasing, widening twice and releasing
  // again, with reads and a save in between that must not notice.
  store_->widenCacheForSearching();
  const auto before = store_->recent(100);
  store_->releaseCachedMemory();
  EXPECT_EQ(store_->recent(100), before);
  EXPECT_TRUE(store_->clip(saved.uuid).has_value());
  store_->widenCacheForSearching();
  store_->widenCacheForSearching();
  store_->save({makeClip("after-release"), {inlineText("new")}});
  store_->releaseCachedMemory();
  EXPECT_TRUE(store_->clip(std::string("after-release")).has_value());
}

TEST_F(DatabaseClipStoreTest, FullTextIndexIgnoresAccentsAndHoldsTheSourceName) {
  Clip clip = makeClip("fts");
  clip.previewText = "Un café crème";
  clip.sourceAppName = "Notizblock";
  clip.fullText = "unindexedword";
  Clip saved = store_->save({clip, {inlineText("fts")}});
  // Asks the index itself rather than the store's search. Its row numbers are the clips' ids, and
  // -1 stands for no match.
  auto match = [](const std::string& query) {
    return scalar("SELECT COALESCE(MAX(rowid), -1) FROM clips_fts WHERE clips_fts MATCH ?", {query});
  };
  EXPECT_EQ(match("cafe*"), *saved.id);
  EXPECT_EQ(match("creme"), *saved.id);
  EXPECT_EQ(match("notizblock"), *saved.id);
  // The full text alone holds this word, so finding it would mean that more than the preview and
  // the source name is indexed.
  EXPECT_EQ(match("unindexedword"), -1);

  Clip renamed = saved;
  renamed.previewText = "nothing warm";
  store_->update(renamed);
  // An update has to take the old words out of the index as well as add the new ones.
  EXPECT_EQ(match("cafe*"), -1);
  EXPECT_EQ(match("warm"), *saved.id);
}

TEST_F(DatabaseClipStoreTest, ConcurrentSavesOfNewContentMakeOneClip) {
  constexpr int threads = 6;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    // All threads save the same content at once. If looking for the hash and inserting were
    // separate steps, two of them could both find nothing and insert twice.
    workers.emplace_back([] { store_->save({makeClip("raced"), {inlineText("raced")}}); });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips WHERE content_hash = 'raced'"), 1);
  // One save inserts with a use count of 0 and the other five each add one.
  EXPECT_EQ(scalar("SELECT use_count FROM clips WHERE content_hash = 'raced'"), threads - 1);
}

TEST_F(DatabaseClipStoreTest, RowsThatDoNotDecode) {
  // Written through the inspector, since save takes a typed Clip and could not produce either row.
  inspector_->write([](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash) "
        "VALUES ('not-a-uuid', 1, 1, 'text', 0, 'corrupt')");
    c.execute(
        "INSERT INTO clips (uuid, created_at, modified_at, kind, byte_size, content_hash, category, ttl_source) "
        "VALUES (?, 1, 1, 'text', 0, 'odd-category', 'no_such_category', NULL)",
        {Uuid::random().text()});
  });
  EXPECT_EQ(clipStoreError([] { store_->clip(std::string("corrupt")); }), DatabaseClipStoreError::corruptClipRecord());
  // Saving the same hash has to read the stored row to bump it, so it meets the same error instead
  // of adding a second clip.
  EXPECT_EQ(clipStoreError([] {
              store_->save({makeClip("corrupt"), {inlineText("c")}});
            }),
            DatabaseClipStoreError::corruptClipRecord());
  auto odd = store_->clip(std::string("odd-category"));
  ASSERT_TRUE(odd.has_value());
  // A category without a matching enum value reads as none, whereas an unreadable uuid makes the
  // whole row fail: a clip can do without the one but not the other.
  EXPECT_EQ(odd->clip.category, std::nullopt);

  // Removed again because the other tests list and read clips from the same store.
  inspector_->write(
      [](DatabaseConnection& c) { c.execute("DELETE FROM clips WHERE content_hash IN ('corrupt', 'odd-category')"); });
}

// ---- opening

TEST(DatabaseClipStoreOpeningTest, RefusesKeysThatAreNot32BytesBeforeTouchingTheDisk) {
  testing::TemporaryDirectory directory;
  fs::path folder = directory.path() / "Pellary";
  // The nearest lengths on either side of 32.
  for (std::size_t size : {31u, 33u}) {
    EXPECT_EQ(
        clipStoreError([&] { DatabaseClipStore(folder / "tabrel.sqlite", folder / "blobs", Bytes(size, 1), blobKey); }),
        DatabaseClipStoreError::invalidDatabaseKeyLength());
  }
  // Neither the folder nor a file in it exists, so the length is checked before anything is
  // created.
  EXPECT_FALSE(fs::exists(folder));
}

TEST(DatabaseClipStoreOpeningTest, AnotherKeyFailsAndLeavesTheFileAlone) {
  testing::TemporaryDirectory directory;
  fs::path database = directory.path() / "tabrel.sqlite";
  Clip clip = makeClip("survives");
  {
    // The braces close this store before the snapshot, so that the files are at rest when they are
    // compared.
    DatabaseClipStore store(database, directory.path() / "blobs", databaseKey, blobKey);
    store.save({clip, {inlineText("survives")}});
  }
  auto before = snapshot(directory.path());
  try {
    DatabaseClipStore store(database, directory.path() / "blobs", otherKey, blobKey);
    ADD_FAILURE() << "opened with another key";
  } catch (const DatabaseError& error) {
    // SQLITE_NOTADB is what a wrong key looks like to SQLite: the first page does not decrypt to a
    // database header.
    EXPECT_EQ(error.code(), SQLITE_NOTADB);
    EXPECT_NE(std::string(error.what()).find("key may be wrong"), std::string::npos);
  }
  // Also shows that the failed opening left no additional file behind, such as a log or a blob
  // folder with files in it.
  EXPECT_EQ(snapshot(directory.path()), before);

  // The right key still opens it, without running the schema again.
  DatabaseClipStore store(database, directory.path() / "blobs", databaseKey, blobKey);
  ASSERT_TRUE(store.clip(clip.uuid).has_value());
}

TEST(DatabaseClipStoreOpeningTest, ALaterSchemaVersionIsRefusedUntouched) {
  testing::TemporaryDirectory directory;
  fs::path path = directory.path() / "tabrel.sqlite";
  {
    Database database(path, databaseKey);
    // One above the version the store itself writes, which is 1. Written without any tables, so
    // that a schema created despite the refusal would be visible below.
    database.withoutTransaction([](DatabaseConnection& c) { c.execute("PRAGMA user_version = 2"); });
  }
  EXPECT_EQ(clipStoreError([&] { DatabaseClipStore(path, directory.path() / "blobs", databaseKey, blobKey); }),
            DatabaseClipStoreError::unsupportedSchemaVersion(2));

  Database database(path, databaseKey);
  database.read([](DatabaseConnection& c) {
    EXPECT_EQ(c.fetchInt64("PRAGMA user_version"), 2);
    // An empty sqlite_master means the store added nothing before it refused.
    EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM sqlite_master"), 0);
  });
}

TEST(DatabaseClipStoreOpeningTest, AHistoryWithLongTextsInItsRowsMovesThemOnce) {
  testing::TemporaryDirectory directory;
  const fs::path database = directory.path() / "tabrel.sqlite";
  const std::string text = longText(700);
  Clip clip = makeClip("kept-in-the-row");
  clip.fullText = text;
  {
    DatabaseClipStore store(database, directory.path() / "blobs", databaseKey, blobKey);
    store.save({clip, {inlineText("long")}});
  }
  {
    // The layout before long texts had a table of their own (and before
    // additions to the schema were numbered).
    Database earlier(database, databaseKey);
    earlier.write([&](DatabaseConnection& c) {
      // Needs no condition, as the file holds this one clip. It puts the whole text back where
      // only the start was.
      c.execute("UPDATE clips SET full_text = ?", {text});
      c.execute("DROP TABLE clip_texts");
      c.execute("DROP TABLE schema_additions");
    });
  }
  DatabaseClipStore store(database, directory.path() / "blobs", databaseKey, blobKey);
  // Opening has to create the table and move the text. Reading by uuid gives it whole, and the
  // list below gives only its start.
  EXPECT_EQ(store.clip(clip.uuid)->clip.fullText, text);
  const std::vector<Clip> recent = store.recent(1);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_TRUE(recent.front().wholeText.has_value());
  EXPECT_TRUE(text.starts_with(*recent.front().fullText));
}

TEST(DatabaseClipStoreOpeningTest, ALinkAtTheDatabaseFilesStopsTheOpening) {
  // SQLite keeps the write-ahead log and the shared memory file beside the database under these
  // suffixes, so a link at any of the three names would redirect its writes.
  for (const char* name : {"tabrel.sqlite", "tabrel.sqlite-wal", "tabrel.sqlite-shm"}) {
    for (bool dangling : {true, false}) {
      SCOPED_TRACE(std::string(name) + (dangling ? " dangling" : " to an existing file"));
      testing::TemporaryDirectory directory;
      const fs::path folder = directory.path() / "Pellary";
      const fs::path target = directory.path() / "target";
      // The target lies outside the store's folder, with known content that shows whether anything
      // was written through the link.
      if (!dangling) writeFileAtomically(target, Bytes{'k', 'e', 'p', 't'});
      fs::create_directories(folder);
      fs::create_symlink(target, folder / name);

      auto error =
          clipStoreError([&] { DatabaseClipStore(folder / "tabrel.sqlite", folder / "blobs", databaseKey, blobKey); });
      EXPECT_EQ(error, DatabaseClipStoreError::symbolicLinkAtDatabasePath(name));
      EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos);
      if (dangling) {
        // Opening a dangling link for writing would create its target, so the missing file shows
        // that the link was not followed.
        EXPECT_FALSE(fs::exists(target));
      } else {
        EXPECT_EQ(readFileIfExists(target), (Bytes{'k', 'e', 'p', 't'}));
      }
      if (std::string_view(name) != "tabrel.sqlite") {
        // A link at either side file has to be found before the main file is created.
        EXPECT_FALSE(fs::exists(folder / "tabrel.sqlite"));
      }
    }
  }
}

// ---- blob names

// Writes blob files as the store did before their names were keyed:
// `xx/<sha-256 of the content>`, sealed with that path as associated data.
class EarlierNamingBlobStore : public ExternalBlobStoring {
 public:
  explicit EarlierNamingBlobStore(const fs::path& root) : root_(root), current_(root, blobKey) {}

  std::string store(const Bytes& data) override {
    std::string path = testing::digestBlobPath(data);
    createPrivateDirectories(root_ / path.substr(0, 2));
    // The path is bound in as associated data, so a blob opens only under the name it was sealed
    // with. Moving the file would not be enough to rename it; it has to be sealed anew.
    writeFileAtomically(root_ / path, aesgcm::sealCombined(data, blobKey, Bytes(path.begin(), path.end())));
    return path;
  }
  // Loading needs no version of its own: it takes the path as given and opens the blob with it,
  // whichever way the name was made.
  Bytes load(const std::string& relativePath) override { return current_.load(relativePath); }
  void remove(const std::string& relativePath) override { current_.remove(relativePath); }

 private:
  fs::path root_;
  AESGCMBlobStore current_;
};

// Opens a database its test has prepared (for example with a trigger).
class PreparedClipStore : public DatabaseClipStore {
 public:
  // Takes over a connection that is already open, which lets a temporary trigger set on it stay in
  // force while the store opens.
  PreparedClipStore(std::shared_ptr<Database> database, const fs::path& blobs)
      : DatabaseClipStore(std::move(database), std::make_shared<AESGCMBlobStore>(blobs, blobKey), limit) {}
};

class DatabaseClipStoreBlobNamingTest : public ::testing::Test {
 protected:
  // Two clips sharing one blob, one with a blob of its own beside an inline
  // payload, one without any blob: all saved under the earlier names.
  void SetUp() override {
    saved_ = {
        {makeClip("earlier-1"), {{"public.png", shared_, std::nullopt}, inlineText("one")}},
        {makeClip("earlier-2"), {{"public.tiff", own_, std::nullopt}}},
        {makeClip("earlier-3"), {{"public.png", shared_, std::nullopt}}},
        {makeClip("earlier-4"), {inlineText("small")}},
    };
    // Local to SetUp, so it is closed before a test opens the same file.
    DatabaseClipStore store(database(), databaseKey, std::make_shared<EarlierNamingBlobStore>(blobs()));
    // Keeps the clips as saved, with their ids and earlier storage paths, for the comparisons
    // later.
    for (auto& payload : saved_) payload.clip = store.save(payload);
    // Three payloads of blob size make only two files, since equal content has the same name.
    ASSERT_EQ(blobFiles(), (std::set<std::string>{testing::digestBlobPath(shared_), testing::digestBlobPath(own_)}));
  }

  fs::path database() const { return directory_.path() / "tabrel.sqlite"; }
  fs::path blobs() const { return directory_.path() / "blobs"; }
  std::set<std::string> currentNames() const {
    return {testing::keyedBlobPath(blobKey, shared_), testing::keyedBlobPath(blobKey, own_)};
  }

  std::set<std::string> blobFiles() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(blobs())) {
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), blobs()).string());
    }
    return files;
  }

  // Every clip reads back whole, its storage path on the blob's name as the rows give it.
  void expectEveryClipReadable(DatabaseClipStore& store, bool renamed) {
    for (const auto& payload : saved_) {
      SCOPED_TRACE(payload.clip.contentHash);
      auto loaded = store.clip(payload.clip.uuid);
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->representations, payload.representations);
      Clip expected = payload.clip;
      // Only clips whose first representation went to a file have a storage path, so the one with
      // inline text alone is compared unchanged.
      if (renamed && expected.storagePath) {
        expected.storagePath = testing::keyedBlobPath(blobKey, *payload.representations.front().data);
      }
      EXPECT_EQ(loaded->clip, expected);
    }
  }

  testing::TemporaryDirectory directory_;
  // Exactly at the limit, which is enough for a file; the other is 7 bytes longer and of other
  // content, so the two get different names.
  const Bytes shared_ = Bytes(limit, 0x01);
  const Bytes own_ = Bytes(limit + 7, 0x02);
  std::vector<ClipPayload> saved_;
};

TEST_F(DatabaseClipStoreBlobNamingTest, NoBlobFileIsNamedByTheDigestOfItsContent) {
  testing::TemporaryDirectory fresh;
  DatabaseClipStore store(fresh.path() / "tabrel.sqlite", fresh.path() / "blobs", databaseKey, blobKey);
  const Bytes image(limit, 0x7E);
  Clip saved = store.save({makeClip("fresh"), {{"public.png", image, std::nullopt}}});
  EXPECT_EQ(saved.storagePath, testing::keyedBlobPath(blobKey, image));
  for (const auto& entry : fs::recursive_directory_iterator(fresh.path() / "blobs")) {
    // Looks for the digest anywhere in the path, so it would also be found behind a prefix or
    // before a suffix.
    EXPECT_EQ(entry.path().string().find(sha256Hex(image)), std::string::npos) << entry.path();
  }
}

TEST_F(DatabaseClipStoreBlobNamingTest, BlobsUnderTheEarlierNamesAreRenamedAtOpening) {
  DatabaseClipStore store(database(), blobs(), databaseKey, blobKey);
  EXPECT_EQ(blobFiles(), currentNames());
  expectEveryClipReadable(store, true);

  Database inspector(database(), databaseKey);
  inspector.read([&](DatabaseConnection& c) {
    // Three rows for two files: both rows of the shared blob have to follow it to its new name.
    EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM clip_payloads WHERE path IS NOT NULL"), 3);
    EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM clip_payloads WHERE path LIKE '%.blob'"), 3);
  });
}

TEST_F(DatabaseClipStoreBlobNamingTest, ARenamingThatFailsBeforeItsCommitLeavesEveryClipReadable) {
  {
    auto database = std::make_shared<Database>(this->database(), databaseKey);
    database->withoutTransaction([](DatabaseConnection& c) {
      // A temporary trigger belongs to this connection alone and ends with it, so the second
      // opening below is not held up by it.
      c.execute(
          "CREATE TEMP TRIGGER refuse_renaming BEFORE UPDATE ON clip_payloads "
          "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    });
    PreparedClipStore store(database, blobs());
    // The failure does not stop the opening. The rows still carry the earlier names, and the files
    // under those names must still be there for them.
    expectEveryClipReadable(store, false);
    EXPECT_EQ(blobFiles(), (std::set<std::string>{testing::digestBlobPath(shared_), testing::digestBlobPath(own_)}));
  }
  // The next opening tries again and completes the renaming.
  DatabaseClipStore store(database(), blobs(), databaseKey, blobKey);
  EXPECT_EQ(blobFiles(), currentNames());
  expectEveryClipReadable(store, true);
}

TEST_F(DatabaseClipStoreBlobNamingTest, AnInterruptedRenamingIsFinishedAndARowWhoseOldFileIsGoneIsHealed) {
  // What a renaming that died before its commit leaves: every file under
  // both names, the rows on the old ones; one old file is gone as well.
  {
    AESGCMBlobStore current(blobs(), blobKey);
    // Stores each blob again under its current name and leaves the earlier file beside it; the
    // rows are not touched.
    for (const auto& earlier : blobFiles()) current.store(current.load(earlier));
  }
  // For this blob the row now names a file that is gone, and only the copy under the current name
  // is left to lead it back.
  fs::remove(blobs() / testing::digestBlobPath(own_));

  DatabaseClipStore store(database(), blobs(), databaseKey, blobKey);
  // Also shows that the shared blob's earlier file, still present at the opening, was removed once
  // its rows had moved on.
  EXPECT_EQ(blobFiles(), currentNames());
  expectEveryClipReadable(store, true);
}

}  // namespace
}  // namespace pellary

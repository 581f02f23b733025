/*
 * Stores clips as rows of a SQLCipher database and keeps payloads that reach the inline limit in
 * blob files beside it. Opening settles how the file is keyed, brings the schema up to date, then
 * renames and sweeps blob files, in that order. A save turns its representations into inline bytes
 * or blob paths first; one write transaction then bumps the row with the same content hash or
 * inserts a new one. A long text is split: the clips row holds its start and clip_texts the whole,
 * so lists stay light and single lookups fetch the rest. Saves and together() take the blob gate
 * before the database.
 */
#include "core/store/database/database_clip_store.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "core/foundation/file_io.h"
#include "core/foundation/text.h"
#include "core/foundation/thread_mark.h"
#include "core/store/database/clip_row_mapping.h"
#include "core/store/database/database_schema.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_library_error.h"

namespace pellary {

namespace fs = std::filesystem;

// ---- DatabaseClipStoreError

DatabaseClipStoreError::DatabaseClipStoreError(Code code, const std::string& message, std::int64_t version,
                                               std::string uti, std::string fileName)
    : std::runtime_error(message),
      code_(code),
      version_(version),
      uti_(std::move(uti)),
      fileName_(std::move(fileName)) {}

DatabaseClipStoreError DatabaseClipStoreError::unsupportedSchemaVersion(std::int64_t version) {
  return {Code::unsupportedSchemaVersion,
          "The clip database was written by a newer version of Pellary (schema version " + std::to_string(version) +
              "); update Pellary to open it.",
          version};
}

// The number found travels in the error's version field; the highest known number appears in the
// message alone.
DatabaseClipStoreError DatabaseClipStoreError::unsupportedSchemaAddition(std::int64_t number, std::int64_t known) {
  return {Code::unsupportedSchemaAddition,
          "The clip database holds schema additions up to number " + std::to_string(number) +
              ", made by a newer version of Pellary; this version knows additions up to number " +
              std::to_string(known) + ". Update Pellary to open it.",
          number};
}

// The 0 fills the version field, which has no meaning here, so that the type can follow it.
DatabaseClipStoreError DatabaseClipStoreError::invalidRepresentation(const std::string& uti) {
  return {Code::invalidRepresentation,
          "The clip has a repeated representation type or one without data or blob path (type " + uti + ").", 0, uti};
}

DatabaseClipStoreError DatabaseClipStoreError::invalidDatabaseKeyLength() {
  return {Code::invalidDatabaseKeyLength, "The database key must be 32 bytes long."};
}

DatabaseClipStoreError DatabaseClipStoreError::corruptClipRecord() {
  return {Code::corruptClipRecord, "A stored clip record cannot be read; the clip database may be damaged."};
}

DatabaseClipStoreError DatabaseClipStoreError::damagedContent() {
  return {Code::damagedContent, "A stored entry's content is damaged: its file is missing, cut off or does not open."};
}

// Takes the bare file name, so the message can name a side file such as the -wal one as well as
// the database itself.
DatabaseClipStoreError DatabaseClipStoreError::symbolicLinkAtDatabasePath(const std::string& fileName) {
  return {Code::symbolicLinkAtDatabasePath,
          "The clip database file " + fileName +
              " is a symbolic link, which Pellary does not follow. Put the file itself in the data folder in place "
              "of the link, or remove the link, and start Pellary again.",
          0,
          {},
          fileName};
}

// ---- row mapping

namespace {

// Equal to Database::rawKeyByteCount, so a key that passes this check is used as the cipher key
// itself in the raw form, never taken for a passphrase because of its length.
constexpr std::size_t databaseKeyByteCount = 32;

// Should several rows carry the same hash, the newest is the one a save bumps.
constexpr std::string_view selectByContentHash =
    "SELECT clips.id, clips.uuid FROM clips WHERE content_hash = ? ORDER BY created_at DESC LIMIT 1";
// The count is raised inside the statement, so the caller needs no earlier value. The row's kind,
// text and flags stay as stored; the uuid is bound last.
constexpr std::string_view bumpClip =
    "UPDATE clips\nSET created_at = ?, modified_at = ?, last_used_at = ?, use_count = use_count + 1\nWHERE uuid = ?";
constexpr std::string_view selectRowID = "SELECT id FROM clips WHERE uuid = ?";
// Makes the row with a value of zero bytes in the text's full size, which writeWholeText then
// fills in place. The byte count is therefore bound twice: once for byte_count and once for
// zeroblob. OR REPLACE lets a changed text take the place of an earlier one.
constexpr std::string_view replaceWholeText =
    "INSERT OR REPLACE INTO clip_texts (clip_id, byte_count, line_count, full_text) VALUES (?, ?, ?, zeroblob(?))";
constexpr std::string_view deleteWholeText = "DELETE FROM clip_texts WHERE clip_id = ?";
// Twenty values: the uuid, then the nineteen of columnValues in their order. A column added here
// has to be added there and in both update statements at the same position.
constexpr std::string_view insertClip =
    "INSERT INTO clips (\n"
    "  uuid, created_at, modified_at, last_used_at, use_count,\n"
    "  source_bundle_id, source_app_name, kind, category, preview_text,\n"
    "  full_text, char_count, byte_size, content_hash, is_pinned,\n"
    "  is_masked, expires_at, ttl_source, sync_excluded, storage_path\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view insertPayload = "INSERT INTO clip_payloads (clip_id, uti, data, path) VALUES (?, ?, ?, ?)";
constexpr std::string_view selectPayloads = "SELECT uti, data, path FROM clip_payloads WHERE clip_id = ? ORDER BY uti";
// The nineteen values of columnValues in their order, with the uuid moved to the end for the WHERE
// clause.
constexpr std::string_view updateClip =
    "UPDATE clips SET\n"
    "  created_at = ?, modified_at = ?, last_used_at = ?, use_count = ?,\n"
    "  source_bundle_id = ?, source_app_name = ?, kind = ?, category = ?,\n"
    "  preview_text = ?, full_text = ?, char_count = ?, byte_size = ?,\n"
    "  content_hash = ?, is_pinned = ?, is_masked = ?, expires_at = ?,\n"
    "  ttl_source = ?, sync_excluded = ?, storage_path = ?\n"
    "WHERE uuid = ?";
// The same for a clip carrying only the start of its text: the stored text stays.
constexpr std::string_view updateClipKeepingText =
    "UPDATE clips SET\n"
    "  created_at = ?, modified_at = ?, last_used_at = ?, use_count = ?,\n"
    "  source_bundle_id = ?, source_app_name = ?, kind = ?, category = ?,\n"
    "  preview_text = ?, char_count = ?, byte_size = ?,\n"
    "  content_hash = ?, is_pinned = ?, is_masked = ?, expires_at = ?,\n"
    "  ttl_source = ?, sync_excluded = ?, storage_path = ?\n"
    "WHERE uuid = ?";
// Counted from 0: created_at is 0, use_count 3, category 7, preview_text 8, so full_text is 9.
// updateRow erases this position to fit the statement that keeps the text; a column put before
// full_text moves the number.
constexpr std::size_t fullTextArgument = 9;  // in columnValues

// What the row's full_text column holds: the text, or the start of a longer one.
std::optional<std::string_view> rowText(const Clip& clip) {
  // A clip without a text gives nothing, which is bound as NULL and so stays distinct from an
  // empty text.
  if (!clip.fullText) return std::nullopt;
  return text::prefixBytes(*clip.fullText, listedTextHeadBytes);
}

// The comparison is strict: a text of exactly listedTextHeadBytes fits the row whole and gets no
// clip_texts row, while one byte more splits it.
bool isLongText(const Clip& clip) {
  return clip.fullText && clip.fullText->size() > listedTextHeadBytes;
}

// A text equal to its preview, as most short texts are, is stored once: the
// row's full_text then holds an empty blob, which no text is, and reads back
// as the preview. A long text is never one (its start is read in place).
bool isTextItsPreview(const Clip& clip) {
  return clip.fullText && clip.previewText && !isLongText(clip) && *clip.fullText == *clip.previewText;
}

// Yields the empty blob that marks a text equal to its preview, or else a borrowed view. The view
// points into the clip, so the clip must stay alive and unchanged until the statement has run.
DatabaseValue rowTextValue(const Clip& clip) {
  if (isTextItsPreview(clip)) return Bytes{};
  return DatabaseValue::borrowing(rowText(clip));
}

// Tests the storage class as well as the length: an empty TEXT arrives as a string, not as Bytes,
// and is read as an empty text rather than as the mark.
bool isTextItsPreviewMark(const DatabaseValue& value) {
  const auto* bytes = std::get_if<Bytes>(&value.storage());
  return bytes != nullptr && bytes->empty();
}

// Lines are line breaks plus one for an unfinished last line. "a\nb" has 1 break and an open end,
// so 2 lines; "a\nb\n" has 2 breaks and nothing open, so also 2; an empty text has 0.
WholeTextExtent extentOf(std::string_view text) {
  const auto breaks = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
  return {static_cast<std::int64_t>(text.size()), breaks + (!text.empty() && text.back() != '\n' ? 1 : 0)};
}

// After the row is written: the whole of a long text beside it, and nothing
// beside a short one.
void writeWholeText(DatabaseConnection& connection, std::int64_t rowID, const Clip& clip) {
  // The delete matters for an update that shortens a text: without it the old long text would stay
  // beside the row, and the next read would join it and take it for the clip's whole text.
  if (!isLongText(clip)) {
    connection.execute(deleteWholeText, {rowID});
    return;
  }
  const WholeTextExtent extent = extentOf(*clip.fullText);
  // The text's pages pass through the cache once and are not read again
  // soon: a small cache while they do keeps them from filling the usual
  // one, beside the copies of the text a capture holds.
  const std::string cacheSizeBefore =
      "PRAGMA cache_size = " + std::to_string(connection.fetchInt64("PRAGMA cache_size").value_or(0));
  // The size is a setting of the connection, not of the transaction, so a rollback would not bring
  // the old one back. Both ways out of the block below restore it by hand.
  connection.execute(longTextCacheSize);
  try {
    // Written in place: a statement would copy the text into a record first.
    connection.execute(replaceWholeText, {rowID, extent.bytes, extent.lines, extent.bytes});
    // The write addresses the row by its rowid, with the same number that was bound as clip_id.
    // The value made above has exactly the text's size, as an in-place write cannot change a
    // value's length.
    connection.write("clip_texts", "full_text", rowID, *clip.fullText);
  } catch (...) {
    // Restored before the error goes on to the surrounding write, which rolls back the zero-filled
    // row, so that no reader meets a text of zero bytes.
    connection.execute(cacheSizeBefore);
    throw;
  }
  connection.execute(cacheSizeBefore);
}

// A clip read with its start only gets the whole text in its place.
void readWholeText(DatabaseConnection& connection, Clip& clip) {
  // Without an extent the clip already holds its full text, and nothing is read. Otherwise the
  // read runs on the caller's connection, inside the same transaction as the row's, so the start
  // and the whole text belong together.
  if (!clip.wholeText) return;
  if (!clip.id) throw DatabaseClipStoreError::corruptClipRecord();
  try {
    clip.fullText = connection.readText("clip_texts", "full_text", *clip.id);
  } catch (const DatabaseError& error) {
    // Only the plain SQLITE_ERROR is turned into a corrupt record. A damaged page, a lock or a
    // failing disk has its own code and reaches the caller unchanged.
    if (error.code() != SQLITE_ERROR) throw;
    throw DatabaseClipStoreError::corruptClipRecord();  // the row is gone, or its text is not a value of bytes
  }
  // An extent marks a clip that carries only the start of its text. Left in place, it would make
  // updateRow skip the text and insertOrBump refuse the clip.
  clip.wholeText.reset();
}

DatabaseValue dateValue(const std::optional<Date>& date) {
  if (!date) return {};
  return date->secondsSince1970;
}

// Stores the raw value that decodeClip turns back with fromRawValue; an absent value becomes NULL.
template <class E>
DatabaseValue enumValue(const std::optional<E>& value) {
  if (!value) return {};
  return rawValue(*value);
}

// The nineteen column values in the order shared by insert and update; the
// text is bound in place, so the clip outlives the statement.
DatabaseArguments columnValues(const Clip& clip, const std::optional<std::string>& storagePath) {
  return {
      clip.createdAt.secondsSince1970,
      clip.modifiedAt.secondsSince1970,
      dateValue(clip.lastUsedAt),
      clip.useCount,
      clip.sourceBundleID,
      clip.sourceAppName,
      rawValue(clip.kind),
      enumValue(clip.category),
      clip.previewText,
      rowTextValue(clip),
      clip.characterCount,
      clip.byteSize,
      clip.contentHash,
      clip.isPinned,
      clip.isMasked,
      dateValue(clip.expiresAt),
      enumValue(clip.ttlSource),
      clip.syncExcluded,
      storagePath,
  };
}

template <class T>
T required(const std::optional<T>& value) {
  // NOT NULL columns; a NULL here means the file was changed behind our back.
  if (!value) throw DatabaseClipStoreError::corruptClipRecord();
  return *value;
}

std::optional<Date> optionalDate(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  return Date::fromSecondsSince1970(*seconds);
}

// The clips columns in the order the decoder reads them.
constexpr std::array<std::string_view, ClipRowDecoder::columnCount> clipColumns = {"id",
                                                                                   "uuid",
                                                                                   "created_at",
                                                                                   "modified_at",
                                                                                   "last_used_at",
                                                                                   "use_count",
                                                                                   "source_bundle_id",
                                                                                   "source_app_name",
                                                                                   "kind",
                                                                                   "category",
                                                                                   "preview_text",
                                                                                   "full_text",
                                                                                   "char_count",
                                                                                   "byte_size",
                                                                                   "content_hash",
                                                                                   "is_pinned",
                                                                                   "is_masked",
                                                                                   "expires_at",
                                                                                   "ttl_source",
                                                                                   "sync_excluded",
                                                                                   "storage_path",
                                                                                   "whole_text_bytes",
                                                                                   "whole_text_lines"};

// Each value is the position of the same column in clipColumns and in the resolved indexes:
// idColumn is 0, fullTextColumn 11 and wholeTextLinesColumn 22. The two lists must change
// together, or a field would silently be read from its neighbour's column.
enum ClipColumn : std::size_t {
  idColumn,
  uuidColumn,
  createdAtColumn,
  modifiedAtColumn,
  lastUsedAtColumn,
  useCountColumn,
  sourceBundleIDColumn,
  sourceAppNameColumn,
  kindColumn,
  categoryColumn,
  previewTextColumn,
  fullTextColumn,
  charCountColumn,
  byteSizeColumn,
  contentHashColumn,
  isPinnedColumn,
  isMaskedColumn,
  expiresAtColumn,
  ttlSourceColumn,
  syncExcludedColumn,
  storagePathColumn,
  wholeTextBytesColumn,  // the two are read only where the statement has them
  wholeTextLinesColumn,
};

// Reads the columns by the indexes resolved for the row's statement; a
// column the statement lacks is read by name, which fails as it always has.
template <class RowType>
class ClipColumnReader {
 public:
  // Keeps references to the row and the index table, so both must outlive the reader; decodeClip
  // makes it as a local for a single row.
  ClipColumnReader(RowType& row, const std::array<std::optional<std::size_t>, ClipRowDecoder::columnCount>& indexes)
      : row_(row), indexes_(indexes) {}

  std::optional<std::int64_t> int64(ClipColumn column) const {
    if (const auto& index = indexes_[column]) return row_.int64(*index);
    return row_.int64(clipColumns[column]);
  }
  // Gives the value without converting it, so that the storage class can be looked at before a
  // typed getter would throw on it.
  const DatabaseValue& value(ClipColumn column) const {
    if (const auto& index = indexes_[column]) return row_.value(*index);
    return row_.value(clipColumns[column]);
  }
  // A column the statement lacks gives nothing here instead of an error, since a statement need
  // not join clip_texts.
  std::optional<std::int64_t> int64IfSelected(ClipColumn column) const {
    if (const auto& index = indexes_[column]) return row_.int64(*index);
    return std::nullopt;
  }
  std::optional<double> real(ClipColumn column) const {
    if (const auto& index = indexes_[column]) return row_.real(*index);
    return row_.real(clipColumns[column]);
  }
  std::optional<std::string> text(ClipColumn column) const {
    if (const auto& index = indexes_[column]) {
      // A row that may be changed gives up its text by a move, which spares a copy of the string;
      // a const row is copied. After a move the column's text is unspecified, so decodeClip must
      // read each text column no more than once.
      if constexpr (std::is_const_v<RowType>) {
        return row_.text(*index);
      } else {
        return row_.takeText(*index);
      }
    }
    return row_.text(clipColumns[column]);
  }

 private:
  RowType& row_;
  const std::array<std::optional<std::size_t>, ClipRowDecoder::columnCount>& indexes_;
};

// Builds a clip from one row. A NULL in a required column, an unparsable uuid or an unknown kind
// fails the whole clip as a corrupt record, so no half-filled clip gets out.
template <class RowType>
Clip decodeClip(RowType& row, const std::array<std::optional<std::size_t>, ClipRowDecoder::columnCount>& indexes) {
  const ClipColumnReader<RowType> columns(row, indexes);
  Clip clip;
  clip.id = columns.int64(idColumn);
  auto uuid = Uuid::parse(required(columns.text(uuidColumn)));
  if (!uuid) throw DatabaseClipStoreError::corruptClipRecord();
  clip.uuid = *uuid;
  clip.createdAt = Date::fromSecondsSince1970(required(columns.real(createdAtColumn)));
  clip.modifiedAt = Date::fromSecondsSince1970(required(columns.real(modifiedAtColumn)));
  clip.lastUsedAt = optionalDate(columns.real(lastUsedAtColumn));
  clip.useCount = required(columns.int64(useCountColumn));
  clip.sourceBundleID = columns.text(sourceBundleIDColumn);
  clip.sourceAppName = columns.text(sourceAppNameColumn);
  auto kind = fromRawValue<ClipKind>(required(columns.text(kindColumn)));
  if (!kind) throw DatabaseClipStoreError::corruptClipRecord();
  clip.kind = *kind;
  // Unlike an unknown kind, an unknown category does not fail the clip: it is left empty. The same
  // holds for the ttl source below.
  if (auto category = columns.text(categoryColumn)) clip.category = fromRawValue<PrivacyCategory>(*category);
  clip.previewText = columns.text(previewTextColumn);
  // Looked at before the text getter, which throws on a blob. The preview has to be read by now,
  // because the mark means the text is a copy of it; a mark without a preview has nothing to stand
  // for and counts as corrupt.
  if (isTextItsPreviewMark(columns.value(fullTextColumn))) {
    if (!clip.previewText) throw DatabaseClipStoreError::corruptClipRecord();
    clip.fullText = clip.previewText;
  } else {
    clip.fullText = columns.text(fullTextColumn);
  }
  clip.characterCount = columns.int64(charCountColumn);
  clip.byteSize = required(columns.int64(byteSizeColumn));
  clip.contentHash = required(columns.text(contentHashColumn));
  clip.isPinned = required(columns.int64(isPinnedColumn)) != 0;
  clip.isMasked = required(columns.int64(isMaskedColumn)) != 0;
  clip.expiresAt = optionalDate(columns.real(expiresAtColumn));
  if (auto source = columns.text(ttlSourceColumn)) clip.ttlSource = fromRawValue<TTLSource>(*source);
  clip.syncExcluded = required(columns.int64(syncExcludedColumn)) != 0;
  clip.storagePath = columns.text(storagePathColumn);
  // With the left join, a short text has no clip_texts row and these columns are NULL, so no
  // extent is set. An extent therefore means that fullText is only the start and readWholeText can
  // fetch the rest.
  if (auto bytes = columns.int64IfSelected(wholeTextBytesColumn)) {
    clip.wholeText = WholeTextExtent{*bytes, columns.int64IfSelected(wholeTextLinesColumn).value_or(0)};
  }
  return clip;
}

// Resolves the column names for this one row and copies its texts. For a list, decodeClipRows
// shares one decoder and moves the texts instead.
Clip decodeClip(const Row& row) {
  ClipRowDecoder decoder;
  return decoder.decode(row);
}

// Opening a file does not yet show a wrong key; reading the schema table does, since that makes
// the engine decrypt a page. Only SQLITE_NOTADB counts as unreadable: a locked file or a failing
// disk is thrown, so it is never mistaken for a key of the other form.
bool isReadable(Database& database) {
  try {
    database.withoutTransaction(
        [](DatabaseConnection& connection) { connection.fetchInt64("SELECT COUNT(*) FROM sqlite_master"); });
    return true;
  } catch (const DatabaseError& error) {
    if (error.code() != SQLITE_NOTADB) throw;
    return false;
  }
}

// A database keyed with the key as a passphrase (as every one was before
// keys went in raw) is rekeyed once. False when it keeps the passphrase: a
// newer version's database is left as it is, and a rekey cut short is
// undone by its journal, to be tried again at the next opening. A key that
// opens the file neither way fails with SQLITE_NOTADB.
bool rekeyedToRawKey(const fs::path& databaseURL, const Bytes& databaseKey) {
  {
    // The inner block closes this connection before the check below opens the file afresh, so the
    // answer comes from the file and not from a connection that already knows its key.
    Database keyedBefore(databaseURL, databaseKey, Database::KeyForm::passphrase);
    const auto version = keyedBefore.withoutTransaction(
        [](DatabaseConnection& connection) { return connection.fetchInt64("PRAGMA user_version").value_or(0); });
    // Returning before the rekey leaves the file untouched. The caller then opens it with the
    // passphrase form, and open() reports the version it cannot handle.
    if (version > static_cast<int>(PellaryMigration::version1)) return false;
    try {
      keyedBefore.rekeyToRawKey(databaseKey);
    } catch (const DatabaseError&) {
      // Checked below either way.
    }
  }
  // The default form is raw, so being readable here proves that the rekey took, whether or not it
  // reported an error.
  Database rekeyed(databaseURL, databaseKey);
  return isReadable(rekeyed);
}

// Opens the database in whichever form the key fits. The key length and the payload limit are
// checked before a folder or file is made, so a refused call leaves nothing on disk. Keys are
// tried raw first, then as a passphrase with a rekey, and a file that could not be rekeyed is
// opened under the passphrase.
std::shared_ptr<Database> openKeyedDatabase(const fs::path& databaseURL, const Bytes& databaseKey,
                                            std::int64_t inlinePayloadLimit) {
  if (databaseKey.size() != databaseKeyByteCount) throw DatabaseClipStoreError::invalidDatabaseKeyLength();
  if (inlinePayloadLimit < 1) throw std::invalid_argument("The inline payload limit must be at least 1 byte.");
  if (databaseURL.has_parent_path()) createPrivateDirectories(databaseURL.parent_path());
  // The side files are checked too, because the engine opens them itself under these names: for
  // clips.db the loop looks at clips.db, clips.db-wal and clips.db-shm. This comes before the
  // database is opened, since opening could already write through a link.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = databaseURL;
    file += suffix;
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it. A file that is not
    // there yet is no link, so a first start passes.
    if (fs::is_symlink(fs::symlink_status(file, error))) {
      throw DatabaseClipStoreError::symbolicLinkAtDatabasePath(file.filename().string());
    }
  }
  auto database = std::make_shared<Database>(databaseURL, databaseKey);
  if (isReadable(*database)) return database;
  // Closes the raw connection first, so that it holds no lock on the file while another connection
  // rekeys it.
  database.reset();
  if (rekeyedToRawKey(databaseURL, databaseKey)) return std::make_shared<Database>(databaseURL, databaseKey);
  return std::make_shared<Database>(databaseURL, databaseKey, Database::KeyForm::passphrase);
}

// Its result is an argument of the delegated constructor, so it runs before openKeyedDatabase gets
// to check the database key. That is why the length is checked here as well.
std::shared_ptr<ExternalBlobStoring> makeBlobStore(const fs::path& blobDirectoryURL, const Bytes& blobKey,
                                                   const Bytes& databaseKey) {
  // A wrong database key must not leave a blob folder behind.
  if (databaseKey.size() != databaseKeyByteCount) throw DatabaseClipStoreError::invalidDatabaseKeyLength();
  return std::make_shared<AESGCMBlobStore>(blobDirectoryURL, blobKey);
}

}  // namespace

Clip decodeClipRow(const Row& row) {
  return decodeClip(row);
}

// Compares the pointers to the name lists, not the names. Rows of one statement share a list, so
// the columns are looked up once per statement rather than once per row. Keeping the pointer also
// keeps the list alive, so a later list cannot turn up at the same address and pass for this one.
void ClipRowDecoder::resolve(const Row& row) {
  if (names_ == row.columnNames()) return;
  names_ = row.columnNames();
  for (std::size_t column = 0; column < columnCount; ++column) indexes_[column] = row.findColumn(clipColumns[column]);
}

// Moves the texts out of the row, which is not to be decoded a second time; the const overload
// copies them and leaves the row whole.
Clip ClipRowDecoder::decode(Row& row) {
  resolve(row);
  return decodeClip(row, indexes_);
}

Clip ClipRowDecoder::decode(const Row& row) {
  resolve(row);
  return decodeClip(row, indexes_);
}

// For a count of 3 gives "?,?,?", which is 5 characters out of the 6 reserved. A count of 0 gives
// an empty string.
std::string placeholders(std::size_t count) {
  std::string list;
  list.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ",?";
  return list;
}

// The loop variable is not const, which picks the decoder overload that moves the texts out; the
// rows are spent afterwards.
std::vector<Clip> decodeClipRows(std::vector<Row>&& rows) {
  ClipRowDecoder decoder;
  std::vector<Clip> clips;
  clips.reserve(rows.size());
  for (auto& row : rows) clips.push_back(decoder.decode(row));
  return clips;
}

// ---- opening

DatabaseClipStore::DatabaseClipStore(const fs::path& databaseURL, const fs::path& blobDirectoryURL,
                                     const Bytes& databaseKey, const Bytes& blobKey, std::int64_t inlinePayloadLimit)
    : DatabaseClipStore(databaseURL, databaseKey, makeBlobStore(blobDirectoryURL, blobKey, databaseKey),
                        inlinePayloadLimit) {}

DatabaseClipStore::DatabaseClipStore(const fs::path& databaseURL, const Bytes& databaseKey,
                                     std::shared_ptr<ExternalBlobStoring> blobStore, std::int64_t inlinePayloadLimit)
    : DatabaseClipStore(openKeyedDatabase(databaseURL, databaseKey, inlinePayloadLimit), std::move(blobStore),
                        inlinePayloadLimit) {}

// The other constructors end here. The limit is checked again because a database handed in
// directly has not passed through openKeyedDatabase.
DatabaseClipStore::DatabaseClipStore(std::shared_ptr<Database> database, std::shared_ptr<ExternalBlobStoring> blobStore,
                                     std::int64_t inlinePayloadLimit)
    : writer_(std::move(database)), blobStore_(std::move(blobStore)), inlinePayloadLimit_(inlinePayloadLimit) {
  if (!writer_ || !blobStore_) throw std::invalid_argument("The clip store needs a database and a blob store.");
  if (inlinePayloadLimit_ < 1) throw std::invalid_argument("The inline payload limit must be at least 1 byte.");
  open();
  // Needs the tables that open() has just made sure of. It comes before the sweep because a
  // renamed row no longer names its earlier file, which the sweep can then find unused.
  renameBlobFilesToCurrentNames();
  sweepUnusedBlobFiles();
}

void DatabaseClipStore::open() {
  auto version = writer_->withoutTransaction([](DatabaseConnection& connection) {
    for (auto pragma : connectionPragmas()) connection.execute(pragma);
    return connection.fetchInt64("PRAGMA user_version").value_or(0);
  });
  if (version > static_cast<int>(PellaryMigration::version1)) {
    throw DatabaseClipStoreError::unsupportedSchemaVersion(version);
  }
  if (version < static_cast<int>(PellaryMigration::version1)) {
    // The tables and the version number are committed together. If a statement fails or the
    // process stops halfway, the version stays below 1 and the next opening starts over from an
    // unchanged file.
    writer_->write([](DatabaseConnection& connection) {
      for (auto statement : statements(PellaryMigration::version1)) connection.execute(statement);
      connection.execute("PRAGMA user_version = 1");
    });
  }
  applySchemaAdditions();
}

namespace {

// A history written before texts were split moves its long ones; once moved,
// a row holds no more than its start, so a second pass finds none.
// octet_length reads a size without reading the text.
void moveLongTextsToTheirTable(DatabaseConnection& connection) {
  // The ids are gathered before any row changes, so the scan is not still stepping through clips
  // while its rows are rewritten. It also means that one long text at a time is in memory, not all
  // of them.
  std::vector<std::int64_t> rowIDs;
  connection.forEachRow("SELECT id FROM clips WHERE octet_length(full_text) > ?",
                        {static_cast<std::int64_t>(listedTextHeadBytes)}, [&](Row& row) {
                          if (auto id = row.int64(std::size_t{0})) rowIDs.push_back(*id);
                        });
  for (const std::int64_t rowID : rowIDs) {
    auto row = connection.fetchOne("SELECT full_text FROM clips WHERE id = ?", {rowID});
    if (!row) continue;
    // A clip with nothing but its text is enough, as writeWholeText and rowText look at no other
    // field.
    Clip clip;
    clip.fullText = row->takeText(0);
    writeWholeText(connection, rowID, clip);
    // The full text is already in clip_texts when the row is cut down to its start. Both changes
    // belong to the addition's transaction, so a failure leaves the row's text uncut.
    connection.execute("UPDATE clips SET full_text = ? WHERE id = ?", {DatabaseValue::borrowing(rowText(clip)), rowID});
  }
}

// The statements come first, because moving the texts needs the clip_texts table they create.
void applySchemaAddition(DatabaseConnection& connection, SchemaAddition addition) {
  for (auto statement : statements(addition)) connection.execute(statement);
  if (addition == SchemaAddition::clipTexts) moveLongTextsToTheirTable(connection);
}

}  // namespace

void DatabaseClipStore::applySchemaAdditions() {
  constexpr auto latest = static_cast<std::int64_t>(latestSchemaAddition);
  const std::int64_t applied = writer_->read([](DatabaseConnection& connection) -> std::int64_t {
    // A database from before the first addition has no table to ask, and counts as having 0
    // applied.
    if (connection.fetchInt64(schemaAdditionTableCheck()).value_or(0) == 0) return 0;
    return connection.fetchInt64(schemaAdditionNumberQuery()).value_or(0);
  });
  if (applied > latest) throw DatabaseClipStoreError::unsupportedSchemaAddition(applied, latest);
  // Each addition is committed with its own number. With 1 applied and 3 the latest, 2 and 3 run
  // in turn; should 3 fail, 2 stays recorded and the next opening begins at 3. Additions thus run
  // in ascending order and none is skipped.
  for (std::int64_t number = applied + 1; number <= latest; ++number) {
    writer_->write([number](DatabaseConnection& connection) {
      connection.execute(schemaAdditionTable());
      applySchemaAddition(connection, static_cast<SchemaAddition>(number));
      connection.execute(schemaAdditionNumberUpdate(), {number});
    });
  }
}

// Copies each blob stored under an earlier name to its current one, then points the rows at the
// copies. Files are written before rows change, so an interruption leaves rows naming files that
// still exist. A failure is not passed on, and the store opens with the names it has.
void DatabaseClipStore::renameBlobFilesToCurrentNames() {
  // Runs before the sweep and before any save can start.
  static constexpr std::string_view selectBlobPaths =
      "SELECT DISTINCT path FROM clip_payloads WHERE data IS NULL AND path IS NOT NULL";
  static constexpr std::string_view renamePayloadPath = "UPDATE clip_payloads SET path = ? WHERE path = ?";
  static constexpr std::string_view renameStoragePath = "UPDATE clips SET storage_path = ? WHERE storage_path = ?";
  try {
    auto rows = writer_->read([](DatabaseConnection& connection) { return connection.fetchAll(selectBlobPaths); });
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& row : rows) {
      // The raw value is examined because the typed getter would throw on a path that is not TEXT,
      // and one odd row would then end the renaming for all of them.
      const auto* earlier = std::get_if<std::string>(&row.value(std::size_t{0}).storage());
      if (earlier == nullptr) continue;
      auto current = blobStore_->currentRelativePath(*earlier);
      if (!current) continue;
      try {
        // Loading shows that the earlier file still opens. A rename goes ahead only when the file
        // really was stored under the expected name, as the rows are about to point there.
        if (blobStore_->store(blobStore_->load(*earlier)) != *current) continue;
      } catch (const std::exception&) {
        // The earlier file is gone or unreadable: the rows may still follow
        // one that an interrupted renaming already wrote.
        try {
          blobStore_->load(*current);
        } catch (const std::exception&) {
          continue;
        }
      }
      renames.emplace_back(*earlier, std::move(*current));
    }
    if (renames.empty()) return;
    // One transaction for all renames, so that a payload's path and its clip's storage_path never
    // disagree in committed rows.
    writer_->write([&](DatabaseConnection& connection) {
      for (const auto& [earlier, current] : renames) {
        connection.execute(renamePayloadPath, {current, earlier});
        connection.execute(renameStoragePath, {current, earlier});
      }
    });
  } catch (const std::exception&) {
    // The rows keep the earlier names, whose files the sweep leaves alone;
    // the next opening tries again.
  }
}

// ---- saving

std::vector<DatabaseClipStore::StoredRepresentation> DatabaseClipStore::prepareRepresentations(
    const std::vector<ClipRepresentation>& representations) {
  // Checked before any blob is written, so a payload that is refused leaves
  // no file behind.
  std::set<std::string> seen;
  // insert reports false in .second for a type already seen. Checking the whole list first means
  // that a fault in the last representation is found before the first one is stored.
  for (const auto& representation : representations) {
    if (!seen.insert(representation.uti).second || (!representation.data && !representation.path)) {
      throw DatabaseClipStoreError::invalidRepresentation(representation.uti);
    }
  }

  std::vector<StoredRepresentation> stored;
  stored.reserve(representations.size());
  for (const auto& representation : representations) {
    if (representation.data) {
      // The limit itself already goes to a file: with a limit of 100, a payload of 99 bytes stays
      // in the row and one of 100 bytes becomes a blob.
      if (static_cast<std::int64_t>(representation.data->size()) >= inlinePayloadLimit_) {
        stored.push_back({representation.uti, std::nullopt, blobStore_->store(*representation.data)});
      } else {
        stored.push_back({representation.uti, representation.data, std::nullopt});
      }
    } else {
      // The blob must exist and open before a row may name it.
      blobStore_->load(*representation.path);
      stored.push_back({representation.uti, std::nullopt, representation.path});
    }
  }
  // The result has the order and length of the input. saveReleasingBytes pairs the two by index,
  // and insertOrBump takes the first entry for the storage path.
  return stored;
}

// The gate is held from the writing of the blob files until the rows that name them are written,
// because in between a file exists that no row mentions. Leaves the payload untouched and returns
// a copy, or, when the content was already stored, the bumped clip with its whole text.
Clip DatabaseClipStore::save(const ClipPayload& payload) {
  // Inside together() the gate is held for the whole work already.
  std::shared_lock gate(blobFilesGate_, std::defer_lock);
  if (!insideTogether()) gate.lock();
  auto stored = prepareRepresentations(payload.representations);
  SaveResult saved = insertOrBump(payload.clip, stored, true);
  if (saved.bumped) return std::move(*saved.bumped);
  Clip result = payload.clip;
  result.id = saved.rowID;
  result.storagePath = std::move(saved.storagePath);
  return result;
}

// Saves like save(), but moves the clip out of the payload on success, so the caller must use the
// returned clip. A failed save gives the payload back as it came. A bumped clip is returned with
// only the start of a long text.
Clip DatabaseClipStore::saveReleasingBytes(ClipPayload& payload) {
  // Inside together() the gate is held for the whole work already.
  std::shared_lock gate(blobFilesGate_, std::defer_lock);
  if (!insideTogether()) gate.lock();
  auto stored = prepareRepresentations(payload.representations);
  // Once in its blob file, a representation that holds exactly the clip's
  // text is not needed again: the row takes the text. Letting it go keeps
  // one copy fewer alive while the engine builds the row.
  const std::optional<std::string>& text = payload.clip.fullText;
  std::vector<std::size_t> released;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::optional<Bytes>& data = payload.representations[i].data;
    // Skips a representation stored inline, one without bytes and one whose size differs; the size
    // test also keeps the comparison within the text. The cast is needed where char is signed: the
    // byte 0xC3 is 195 in the data but -61 as a char, and the two would not compare equal.
    if (!text || stored[i].data || !data || data->size() != text->size() ||
        !std::equal(data->begin(), data->end(), text->begin(),
                    [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); })) {
      continue;
    }
    data.reset();
    released.push_back(i);
  }
  SaveResult saved;
  try {
    saved = insertOrBump(payload.clip, stored, false);
  } catch (...) {
    // The released bytes equalled the text, so they can be rebuilt from it. The text is still in
    // the payload, because the clip is moved out only after the save has succeeded.
    for (std::size_t i : released) payload.representations[i].data = Bytes(text->begin(), text->end());
    throw;
  }
  // Saved: the clip and its text move into what is returned rather than
  // being copied a second time; a bumped clip comes as lists carry it.
  if (saved.bumped) return std::move(*saved.bumped);
  Clip result = std::move(payload.clip);
  result.id = saved.rowID;
  result.storagePath = std::move(saved.storagePath);
  return result;
}

DatabaseClipStore::SaveResult DatabaseClipStore::insertOrBump(const Clip& given,
                                                              const std::vector<StoredRepresentation>& stored,
                                                              bool wholeBumped) {
  // The lookup and the insert share one write transaction, and writes run one at a time, so two
  // saves of the same content cannot both find nothing and insert it twice.
  return writer_->write([&](DatabaseConnection& connection) {
    if (auto existing = connection.fetchOne(selectByContentHash, {given.contentHash})) {
      auto uuid = existing->text(std::size_t{1});
      if (!uuid) throw DatabaseClipStoreError::corruptClipRecord();
      // Addressed by the stored row's uuid, not the given clip's: the existing clip keeps its
      // identity and takes over only the dates.
      connection.execute(bumpClip, {given.createdAt.secondsSince1970, given.modifiedAt.secondsSince1970,
                                    dateValue(given.lastUsedAt), *uuid});
      auto bumped = connection.fetchOne(std::string(selectListedClips) + " WHERE clips.uuid = ?", {*uuid});
      if (!bumped) throw DatabaseClipStoreError::corruptClipRecord();
      Clip clip = decodeClip(*bumped);
      if (wholeBumped) readWholeText(connection, clip);
      return SaveResult{std::move(clip), 0, std::nullopt};
    }
    // Tested only after the lookup, as a bump does not need the given text. A new row would store
    // the start as if it were the whole.
    if (given.wholeText) throw std::invalid_argument("A clip carrying only the start of its text cannot be saved.");

    std::optional<std::string> storagePath = given.storagePath;
    // The first representation's blob path wins over the path the clip came with; when the first
    // one is inline, the clip's own path stays.
    if (!stored.empty() && stored.front().path) storagePath = stored.front().path;

    DatabaseArguments arguments{given.uuid.text()};
    auto values = columnValues(given, storagePath);
    arguments.insert(arguments.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    connection.execute(insertClip, arguments);
    // Read before the payload rows go in, because each of those inserts replaces the connection's
    // last row id.
    std::int64_t rowID = connection.lastInsertRowId();
    for (const auto& representation : stored) {
      connection.execute(insertPayload, {rowID, representation.uti, representation.data, representation.path});
    }
    // A new row has nothing beside it yet, so a short text can skip the delete that writeWholeText
    // would run.
    if (isLongText(given)) writeWholeText(connection, rowID, given);
    return SaveResult{std::nullopt, rowID, std::move(storagePath)};
  });
}

// ---- full-text search

std::vector<Clip> DatabaseClipStore::searchFTS(const std::string& expression, std::int64_t limit) {
  // An empty expression or a limit below 1 gives no matches without occupying the executor.
  if (expression.empty() || limit < 1) return {};
  // The left join keeps clips with short texts, which have no clip_texts row. FTS5 gives better
  // matches a smaller rank, so ascending order puts the best first, and equal ranks fall back to
  // the newest.
  static const std::string selectMatches = "SELECT " + std::string(listedClipColumns) +
                                           " FROM clips_fts\n"
                                           "JOIN clips ON clips.id = clips_fts.rowid\n"
                                           "LEFT JOIN clip_texts ON clip_texts.clip_id = clips.id\n"
                                           "WHERE clips_fts MATCH ?\n"
                                           "ORDER BY clips_fts.rank, clips.created_at DESC\n"
                                           "LIMIT ?";
  auto rows = writer_->read([&](DatabaseConnection& connection) {
    return connection.fetchAll(selectMatches, {expression, limit});
  });
  // Decoded after the transaction has ended, so other work on the database need not wait for it.
  return decodeClipRows(std::move(rows));
}

// ---- lookup and update

std::optional<ClipPayload> DatabaseClipStore::fetchPayload(std::string_view condition,
                                                           const DatabaseArguments& arguments,
                                                           std::optional<std::string_view> orderBy) {
  // The condition and the order become part of the statement as they are, so callers pass fixed
  // text and put values in the arguments.
  std::string sql(selectListedClips);
  sql += " WHERE ";
  sql += condition;
  if (orderBy) {
    sql += " ORDER BY ";
    sql += *orderBy;
  }
  sql += " LIMIT 1";

  // The clip, its whole text and its payload rows come from one read transaction and so show the
  // same state. Blob files are loaded after it, which keeps the executor free while they are read
  // and decrypted.
  auto found = writer_->read([&](DatabaseConnection& connection) -> std::optional<std::pair<Clip, std::vector<Row>>> {
    auto row = connection.fetchOne(sql, arguments);
    if (!row) return std::nullopt;
    Clip clip = decodeClip(*row);
    if (!clip.id) throw DatabaseClipStoreError::corruptClipRecord();
    readWholeText(connection, clip);
    auto payloads = connection.fetchAll(selectPayloads, {*clip.id});
    return std::pair{std::move(clip), std::move(payloads)};
  });
  if (!found) return std::nullopt;

  ClipPayload payload{std::move(found->first), {}};
  for (const auto& row : found->second) {
    ClipRepresentation representation{required(row.text("uti")), row.blob("data"), std::nullopt};
    // Nothing in the data column means the bytes lie in a blob file, so a row that has no path
    // either is corrupt.
    if (!representation.data) {
      auto path = row.text("path");
      if (!path) throw DatabaseClipStoreError::corruptClipRecord();
      try {
        representation.data = blobStore_->load(*path);
      } catch (const CryptoAuthenticationFailure&) {
        throw DatabaseClipStoreError::damagedContent();
      } catch (const CryptoLibraryError&) {
        throw DatabaseClipStoreError::damagedContent();  // shorter than a sealed file can be
      } catch (const fs::filesystem_error& error) {
        // A file gone or replaced by something else is damage; a refused
        // permission or a failing disk is not, and keeps its own error.
        if (error.code() != std::errc::no_such_file_or_directory && error.code() != std::errc::invalid_argument) {
          throw;
        }
        throw DatabaseClipStoreError::damagedContent();
      }
    }
    payload.representations.push_back(std::move(representation));
  }
  return payload;
}

// Runs several operations as one commit. A nested call simply joins the outer one, as taking the
// gate and the database again on the same thread would block. When work throws, what succeeded
// before it is still committed.
void DatabaseClipStore::together(const std::function<void()>& work) {
  if (insideTogether()) {
    work();
    return;
  }
  // Taken before the database, as blob removal takes them.
  std::shared_lock gate(blobFilesGate_);
  // The error is held back rather than passed straight on: writes that succeeded are committed
  // even so, and the blob files they orphaned still have to go.
  std::exception_ptr failure;
  try {
    writer_->together([&] {
      // Marks this thread for the length of the work, which is how saves made inside know that the
      // gate is already held.
      ThreadMark inside(togetherThread_);
      work();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // Released first because the removal takes the gate itself and would wait for this thread's own
  // hold.
  gate.unlock();
  // Takes the list and leaves an empty one, so the next together() starts without these names.
  std::vector<std::string> orphans = std::exchange(orphansAfterTogether_, {});
  // Each is checked again against the committed rows before it goes.
  removeOrphanedBlobFiles(orphans);
  if (failure) std::rethrow_exception(failure);
}

void DatabaseClipStore::releaseCachedMemory() {
  writer_->withoutTransaction([this](DatabaseConnection& connection) {
    if (cacheWidened_.exchange(false)) connection.execute(usualCacheSize);
    connection.execute("PRAGMA shrink_memory");
  });
}

void DatabaseClipStore::widenCacheForSearching() {
  if (cacheWidened_.load()) return;
  writer_->withoutTransaction([this](DatabaseConnection& connection) {
    if (!cacheWidened_.exchange(true)) connection.execute(searchingCacheSize);
  });
}

void DatabaseClipStore::checkIntegrity() {
  checkIntegrity(*writer_);
}

// Opens a second connection of its own, so a long check does not occupy the store's executor.
// query_only makes the engine refuse changes to the database through it.
std::shared_ptr<Database> DatabaseClipStore::openIntegrityChecker(const fs::path& databaseURL,
                                                                  const Bytes& databaseKey) {
  if (databaseKey.size() != databaseKeyByteCount) throw DatabaseClipStoreError::invalidDatabaseKeyLength();
  auto database = std::make_shared<Database>(databaseURL, databaseKey);
  // A file the store could not rekey still takes the key as a passphrase.
  if (!isReadable(*database)) {
    database = std::make_shared<Database>(databaseURL, databaseKey, Database::KeyForm::passphrase);
  }
  database->withoutTransaction([](DatabaseConnection& connection) { connection.execute("PRAGMA query_only = ON"); });
  return database;
}

std::shared_ptr<Database> DatabaseClipStore::openCheckpointer(const fs::path& databaseURL, const Bytes& databaseKey) {
  if (databaseKey.size() != databaseKeyByteCount) throw DatabaseClipStoreError::invalidDatabaseKeyLength();
  auto database = std::make_shared<Database>(databaseURL, databaseKey);
  if (!isReadable(*database)) {
    database = std::make_shared<Database>(databaseURL, databaseKey, Database::KeyForm::passphrase);
  }
  // Its fsyncs as the store's own checkpoints made them; it reads no rows.
  database->withoutTransaction([](DatabaseConnection& connection) {
    connection.execute("PRAGMA synchronous = NORMAL");
    connection.execute(longTextCacheSize);
  });
  return database;
}

void DatabaseClipStore::checkpoint(Database& checkpointer) {
  checkpointer.withoutTransaction(
      [](DatabaseConnection& connection) { connection.fetchOne("PRAGMA main.wal_checkpoint(PASSIVE)"); });
}

void DatabaseClipStore::handOverCheckpoints(std::function<void()> grew) {
  // The engine's own threshold.
  constexpr int checkpointPages = 1000;
  // From 1000 pages on, a commit calls grew instead of checkpointing. If nobody follows up, a
  // commit that leaves the log at 16 times that, 16000 pages, checkpoints by itself again.
  writer_->handOverCheckpoints(checkpointPages, std::move(grew));
}

// quick_check(1) stops at the first problem and answers with a single "ok" when it finds none. Any
// other answer, or no row at all, is thrown as SQLITE_CORRUPT, so callers can treat it like damage
// met while reading.
void DatabaseClipStore::checkIntegrity(Database& database) {
  const std::vector<Row> problems =
      database.read([](DatabaseConnection& connection) { return connection.fetchAll("PRAGMA quick_check(1)"); });
  const std::optional<std::string> verdict = problems.empty() ? std::nullopt : problems.front().text(0);
  if (verdict == "ok") return;
  // The engine's words name tables and pages, never a row's content.
  throw DatabaseError(SQLITE_CORRUPT, SQLITE_CORRUPT,
                      "checking the history database: it is damaged (" + verdict.value_or("no answer") + ")");
}

std::optional<ClipPayload> DatabaseClipStore::clip(const Uuid& uuid) {
  return fetchPayload("uuid = ?", {uuid.text()}, std::nullopt);
}

std::optional<ClipPayload> DatabaseClipStore::clip(const std::string& contentHash) {
  // Picks the newest row with the hash, the same one that a save of this content would bump.
  return fetchPayload("content_hash = ?", {contentHash}, "created_at DESC");
}

namespace {

// Writes the clip's row by its identity; false when no row has it.
bool updateRow(DatabaseConnection& connection, const Clip& clip) {
  auto arguments = columnValues(clip, clip.storagePath);
  // This clip holds only the start of its text, and writing that would cut the stored text short.
  // Dropping the text's argument leaves eighteen values, and the uuid makes the nineteen that
  // updateClipKeepingText expects.
  if (clip.wholeText) {
    arguments.erase(arguments.begin() + fullTextArgument);
    arguments.push_back(clip.uuid.text());
    connection.execute(updateClipKeepingText, arguments);
    return connection.changes() > 0;
  }
  arguments.push_back(clip.uuid.text());
  connection.execute(updateClip, arguments);
  // Asked before writeWholeText, whose own insert or delete would replace the count.
  if (connection.changes() == 0) return false;
  // The row id is looked up by uuid, so the clip's own id need not be set or match this database.
  const auto rowID = connection.fetchInt64(selectRowID, {clip.uuid.text()});
  if (!rowID) throw DatabaseClipStoreError::corruptClipRecord();
  writeWholeText(connection, *rowID, clip);
  return true;
}

}  // namespace

// A clip whose row is gone is passed over without an error, as the result of updateRow is not
// used.
void DatabaseClipStore::update(const Clip& clip) {
  writer_->write([&](DatabaseConnection& connection) { updateRow(connection, clip); });
}

// Folds two clips into the row found under rowUuid: the row takes the survivor's identity and
// values, and the retired uuid gets a tombstone. All of it is one transaction, so no reader sees
// the row renamed but not yet updated.
void DatabaseClipStore::mergeDuplicate(const Uuid& rowUuid, const Clip& survivor, const Uuid& retired, Date retiredAt) {
  static constexpr std::string_view renameClip = "UPDATE clips SET uuid = ? WHERE uuid = ?";
  static constexpr std::string_view keepTombstone =
      "INSERT OR REPLACE INTO deleted_clips (uuid, deleted_at) VALUES (?, ?)";
  writer_->write([&](DatabaseConnection& connection) {
    // The rename comes first because updateRow finds the row by the survivor's uuid. When the row
    // already bears it, the step is skipped.
    if (rowUuid != survivor.uuid) {
      connection.execute(renameClip, {survivor.uuid.text(), rowUuid.text()});
      if (connection.changes() == 0) return;
    }
    if (!updateRow(connection, survivor)) return;
    // Reached only when a row was updated, so a merge that found none leaves no tombstone.
    // Retiring the same uuid again replaces its date.
    connection.execute(keepTombstone, {retired.text(), retiredAt.secondsSince1970});
  });
}

}  // namespace pellary

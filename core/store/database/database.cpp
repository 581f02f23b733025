/*
 * Runs SQL against one SQLite file, encrypted through SQLCipher when a key is given, and returns
 * the results as typed rows. Opening resolves the folder, creates the file, keys the handle and
 * installs hooks and SQL functions before the connection object that prepares and caches
 * statements is built. Work comes in through perform() or together(), which hold mutex_ while it
 * runs and roll back any transaction still open afterwards. Meanwhile the update hook gathers the
 * names of changed tables in pending_, and these are published once the lock is released. Engine
 * failures surface as DatabaseError with a primary code, an extended code and, for failures of the
 * file, an errno.
 */
#include "core/store/database/database.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "core/foundation/thread_mark.h"
#include "core/search/search_words.h"

namespace pellary {

namespace {

// Statements whose text varies with their input (IN lists of any length) are
// not worth keeping; the ones that repeat stay well below this.
constexpr std::size_t maximumCachedStatements = 64;

std::string describe(int extendedCode, std::string_view operation, const char* engineMessage) {
  std::string message = "Database error while ";
  message += operation;
  message += " (SQLite ";
  message += std::to_string(extendedCode);
  message += "): ";
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // gives 10, SQLITE_IOERR.
  if ((extendedCode & 0xff) == SQLITE_NOTADB) {
    message += "the file is not a readable database; the key may be wrong or the file damaged";
    return message;
  }
  // Compared whole, as the primary code SQLITE_CANTOPEN covers many other reasons.
  if (extendedCode == SQLITE_CANTOPEN_SYMLINK) {
    message += "the database file is a symbolic link, which is not followed";
    return message;
  }
  message += sqlite3_errstr(extendedCode);
  // Engine messages quote the offending text of full-text queries and
  // values; only messages without quoted fragments are safe to show.
  if (engineMessage != nullptr) {
    std::string_view detail(engineMessage);
    // Text equal to the generic description is dropped so that it does not appear twice.
    if (!detail.empty() && detail != sqlite3_errstr(extendedCode) &&
        detail.find_first_of("\"'`") == std::string_view::npos) {
      message += " (";
      message += detail;
      message += ")";
    }
  }
  return message;
}

// The errno the engine kept is that of its last failed system call, which
// may be older than this failure: it only counts for failures of the file.
int systemErrnoOf(sqlite3* handle, int extendedCode) {
  switch (extendedCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return handle != nullptr ? sqlite3_system_errno(handle) : 0;
    default:
      return 0;
  }
}

// Returns the error instead of throwing it, so callers write "throw mismatch(...)" and the
// compiler sees that their path ends. Unknown column names and indexes out of range use it too,
// and so carry SQLITE_MISMATCH as well.
DatabaseError mismatch(std::string_view what) {
  return DatabaseError(SQLITE_MISMATCH, SQLITE_MISMATCH, "Database value has an unexpected type: " + std::string(what));
}

}  // namespace

// `code` has to be the primary code: the predicates below compare code_ with primary constants and
// would miss an extended value such as 266.
DatabaseError::DatabaseError(int code, int extendedCode, const std::string& message, int systemErrno)
    : std::runtime_error(message), code_(code), extendedCode_(extendedCode), systemErrno_(systemErrno) {}

bool DatabaseError::isDiskFull() const {
  // The errno checks catch a full disk or an exhausted quota that the engine reported as a plain
  // I/O error.
  return code_ == SQLITE_FULL || systemErrno_ == ENOSPC || systemErrno_ == EDQUOT;
}

bool DatabaseError::isPermissionDenied() const {
  if (code_ == SQLITE_PERM || code_ == SQLITE_AUTH) return true;
  // A moved file is read-only for another reason.
  if (code_ == SQLITE_READONLY && extendedCode_ != SQLITE_READONLY_DBMOVED) return true;
  // Reached for codes such as SQLITE_CANTOPEN, where the errno alone tells a refused access from a
  // missing folder.
  return systemErrno_ == EACCES || systemErrno_ == EPERM || systemErrno_ == EROFS;
}

bool DatabaseError::isDamaged() const {
  // SQLITE_NOTADB is also what a wrong key produces, so true does not prove that the file itself
  // is broken.
  return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

// Overlaps with isDiskFull() and isPermissionDenied(): a caller wanting the narrower cause has to
// ask those first. Damage is not included, while locks held by others (SQLITE_BUSY, SQLITE_LOCKED)
// are.
bool DatabaseError::isStorageFailure() const {
  switch (code_) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// ---- Row

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<DatabaseValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

// Compares names exactly, including case, and the first match wins when a query yields the same
// name twice. Each lookup scans the list, which adds up over many rows.
std::optional<std::size_t> Row::findColumn(std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size(); ++i) {
    if ((*columns_)[i] == column) return i;
  }
  return std::nullopt;
}

// Throws for an unknown name, so a misspelt column cannot pass for a NULL value, which the typed
// getters return as nullopt.
std::size_t Row::indexOf(std::string_view column) const {
  if (auto index = findColumn(column)) return *index;
  throw mismatch("no column named " + std::string(column));
}

const DatabaseValue& Row::value(std::size_t index) const {
  if (index >= values_.size()) throw mismatch("column index out of range");
  return values_[index];
}

const DatabaseValue& Row::value(std::string_view column) const {
  // Needs no range check as long as names and values have the same length, which
  // CachedStatement::row() provides by building one value for each result column.
  return values_[indexOf(column)];
}

std::optional<std::int64_t> Row::int64(std::size_t index) const {
  const auto& storage = value(index).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&storage)) return *number;
  if (const auto* real = std::get_if<double>(&storage)) {
    // Accepts a real that is a whole number within range: 3.0 reads as 3, while 3.5, NaN and
    // infinities go on to the throw. The bound lies a little under 2^63 (about 9.223e18), beyond
    // which the cast would be undefined.
    if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
      return static_cast<std::int64_t>(*real);
    }
  }
  throw mismatch("expected an integer");
}

std::optional<double> Row::real(std::size_t index) const {
  const auto& storage = value(index).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (const auto* real = std::get_if<double>(&storage)) return *real;
  // Integers beyond 2^53 may be rounded here, as a double cannot hold them all.
  if (const auto* number = std::get_if<std::int64_t>(&storage)) return static_cast<double>(*number);
  throw mismatch("expected a real number");
}

std::optional<std::string> Row::text(std::size_t index) const {
  const auto& storage = value(index).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&storage)) return *text;
  throw mismatch("expected text");
}

// Moves the string out of the row, so take each column once: the value still counts as text
// afterwards, and a second read yields whatever the move left behind instead of nullopt.
std::optional<std::string> Row::takeText(std::size_t index) {
  if (index >= values_.size()) throw mismatch("column index out of range");
  auto& storage = values_[index].storage_;
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&storage)) return std::move(*text);
  throw mismatch("expected text");
}

std::optional<Bytes> Row::blob(std::size_t index) const {
  const auto& storage = value(index).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (const auto* bytes = std::get_if<Bytes>(&storage)) return *bytes;
  // Text is accepted as its raw bytes. The reverse does not hold: text() throws for a blob.
  if (const auto* text = std::get_if<std::string>(&storage)) return Bytes(text->begin(), text->end());
  throw mismatch("expected a blob");
}

std::optional<std::int64_t> Row::int64(std::string_view column) const {
  return int64(indexOf(column));
}
std::optional<double> Row::real(std::string_view column) const {
  return real(indexOf(column));
}
std::optional<std::string> Row::text(std::string_view column) const {
  return text(indexOf(column));
}
std::optional<Bytes> Row::blob(std::string_view column) const {
  return blob(indexOf(column));
}

// ---- DatabaseConnection

// A prepared statement with its arguments bound; reset for reuse (or
// finalised when it is not cached) when it goes out of scope.
class DatabaseConnection::CachedStatement {
 public:
  // `entry` is the statement's cache entry (null when it is not cached).
  CachedStatement(const DatabaseConnection& owner, sqlite3_stmt* statement, CacheEntry* entry)
      : owner_(owner),
        statement_(statement),
        cached_(entry != nullptr),
        entry_(entry),
        names_(entry != nullptr ? &entry->columnNames : nullptr) {
    // A raised count keeps evictLeastRecentlyUsed() from finalising the statement while it runs,
    // for example when a forEachRow() visitor prepares further statements on the same connection.
    if (entry_ != nullptr) ++entry_->users;
  }
  // Clears the source's statement and entry, so its destructor neither resets the statement nor
  // lowers the user count a second time.
  CachedStatement(CachedStatement&& other) noexcept
      : owner_(other.owner_),
        statement_(std::exchange(other.statement_, nullptr)),
        cached_(other.cached_),
        entry_(std::exchange(other.entry_, nullptr)),
        names_(other.names_) {}
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement() {
    if (entry_ != nullptr) --entry_->users;
    if (statement_ == nullptr) return;
    if (cached_) {
      // The reset ends the statement's read even when rows are left. Clearing the bindings drops
      // the pointers to the caller's arguments, which may be gone by the next use.
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    } else {
      sqlite3_finalize(statement_);
    }
  }

  // True while there is a row.
  bool step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // fail() throws on every path, so nothing needs to be returned here.
    owner_.fail(code, "running a statement");
  }

  // Call it after the first step(), since that step may re-prepare the statement and change its
  // columns. If the list kept in the cache entry still matches name by name, that same list is
  // returned, so repeated runs share one list instead of building it again.
  std::shared_ptr<const std::vector<std::string>> columnNames() const {
    int count = sqlite3_column_count(statement_);
    // A statement re-prepared after a schema change may have other columns.
    if (names_ != nullptr && *names_ && (*names_)->size() == static_cast<std::size_t>(count)) {
      bool same = true;
      for (int i = 0; i < count && same; ++i) {
        const char* name = sqlite3_column_name(statement_, i);
        same = (*names_)->at(static_cast<std::size_t>(i)) == std::string_view(name != nullptr ? name : "");
      }
      if (same) return *names_;
    }
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(statement_, i);
      names->emplace_back(name != nullptr ? name : "");
    }
    // Puts a new list in the entry instead of editing the old one, which rows handed out earlier
    // may still share.
    if (names_ != nullptr) *names_ = names;
    return names;
  }

  // Copies each value out of the statement, because the engine's text and blob pointers become
  // invalid at the next step or reset. The names are shared, not copied.
  Row row(const std::shared_ptr<const std::vector<std::string>>& names) const {
    int count = sqlite3_column_count(statement_);
    std::vector<DatabaseValue> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(statement_, i)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement_, i)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(statement_, i));
          break;
        case SQLITE_TEXT: {
          // The text is fetched before its size, so that the size is that of the UTF-8 form.
          // Passing the size explicitly keeps embedded zero bytes: a, zero, b stays three bytes
          // long.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, i));
          int size = sqlite3_column_bytes(statement_, i);
          values.emplace_back(std::string(text != nullptr ? text : "", static_cast<std::size_t>(size)));
          break;
        }
        case SQLITE_BLOB: {
          const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, i));
          int size = sqlite3_column_bytes(statement_, i);
          // The engine returns a null pointer for a blob of length zero. It becomes empty bytes
          // here and so stays distinct from SQL NULL.
          values.emplace_back(data != nullptr ? Bytes(data, data + size) : Bytes{});
          break;
        }
        default:
          values.emplace_back();
      }
    }
    return Row(names, std::move(values));
  }

 private:
  const DatabaseConnection& owner_;
  sqlite3_stmt* statement_;
  bool cached_;
  CacheEntry* entry_;
  // Where the cache entry keeps its column names; null for an uncached statement, whose list is
  // built anew on each call.
  std::shared_ptr<const std::vector<std::string>>* names_;
};

// Borrows the handle: Database opens and closes it, and this object owns just the cached
// statements.
DatabaseConnection::DatabaseConnection(sqlite3* handle) : handle_(handle) {}

DatabaseConnection::~DatabaseConnection() {
  // Has to run while the handle is still open, which is why ~Database() resets the connection
  // before closing.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.statement);
}

// Picks the entry with the smallest lastUse among those nobody is using: with 5 (in use), 7 and 9,
// the entry at 7 goes. Returns false when every entry is in use; prepare() then leaves its new
// statement uncached.
bool DatabaseConnection::evictLeastRecentlyUsed() {
  auto oldest = cache_.end();
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->second.users == 0 && (oldest == cache_.end() || it->second.lastUse < oldest->second.lastUse)) oldest = it;
  }
  if (oldest == cache_.end()) return false;
  sqlite3_finalize(oldest->second.statement);
  cache_.erase(oldest);
  return true;
}

// Always throws. Call it right after the failed engine call, as it reads the connection's last
// error, which a later call may replace.
void DatabaseConnection::fail(int code, std::string_view operation) const {
  int extended = sqlite3_extended_errcode(handle_);
  // The extended code counts only if it belongs to the failure at hand: for code 10, 266 is kept
  // because 266 & 0xff is 10, while a leftover 5 is replaced by 10.
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  throw DatabaseError(extended & 0xff, extended, describe(extended, operation, sqlite3_errmsg(handle_)),
                      systemErrnoOf(handle_, extended));
}

// Looks the statement up by its exact SQL text or compiles it, then binds the arguments. The
// engine keeps pointers to texts and blobs, not copies, so `arguments` must outlive the returned
// statement; in the fetch functions below it does, as their statement is a local.
DatabaseConnection::CachedStatement DatabaseConnection::prepare(std::string_view sql,
                                                                const DatabaseArguments& arguments) {
  sqlite3_stmt* statement = nullptr;
  CacheEntry* entry = nullptr;
  if (auto found = cache_.find(sql); found != cache_.end()) {
    statement = found->second.statement;
    entry = &found->second;
    entry->lastUse = ++uses_;
  } else {
    const char* tail = nullptr;
    // The length is passed along because a string_view need not end in a zero byte. The flag tells
    // the engine that the statement is likely to be kept for long.
    int code = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &statement, &tail);
    if (code != SQLITE_OK) {
      sqlite3_finalize(statement);
      fail(code, "preparing a statement");
    }
    // Text without a statement, such as a lone comment, gives a null statement. A second statement
    // would otherwise be skipped silently: "SELECT 1; " passes because only a blank is left after
    // the semicolon, while "SELECT 1; SELECT 2" is refused.
    if (statement == nullptr ||
        (tail != nullptr && sql.substr(static_cast<std::size_t>(tail - sql.data())).find_first_not_of(" \t\r\n;") !=
                                std::string_view::npos)) {
      sqlite3_finalize(statement);
      throw DatabaseError(SQLITE_MISUSE, SQLITE_MISUSE,
                          "Database error while preparing a statement: expected exactly one statement");
    }
    // Statements run once (the schema's, at opening) must not keep the
    // ones run all the time from the cache.
    if (cache_.size() < maximumCachedStatements || evictLeastRecentlyUsed()) {
      // The key is a copy of the text, as the caller's view may end before the entry does. The
      // fields start with no column names, the newest use number and no users.
      entry = &cache_.emplace(std::string(sql), CacheEntry{statement, nullptr, ++uses_, 0}).first->second;
    }
  }
  // Wrapped before anything is bound, so that a throw below still resets or finalises the
  // statement.
  CachedStatement prepared(*this, statement, entry);

  // The engine treats unbound parameters as NULL, so too few arguments would run with wrong values
  // instead of failing.
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(arguments.size())) {
    throw DatabaseError(SQLITE_RANGE, SQLITE_RANGE,
                        "Database error while binding arguments: the statement takes " +
                            std::to_string(sqlite3_bind_parameter_count(statement)) + " arguments, " +
                            std::to_string(arguments.size()) + " given");
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Bind positions start at 1: arguments[0] goes to the first parameter.
    int index = static_cast<int>(i) + 1;
    const auto& storage = arguments[i].storage();
    int code = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&storage)) {
      code = sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* real = std::get_if<double>(&storage)) {
      code = sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&storage)) {
      code = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* borrowed = std::get_if<DatabaseValue::BorrowedText>(&storage)) {
      // Borrowed text is not copied anywhere on this path, so its owner has to keep it unchanged
      // until the statement has finished.
      code = sqlite3_bind_text64(statement, index, borrowed->text.data(), borrowed->text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
    } else if (const auto* bytes = std::get_if<Bytes>(&storage)) {
      // A null pointer would bind NULL; empty bytes must stay an empty blob.
      code = bytes->empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                            : sqlite3_bind_blob64(statement, index, bytes->data(), bytes->size(), SQLITE_STATIC);
    } else {
      code = sqlite3_bind_null(statement, index);
    }
    if (code != SQLITE_OK) fail(code, "binding arguments");
  }
  return prepared;
}

void DatabaseConnection::execute(std::string_view sql, const DatabaseArguments& arguments) {
  auto statement = prepare(sql, arguments);
  while (statement.step()) {
  }
}

std::vector<Row> DatabaseConnection::fetchAll(std::string_view sql, const DatabaseArguments& arguments) {
  auto statement = prepare(sql, arguments);
  std::vector<Row> rows;
  std::shared_ptr<const std::vector<std::string>> names;
  while (statement.step()) {
    if (!names) names = statement.columnNames();
    rows.push_back(statement.row(names));
  }
  return rows;
}

// Holds one row at a time, for results too large to gather in a list. The row is passed as mutable
// so that the visitor can move its text out, and it is gone after the call. A throw from the
// visitor ends the loop, and the statement's destructor resets it.
void DatabaseConnection::forEachRow(std::string_view sql, const DatabaseArguments& arguments,
                                    const std::function<void(Row&)>& visit) {
  auto statement = prepare(sql, arguments);
  std::shared_ptr<const std::vector<std::string>> names;
  while (statement.step()) {
    if (!names) names = statement.columnNames();
    Row row = statement.row(names);
    visit(row);
  }
}

std::optional<Row> DatabaseConnection::fetchOne(std::string_view sql, const DatabaseArguments& arguments) {
  auto statement = prepare(sql, arguments);
  // Steps once; the destructor's reset abandons any further rows.
  if (!statement.step()) return std::nullopt;
  return statement.row(statement.columnNames());
}

// Both a missing row and a NULL value give nullopt. MAX() over an empty table, for instance,
// returns one row holding NULL.
std::optional<std::int64_t> DatabaseConnection::fetchInt64(std::string_view sql, const DatabaseArguments& arguments) {
  auto row = fetchOne(sql, arguments);
  if (!row || row->columnCount() == 0) return std::nullopt;
  return row->int64(std::size_t{0});
}

std::int64_t DatabaseConnection::changes() const {
  // Counts the rows of the latest finished INSERT, UPDATE or DELETE, without those changed by
  // triggers. Read it before the next write replaces it.
  return sqlite3_changes64(handle_);
}

namespace {

// Closes the handle on every way out, including a throw between two pieces. unique_ptr skips the
// call for null, so a failed open needs no special case.
struct BlobHandleCloser {
  void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};
using BlobHandle = std::unique_ptr<sqlite3_blob, BlobHandleCloser>;

// Writes and reads go piece by piece, so no second buffer of the whole value is needed.
constexpr int blobPieceBytes = 1024 * 1024;

}  // namespace

// Overwrites a value in place. Incremental blob access cannot change a value's length, so the row
// must already hold one of exactly this size, such as a zeroblob; any other size is refused before
// a byte is written.
void DatabaseConnection::write(std::string_view table, std::string_view column, std::int64_t rowID,
                               std::string_view bytes) {
  sqlite3_blob* opened = nullptr;
  // The string copies supply the terminating zero the engine needs and live until the call
  // returns. The 1 asks for write access; readTextStart() passes 0.
  const int code =
      sqlite3_blob_open(handle_, "main", std::string(table).c_str(), std::string(column).c_str(), rowID, 1, &opened);
  BlobHandle blob(opened);
  if (code != SQLITE_OK) fail(code, "opening a value to write");
  if (static_cast<std::size_t>(sqlite3_blob_bytes(blob.get())) != bytes.size()) {
    throw DatabaseError(SQLITE_MISUSE, SQLITE_MISUSE, "writing a value: its size is not the size made for it");
  }
  // 2.5 MiB goes out as pieces of 1048576, 1048576 and 524288 bytes, and empty input writes
  // nothing. The casts to int fit because the total equals the blob's own size, which is an int.
  for (std::size_t offset = 0; offset < bytes.size(); offset += blobPieceBytes) {
    const int size = static_cast<int>(std::min<std::size_t>(blobPieceBytes, bytes.size() - offset));
    const int written = sqlite3_blob_write(blob.get(), bytes.data() + offset, size, static_cast<int>(offset));
    if (written != SQLITE_OK) fail(written, "writing a value");
  }
}

std::string DatabaseConnection::readText(std::string_view table, std::string_view column, std::int64_t rowID) {
  // The largest possible limit makes readTextStart() settle on the value's full size.
  return readTextStart(table, column, rowID, std::numeric_limits<std::size_t>::max());
}

// Reads the first `bytes` bytes, or the whole value if it is shorter. The cut counts bytes, not
// characters: a limit of 1 on a two-byte UTF-8 character returns half of it. A missing row, or a
// value that is neither text nor blob, already fails at the open.
std::string DatabaseConnection::readTextStart(std::string_view table, std::string_view column, std::int64_t rowID,
                                              std::size_t bytes) {
  sqlite3_blob* opened = nullptr;
  const int code =
      sqlite3_blob_open(handle_, "main", std::string(table).c_str(), std::string(column).c_str(), rowID, 0, &opened);
  BlobHandle blob(opened);
  if (code != SQLITE_OK) fail(code, "opening a value to read");
  std::string text(std::min(static_cast<std::size_t>(sqlite3_blob_bytes(blob.get())), bytes), '\0');
  for (std::size_t offset = 0; offset < text.size(); offset += blobPieceBytes) {
    const int size = static_cast<int>(std::min<std::size_t>(blobPieceBytes, text.size() - offset));
    const int read = sqlite3_blob_read(blob.get(), text.data() + offset, size, static_cast<int>(offset));
    if (read != SQLITE_OK) fail(read, "reading a value");
  }
  return text;
}

std::int64_t DatabaseConnection::lastInsertRowId() const {
  // Belongs to the connection, not to a statement: it stays at the last successful insert until
  // another one replaces it.
  return sqlite3_last_insert_rowid(handle_);
}

bool DatabaseConnection::isInTransaction() const {
  // Autocommit is off between BEGIN and its end. The engine may end a transaction itself after a
  // severe error such as a full disk, so callers ask here before sending ROLLBACK.
  return sqlite3_get_autocommit(handle_) == 0;
}

// ---- Database

namespace {

// SQLCipher reads a key of the form x'<64 hex digits>' as the cipher key itself.
std::string rawKeyText(const Bytes& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "x'";
  // Two digits per byte plus x and two quotes make 67 characters for a 32-byte key. Reserving them
  // first keeps the string from growing and leaving pieces of the key in freed buffers that wipe()
  // cannot reach.
  text.reserve(key.size() * 2 + 3);
  for (auto byte : key) {
    // The high half of the byte comes first: 0xa7 becomes "a7".
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  text += '\'';
  return text;
}

// The volatile pointer stops the compiler from dropping writes to memory that is not read again.
// clear() comes last, since the loop needs the old size.
void wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

// SQLite gives the write-ahead log and shared-memory files the mode of the
// database file, so creating that file private keeps all three private.
void createPrivateFileIfMissing(const std::filesystem::path& path) {
  // O_EXCL makes the call fail for anything already at the path, links included, so the 0600 mode
  // applies just to a file created here.
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    ::close(descriptor);
    return;
  }
  // The usual case after the first start: the existing file stays as it is, with its mode
  // unchanged.
  if (errno == EEXIST) return;
  throw std::filesystem::filesystem_error("Cannot create the database file", path,
                                          std::error_code(errno, std::generic_category()));
}

// The engine refuses a link anywhere in the path it is given when asked not
// to follow links; a link among the folders above the file (a moved data
// folder) is fine, so they are resolved first and only the file is checked.
std::filesystem::path withResolvedFolder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  // The file name is appended unresolved, so that a link at the file itself can still be refused.
  // If the folder cannot be resolved, the path is returned as given and creating the file reports
  // the problem.
  return error ? path : resolved / path.filename();
}

// The words a clip's texts add to the search word list and the trigrams a
// listed word is found by, for the triggers that keep both lists in step
// with the clips: as JSON arrays, which SQL walks with json_each.
void listSearchWords(sqlite3_context* context, int count, sqlite3_value** values) {
  // No exception may cross into the engine's C code, so each one is turned into an SQL error.
  try {
    // An argument that is NULL or not text leaves its view empty.
    std::string_view texts[2];
    for (int i = 0; i < count && i < 2; ++i) {
      if (sqlite3_value_type(values[i]) != SQLITE_TEXT) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
      if (text != nullptr) texts[i] = std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[i])));
    }
    // One callback serves both SQL functions, told apart by their argument count: one for the
    // trigrams of a word, two for the words of a pair of texts.
    const std::string json = count == 1 ? jsonStringArray(searchWordTrigrams(texts[0]))
                                        : jsonStringArray(listedSearchWords(texts[0], texts[1]));
    // SQLITE_TRANSIENT makes the engine copy the text, which is destroyed when this function
    // returns.
    sqlite3_result_text64(context, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (...) {
    sqlite3_result_error(context, "The search words of a clip could not be listed.", -1);
  }
}

// Functions belong to a connection, not to the file, so each connection that fires the triggers
// needs them defined first. The flags state that equal input gives equal output and allow calls
// from triggers even where the schema is not trusted.
int defineSearchWordFunctions(sqlite3* handle) {
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int code = sqlite3_create_function_v2(handle, "pellary_search_words", 2, flags, nullptr, listSearchWords, nullptr,
                                        nullptr, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_create_function_v2(handle, "pellary_search_word_trigrams", 1, flags, nullptr, listSearchWords,
                                      nullptr, nullptr, nullptr);
  }
  return code;
}

}  // namespace

Database::Database(const std::filesystem::path& path, const std::optional<Bytes>& passphrase, KeyForm form) {
  // Without a passphrase a null pointer is passed on, and open() skips the keying step.
  open(path, passphrase ? &*passphrase : nullptr, form);
}

Database::Database(const std::filesystem::path& path, const Bytes& passphrase, KeyForm form) {
  open(path, &passphrase, form);
}

// The order of steps matters: the key has to be set before any statement reads the file. Setting a
// key does not check it, so a wrong one shows up at the first statement that reads the file, not
// here.
void Database::open(const std::filesystem::path& path, const Bytes* passphrase, KeyForm form) {
  const std::filesystem::path file = withResolvedFolder(path);
  createPrivateFileIfMissing(file);
  // Without following links: a link at the file, its -wal or -shm would
  // put the history wherever it points.
  int code =
      sqlite3_open_v2(file.c_str(), &handle_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  // Runs while opening, before any other thread can see the connection.
  auto failOpening = [&](int failure, std::string_view operation) PELLARY_NO_THREAD_SAFETY_ANALYSIS {
    // Follows the same rule as DatabaseConnection::fail(), which cannot be used before connection_
    // exists. The handle may be null if the engine could not even allocate it.
    int extended = handle_ != nullptr ? sqlite3_extended_errcode(handle_) : failure;
    if ((extended & 0xff) != (failure & 0xff)) extended = failure;
    // Built before the handle is closed, as the message and the errno are read from it.
    DatabaseError error(extended & 0xff, extended,
                        describe(extended, operation, handle_ != nullptr ? sqlite3_errmsg(handle_) : nullptr),
                        systemErrnoOf(handle_, extended));
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw error;
  };
  if (code != SQLITE_OK) failOpening(code, "opening the database");
  sqlite3_extended_result_codes(handle_, 1);

  if (passphrase) {
    // A key given as raw but with another length takes the other branch and is used as a
    // passphrase, from which the cipher layer derives the key.
    if (form == KeyForm::raw && passphrase->size() == rawKeyByteCount) {
      std::string raw = rawKeyText(*passphrase);
      code = sqlite3_key(handle_, raw.data(), static_cast<int>(raw.size()));
      wipe(raw);
    } else {
      code = sqlite3_key(handle_, passphrase->data(), static_cast<int>(passphrase->size()));
    }
    if (code != SQLITE_OK) failOpening(code, "keying the database");
  }
  // Keeps the cipher layer from writing to standard error ("hmac check
  // failed" for a wrong key). The level is global, and the cipher layer
  // resets it when the first connection of the process is keyed: it is set
  // after keying, before any statement reads the file.
  code = sqlite3_exec(handle_, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) failOpening(code, "configuring the cipher");

  // Both hooks keep `this` as their context, so the object has to stay at its address for as long
  // as the handle is open.
  sqlite3_update_hook(handle_, &Database::recordChange, this);
  sqlite3_rollback_hook(handle_, &Database::recordRollback, this);
  code = defineSearchWordFunctions(handle_);
  if (code != SQLITE_OK) failOpening(code, "defining the search word functions");
  connection_.reset(new DatabaseConnection(handle_));
}

void Database::rekeyToRawKey(const Bytes& key) {
  if (key.size() != rawKeyByteCount) throw std::invalid_argument("A raw database key must be 32 bytes long.");
  // run() holds mutex_ while the work runs.
  withoutTransaction([&](DatabaseConnection& connection) PELLARY_NO_THREAD_SAFETY_ANALYSIS {
    // The rekey rewrites every page in one transaction. A rollback journal
    // undoes it whole after a crash; in WAL mode a rekey cut short leaves
    // pages under both keys.
    connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    // Leaving WAL mode needs the file without open transactions and without other connections.
    // This work does not switch back, so a caller that wants WAL has to set it again.
    connection.execute("PRAGMA journal_mode = DELETE");
    std::string raw = rawKeyText(key);
    const int code = sqlite3_rekey(handle_, raw.data(), static_cast<int>(raw.size()));
    wipe(raw);
    if (code != SQLITE_OK) connection.fail(code, "rekeying the database");
  });
}

Database::~Database() {
  // The cached statements have to be finalised first: sqlite3_close_v2() would otherwise keep the
  // connection alive behind the scenes until they are.
  connection_.reset();
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

void Database::recordChange(void* context, int, const char*, const char* table, long long) {
  // Called by the engine for each changed row, while the statement runs. Tables declared WITHOUT
  // ROWID do not trigger it.
  static_cast<Database*>(context)->pending_.insert(table);
}

void Database::recordRollback(void* context) {
  // Runs when a whole transaction is undone, so its tables are not announced. ROLLBACK TO a
  // savepoint does not trigger it, so tables touched by an undone joined write stay listed.
  static_cast<Database*>(context)->pending_.clear();
}

void Database::handOverCheckpoints(int pages, std::function<void()> grew) {
  MutexLock lock(mutex_);
  // At least 1, because a threshold of 0 would make logCommitted() take the fallback on every
  // commit.
  checkpointPages_ = std::max(pages, 1);
  logGrew_ = std::move(grew);
  // Replaces the engine's own checkpoint after each commit.
  sqlite3_wal_hook(handle_, &Database::logCommitted, this);
  // The other connection holds a lock of the log now and then, for moments:
  // a write that meets one waits for it rather than failing.
  sqlite3_busy_timeout(handle_, lockWaitMilliseconds);
}

// Runs inside the commit, with mutex_ held by the caller, so logGrew_ should be brief and must not
// start work on this Database, which would wait for that same lock. With a threshold of 1000
// pages, a log of 999 returns at once and one of 1000 goes on to the next test. An error code
// returned here would make the committing statement report a failure although its commit stands.
int Database::logCommitted(void* context, sqlite3* handle, const char* database, int pages) {
  auto* self = static_cast<Database*>(context);
  if (pages < self->checkpointPages_) return SQLITE_OK;
  if (pages >= fallbackCheckpointFactor * self->checkpointPages_) {
    // Nobody took the checkpoints handed over: the log must not grow without end.
    sqlite3_wal_checkpoint_v2(handle, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (self->logGrew_) self->logGrew_();
  return SQLITE_OK;
}

bool Database::fileWasRemoved() {
  MutexLock lock(mutex_);
  // The engine compares the inode it holds open with the one at the path.
  int moved = 0;
  // If the engine cannot tell, the file counts as still in place.
  if (sqlite3_file_control(handle_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
  return moved != 0;
}

Subscription Database::observeCommits(std::function<void(const ChangedTables&)> observer) {
  return commits_.subscribe(std::move(observer));
}

void Database::perform(Mode mode, const std::function<void(DatabaseConnection&)>& work) {
  // Inside together() this thread already holds mutex_, and locking it again would deadlock, so
  // the work joins the open transaction.
  if (togetherThread_.load() == std::this_thread::get_id()) {
    performJoined(mode, work);
    return;
  }
  // The error is kept instead of thrown on, since the rollback has to happen under the lock and
  // the publishing after it.
  std::exception_ptr failure;
  ChangedTables committed;
  {
    MutexLock lock(mutex_);
    try {
      // A deferred transaction gives all reads of the work one snapshot. An immediate one takes
      // the write lock at the start, so the work cannot fail halfway when it turns from reading to
      // writing. In plain mode each statement commits by itself.
      if (mode == Mode::read) connection_->execute("BEGIN DEFERRED");
      if (mode == Mode::write) connection_->execute("BEGIN IMMEDIATE");
      work(*connection_);
      if (mode != Mode::plain) connection_->execute("COMMIT");
    } catch (...) {
      failure = std::current_exception();
    }
    // Work never leaves a transaction open: on failure (or a stray BEGIN)
    // everything since the last commit is undone.
    if (connection_->isInTransaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    // After a rollback the hook has emptied pending_, so what is left was committed. Plain work
    // that throws may still have committed statements before that, and their tables are announced
    // ahead of the error.
    committed.swap(pending_);
  }
  // Published without the lock, so that an observer can run work on this database.
  if (!committed.empty()) commits_.publish(committed);
  if (failure) std::rethrow_exception(failure);
}

void Database::performJoined(Mode mode, const std::function<void(DatabaseConnection&)>& work) {
  // Reads and plain work run directly in the outer transaction, with no undo of their own.
  if (mode != Mode::write) {
    work(*connection_);
    return;
  }
  // Lets a failed write be undone alone while earlier ones stay. Nested joined writes can share
  // the name, as SQLite picks the most recent savepoint with it.
  connection_->execute("SAVEPOINT joined");
  try {
    work(*connection_);
  } catch (...) {
    // ROLLBACK TO undoes the changes but leaves the savepoint in place; the RELEASE removes it.
    // Both ignore their result, so that the caller gets the work's own error.
    sqlite3_exec(handle_, "ROLLBACK TO joined", nullptr, nullptr, nullptr);
    sqlite3_exec(handle_, "RELEASE joined", nullptr, nullptr, nullptr);
    throw;
  }
  connection_->execute("RELEASE joined");
}

// Runs several perform() calls of one thread as a single transaction, while other threads wait for
// mutex_. A nested call simply runs within the outer one.
void Database::together(const std::function<void()>& work) {
  if (togetherThread_.load() == std::this_thread::get_id()) {
    work();
    return;
  }
  std::exception_ptr failure;
  ChangedTables committed;
  {
    MutexLock lock(mutex_);
    try {
      connection_->execute("BEGIN IMMEDIATE");
      try {
        // Marks this thread for the length of the work alone, which is how perform() recognises
        // calls that have to join.
        ThreadMark inside(togetherThread_);
        work();
      } catch (...) {
        // Caught inside the outer try, so that COMMIT still runs. If the second of three writes
        // throws and the work lets it through, the first is committed, the second is undone, the
        // third does not run, and the error is rethrown at the end.
        failure = std::current_exception();
      }
      // The writes that failed were undone each on its own: the rest stands.
      connection_->execute("COMMIT");
    } catch (...) {
      // An error of the work takes precedence over a later one from COMMIT.
      if (!failure) failure = std::current_exception();
    }
    // A transaction is still open here when COMMIT itself failed; nothing of the work is kept
    // then.
    if (connection_->isInTransaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    committed.swap(pending_);
  }
  if (!committed.empty()) commits_.publish(committed);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pellary

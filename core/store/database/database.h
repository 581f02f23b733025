#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/foundation/broadcast.h"
#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellary {

// An error reported by SQLCipher. The message names the operation and the
// engine's reason; an engine message that quotes a fragment of a statement's
// input (a full-text query, a value) is left out of it.
class PELLARY_CORE_EXPORT DatabaseError : public std::runtime_error {
 public:
  DatabaseError(int code, int extendedCode, const std::string& message, int systemErrno = 0);

  // The primary result code (SQLITE_CONSTRAINT, SQLITE_NOTADB, ...).
  int code() const { return code_; }
  int extendedCode() const { return extendedCode_; }
  // The operating system's error behind a failed open, read or write; 0 when
  // the failure had none.
  int systemErrno() const { return systemErrno_; }

  // No space was left for the write.
  bool isDiskFull() const;
  // The file or its folder may not be opened or written by this user, or it
  // lies on a read-only file system.
  bool isPermissionDenied() const;
  // A failure of the storage under the database (input/output, a file that
  // cannot be opened, busy, locked or moved) rather than of the statement.
  bool isStorageFailure() const;
  // The file no longer reads back as the database it was: a damaged page
  // (SQLITE_CORRUPT) or, on a connection that was already reading it, a
  // page that no longer decrypts (SQLITE_NOTADB).
  bool isDamaged() const;

 private:
  int code_;
  int extendedCode_;
  int systemErrno_;
};

// One column value: NULL, INTEGER, REAL, TEXT or BLOB.
class DatabaseValue {
 public:
  // A text bound where it lies, for arguments only: a clip's text can be tens
  // of megabytes. Whoever makes one keeps the text alive while it is bound.
  struct BorrowedText {
    std::string_view text;
    bool operator==(const BorrowedText&) const = default;
  };
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes, BorrowedText>;

  DatabaseValue() = default;
  DatabaseValue(std::nullptr_t) {}
  DatabaseValue(std::nullopt_t) {}
  DatabaseValue(bool flag) : storage_(std::int64_t{flag ? 1 : 0}) {}
  DatabaseValue(int number) : storage_(std::int64_t{number}) {}
  DatabaseValue(std::int64_t number) : storage_(number) {}
  DatabaseValue(double number) : storage_(number) {}
  DatabaseValue(const char* text) : storage_(std::string(text)) {}
  DatabaseValue(std::string_view text) : storage_(std::string(text)) {}
  DatabaseValue(std::string text) : storage_(std::move(text)) {}
  DatabaseValue(Bytes bytes) : storage_(std::move(bytes)) {}
  template <class T>
  DatabaseValue(const std::optional<T>& value) {
    if (value) *this = DatabaseValue(*value);
  }
  static DatabaseValue borrowing(std::optional<std::string_view> text) {
    DatabaseValue value;
    if (text) value.storage_ = BorrowedText{*text};
    return value;
  }

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  const Storage& storage() const { return storage_; }

  bool operator==(const DatabaseValue&) const = default;

 private:
  friend class Row;
  Storage storage_;
};

using DatabaseArguments = std::vector<DatabaseValue>;

// One fetched row. The typed getters yield nothing for NULL and throw
// DatabaseError (SQLITE_MISMATCH) for a value of another storage class or a
// column the row does not have.
class PELLARY_CORE_EXPORT Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<DatabaseValue> values);

  std::size_t columnCount() const { return values_.size(); }
  const DatabaseValue& value(std::size_t index) const;
  const DatabaseValue& value(std::string_view column) const;

  // An INTEGER, or a REAL without fraction.
  std::optional<std::int64_t> int64(std::string_view column) const;
  std::optional<std::int64_t> int64(std::size_t index) const;
  // A REAL or an INTEGER.
  std::optional<double> real(std::string_view column) const;
  std::optional<double> real(std::size_t index) const;
  std::optional<std::string> text(std::string_view column) const;
  std::optional<std::string> text(std::size_t index) const;
  // A BLOB, or the bytes of a TEXT.
  std::optional<Bytes> blob(std::string_view column) const;
  std::optional<Bytes> blob(std::size_t index) const;

  // text(index), moving the value out of the row instead of copying it; the
  // column's text is unspecified afterwards.
  std::optional<std::string> takeText(std::size_t index);

  // The names of the columns, shared by every row of one statement.
  const std::shared_ptr<const std::vector<std::string>>& columnNames() const { return columns_; }
  // The index of the named column, or nothing when the row has none.
  std::optional<std::size_t> findColumn(std::string_view column) const;

 private:
  std::size_t indexOf(std::string_view column) const;

  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<DatabaseValue> values_;
};

// The connection as seen by work running on a Database's executor. It is
// only reachable there, so it needs no lock of its own.
class PELLARY_CORE_EXPORT DatabaseConnection {
 public:
  ~DatabaseConnection();
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;

  void execute(std::string_view sql, const DatabaseArguments& arguments = {});
  std::vector<Row> fetchAll(std::string_view sql, const DatabaseArguments& arguments = {});
  std::optional<Row> fetchOne(std::string_view sql, const DatabaseArguments& arguments = {});
  // Hands each row to `visit` as it is stepped, without keeping the rows.
  void forEachRow(std::string_view sql, const DatabaseArguments& arguments, const std::function<void(Row&)>& visit);
  // The first column of the first row, as an integer; nothing without a row or for NULL.
  std::optional<std::int64_t> fetchInt64(std::string_view sql, const DatabaseArguments& arguments = {});

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t lastInsertRowId() const;

  // A BLOB value of megabytes read and written in place, never whole in a
  // row or a record: `write` fills a value made with zeroblob() of the same
  // size; `readText` gives the value's bytes as a text. A row that is not
  // there fails as any other error does.
  void write(std::string_view table, std::string_view column, std::int64_t rowID, std::string_view bytes);
  std::string readText(std::string_view table, std::string_view column, std::int64_t rowID);
  // The value's first bytes, at most `bytes` of them: only the pages that
  // hold them are read.
  std::string readTextStart(std::string_view table, std::string_view column, std::int64_t rowID, std::size_t bytes);
  bool isInTransaction() const;

 private:
  friend class Database;
  explicit DatabaseConnection(sqlite3* handle);

  class CachedStatement;
  CachedStatement prepare(std::string_view sql, const DatabaseArguments& arguments);
  [[noreturn]] void fail(int code, std::string_view operation) const;

  // A prepared statement kept for reuse, with its column names once a fetch
  // has read them, so that its rows share one list.
  struct CacheEntry {
    sqlite3_stmt* statement = nullptr;
    std::shared_ptr<const std::vector<std::string>> columnNames;
    std::uint64_t lastUse = 0;
    int users = 0;  // statements of it under way: it is not let go meanwhile
  };
  // Makes room for one more entry by letting the least recently used one
  // go; false when every entry is under way.
  bool evictLeastRecentlyUsed();

  sqlite3* handle_;
  std::unordered_map<std::string, CacheEntry, TextHash, std::equal_to<>> cache_;
  std::uint64_t uses_ = 0;
};

// One SQLCipher connection on a serial executor: every piece of work runs
// alone on it, one at a time, from whichever thread calls. Writes run in one
// transaction each; observers of committed changes are told after COMMIT, on
// the committing thread, once the executor is free again (so they may call
// back into the database).
class PELLARY_CORE_EXPORT Database {
 public:
  // How a key reaches SQLCipher. `raw`: a 32-byte key is the cipher key
  // itself (x'…'), with none of the key stretching a passphrase needs (the
  // keys are random); a key of any other length is a passphrase.
  // `passphrase`: every key is stretched, as databases were keyed before.
  enum class KeyForm { raw, passphrase };
  static constexpr std::size_t rawKeyByteCount = 32;

  // Opens (creating when missing, mode 0600) the file and, when a key is
  // given, keys the connection with it before any other statement. A wrong
  // key shows at the first statement as SQLITE_NOTADB.
  Database(const std::filesystem::path& path, const std::optional<Bytes>& passphrase, KeyForm form = KeyForm::raw);
  // The same, keyed; takes no copy of the key.
  Database(const std::filesystem::path& path, const Bytes& passphrase, KeyForm form = KeyForm::raw);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` inside a read transaction.
  template <class Work>
  auto read(Work&& work) {
    return run(Mode::read, std::forward<Work>(work));
  }
  // Runs `work` inside a write transaction: committed when it returns, rolled
  // back when it throws.
  template <class Work>
  auto write(Work&& work) {
    return run(Mode::write, std::forward<Work>(work));
  }
  // Runs `work` outside any transaction (pragmas, VACUUM, checkpoints).
  template <class Work>
  auto withoutTransaction(Work&& work) {
    return run(Mode::plain, std::forward<Work>(work));
  }
  // Runs `work` (which takes no connection) in one write transaction that
  // the reads and writes it makes on this database, from this thread, join:
  // each write stays whole or undone on its own, as a savepoint, so a write
  // that fails leaves the others in place. What succeeded is committed
  // when `work` returns or throws. Other threads wait until then, so work
  // must not wait for them.
  void together(const std::function<void()>& work);

  // Re-encrypts every page under the raw form of a 32-byte key, leaving the
  // file in rollback-journal mode. Whether it took is for the caller to
  // check by opening with the new key: a rekey cut short by a crash or a
  // failed write is undone by its journal at the next opening.
  void rekeyToRawKey(const Bytes& key);

  // Whether the file opened is no longer the one at its path: deleted (with
  // its folder or alone), or replaced. Anything written then is lost.
  bool fileWasRemoved();

  // Called with the names of the tables that a committed transaction changed.
  using ChangedTables = std::set<std::string>;
  Subscription observeCommits(std::function<void(const ChangedTables&)> observer);

  // From now on a commit that leaves the log at `pages` pages or more does
  // not checkpoint it itself, which can take its fsyncs and hold up every
  // reader: `grew` is told instead, on the committing thread while the
  // executor is busy, so it must only hand the work on (to a checkpoint on
  // another connection). Should that never happen, a commit that leaves the
  // log at `pages` times fallbackCheckpointFactor checkpoints as before: far
  // more than the largest capture writes.
  static constexpr int fallbackCheckpointFactor = 16;
  // How long work then waits for a lock the other connection holds.
  static constexpr int lockWaitMilliseconds = 2000;
  void handOverCheckpoints(int pages, std::function<void()> grew);

 private:
  enum class Mode { plain, read, write };

  // Work of a thread inside together(), which holds mutex_ meanwhile.
  void performJoined(Mode mode, const std::function<void(DatabaseConnection&)>& work) PELLARY_NO_THREAD_SAFETY_ANALYSIS;

  template <class Work>
  auto run(Mode mode, Work&& work) {
    using Result = std::invoke_result_t<Work&, DatabaseConnection&>;
    if constexpr (std::is_void_v<Result>) {
      perform(mode, [&](DatabaseConnection& connection) { work(connection); });
    } else {
      std::optional<Result> result;
      perform(mode, [&](DatabaseConnection& connection) { result.emplace(work(connection)); });
      return std::move(*result);
    }
  }

  // Runs from the constructors, before any other thread can see the object.
  void open(const std::filesystem::path& path, const Bytes* passphrase, KeyForm form) PELLARY_NO_THREAD_SAFETY_ANALYSIS;
  void perform(Mode mode, const std::function<void(DatabaseConnection&)>& work);
  // SQLite's hooks, called during work on the executor, which holds mutex_
  // (the analysis cannot follow the context pointer).
  static void recordChange(void* context, int operation, const char* database, const char* table,
                           long long rowid) PELLARY_NO_THREAD_SAFETY_ANALYSIS;
  static void recordRollback(void* context) PELLARY_NO_THREAD_SAFETY_ANALYSIS;
  static int logCommitted(void* context, sqlite3* handle, const char* database,
                          int pages) PELLARY_NO_THREAD_SAFETY_ANALYSIS;

  // The executor, a serialisation mutex: held while one piece of work runs
  // on the connection, so work runs one at a time; it also guards the
  // connection and pending_.
  Mutex mutex_;
  sqlite3* handle_ PELLARY_GUARDED_BY(mutex_) = nullptr;
  std::unique_ptr<DatabaseConnection> connection_ PELLARY_GUARDED_BY(mutex_);
  ChangedTables pending_ PELLARY_GUARDED_BY(mutex_);
  // The thread running together(), if any.
  std::atomic<std::thread::id> togetherThread_{};
  int checkpointPages_ PELLARY_GUARDED_BY(mutex_) = 0;
  std::function<void()> logGrew_ PELLARY_GUARDED_BY(mutex_);
  Broadcast<ChangedTables> commits_;
};

}  // namespace pellary

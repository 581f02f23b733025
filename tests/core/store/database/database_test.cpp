#include "core/store/database/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh database file in its own temporary folder. The UNIQUE and NOT NULL rules
// on items.name are what the tests break when they need a statement to fail.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unkeyed: the layer is the same, and the tests skip the key stretching.
    database_ = std::make_unique<Database>(directory_ / "test.sqlite", std::nullopt);
    database_->withoutTransaction([](DatabaseConnection& c) {
      c.execute("PRAGMA journal_mode = WAL");
      c.execute("PRAGMA synchronous = NORMAL");
    });
    database_->write([](DatabaseConnection& c) {
      c.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, size REAL, data BLOB)");
      c.execute("CREATE TABLE other (value INTEGER)");
    });
  }
  // Closes the database before the members are destroyed, so no connection is open when the
  // temporary folder is removed.
  void TearDown() override { database_.reset(); }

  std::int64_t count(std::string_view table) {
    // A table name cannot be bound as an argument, so it is joined into the text; the tests pass
    // fixed names. COUNT(*) yields a row even for an empty table, so the result can be
    // dereferenced.
    return database_->read(
        [&](DatabaseConnection& c) { return *c.fetchInt64("SELECT COUNT(*) FROM " + std::string(table)); });
  }

  testing::TemporaryDirectory temporary_{"pellary-database"};
  // Initialised from temporary_, so it has to be declared after it.
  const fs::path directory_ = temporary_.path();
  std::unique_ptr<Database> database_;
};

TEST_F(DatabaseTest, BindsAndDecodesEveryStorageClass) {
  auto row = database_->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO items (name, size, data) VALUES (?, ?, ?)", {"a", 2.5, Bytes{}});
    EXPECT_EQ(c.changes(), 1);
    auto id = c.lastInsertRowId();
    // The explicit length of 3 carries the zero byte inside the text; built from the bare literal,
    // the string would end after "b". The missing size is bound as NULL.
    c.execute("INSERT INTO items (name, size, data) VALUES (?, ?, ?)",
              {std::string("b\0c", 3), std::nullopt, Bytes{0, 255}});
    EXPECT_EQ(c.lastInsertRowId(), id + 1);
    // The row is examined after write() has returned and the statement is over, so it has to hold
    // its values itself.
    return c.fetchOne("SELECT * FROM items WHERE id = ?", {id});
  });
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->text("name"), "a");
  EXPECT_EQ(row->real("size"), 2.5);
  // Empty bytes stay an empty blob, not NULL.
  EXPECT_EQ(row->blob("data"), Bytes{});

  auto rows = database_->read([](DatabaseConnection& c) { return c.fetchAll("SELECT * FROM items ORDER BY id"); });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text("name"), std::string("b\0c", 3));
  EXPECT_EQ(rows[1].real("size"), std::nullopt);
  EXPECT_EQ(rows[1].blob("data"), (Bytes{0, 255}));
  // A text column read as a number and a column that is not there both throw, instead of giving a
  // converted or empty value.
  EXPECT_THROW(rows[1].int64("name"), DatabaseError);
  EXPECT_THROW(rows[1].text("missing"), DatabaseError);
}

TEST_F(DatabaseTest, RejectsWrongArgumentCountAndSeveralStatements) {
  // Each error is caught inside the function, so the surrounding write commits normally. The
  // counts afterwards therefore show that the refused statements did nothing, not that a rollback
  // removed their work.
  database_->write([](DatabaseConnection& c) {
    EXPECT_THROW(c.execute("INSERT INTO other (value) VALUES (?)", {}), DatabaseError);
    EXPECT_THROW(c.execute("INSERT INTO other (value) VALUES (?)", {1, 2}), DatabaseError);
    // Had the first statement run before the second was noticed, other would hold one row. Had the
    // second run, counting items would throw.
    EXPECT_THROW(c.execute("INSERT INTO other (value) VALUES (1); DROP TABLE items"), DatabaseError);
  });
  EXPECT_EQ(count("other"), 0);
  EXPECT_EQ(count("items"), 0);
}

TEST_F(DatabaseTest, FailedWriteRollsBackEverything) {
  EXPECT_THROW(database_->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO items (name) VALUES ('x')");
    c.execute("INSERT INTO items (name) VALUES ('x')");  // UNIQUE violation
  }),
               DatabaseError);
  // An error that is not the database's own also rolls the insert back, and reaches the caller
  // with its type unchanged.
  EXPECT_THROW(database_->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO items (name) VALUES ('y')");
    throw std::runtime_error("caller failure");
  }),
               std::runtime_error);
  EXPECT_EQ(count("items"), 0);
  try {
    // The row has no name, which breaks NOT NULL. code() is compared with the general constraint
    // code, not the extended one for this kind of constraint.
    database_->write([](DatabaseConnection& c) { c.execute("INSERT INTO items (id) VALUES (1)"); });
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
  }
}

TEST_F(DatabaseTest, ObserversHearCommittedTablesOutsideTheExecutor) {
  std::vector<Database::ChangedTables> heard;
  std::vector<std::int64_t> countsSeen;
  // The observer is heard as long as the returned subscription is held, so it is kept in a
  // variable until the reset below.
  auto subscription = database_->observeCommits([&](const Database::ChangedTables& tables) {
    heard.push_back(tables);
    // Calling back into the database must not deadlock.
    countsSeen.push_back(count("items"));
  });

  // Of the four calls that follow, two commit a change: this insert and the one without a
  // transaction. The rolled-back write and the read must not be reported.
  database_->write([](DatabaseConnection& c) { c.execute("INSERT INTO items (name) VALUES ('a')"); });
  EXPECT_THROW(database_->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO other (value) VALUES (1)");
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  database_->read([](DatabaseConnection& c) { c.fetchAll("SELECT * FROM items"); });
  database_->withoutTransaction([](DatabaseConnection& c) { c.execute("INSERT INTO other (value) VALUES (2)"); });

  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], Database::ChangedTables{"items"});
  EXPECT_EQ(heard[1], Database::ChangedTables{"other"});
  // The first notice already finds its row, so observers are called after the commit has taken
  // effect.
  EXPECT_EQ(countsSeen[0], 1);

  subscription.reset();
  database_->write([](DatabaseConnection& c) { c.execute("DELETE FROM items"); });
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(DatabaseTest, WorkTogetherCommitsOnceAndUndoesOnlyTheWritesThatFailed) {
  std::vector<Database::ChangedTables> heard;
  auto subscription =
      database_->observeCommits([&](const Database::ChangedTables& tables) { heard.push_back(tables); });
  auto insert = [&](const std::string& name) {
    // The insert into other comes first and succeeds even for a repeated name, so each failed call
    // leaves half a write to undo.
    database_->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO other (value) VALUES (1)");
      c.execute("INSERT INTO items (name) VALUES (?)", {name});  // a repeated name fails here
    });
  };
  // The second "a" fails and only its own insert into other is undone, so the totals are two rows
  // in each table; a third row in other would mean the half write had stayed. The exception thrown
  // at the end passes through but does not cancel the writes that succeeded.
  EXPECT_THROW(database_->together([&] {
    insert("a");
    EXPECT_THROW(insert("a"), DatabaseError);
    // Reads see the work's own writes.
    EXPECT_EQ(count("items"), 1);
    insert("b");
    throw std::runtime_error("the caller fails after two writes");
  }),
               std::runtime_error);

  // Both good writes stay, with the first half of the failed one undone.
  EXPECT_EQ(count("items"), 2);
  EXPECT_EQ(count("other"), 2);
  ASSERT_EQ(heard.size(), 1u) << "one commit for the whole work";
  // The single notice names the tables of both writes together.
  EXPECT_EQ(heard[0], (Database::ChangedTables{"items", "other"}));
}

TEST_F(DatabaseTest, OtherThreadsWaitForWorkTogetherAndFindItWhole) {
  std::atomic<bool> reading{false};
  // Starts at -1 so that a count that never ran cannot be mistaken for an empty table.
  std::atomic<std::int64_t> seen{-1};
  std::thread other;
  database_->together([&] {
    database_->write([](DatabaseConnection& c) { c.execute("INSERT INTO other (value) VALUES (1)"); });
    other = std::thread([&] {
      // Set just before the count, so the second write below is made while the other thread is
      // about to read or already waiting.
      reading = true;
      seen = count("other");
    });
    while (!reading.load()) std::this_thread::yield();
    database_->write([](DatabaseConnection& c) { c.execute("INSERT INTO other (value) VALUES (2)"); });
  });
  // Joined only after together() has returned: the other thread waits for that work to end, so
  // joining inside it would block both for good.
  other.join();
  EXPECT_EQ(seen.load(), 2) << "the other thread read in the middle of the work";
}

TEST_F(DatabaseTest, StatementsInUseOutliveTheCacheFillingUp) {
  database_->write([](DatabaseConnection& c) {
    for (int i = 0; i < 5; ++i) c.execute("INSERT INTO other (value) VALUES (?)", {i});
  });
  // Many statements that each run once while one steps through its rows:
  // the cache makes room for them without letting the running one go.
  std::int64_t visited = 0;
  // Each of the five rows runs 100 statements with different texts, 500 in all. Every one
  // subtracts the argument from the same number, as in 2003 - 2003, so the sum stays 0 unless a
  // statement is run with another's argument.
  std::int64_t sum = 0;
  EXPECT_NO_THROW(database_->read([&](DatabaseConnection& c) {
    c.forEachRow("SELECT value FROM other ORDER BY value", {}, [&](Row& row) {
      // A statement let go and used for another would step without end.
      if (visited == 5) throw std::runtime_error("more rows than were stored");
      for (int k = 0; k < 100; ++k) {
        sum += *c.fetchInt64("SELECT " + std::to_string(visited * 1000 + k) + " - ?", {visited * 1000 + k});
      }
      // Typed as std::size_t to select the column by position; a bare 0 could also be taken for a
      // null pointer by the overload that takes a name.
      EXPECT_EQ(row.int64(std::size_t{0}), visited);
      ++visited;
    });
  }));
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(count("other"), 5);
}

TEST_F(DatabaseTest, WorkFromManyThreadsRunsOneAtATime) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        database_->write([&](DatabaseConnection& c) {
          // Counting and inserting have to happen in one write. If two threads could both count 7
          // rows, both would insert 8 and fewer than 200 distinct values would remain; the column
          // itself allows repeats.
          auto current = c.fetchInt64("SELECT COUNT(*) FROM other").value_or(0);
          c.execute("INSERT INTO other (value) VALUES (?)", {current + 1});
          (void)t;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every insert saw all earlier ones: the values are 1...200 without repeats.
  auto distinct =
      database_->read([](DatabaseConnection& c) { return *c.fetchInt64("SELECT COUNT(DISTINCT value) FROM other"); });
  EXPECT_EQ(distinct, 200);
}

TEST_F(DatabaseTest, ErrorMessagesLeaveQuotedInputOut) {
  database_->write([](DatabaseConnection& c) { c.execute("CREATE VIRTUAL TABLE f USING fts5(x)"); });
  try {
    // The lone quotation mark makes this an invalid full-text query, and SQLite's message for such
    // an error may repeat the query's text, which can be something the user typed.
    database_->read([](DatabaseConnection& c) { c.fetchAll("SELECT * FROM f WHERE f MATCH ?", {"secret\"words"}); });
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
  }
}

TEST_F(DatabaseTest, DatabaseFileIsPrivate) {
  auto perms = fs::status(directory_ / "test.sqlite").permissions();
  // Compared for equality, so a missing owner right fails the test as surely as a right given to
  // the group or to others.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DatabaseTest, ALinkAtTheFileIsNotFollowed) {
  const fs::path existing = directory_ / "someone-elses-file";
  { std::ofstream(existing) << "precious"; }
  // The two targets reveal different mistakes: following the dangling link would create a file,
  // and following the other would write into one that already has content.
  for (const fs::path& target : {directory_ / "nothing-here", existing}) {
    SCOPED_TRACE(target.filename().string());
    const fs::path link = directory_ / ("link-to-" + target.filename().string());
    fs::create_symlink(target, link);
    try {
      Database database(link, std::nullopt);
      // The refusal may come at opening or at the first statement, so a statement is run in case
      // opening alone does not touch the file.
      database.withoutTransaction([](DatabaseConnection& c) { c.execute("CREATE TABLE t (x)"); });
      ADD_FAILURE() << "opened through a link";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
      EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos) << error.what();
    }
  }
  EXPECT_FALSE(fs::exists(directory_ / "nothing-here"));
  std::ifstream in(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

TEST_F(DatabaseTest, ALinkedFolderAboveTheFileIsFine) {
  fs::create_directories(directory_ / "moved");
  fs::create_symlink(directory_ / "moved", directory_ / "data");
  Database database(directory_ / "data" / "linked.sqlite", std::nullopt);
  database.write([](DatabaseConnection& c) { c.execute("CREATE TABLE t (x)"); });
  // Only the last part of the path may not be a link. Links in the folders above are followed, and
  // the file lands in the real folder.
  EXPECT_TRUE(fs::is_regular_file(directory_ / "moved" / "linked.sqlite"));
}

TEST_F(DatabaseTest, ADeletedOrReplacedFileIsNoticed) {
  EXPECT_FALSE(database_->fileWasRemoved());
  // On Linux a renamed file stays open, so the connection would go on working and nothing but this
  // check would tell that its path is empty.
  fs::rename(directory_ / "test.sqlite", directory_ / "moved.sqlite");
  EXPECT_TRUE(database_->fileWasRemoved());
  // The copy has the same content at the same path but is a different file, so neither the content
  // nor the presence of a file can decide the answer.
  fs::copy_file(directory_ / "moved.sqlite", directory_ / "test.sqlite");
  EXPECT_TRUE(database_->fileWasRemoved()) << "another file at the same path";
  fs::remove(directory_ / "test.sqlite");
  fs::rename(directory_ / "moved.sqlite", directory_ / "test.sqlite");
  // The answer is worked out afresh at each call: once the original file is back in place, it
  // turns to false again.
  EXPECT_FALSE(database_->fileWasRemoved());
  fs::remove_all(directory_);
  EXPECT_TRUE(database_->fileWasRemoved());
}

TEST(DatabaseErrorTest, TellsFullDisksAndDeniedPermissionsApart) {
  struct Case {
    const char* name;
    DatabaseError error;
    bool diskFull;
    bool permissionDenied;
  };
  // The system error number, the optional last argument, decides where SQLite's code is too
  // general: a failed write is a full disk only with ENOSPC. The extended code separates a
  // read-only file from one that was moved, and the last three rows must count as neither kind.
  const Case cases[] = {
      {"full", DatabaseError(SQLITE_FULL, SQLITE_FULL, "full"), true, false},
      {"write failing with ENOSPC", DatabaseError(SQLITE_IOERR, SQLITE_IOERR_WRITE, "io", ENOSPC), true, false},
      {"cannot open, EACCES", DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "open", EACCES), false, true},
      {"read-only file", DatabaseError(SQLITE_READONLY, SQLITE_READONLY, "readonly"), false, true},
      {"moved file", DatabaseError(SQLITE_READONLY, SQLITE_READONLY_DBMOVED, "moved"), false, false},
      {"wrong key", DatabaseError(SQLITE_NOTADB, SQLITE_NOTADB, "notadb"), false, false},
      {"constraint", DatabaseError(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_UNIQUE, "unique"), false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.error.isDiskFull(), row.diskFull);
    EXPECT_EQ(row.error.isPermissionDenied(), row.permissionDenied);
  }
}

TEST(DatabaseOpeningTest, AFileThisUserMayNotOpenIsAPermissionError) {
  std::string pattern = (fs::temp_directory_path() / "pellary-database-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the string itself holds the new folder's
  // name afterwards and has to be writable.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path path = fs::path(pattern) / "locked.sqlite";
  { Database created(path, std::nullopt); }
  // Others may pass through the folder but not list it, so a thread acting as another user reaches
  // the file and is refused by the file's own permissions.
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(path, fs::perms::none);
  // Root passes every permission check; as far as files go, a thread of its
  // own can be the user nobody.
  std::thread([&] {
    // On Linux these calls change file access for the calling thread alone, so the main thread is
    // still root and can remove the folder afterwards.
    if (::geteuid() == 0) {
      ::setfsgid(65534);
      ::setfsuid(65534);
    }
    try {
      Database database(path, std::nullopt);
      database.read([](DatabaseConnection& c) { c.fetchInt64("SELECT COUNT(*) FROM sqlite_master"); });
      ADD_FAILURE() << "opened a file without permission";
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.isPermissionDenied()) << error.what();
      EXPECT_FALSE(error.isDiskFull());
    } catch (const std::exception& error) {
      // An exception that left the thread's function would end the whole process, so other kinds
      // are caught here and reported as a failure.
      ADD_FAILURE() << "not a database error: " << error.what();
    }
  }).join();
  fs::remove_all(pattern);
}

// SQLCipher sets its logging up when the first connection of a process is
// keyed; a wrong key must not print "hmac check failed" even then. The child
// of the death test is a fresh process that finds the parent's database.
TEST(DatabaseLoggingTest, AWrongKeyLeavesStandardErrorQuietAlsoOnTheFirstConnectionOfAProcess) {
  // In this style the child starts the test program again and runs this test from the top, instead
  // of continuing as a fork in which SQLCipher is already set up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* variable = "PELLARY_TEST_KEYED_DATABASE";
  // Set only when this run is the child; the parent stores the path below before starting it.
  // Without the variable the child would create a database of its own, and the wrong key would no
  // longer meet the first keyed connection.
  const char* inherited = std::getenv(variable);
  fs::path path;
  if (inherited != nullptr) {
    path = inherited;
  } else {
    std::string pattern = (fs::temp_directory_path() / "pellary-database-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    path = fs::path(pattern) / "keyed.sqlite";
    Database keyed(path, Bytes(32, 0x11));
    keyed.write([](DatabaseConnection& c) { c.execute("CREATE TABLE items (id INTEGER PRIMARY KEY)"); });
    ::setenv(variable, path.c_str(), 1);
  }
  EXPECT_EXIT(
      {
        try {
          Database wrong(path, Bytes(32, 0x22));
          wrong.read([](DatabaseConnection& c) { c.fetchInt64("SELECT COUNT(*) FROM items"); });
        } catch (const DatabaseError& error) {
          // The exit codes tell the outcomes apart: 0 for the expected error, 2 for another
          // database error and 1 when the wrong key was accepted.
          std::exit(error.code() == SQLITE_NOTADB ? 0 : 2);
        }
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("hmac")));
  // The folder belongs to the parent, which removes it once the child has ended.
  if (inherited == nullptr) {
    ::unsetenv(variable);
    fs::remove_all(path.parent_path());
  }
}

// Rows of about a page each, one commit apiece: the log grows a page or more
// with each.
void writePageSizedRows(Database& database, int rows) {
  for (int i = 0; i < rows; ++i) {
    database.write([i](DatabaseConnection& c) {
      c.execute("INSERT INTO items (name, data) VALUES (?, ?)", {"row " + std::to_string(i), Bytes(4000, 7)});
    });
  }
}

TEST_F(DatabaseTest, ALongLogIsHandedOverNotCheckpointedByTheCommit) {
  std::atomic<int> told{0};
  // The 12 commits below go well past the limit of 4, so the callback has to be called at least
  // once; how often is left open.
  database_->handOverCheckpoints(4, [&told] { ++told; });
  const std::uintmax_t sizeBefore = fs::file_size(directory_ / "test.sqlite");
  writePageSizedRows(*database_, 12);
  EXPECT_GT(told.load(), 0);
  // Nothing reached the database file: the rows wait in the log.
  EXPECT_EQ(fs::file_size(directory_ / "test.sqlite"), sizeBefore);

  // Another connection takes the checkpoint, and the rows reach the file.
  Database other(directory_ / "test.sqlite", std::nullopt);
  // A passive checkpoint moves what it can without waiting for other connections, so the one that
  // is still open in the fixture does not block it.
  other.withoutTransaction([](DatabaseConnection& c) { c.fetchOne("PRAGMA wal_checkpoint(PASSIVE)"); });
  EXPECT_GT(fs::file_size(directory_ / "test.sqlite"), sizeBefore);
  EXPECT_EQ(count("items"), 12);
}

TEST_F(DatabaseTest, ALogNobodyCheckpointsIsCheckpointedByTheCommitOnceFarTooLong) {
  // The callback does nothing, so the log keeps growing as it would if the checkpoint were never
  // taken up.
  database_->handOverCheckpoints(2, [] {});
  const std::uintmax_t sizeBefore = fs::file_size(directory_ / "test.sqlite");
  // With a limit of 2 and at least one logged page for each row, this many rows bring the log to
  // the limit times the fallback factor, where the commit has to do the checkpoint itself.
  writePageSizedRows(*database_, 2 * Database::fallbackCheckpointFactor);
  EXPECT_GT(fs::file_size(directory_ / "test.sqlite"), sizeBefore);
}

}  // namespace
}  // namespace pellary

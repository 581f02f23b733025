#include "core/store/database/database.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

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
  void TearDown() override { database_.reset(); }

  std::int64_t count(std::string_view table) {
    return database_->read(
        [&](DatabaseConnection& c) { return *c.fetchInt64("SELECT COUNT(*) FROM " + std::string(table)); });
  }

  testing::TemporaryDirectory temporary_{"pellary-database"};
  const fs::path directory_ = temporary_.path();
  std::unique_ptr<Database> database_;
};

TEST_F(DatabaseTest, BindsAndDecodesEveryStorageClass) {
  auto row = database_->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO items (name, size, data) VALUES (?, ?, ?)", {"a", 2.5, Bytes{}});
    EXPECT_EQ(c.changes(), 1);
    auto id = c.lastInsertRowId();
    c.execute("INSERT INTO items (name, size, data) VALUES (?, ?, ?)",
              {std::string("b\0c", 3), std::nullopt, Bytes{0, 255}});
    EXPECT_EQ(c.lastInsertRowId(), id + 1);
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
  EXPECT_THROW(rows[1].int64("name"), DatabaseError);
  EXPECT_THROW(rows[1].text("missing"), DatabaseError);
}

TEST_F(DatabaseTest, RejectsWrongArgumentCountAndSeveralStatements) {
  database_->write([](DatabaseConnection& c) {
    EXPECT_THROW(c.execute("INSERT INTO other (value) VALUES (?)", {}), DatabaseError);
    EXPECT_THROW(c.execute("INSERT INTO other (value) VALUES (?)", {1, 2}), DatabaseError);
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
  EXPECT_THROW(database_->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO items (name) VALUES ('y')");
    throw std::runtime_error("caller failure");
  }),
               std::runtime_error);
  EXPECT_EQ(count("items"), 0);
  try {
    database_->write([](DatabaseConnection& c) { c.execute("INSERT INTO items (id) VALUES (1)"); });
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
  }
}

TEST_F(DatabaseTest, ObserversHearCommittedTablesOutsideTheExecutor) {
  std::vector<Database::ChangedTables> heard;
  std::vector<std::int64_t> countsSeen;
  auto subscription = database_->observeCommits([&](const Database::ChangedTables& tables) {
    heard.push_back(tables);
    // Calling back into the database must not deadlock.
    countsSeen.push_back(count("items"));
  });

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
  EXPECT_EQ(countsSeen[0], 1);

  subscription.reset();
  database_->write([](DatabaseConnection& c) { c.execute("DELETE FROM items"); });
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(DatabaseTest, WorkFromManyThreadsRunsOneAtATime) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        database_->write([&](DatabaseConnection& c) {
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
    database_->read([](DatabaseConnection& c) { c.fetchAll("SELECT * FROM f WHERE f MATCH ?", {"secret\"words"}); });
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
  }
}

TEST_F(DatabaseTest, DatabaseFileIsPrivate) {
  auto perms = fs::status(directory_ / "test.sqlite").permissions();
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace pellary

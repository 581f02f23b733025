find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# bookworm's own SQLCipher (3.4) lacks FTS5 and remove_diacritics 2; refuse it
# here instead of failing on the first database the program opens.
include(CheckCSourceRuns)
set(CMAKE_REQUIRED_INCLUDES ${SQLCIPHER_INCLUDE_DIRS})
set(CMAKE_REQUIRED_LIBRARIES ${SQLCIPHER_LINK_LIBRARIES})
set(CMAKE_REQUIRED_DEFINITIONS -DSQLITE_HAS_CODEC)
check_c_source_runs([[
#include <sqlcipher/sqlite3.h>
#include <string.h>
int main(void) {
  sqlite3 *db = 0;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  if (sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'unicode61 remove_diacritics 2');"
                       "INSERT INTO t VALUES ('café');", 0, 0, 0) != SQLITE_OK) return 2;
  sqlite3_stmt *st = 0;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE t MATCH 'cafe*'", -1, &st, 0) != SQLITE_OK) return 3;
  if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1) return 4;
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, 0) != SQLITE_OK) return 5;
  if (sqlite3_step(st) != SQLITE_ROW) return 6;
  const char *v = (const char *)sqlite3_column_text(st, 0);
  if (!v || strncmp(v, "4.", 2) != 0 || v[2] < '6') return 7;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}
]] PELLARY_SQLCIPHER_USABLE)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_DEFINITIONS)
if(NOT PELLARY_SQLCIPHER_USABLE)
  message(FATAL_ERROR
    "The SQLCipher found (${SQLCIPHER_VERSION}) lacks FTS5 with remove_diacritics 2 or is older than 4.6. "
    "Install libsqlcipher-dev from bookworm-backports: run scripts/install-deps, then delete CMakeCache.txt.")
endif()

if(PELLARY_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PELLARY_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

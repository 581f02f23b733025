/* Configure-time probe: SQLCipher 4.6 or later with FTS5 and remove_diacritics 2. */
#include <sqlcipher/sqlite3.h>
#include <string.h>

int main(void) {
  sqlite3 *db = 0;
  sqlite3_stmt *st = 0;
  const char *v;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  /* An FTS5 that does not know the tokenizer option already fails at CREATE. The two escaped bytes
     are é in UTF-8, which the query below must find as plain e. */
  if (sqlite3_exec(db,
                   "CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'unicode61 remove_diacritics 2');"
                   "INSERT INTO t VALUES ('caf\xC3\xA9');",
                   0, 0, 0) != SQLITE_OK)
    return 2;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE t MATCH 'cafe*'", -1, &st, 0) != SQLITE_OK) return 3;
  if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1) return 4;
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, 0) != SQLITE_OK) return 5;
  if (sqlite3_step(st) != SQLITE_ROW) return 6;
  v = (const char *)sqlite3_column_text(st, 0);
  /* Compares single characters: "4.5.6" is refused, while "4.10.0" passes because its fourth
     character is no dot. */
  if (!v || v[0] < '4' || (v[0] == '4' && v[1] == '.' && v[2] < '6' && v[3] == '.')) return 7;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

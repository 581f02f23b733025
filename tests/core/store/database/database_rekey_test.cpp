// Databases keyed with the key as a passphrase are rekeyed to the raw key
// once, at opening, and a rekey cut short loses nothing.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <cstring>
#include <new>

#include "core/store/database/database_clip_store.h"
#include "tests/core/store/database/shared_clip_store.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;
using testing::blobKey;
using testing::databaseKey;

constexpr int clipCount = 400;  // enough pages for a rekey to be cut short midway

// A database as the earlier keying left it: the key stretched as a passphrase.
void writeKeyedAsPassphrase(const fs::path& folder) {
  fs::create_directories(folder);
  {
    // The inner scope destroys the store and this pointer before the function returns, so the
    // tests find a closed file that no other connection holds.
    auto database = std::make_shared<Database>(folder / "tabrel.sqlite", databaseKey, Database::KeyForm::passphrase);
    // Deriving reaches the base constructor that takes a ready Database. The constructor that
    // takes a path would open the file with the raw key in mind and rekey it, which is what the
    // tests want to watch later.
    struct Opener : DatabaseClipStore {
      Opener(std::shared_ptr<Database> database, const fs::path& blobs)
          : DatabaseClipStore(std::move(database), std::make_shared<AESGCMBlobStore>(blobs, blobKey),
                              defaultInlinePayloadLimit) {}
    } store(database, folder / "blobs");
    for (int i = 0; i < clipCount; ++i) {
      Clip clip = testing::makeClip("hash " + std::to_string(i), 1'700'000'000 + i);
      // Padding makes each row more than 200 characters long, so the 400 clips spread over many
      // pages.
      clip.previewText = "clip number " + std::to_string(i) + std::string(200, 'x');
      store.save({clip, {testing::inlineText("text " + std::to_string(i))}});
    }
  }
}

// Tells which form of the key a file is under by running one query. SQLite reads the file lazily,
// so a key that does not fit shows at the first read and not dependably at opening; without the
// query the answer could be a false yes.
bool opens(const fs::path& path, Database::KeyForm form) {
  Database database(path, databaseKey, form);
  try {
    database.read([](DatabaseConnection& c) { c.fetchInt64("SELECT COUNT(*) FROM clips"); });
    return true;
  } catch (const DatabaseError& error) {
    // Only "not a database" is an honest no. With another code, such as a locked file, the
    // function still returns false but the test is marked as failed.
    EXPECT_EQ(error.code(), SQLITE_NOTADB);
    return false;
  }
}

TEST(DatabaseRekeyTest, AnOldKeyedDatabaseIsRekeyedOnceAndKeepsItsClips) {
  testing::TemporaryDirectory directory;
  const fs::path folder = directory.path() / "Pellary";
  writeKeyedAsPassphrase(folder);
  const fs::path path = folder / "tabrel.sqlite";
  // Shows that the file really starts under the other form, so the later success with the raw key
  // must come from the store's opening.
  EXPECT_FALSE(opens(path, Database::KeyForm::raw));
  {
    // Opening by path does the rekeying. The scope closes this store before the file is probed
    // with each form of the key.
    DatabaseClipStore store(path, folder / "blobs", databaseKey, blobKey);
    EXPECT_EQ(store.statistics().entryCount, clipCount);
    EXPECT_TRUE(store.clip("hash 7").has_value());
  }
  EXPECT_TRUE(opens(path, Database::KeyForm::raw));
  // Asked as well as the raw form, to show that the old keying is gone.
  EXPECT_FALSE(opens(path, Database::KeyForm::passphrase));
  // This opening starts from a file already under the raw key. The limit of 1000 is above the 400
  // clips, so the size counts all of them.
  DatabaseClipStore again(path, folder / "blobs", databaseKey, blobKey);
  EXPECT_EQ(again.recent(1000).size(), static_cast<std::size_t>(clipCount));
}

TEST(DatabaseRekeyTest, AWrongKeyStillFailsAsNotADatabase) {
  testing::TemporaryDirectory directory;
  writeKeyedAsPassphrase(directory.path());
  try {
    DatabaseClipStore store(directory.path() / "tabrel.sqlite", directory.path() / "blobs", Bytes(32, 0x77), blobKey);
    ADD_FAILURE() << "opened with a wrong key";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code(), SQLITE_NOTADB);
  }
  // The failed opening must not have rekeyed or changed the file: it still opens under the
  // passphrase it was written with.
  EXPECT_TRUE(opens(directory.path() / "tabrel.sqlite", Database::KeyForm::passphrase));
}

// A file system that fails the n-th write to a database file (not to its
// journal) and, at that moment, copies the database folder: the files as a
// crash would have left them.
class CrashingFileSystem {
 public:
  // Registers a copy of the default file system with only the opening replaced, and makes it the
  // default, so connections opened while this object lives pass through it without knowing. The
  // settings go into static state because SQLite's callbacks are plain functions with no object,
  // which allows one such file system at a time.
  CrashingFileSystem(int failingWrite, fs::path crashCopy) {
    state().failingWrite = failingWrite;
    state().crashCopy = std::move(crashCopy);
    state().crashed = false;
    // Asked for before the registration below; afterwards the default would be this object's own
    // vfs_.
    base_ = sqlite3_vfs_find(nullptr);
    state().base = base_;
    vfs_ = *base_;
    vfs_.zName = "pellary-crashing";
    // SQLite allocates this many bytes for each file handle and passes them to open(), so the size
    // has to be that of the wrapper and not of the real handle.
    vfs_.szOsFile = sizeof(File);
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~CrashingFileSystem() {
    // SQLite keeps a pointer to vfs_, so connections using it have to be closed by now. In the
    // test the store is declared after this object and is therefore destroyed first.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  bool crashed() const { return state().crashed; }

 private:
  struct State {
    sqlite3_vfs* base = nullptr;
    int failingWrite = 0;
    fs::path crashCopy;
    bool crashed = false;
    sqlite3_io_methods methods{};
  };
  struct File {
    // Has to stay the first member: SQLite passes a pointer to it, and the callbacks cast that
    // pointer back to File.
    sqlite3_file file;
    // The base file system's own handle, in a separate block allocated by open() and freed by
    // close().
    sqlite3_file* real;
    bool isDatabase;
    char path[512];
  };
  static State& state() {
    static State s;
    return s;
  }
  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
    auto* f = reinterpret_cast<File*>(file);
    // The count covers writes to the main database file alone. With failingWrite at 1, the first
    // write brings it to 0 and passes, and the second brings it to -1 and fails. Once crashed is
    // set the count is left alone and later writes pass, so SQLite can roll back.
    if (f->isDatabase && !state().crashed && --state().failingWrite < 0) {
      state().crashed = true;
      const fs::path folder = fs::path(f->path).parent_path();
      fs::create_directories(state().crashCopy);
      // Copied before the failing write reaches the real file, so the copy holds exactly the
      // writes made so far along with the journal. Subfolders are skipped, which is why the test
      // copies the blobs itself.
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
          fs::copy_file(entry.path(), state().crashCopy / entry.path().filename(),
                        fs::copy_options::overwrite_existing);
        }
      }
      return SQLITE_IOERR_WRITE;
    }
    return f->real->pMethods->xWrite(f->real, data, size, offset);
  }
  static int close(sqlite3_file* file) {
    auto* f = reinterpret_cast<File*>(file);
    // The real handle may have no methods, and then there is nothing to close; its memory is freed
    // in either case.
    int code = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    sqlite3_free(f->real);
    return code;
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<File*>(file);
    // SQLite hands over raw memory and no constructor runs, so the wrapper is zeroed by hand. This
    // also ends the path with a zero byte when strncpy fills the rest.
    std::memset(f, 0, sizeof(File));
    f->real = static_cast<sqlite3_file*>(sqlite3_malloc(state().base->szOsFile));
    std::memset(f->real, 0, static_cast<std::size_t>(state().base->szOsFile));
    int code = state().base->xOpen(state().base, name, f->real, flags, outFlags);
    if (code != SQLITE_OK) {
      sqlite3_free(f->real);
      // SQLite calls xClose after a failed open if pMethods is set. The real handle has just been
      // freed, so null here prevents a second free.
      file->pMethods = nullptr;
      return code;
    }
    // Journals and temporary files come without this flag, so their writes are not counted.
    f->isDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    if (name != nullptr) std::strncpy(f->path, name, sizeof f->path - 1);
    auto& methods = state().methods;
    // The one table is shared by every open file and filled again at each opening. It starts as
    // the real methods, and the ones that take the handle are then replaced, because the real ones
    // would misread the wrapper as their own structure.
    methods = *f->real->pMethods;
    methods.xWrite = &write;
    methods.xClose = &close;
    // Every other method passes the real file on.
    methods.xRead = [](sqlite3_file* s, void* b, int n, sqlite3_int64 o) {
      return real(s)->pMethods->xRead(real(s), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file* s, sqlite3_int64 n) { return real(s)->pMethods->xTruncate(real(s), n); };
    methods.xSync = [](sqlite3_file* s, int n) { return real(s)->pMethods->xSync(real(s), n); };
    methods.xFileSize = [](sqlite3_file* s, sqlite3_int64* n) { return real(s)->pMethods->xFileSize(real(s), n); };
    methods.xLock = [](sqlite3_file* s, int n) { return real(s)->pMethods->xLock(real(s), n); };
    methods.xUnlock = [](sqlite3_file* s, int n) { return real(s)->pMethods->xUnlock(real(s), n); };
    methods.xCheckReservedLock = [](sqlite3_file* s, int* n) {
      return real(s)->pMethods->xCheckReservedLock(real(s), n);
    };
    methods.xFileControl = [](sqlite3_file* s, int op, void* a) {
      return real(s)->pMethods->xFileControl(real(s), op, a);
    };
    methods.xSectorSize = [](sqlite3_file* s) { return real(s)->pMethods->xSectorSize(real(s)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* s) { return real(s)->pMethods->xDeviceCharacteristics(real(s)); };
    methods.xShmMap = [](sqlite3_file* s, int a, int b, int c, void volatile** p) {
      return real(s)->pMethods->xShmMap(real(s), a, b, c, p);
    };
    methods.xShmLock = [](sqlite3_file* s, int a, int b, int c) {
      return real(s)->pMethods->xShmLock(real(s), a, b, c);
    };
    methods.xShmBarrier = [](sqlite3_file* s) { real(s)->pMethods->xShmBarrier(real(s)); };
    methods.xShmUnmap = [](sqlite3_file* s, int d) { return real(s)->pMethods->xShmUnmap(real(s), d); };
    // Memory-mapped reading would hand the wrapper to the real methods. These two belong to
    // version 3 of the table, so stating version 2 below keeps SQLite from calling them while the
    // shared-memory methods stay available.
    methods.xFetch = nullptr;
    methods.xUnfetch = nullptr;
    methods.iVersion = 2;
    file->pMethods = &methods;
    return SQLITE_OK;
  }

  sqlite3_vfs* base_;
  sqlite3_vfs vfs_{};
};

TEST(DatabaseRekeyTest, ARekeyCutShortLosesNothingAndCompletesLater) {
  // Near the start, midway and near the end of rewriting every page (the
  // first write switches the journal mode).
  for (double share : {0.05, 0.5, 0.95}) {
    SCOPED_TRACE(share);
    testing::TemporaryDirectory directory;
    const fs::path folder = directory.path() / "Pellary";
    const fs::path crashed = directory.path() / "crashed";
    writeKeyedAsPassphrase(folder);
    // Read under the passphrase by a temporary connection that is gone at the end of the
    // statement, before the crashing file system is put in place.
    const auto pages =
        Database(folder / "tabrel.sqlite", databaseKey, Database::KeyForm::passphrase)
            .withoutTransaction([](DatabaseConnection& c) { return *c.fetchInt64("PRAGMA page_count"); });
    // With 101 pages and a share of 0.5 this is 1 + 50 = 51, so 51 writes pass and the 52nd fails.
    // The leading 1 allows for the write that switches the journal mode.
    const int failingWrite = 1 + static_cast<int>(share * static_cast<double>(pages - 1));
    {
      CrashingFileSystem fileSystem(failingWrite, crashed);
      // The failed rekey leaves the database under its passphrase, still usable.
      DatabaseClipStore store(folder / "tabrel.sqlite", folder / "blobs", databaseKey, blobKey);
      // Without this, a rekey that made fewer writes than expected would finish undisturbed and
      // the case would prove nothing.
      ASSERT_TRUE(fileSystem.crashed());
      EXPECT_EQ(store.statistics().entryCount, clipCount);
    }
    // The files as the crash left them: the journal gives every page back,
    // and this opening rekeys the database to the end.
    ASSERT_TRUE(fs::exists(crashed / "tabrel.sqlite-journal"));
    fs::copy(folder / "blobs", crashed / "blobs", fs::copy_options::recursive);
    {
      // The crashing file system was unregistered with its scope, so this opening works on the
      // copy with the ordinary one.
      DatabaseClipStore store(crashed / "tabrel.sqlite", crashed / "blobs", databaseKey, blobKey);
      EXPECT_EQ(store.recent(1000).size(), static_cast<std::size_t>(clipCount));
      // The last of the 400 clips, numbered from 0.
      EXPECT_TRUE(store.clip("hash 399").has_value());
    }
    EXPECT_TRUE(opens(crashed / "tabrel.sqlite", Database::KeyForm::raw));
  }
}

}  // namespace
}  // namespace pellary

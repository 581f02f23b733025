#include "app/runtime/tabrel_runtime.h"

#include <malloc.h>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/runtime/clean_end_record.h"
#include "app/runtime/clipboard_reader.h"
#include "app/runtime/device_salt_keyring_store.h"
#include "app/runtime/tabrel_integration_callbacks.h"
#include "app/runtime/tabrel_runtime_clock.h"
#include "app/runtime/tabrel_runtime_settings.h"
#include "app/runtime/x11/clipboard_source_resolver.h"
#include "core/clip/clipboard_writer.h"
#include "core/clip/privacy_classifier.h"
#include "core/foundation/file_io.h"
#include "core/search/search_engine.h"
#include "core/store/database/runtime_paths.h"
#include "core/store/keys/keyring_items.h"
#include "core/store/keys/pellary_crypto_error.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key.h"
#include "core/store/retention/retention_engine.h"

namespace pellary::app {

namespace {

// A history is there once the database (or its write-ahead log) holds
// anything: an empty file is what a start that failed early leaves.
bool historyExists(const TabrelRuntimePaths& paths) {
  for (const std::filesystem::path& file :
       {paths.databaseURL, std::filesystem::path(paths.databaseURL.string() + "-wal")}) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > 0) return true;
  }
  return false;
}

// A database file of no bytes, with no log beside it: SQLite takes it for
// a new database, so a history that was there is gone already.
bool isEmptyHistoryFile(const TabrelRuntimePaths& paths) {
  std::error_code error;
  const auto size = std::filesystem::file_size(paths.databaseURL, error);
  return !error && size == 0 && !historyExists(paths);
}

bool isPermissionError(const std::error_code& code) {
  return code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
         code == std::errc::read_only_file_system;
}

// "<folder>/<prefix><UTC time>", with "-2", "-3" … after it when taken;
// created empty with mode 0700.
std::filesystem::path makeDatedFolder(const std::filesystem::path& folder, const std::string& prefix) {
  namespace fs = std::filesystem;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  fs::path dated = folder / (prefix + stamp);
  for (int n = 2; fs::exists(fs::symlink_status(dated)); ++n) {
    dated = folder / (prefix + stamp + "-" + std::to_string(n));
  }
  fs::create_directory(dated);  // throws on failure
  fs::permissions(dated, fs::perms::owner_all, fs::perm_options::replace);
  return dated;
}

// Blob files are only ever removed by the history that names them; a blob
// folder found with no history beside it belongs to a history that is gone
// or was moved, so it is kept aside instead of being swept by a new one.
void keepUnclaimedBlobFolderAside(const TabrelRuntimePaths& paths) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(paths.blobDirectoryURL, error))) return;
  if (fs::is_empty(paths.blobDirectoryURL, error) || error) return;
  const fs::path aside = makeDatedFolder(paths.databaseURL.parent_path(), "tabrel.unclaimed-");
  fs::rename(paths.blobDirectoryURL, aside / paths.blobDirectoryURL.filename());
}

std::set<std::string> passwordManagerBundleIDs() {
  return std::set<std::string>(passwordManagerBundleIDList.begin(), passwordManagerBundleIDList.end());
}

}  // namespace

namespace {

// The device salt of the history: a new salt would never open an existing
// history, so it is made only for a new one. Held as an optional, the type
// the derivation takes, so that no unwiped converted copy is made.
std::optional<Bytes> deviceSaltOf(const TabrelRuntimePaths& paths, const TabrelRuntimeEnvironment& environment) {
  std::shared_ptr<TabrelKeyStoring> saltKeyring = environment.deviceSaltKeyring;
  if (!saltKeyring) {
    saltKeyring = std::make_shared<SystemTabrelKeyStore>(DeviceSaltKeyringStore::runtimeService,
                                                         DeviceSaltKeyringStore::runtimeAccount);
  }
  DeviceSaltKeyringStore saltStore(DeviceSaltKeyringStore::runtimeService, DeviceSaltKeyringStore::runtimeAccount,
                                   saltKeyring, std::make_shared<SystemSecureRandomGenerator>());
  if (!historyExists(paths)) keepUnclaimedBlobFolderAside(paths);
  return historyExists(paths) ? saltStore.load() : saltStore.loadOrCreate();
}

}  // namespace

// The store over the folder, keyed and checked, and what holds it open.
struct TabrelRuntime::OpenedStore {
  std::unique_ptr<DataFolderLock> folderLock;
  std::shared_ptr<DatabaseClipStore> store;
  // The read-only connection of the check after the start, when one is due.
  std::shared_ptr<Database> integrityChecker;
  // The connection that checkpoints the store's log, when it opened.
  std::shared_ptr<Database> checkpointer;
  std::shared_ptr<CleanEndRecord> cleanEnd;
  bool foundEmptyFile = false;
};

TabrelRuntime::OpenedStore TabrelRuntime::openStore(TabrelKeyManager& keyManager, const TabrelRuntimePaths& paths,
                                                    const TabrelRuntimeEnvironment& environment) {
  OpenedStore opened;
  // Before any key is read or created: two processes on one folder would
  // otherwise race to create the keys, and both would store every copy.
  opened.folderLock = std::make_unique<DataFolderLock>(paths.databaseURL.parent_path());
  opened.foundEmptyFile = isEmptyHistoryFile(paths);
  std::optional<Bytes> deviceSalt = deviceSaltOf(paths, environment);
  WipeOnExit wipeSalt(deviceSalt);

  // Both derivations read the root: make sure it exists before they start.
  keyManager.localStorageRoot();
  // A future of std::async waits for its task when dropped, so a failure of
  // one derivation still lets the other finish before the error leaves.
  auto databaseKeyTask = std::async(std::launch::async, [&keyManager, &deviceSalt] {
    return keyManager.deriveLocalStorageKey(DerivedKeyPurpose::database, deviceSalt);
  });
  auto blobKeyTask = std::async(std::launch::async, [&keyManager] {
    return keyManager.deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt);
  });
  // Taken before the store opens it: opening may write.
  opened.cleanEnd = std::make_shared<CleanEndRecord>(paths.databaseURL);
  const bool endedCleanly = opened.cleanEnd->takeCleanEnd();
  Bytes databaseKey;
  WipeOnExit wipeDatabaseKey(databaseKey);
  Bytes blobKey;
  WipeOnExit wipeBlobKey(blobKey);
  try {
    databaseKey = databaseKeyTask.get();
    blobKey = blobKeyTask.get();
    opened.store = std::make_shared<DatabaseClipStore>(paths.databaseURL, paths.blobDirectoryURL, databaseKey, blobKey,
                                                       inlinePayloadLimit);
    // A damaged page found only by a later copy would leave the program
    // saying it records while every copy fails. A long history left whole
    // by a clean end is not read again at every start (a million entries
    // take seconds of a core): its pages are checked as they are read.
    std::error_code sizeUnknown;
    const std::uintmax_t fileSize = std::filesystem::file_size(paths.databaseURL, sizeUnknown);
    if (!sizeUnknown && fileSize > environment.integrityCheckAtOpeningLimit) {
      if (!endedCleanly) {
        opened.integrityChecker = DatabaseClipStore::openIntegrityChecker(paths.databaseURL, databaseKey);
      }
    } else {
      opened.store->checkIntegrity();
      // The check read every page; the ones the program needs come back as read.
      opened.store->releaseCachedMemory();
    }
  } catch (...) {
    if (blobKeyTask.valid()) blobKeyTask.wait();
    throw;
  }
  // A checkpoint made by a commit holds up the save that made it and every
  // read behind it, often by its fsyncs: it is made on a connection of its
  // own. Without one, the store checkpoints as it always did.
  try {
    opened.checkpointer = DatabaseClipStore::openCheckpointer(paths.databaseURL, databaseKey);
  } catch (const std::exception&) {
  }
  return opened;
}

std::shared_ptr<TabrelRuntime> TabrelRuntime::make(std::shared_ptr<TabrelKeyManager> keyManager,
                                                   const SettingsSnapshot& settings,
                                                   TabrelRuntimeEnvironment environment) {
  if (!keyManager || !environment.pasteboard) throw std::invalid_argument("the runtime needs keys and a clipboard");
  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(environment.applicationSupportURL);
  OpenedStore opened = openStore(*keyManager, paths, environment);

  std::shared_ptr<TabrelRuntime> runtime(new TabrelRuntime());
  runtime->folderLock_ = std::move(opened.folderLock);
  runtime->store_ = opened.store;
  runtime->cleanEnd_ = std::move(opened.cleanEnd);
  runtime->integrityChecker_ = std::move(opened.integrityChecker);
  if (runtime->integrityChecker_) {
    runtime->integrityCheckWorker_ = environment.integrityCheckWorker
                                         ? environment.integrityCheckWorker
                                         : std::make_shared<ThreadDispatchQueue>("com.norvik.pellary.integrity-check");
  }
  runtime->clock_ = std::make_unique<TabrelRuntimeClock>(paths, environment);
  runtime->now_ = runtime->clock_->now();
  runtime->makeIngestion(settings);
  runtime->clock_->follow(runtime->store_->newestCreationTime(), runtime->ingestion_, runtime->retentionController_,
                          environment.clockBehind);
  runtime->handOverCheckpoints(std::move(opened.checkpointer));
  runtime->wireCapture(settings, environment);
  if (opened.foundEmptyFile && environment.notice) {
    environment.notice(
        "the history file was empty (0 bytes), so Pellary began a new, empty history in it; nothing could be "
        "recovered from the empty file");
  }
  return runtime;
}

void TabrelRuntime::makeIngestion(const SettingsSnapshot& settings) {
  const std::vector<PrivacyRule> rules = privacyRules(settings.privacy);
  auto classifier = std::make_shared<DefaultPrivacyClassifier>(passwordManagerBundleIDs(), std::set<std::string>{});
  retentionController_ = std::make_shared<TabrelRuntimeRetentionController>(
      store_,
      [store = store_](const TabrelRetentionConfiguration& configuration) {
        return std::make_shared<TabrelRetentionEngine>(store, store, configuration);
      },
      settings.tabrel, rules, now_);
  // The kind and application rules in force get their say before anything
  // is written, so a kind or an application the user never wants stored is
  // not stored, and one to be masked is masked.
  ingestion_ = std::make_shared<ClipboardIngestionService>(
      store_, classifier, rules, defaultExpiry(settings.tabrel),
      [controller = retentionController_](const Clip& clip) { return controller->captureAction(clip); },
      [controller = retentionController_](const Clip& clip, Date from) {
        return controller->captureLifetime(clip, from);
      });
}

void TabrelRuntime::handOverCheckpoints(std::shared_ptr<Database> checkpointer) {
  if (!checkpointer) return;
  checkpointWorker_ = std::make_shared<ThreadDispatchQueue>("com.norvik.pellary.checkpoint");
  auto queued = std::make_shared<std::atomic<bool>>(false);
  store_->handOverCheckpoints(
      [worker = std::weak_ptr<DispatchQueue>(checkpointWorker_), checkpointer = std::move(checkpointer), queued] {
        auto queue = worker.lock();
        if (!queue || queued->exchange(true)) return;
        queue->async([checkpointer, queued] {
          queued->store(false);
          try {
            DatabaseClipStore::checkpoint(*checkpointer);
          } catch (const std::exception&) {
            // The log stays as it is; the next commit that finds it long asks again.
          }
        });
      });
}

void TabrelRuntime::wireCapture(const SettingsSnapshot& settings, const TabrelRuntimeEnvironment& environment) {
  recorder_ = std::make_shared<TabrelCaptureRecorder>(
      ingestion_, retentionController_,
      [weakStore = std::weak_ptr<DatabaseClipStore>(store_)] {
        auto opened = weakStore.lock();
        return opened && opened->databaseFileWasRemoved();
      },
      now_);
  captureWorker_ = environment.captureWorker
                       ? environment.captureWorker
                       : std::make_shared<ThreadDispatchQueue>("com.norvik.pellary.capture-ingestion");
  keeper_ = std::make_shared<ClipboardKeeper>(environment.pasteboard, store_, captureWorker_);
  auto onCapture = [worker = captureWorker_, recorder = recorder_, keeper = keeper_](ClipboardCaptureEvent event) {
    const std::int64_t changeCount = event.snapshot.changeCount;
    const std::string contentHash = event.contentHash;
    handleCapture(std::move(event), *worker, recorder);
    // After the save was queued: a put-back queued from here comes after it.
    keeper->noteCapture(changeCount, contentHash);
  };

  sourceResolver_ =
      environment.sourceResolver ? environment.sourceResolver : std::make_shared<const X11ClipboardSourceResolver>();
  auto reader = std::make_shared<const ClipboardReader>(environment.pasteboard, sourceResolver_, now_);
  pasteboard_ = environment.pasteboard;
  {
    // Nothing else sees the runtime yet; taken so that policy_ has no exception to its rule.
    MutexLock guard(policyMutex_);
    policy_ = capturePolicy(settings, false);
    pipeline_ = std::make_shared<ClipboardCapturePipeline>(policy_);
  }
  monitor_ = ClipboardMonitor::create(reader, pipeline_, onCapture);
  if (environment.oversizeCopy) {
    oversizeCopies_ =
        monitor_->oversizeCopies([tell = environment.oversizeCopy](const ClipboardMonitor::OversizeCopy& copy) {
          tell(oversizeCopyMessage(copy));
        });
  }
  pasteboardClient_ = std::make_shared<DesktopPasteboardClient>(environment.pasteboard, makeOwnWriteCallback(monitor_));
  writer_ = std::make_shared<TabrelClipboardWriter>(pasteboardClient_, &Date::now, makeOwnWriteCallback(monitor_));
  searchEngine_ =
      std::make_shared<TabrelSearchEngine>(store_, searchFallbackCandidateLimit, SearchCalendar::current(), &Date::now);
}

TabrelRuntime::~TabrelRuntime() {
  stop();
}

void TabrelRuntime::handleCapture(ClipboardCaptureEvent event, DispatchQueue& worker,
                                  const std::shared_ptr<TabrelCaptureRecorder>& recorder) {
  worker.async([event = std::move(event), recorder]() mutable { recorder->record(std::move(event)); });
}

void TabrelRuntime::start(const SettingsSnapshot& settings) {
  applySettings(settings, false);
  monitor_->start();
  keeper_->start(writer_);
  if (auto checker = std::exchange(integrityChecker_, nullptr)) {
    // Copies go on being stored meanwhile; the outcome is handed to the
    // capture worker, which alone stops capturing.
    integrityCheckWorker_->async([checker = std::move(checker), worker = captureWorker_, recorder = recorder_] {
      // Only the finding crosses threads, never the exception itself.
      bool damaged = false;
      try {
        DatabaseClipStore::checkIntegrity(*checker);
      } catch (const DatabaseError& error) {
        damaged = error.isDamaged();
      } catch (...) {
        // A check that cannot run leaves damage to the saves' own errors.
      }
      if (damaged) worker->async([recorder] { recorder->stopForFoundDamage(); });
    });
  }
  // The first reap waits for capturing to run, on the worker that stores
  // captures, so a long history never delays the start.
  captureWorker_->async([recorder = recorder_, store = store_] {
    recorder->tick();
    // What starting read (the first reap walks the whole history) is not
    // what a search will read; the cache fills again as the program works.
    store->releaseCachedMemory();
    ::malloc_trim(0);
  });
  MutexLock guard(timerMutex_);
  if (!upkeepTimer_) {
    // Reaps also while nothing is copied, and saves what waits for the store.
    upkeepTimer_ = captureWorker_->scheduleRepeating(upkeepInterval, std::chrono::seconds(5), [recorder = recorder_] {
      recorder->tick();
      // Every copy passes through several threads' heaps; what they freed
      // goes back to the system instead of staying resident for good.
      ::malloc_trim(0);
    });
  }
}

void TabrelRuntime::stop() {
  if (monitor_) monitor_->stop();
  // The next start compares its reading of the clock with this one.
  if (clock_) clock_->save();
  if (keeper_) keeper_->stop();
  std::unique_ptr<DispatchTimer> timer;
  {
    MutexLock guard(timerMutex_);
    timer = std::move(upkeepTimer_);
  }
  if (timer) timer->cancel();
  if (captureWorker_) captureWorker_->sync([] {});
  // What was stored is in the database file itself now, as the next start
  // will find it, unless a reader still holds the log.
  if (store_ && cleanEnd_) {
    try {
      store_->checkpointWAL();
      cleanEnd_->noteCleanEnd();
    } catch (const std::exception&) {
    }
  }
}

Subscription TabrelRuntime::observeCaptureDiagnostics(std::function<void(const CaptureDiagnostic&)> handler) {
  return recorder_->observeDiagnostics(std::move(handler));
}

void TabrelRuntime::applySettings(const SettingsSnapshot& settings, bool reap) {
  applyCaptureSettings(settings);
  applyRetentionSettings(settings, reap);
}

void TabrelRuntime::applyCaptureSettings(const SettingsSnapshot& settings) {
  ingestion_->updatePrivacyRules(privacyRules(settings.privacy));
  ingestion_->updateDefaultTTL(defaultExpiry(settings.tabrel));
  MutexLock guard(policyMutex_);
  policy_ = capturePolicy(settings, policy_.isPaused);
  pipeline_->updatePolicy(policy_);
}

void TabrelRuntime::applyRetentionSettings(const SettingsSnapshot& settings, bool reap) {
  retentionController_->apply(settings.tabrel, privacyRules(settings.privacy), reap);
}

void TabrelRuntime::setCapturePaused(bool paused) {
  MutexLock guard(policyMutex_);
  policy_.isPaused = paused;
  pipeline_->updatePolicy(policy_);
}

std::shared_ptr<LivePellaryIntegrationService> TabrelRuntime::makeIntegrationService(
    std::shared_ptr<StaticSnippetLibrary> snippetLibrary) {
  auto self = shared_from_this();
  auto reader = std::make_shared<const ClipboardReader>(pasteboard_, sourceResolver_);
  // Searches from outside get an engine of their own: the engine runs one
  // search at a time, ending the one before, and the panel's typing must
  // neither end a caller's search nor be ended by one.
  auto searchEngine =
      std::make_shared<TabrelSearchEngine>(store_, searchFallbackCandidateLimit, SearchCalendar::current(), &Date::now);
  return std::make_shared<LivePellaryIntegrationService>(
      std::move(searchEngine), store_, writer_, std::move(snippetLibrary),
      [reader] { return serviceInputFromRead(reader->read()); },
      [self](const ServiceClipboardInput& input) { self->storeServiceInput(input); },
      [store = store_] { store->deleteAllUnpinned(true); }, [self](bool paused) { self->setCapturePaused(paused); });
}

void TabrelRuntime::storeServiceInput(const ServiceClipboardInput& input) {
  std::vector<ClipboardRepresentationRead> kept =
      keptServiceRepresentations(input, pipeline_->policy().maximumByteSize);
  ingestion_->ingest(serviceCaptureEvent(std::move(kept), sourceResolver_->currentSource(), now_()));
  try {
    retentionController_->automaticReap(now_());
  } catch (...) {
    // A failed reap is tried again after the next capture or upkeep tick.
  }
}

void TabrelRuntime::removeLocalStorage(const std::optional<std::filesystem::path>& applicationSupportURL) {
  namespace fs = std::filesystem;
  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(applicationSupportURL);
  const std::vector<fs::path> entries{
      paths.databaseURL,
      fs::path(paths.databaseURL.string() + "-wal"),
      fs::path(paths.databaseURL.string() + "-shm"),
      paths.blobDirectoryURL,
      TabrelRuntimeClock::recordFile(paths),
  };
  for (const fs::path& entry : entries) {
    if (!fs::exists(fs::symlink_status(entry))) continue;
    fs::remove_all(entry);  // throws on the first failure
  }
}

void TabrelRuntime::setDamagedHistoryAside(const std::optional<std::filesystem::path>& applicationSupportURL) {
  namespace fs = std::filesystem;
  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(applicationSupportURL);
  const fs::path aside = makeDatedFolder(paths.databaseURL.parent_path(), "tabrel.damaged-");
  // The log first: a database moved without its log would lose the changes
  // the log still holds. The blob files go with the rows that name them.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const fs::path file(paths.databaseURL.string() + suffix);
    if (!fs::exists(fs::symlink_status(file))) continue;
    fs::rename(file, aside / (paths.databaseURL.filename().string() + suffix));  // throws, leaving the rest
  }
  if (fs::exists(fs::symlink_status(paths.blobDirectoryURL))) {
    fs::rename(paths.blobDirectoryURL, aside / paths.blobDirectoryURL.filename());
  }
}

std::string oversizeCopyMessage(const ClipboardMonitor::OversizeCopy& copy) {
  auto megabytes = [](std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return std::string(text);
  };
  return "a copy of " + megabytes(copy.byteSize) + " (" + copy.type +
         ") was not kept: it is larger than the entry size limit of " + megabytes(copy.maximumByteSize) +
         " (the setting \"tabrel.maximumEntryMegabytes\")";
}

bool isDamagedHistoryFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseError& e) {
    // SQLITE_NOTADB at opening is also what a wrong key gives: not damage.
    return e.code() == SQLITE_CORRUPT;
  } catch (...) {
    return false;
  }
}

std::string runtimeStartFailureMessage(std::exception_ptr error) {
  const std::string saltItem = std::string("the device salt item (service \"") +
                               DeviceSaltKeyringStore::runtimeService + "\", account \"" +
                               DeviceSaltKeyringStore::runtimeAccount + "\")";
  auto keyringMessage = [](std::int32_t status, const std::string& what) -> std::string {
    switch (status) {
      case keyring_status::notAvailable:
        return "no Secret Service is available on this session bus, so " + what +
               " cannot be read. Pellary keeps its keys only there, never in a plain file. Start a Secret "
               "Service (for example gnome-keyring-daemon with its secrets component, or KWallet's Secret "
               "Service) in this desktop session and start Pellary again.";
      case keyring_status::noDefaultKeyring:
        return "the Secret Service on this session bus has no default keyring yet, so " + what +
               " cannot be kept. Create one, then start Pellary again: in Passwords and Keys (seahorse) add a "
               "password keyring and set it as the default, or run gnome-keyring-daemon --replace --unlock, type a "
               "password for the new keyring and press Ctrl+D twice.";
      case keyring_status::locked:
        return "the default keyring of the Secret Service is locked, so " + what +
               " cannot be read. Unlock the keyring (your desktop's passwords and keys tool, or log in again) "
               "and start Pellary again.";
      case keyring_status::ambiguousItems:
        return "the Secret Service holds more than one item that could be " + what +
               ", and Pellary does not pick one: the wrong one would leave the history unreadable. Remove the "
               "one that does not belong (with Passwords and Keys or secret-tool) and start Pellary again.";
      default:
        return "the Secret Service refused to give " + what + " (status " + std::to_string(status) +
               "). Check that the default keyring is unlocked and start Pellary again.";
    }
  };
  // File names under the folder are left out: blob file names are not for display.
  const std::string permissionMessage =
      "Pellary cannot start: permission denied. This user may not read or write the history folder (Pellary in "
      "your data folder, usually ~/.local/share/Pellary) or a file in it. Give your user read and write access to "
      "the folder and its files (they should belong to you, with modes 0700 and 0600) and start Pellary again.";
  try {
    std::rethrow_exception(error);
  } catch (const AlreadyRunningError& e) {
    return e.what();
  } catch (const DeviceSaltKeyringError& e) {
    if (e.code() == DeviceSaltKeyringError::Code::missingSalt) {
      return "Pellary cannot start: " + saltItem +
             " is missing from the keyring, and the existing history cannot be opened without it. No new salt "
             "was made and nothing was changed. Restore the item from a backup of your keyring and start Pellary "
             "again; to begin a new, empty history instead, remove the history folder first.";
    }
    if (e.code() == DeviceSaltKeyringError::Code::invalidStoredSalt) {
      return "Pellary cannot start: " + saltItem +
             " in the Secret Service is damaged (it is not 32 bytes long). It was left unchanged; without it the "
             "existing history cannot be opened.";
    }
    return "Pellary cannot start: " + keyringMessage(e.status(), saltItem);
  } catch (const PellaryCryptoError& e) {
    if (e.code() == PellaryCryptoError::Code::keyringFailure) {
      return "Pellary cannot start: " + keyringMessage(e.status(), std::string("the history key (service \"") +
                                                                       keyring::tabrelKey.service + "\")");
    }
    return std::string("Pellary cannot start: ") + e.what();
  } catch (const DatabaseError& e) {
    if (e.isPermissionDenied()) return permissionMessage;
    if (e.code() == SQLITE_CORRUPT) {
      return "Pellary cannot start: the history database is damaged, so copies could not be kept in it. It was left "
             "as it is. Choose \"Start a new history\" to set it aside under a dated name and begin an empty "
             "history, or quit and put back tabrel.sqlite from a backup.";
    }
    if (e.isDiskFull()) {
      return "Pellary cannot start: the disk that holds the history is full. Free some space and start Pellary "
             "again.";
    }
    return std::string("Pellary cannot start: the history database could not be opened (") + e.what() +
           "). If the device salt or the history key was replaced, the existing history cannot be read.";
  } catch (const std::system_error& e) {
    if (isPermissionError(e.code())) return permissionMessage;
    return std::string("Pellary cannot start: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("Pellary cannot start: ") + e.what();
  } catch (...) {
    return "Pellary cannot start: an unknown failure.";
  }
}

}  // namespace pellary::app

#include "core/sync/couch_sync_transport.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "core/foundation/file_io.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"

namespace pellary {

namespace {

namespace code = cloud_error_code;

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Writes the file through a side file that is created exclusively and then
// renamed without replacing anything, so no planted file or link is ever
// written through and the name holds either nothing or the whole content.
void writeNewFile(const std::filesystem::path& path, const Bytes& data) {
  std::filesystem::path side = path;
  side += ".partial";
  int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throwFileError("cannot create an asset file", side, errno);
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(side.c_str());
      throwFileError("cannot write an asset file", side, error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(side.c_str());
    throwFileError("cannot write an asset file", side, error);
  }
  if (::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    ::unlink(side.c_str());
    throwFileError("cannot name an asset file", path, error);
  }
}

// Enough records to tell the key by; records with assets can be large, so
// one of them only when there is nothing else.
constexpr std::size_t keyCheckRecordLimit = 8;

std::vector<EncryptedCloudRecord> keyCheckCandidates(std::vector<EncryptedCloudRecord> records) {
  auto large = std::stable_partition(records.begin(), records.end(),
                                     [](const EncryptedCloudRecord& record) { return record.assets.empty(); });
  const auto small = static_cast<std::size_t>(large - records.begin());
  records.resize(std::min(small == 0 ? std::size_t{1} : small, std::min(records.size(), keyCheckRecordLimit)));
  return records;
}

// What one exchange waits on outside the engine ends with a stop of the
// transport or at the exchange's deadline; at the deadline the engine's
// operations end too. Gone with the exchange.
class ExchangeDeadline {
 public:
  ExchangeDeadline(std::shared_ptr<CloudSyncEngine> engine, CancellationToken stop, std::chrono::milliseconds limit)
      : thread_([this, engine = std::move(engine), stop = std::move(stop), limit] {
          const auto end = std::chrono::steady_clock::now() + limit;
          while (!finished_.isCancelled()) {
            if (stop.isCancelled()) {
              // stop() ends the engine's running calls, but one the exchange
              // began a moment later still runs: end those too, until the
              // exchange returns.
              token_.cancel();
              engine->cancelOperations();
              finished_.waitFor(std::chrono::milliseconds(100));
              continue;
            }
            if (std::chrono::steady_clock::now() >= end) {
              expired_ = true;
              token_.cancel();
              engine->cancelOperations();
              return;
            }
            finished_.waitFor(std::chrono::milliseconds(100));
          }
        }) {}
  ~ExchangeDeadline() {
    finished_.cancel();
    thread_.join();
  }
  ExchangeDeadline(const ExchangeDeadline&) = delete;
  ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;
  bool expired() const { return expired_; }
  const CancellationToken& token() const { return token_; }

 private:
  CancellationToken finished_;
  CancellationToken token_;
  std::atomic<bool> expired_{false};
  std::thread thread_;  // last: it uses the members above
};

template <class T>
const T* encryptedValue(const CloudRecord& record, const std::string& key) {
  auto it = record.encryptedValues.find(key);
  return it == record.encryptedValues.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace

SyncCacheFolders SyncCacheFolders::under(const std::filesystem::path& cacheDirectory) {
  const std::filesystem::path sync = cacheDirectory / "Pellary" / "sync";
  return {sync / "downloads", sync / "uploads"};
}

std::shared_ptr<CouchSyncTransport> CouchSyncTransport::make(std::shared_ptr<CloudDatabase> database,
                                                             std::shared_ptr<SyncStateStoring> stateStore,
                                                             CouchSyncTransportConfiguration configuration,
                                                             IncomingValidator validateIncoming) {
  return std::shared_ptr<CouchSyncTransport>(new CouchSyncTransport(
      std::move(database), std::move(stateStore), std::move(configuration), std::move(validateIncoming)));
}

CouchSyncTransport::CouchSyncTransport(std::shared_ptr<CloudDatabase> database,
                                       std::shared_ptr<SyncStateStoring> stateStore,
                                       CouchSyncTransportConfiguration configuration,
                                       IncomingValidator validateIncoming)
    : validateIncoming_(std::move(validateIncoming)),
      database_(std::move(database)),
      configuration_(std::move(configuration)),
      stateStore_(std::move(stateStore)),
      buffer_(std::make_shared<SyncRecordBuffer>()) {}

std::shared_ptr<CloudSyncEngine> CouchSyncTransport::makeEngine(std::optional<CloudSyncEngineState> state) {
  CloudSyncEngineConfiguration engineConfiguration;
  engineConfiguration.database = database_;
  engineConfiguration.stateSerialization = std::move(state);
  engineConfiguration.delegate = weak_from_this();
  engineConfiguration.automaticallySync = false;
  engineConfiguration.subscriptionID = subscriptionID;
  engineConfiguration.batchedSaves = configuration_.batchedSaves;
  engineConfiguration.concurrentSaves = configuration_.concurrentSaves;
  engineConfiguration.maximumFetchPages = configuration_.maximumFetchPages;
  engineConfiguration.fetchTimeBudget = configuration_.fetchTimeBudget;
  return std::make_shared<CloudSyncEngine>(std::move(engineConfiguration));
}

std::shared_ptr<CloudSyncEngine> CouchSyncTransport::currentEngine() {
  MutexLock lock(engineLock_);
  return engine_;
}

void CouchSyncTransport::start() {
  std::optional<Bytes> stored = stateStore_->readState();
  std::optional<CloudSyncEngineState> state;
  if (stored) state = fromJson<CloudSyncEngineState>(parseJson(stringFromBytes(*stored)));
  std::map<std::string, CloudChangeToken> tokens =
      state ? state->changeTokens : std::map<std::string, CloudChangeToken>{};
  std::shared_ptr<CloudSyncEngine> engine = makeEngine(std::move(state));
  {
    MutexLock lock(engineLock_);
    engine_ = engine;
    cancellation_ = CancellationToken();
    acknowledgedTokens_ = std::move(tokens);
    unacknowledgedTokens_.reset();
  }
  engine->addPendingZoneSaves({configuration_.zoneName});
}

void CouchSyncTransport::stop() {
  std::shared_ptr<CloudSyncEngine> engine;
  {
    MutexLock lock(engineLock_);
    engine = engine_;
    cancellation_.cancel();
  }
  if (engine) engine->cancelOperations();
  {
    MutexLock lock(engineLock_);
    engine_.reset();
    tabrelWasChecked_ = false;
    keyCheckRecords_.clear();
    unacknowledgedTokens_.reset();
  }
  buffer_->reset();
}

void CouchSyncTransport::reset() {
  std::shared_ptr<CloudSyncEngine> old;
  {
    MutexLock lock(engineLock_);
    old = engine_;
    cancellation_.cancel();
    cancellation_ = CancellationToken();
  }
  if (old) old->cancelOperations();
  stateStore_->writeState(std::nullopt);
  buffer_->reset();
  removeCachedFiles();
  std::shared_ptr<CloudSyncEngine> engine = makeEngine(std::nullopt);
  {
    MutexLock lock(engineLock_);
    engine_ = engine;
    tabrelWasChecked_ = false;
    keyCheckRecords_.clear();
    acknowledgedTokens_.clear();
    unacknowledgedTokens_.reset();
  }
  engine->addPendingZoneSaves({configuration_.zoneName});
}

void CouchSyncTransport::validate(const std::vector<EncryptedCloudRecord>& records,
                                  const CancellationToken& cancellation) {
  if (!validateIncoming_ || records.empty()) return;
  std::vector<EncryptedCloudRecord> known;
  {
    MutexLock lock(engineLock_);
    known = keyCheckRecords_;
  }
  // The zone was empty at the check: its records now tell the key.
  if (known.empty()) known = keyCheckRecords(cancellation);
  std::vector<EncryptedCloudRecord> candidates = known;
  candidates.insert(candidates.end(), records.begin(), records.end());
  validateIncoming_(candidates);
  MutexLock lock(engineLock_);
  if (keyCheckRecords_.empty()) keyCheckRecords_ = std::move(known);
}

CloudSyncExchange CouchSyncTransport::exchange(const std::vector<EncryptedCloudRecord>& outgoing) {
  std::vector<EncryptedCloudRecord> records;
  Steps steps;
  steps.received = [&records](std::vector<EncryptedCloudRecord> page) {
    records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  };
  CloudSyncExchange result;
  try {
    result = exchange(outgoing, steps);
  } catch (...) {
    // Nobody took them in: they come with the next exchange.
    buffer_->appendIncoming(records);
    throw;
  }
  result.records = std::move(records);
  return result;
}

// What the steps of one exchange share.
struct CouchSyncTransport::ExchangeRun {
  // The engine the exchange started with, whatever stop() or reset() do meanwhile.
  CloudSyncEngine& engine;
  // Ends with a stop of the transport or at the exchange's deadline.
  CancellationToken cancellation;
  // A stop between two steps ends the exchange before the next one.
  std::function<void()> throwIfStopped;
  const Steps& steps;
  // Hands each page over as it comes (deliverIncoming).
  CloudFetchChangesOptions fetching;
};

CloudSyncExchange CouchSyncTransport::exchange(const std::vector<EncryptedCloudRecord>& outgoing, const Steps& steps) {
  std::shared_ptr<CloudSyncEngine> engine;
  bool checked = false;
  std::map<std::string, CloudChangeToken> acknowledged;
  CancellationToken stop;
  {
    MutexLock lock(engineLock_);
    if (!engine_) throw CouchSyncTransportError::notStarted();
    engine = engine_;
    stop = cancellation_;
    checked = tabrelWasChecked_;
    acknowledged = acknowledgedTokens_;
    unacknowledgedTokens_.reset();
  }
  // Whatever an earlier exchange fetched but nobody acknowledged comes again.
  engine->setChangeTokens(std::move(acknowledged));
  const ExchangeDeadline deadline(engine, std::move(stop), configuration_.exchangeDeadline);
  ExchangeRun run{*engine, deadline.token(), {}, steps, {}};
  run.throwIfStopped = [&deadline] {
    if (deadline.expired()) throw CloudError(code::operationCancelled, "the exchange took too long");
    if (deadline.token().isCancelled()) throw CloudError(code::operationCancelled, "the exchange was stopped");
  };
  run.fetching.afterPage = [this, &run] { deliverIncoming(run); };

  CloudSyncExchange result;
  result.zoneWasReset = fetchIncoming(run, checked);
  result.compactionRefused = sendOutgoing(run, outgoing);
  fetchSinceSends(run);
  holdForAcknowledgement(engine);
  result.unreadableRecordNames = buffer_->drainUnreadable();
  return result;
}

// Each page is checked against the key and handed over before the next
// comes, so that a feed that keeps sending is never held whole; one that
// fails the check goes back for the next exchange.
void CouchSyncTransport::deliverIncoming(const ExchangeRun& run) {
  std::vector<EncryptedCloudRecord> page = buffer_->drainIncoming();
  if (page.empty()) return;
  try {
    validate(page, run.cancellation);
  } catch (...) {
    buffer_->appendIncoming(page);
    throw;
  }
  if (run.steps.received) run.steps.received(std::move(page));
}

void CouchSyncTransport::checkKey(const ExchangeRun& run) {
  std::vector<EncryptedCloudRecord> first = keyCheckRecords(run.cancellation);
  if (first.empty()) {
    database_->saveZone(configuration_.zoneName, run.cancellation);
  } else if (validateIncoming_) {
    validateIncoming_(first);
  }
  MutexLock lock(engineLock_);
  tabrelWasChecked_ = true;
  keyCheckRecords_ = std::move(first);
}

bool CouchSyncTransport::fetchIncoming(ExchangeRun& run, bool checked) {
  // An erase on purpose is no lost database to heal, and its successor no
  // tabrel to ask a phrase for: whatever this computer remembers (after a
  // rebuild, a new link or a lost state, nothing), the mark tells.
  auto throwIfErased = [&] {
    if (tabrelWasErased(run.cancellation)) throw CouchSyncTransportError::tabrelErased();
  };
  if (!checked) throwIfErased();
  bool zoneWasReset = false;
  bool readFromTheStart = false;
  for (;;) {
    if (!checked) checkKey(run);
    try {
      run.throwIfStopped();
      run.engine.fetchChanges(run.fetching);
      break;
    } catch (const CloudError& error) {
      // A position the server cannot go on from (one a server made up):
      // read the zone again from its beginning; what comes again merges as
      // the same versions.
      if (error.code() == code::changeTokenExpired && !readFromTheStart) {
        readFromTheStart = true;
        run.engine.setChangeTokens({});
        continue;
      }
      if (zoneWasReset || (error.code() != code::zoneNotFound && error.code() != code::userDeletedZone)) throw;
    }
    throwIfErased();
    // The zone is gone or was made again: its old position and revisions
    // mean nothing there. Start from its beginning (making it if it is
    // missing) and have the caller send everything again.
    forgetZone(run.engine);
    checked = false;
    zoneWasReset = true;
    if (configuration_.notice) {
      configuration_.notice("The tabrel on the sync server was deleted or made again; sending every entry again.");
    }
  }
  deliverIncoming(run);
  return zoneWasReset;
}

bool CouchSyncTransport::sendOutgoing(ExchangeRun& run, const std::vector<EncryptedCloudRecord>& outgoing) {
  bool compactionRefused = false;
  run.engine.addPendingRecordSaves(buffer_->registerOutgoing(outgoing, configuration_.zoneName));
  run.throwIfStopped();
  sendUntilSettled(run.engine);
  // A deletion took the place of a clip: its sealed content stays in the
  // replaced revision until the server compacts.
  if (std::any_of(outgoing.begin(), outgoing.end(),
                  [](const EncryptedCloudRecord& record) { return record.kind == CloudRecordKind::tombstone; })) {
    try {
      database_->compactZone(configuration_.zoneName, run.cancellation);
    } catch (const CloudError& error) {
      if (error.code() == code::operationCancelled) throw;
      compactionRefused = error.code() == code::notAuthenticated;
    }
  }
  if (run.steps.sent) run.steps.sent();
  return compactionRefused;
}

void CouchSyncTransport::fetchSinceSends(ExchangeRun& run) {
  // The merged results of conflicts, then what came meanwhile: this
  // computer's own saves are not read back.
  deliverIncoming(run);
  run.throwIfStopped();
  CloudFetchChangesOptions afterSends = run.fetching;
  afterSends.isKnownRevision = [buffer = buffer_](const CloudRecordID& id, const std::string& revision) {
    return buffer->holdsRevision(id, revision);
  };
  run.engine.fetchChanges(afterSends);
  deliverIncoming(run);
}

void CouchSyncTransport::holdForAcknowledgement(const std::shared_ptr<CloudSyncEngine>& engine) {
  MutexLock lock(engineLock_);
  // After a stop or a reset meanwhile, the position is no longer this transport's.
  if (engine_ == engine) unacknowledgedTokens_ = engine->state().changeTokens;
}

// A send that merged conflicts is followed by one that uploads the merged
// records, up to the configured number of sends; the last one that still
// merges gives up.
void CouchSyncTransport::sendUntilSettled(CloudSyncEngine& engine) {
  const int sends = std::max(configuration_.maximumSends, 1);
  for (int retry = 0;; ++retry) {
    std::int64_t before = buffer_->conflictRetryCount();
    try {
      engine.sendChanges(CloudSendChangesOptions{});
      if (buffer_->conflictRetryCount() == before) return;
    } catch (const std::exception& error) {
      if (!isConflict(error) || buffer_->conflictRetryCount() <= before) throw;
    }
    if (retry + 1 >= sends) throw CouchSyncTransportError::conflictingChanges();
  }
}

void CouchSyncTransport::forgetZone(CloudSyncEngine& engine) {
  engine.setChangeTokens({});
  {
    MutexLock lock(engineLock_);
    acknowledgedTokens_.clear();
    unacknowledgedTokens_.reset();
    tabrelWasChecked_ = false;
    keyCheckRecords_.clear();
  }
  buffer_->reset();
  removeCachedFiles();
  if (std::optional<Bytes> state = encodedState(engine.state())) stateStore_->writeState(*state);
}

void CouchSyncTransport::removeCachedFiles() {
  database_->removeCachedAssets();
  std::error_code ignored;
  std::filesystem::remove_all(configuration_.temporaryAssetDirectory, ignored);
}

void CouchSyncTransport::acknowledgeIncoming() {
  std::shared_ptr<CloudSyncEngine> engine;
  {
    MutexLock lock(engineLock_);
    if (!unacknowledgedTokens_) return;
    acknowledgedTokens_ = std::move(*unacknowledgedTokens_);
    unacknowledgedTokens_.reset();
    engine = engine_;
  }
  if (!engine) return;
  if (std::optional<Bytes> state = encodedState(engine->state())) stateStore_->writeState(*state);
}

std::optional<Bytes> CouchSyncTransport::encodedState(CloudSyncEngineState state) {
  {
    MutexLock lock(engineLock_);
    state.changeTokens = acknowledgedTokens_;
  }
  try {
    return bytesFromString(toJson(state).dump());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<EncryptedCloudRecord> CouchSyncTransport::firstExistingRecord(const CancellationToken& cancellation) {
  std::vector<EncryptedCloudRecord> records = firstExistingRecords(cancellation);
  if (records.empty()) return std::nullopt;
  return std::move(records.front());
}

std::vector<EncryptedCloudRecord> CouchSyncTransport::keyCheckRecords(const CancellationToken& cancellation) {
  std::vector<EncryptedCloudRecord> records = keyCheckCandidates(firstExistingRecords(cancellation));
  if (records.empty()) return records;
  // The settings record speaks for the key too: with every clip record
  // damaged, it alone tells that this computer's key is the right one.
  const bool hasSettings = std::any_of(records.begin(), records.end(), [](const EncryptedCloudRecord& record) {
    return record.kind == CloudRecordKind::settings;
  });
  if (!hasSettings) {
    try {
      if (std::optional<CloudRecord> settings =
              database_->fetchRecord(configuration_.zoneName, "settings", cancellation)) {
        records.push_back(takeRecord(*settings));
      }
    } catch (const CouchSyncTransportError&) {
    } catch (const JsonDecodingError&) {
    }
  }
  return records;
}

std::vector<EncryptedCloudRecord> CouchSyncTransport::firstExistingRecords(const CancellationToken& cancellation) {
  if (database_->account(cancellation).status != CloudAccountStatus::available) {
    throw CouchSyncTransportError::accountUnavailable();
  }
  std::vector<std::string> zones = database_->allRecordZones(cancellation);
  if (std::find(zones.begin(), zones.end(), configuration_.zoneName) == zones.end()) return {};
  std::optional<CloudChangeToken> token;
  // Bounded like a fetch: a zone whose first pages hold nothing readable is
  // taken for one that holds nothing this client can judge the key by.
  const auto startedAt = std::chrono::steady_clock::now();
  for (int pages = 0; pages < std::max(configuration_.maximumKeyCheckPages, 1) &&
                      std::chrono::steady_clock::now() - startedAt < configuration_.fetchTimeBudget;
       ++pages) {
    if (cancellation.isCancelled()) throw CloudError(code::operationCancelled, "the key check was cancelled");
    CloudZoneChanges page =
        database_->fetchZoneChanges(configuration_.zoneName, token, firstRecordPageLimit, cancellation);
    // A record this client cannot read (a kind it does not know, one
    // written by a newer version, a value missing, one too large to fetch)
    // says nothing about the tabrel: the next one speaks for it.
    std::vector<EncryptedCloudRecord> records;
    for (const CloudRecord& record : page.modifications) {
      try {
        records.push_back(takeRecord(record));
      } catch (const CouchSyncTransportError&) {
      } catch (const JsonDecodingError&) {
      }
    }
    if (!records.empty()) return records;
    if (!page.moreComing) return {};
    token = page.nextToken;
  }
  return {};
}

bool CouchSyncTransport::tabrelWasErased(const CancellationToken& cancellation) {
  if (!configuration_.cipher) return false;
  // A mark that no holder of this key made (another tabrel's, or one a
  // server wrote) says nothing about this computer's tabrel.
  std::vector<std::string> mine;
  for (const CloudZoneErasure& erasure : database_->zoneErasures(configuration_.zoneName, cancellation)) {
    if (!erasure.proof.is_object()) continue;
    try {
      if (configuration_.cipher->opensErasure(fromJson<SealedPayload>(erasure.proof), erasure.incarnation)) {
        mine.push_back(erasure.incarnation);
      }
    } catch (const JsonDecodingError&) {
    }
  }
  if (mine.empty()) return false;
  // Nor does one naming the tabrel that is there now: its erase did not go
  // through.
  const std::optional<std::string> live = database_->zoneIncarnation(configuration_.zoneName, cancellation);
  return std::any_of(mine.begin(), mine.end(), [&live](const std::string& erased) { return erased != live; });
}

void CouchSyncTransport::deleteTabrelZone(const CloudPayloadCipher& tabrelKey) {
  CancellationToken cancellation;
  if (database_->account(cancellation).status != CloudAccountStatus::available) {
    throw CouchSyncTransportError::accountUnavailable();
  }
  std::vector<std::string> zones = database_->allRecordZones(cancellation);
  if (std::find(zones.begin(), zones.end(), configuration_.zoneName) != zones.end()) {
    // Marked first: a computer that finds the zone gone (or made again)
    // must tell an erase from a lost database, whenever it looks.
    database_->markZoneErased(
        configuration_.zoneName,
        [&tabrelKey](const std::string& incarnation) {
          return toJson(tabrelKey.sealErasure(incarnation, Date::now()));
        },
        cancellation);
    database_->deleteZone(configuration_.zoneName, cancellation);
  }
  stateStore_->writeState(std::nullopt);
  buffer_->reset();
  removeCachedFiles();
}

void CouchSyncTransport::clearClientState() {
  stateStore_->writeState(std::nullopt);
  buffer_->reset();
  removeCachedFiles();
}

bool CouchSyncTransport::isConflict(const std::exception& error) {
  const auto* cloud = dynamic_cast<const CloudError*>(&error);
  if (cloud == nullptr) return false;
  if (cloud->code() == code::serverRecordChanged) return true;
  if (cloud->code() != code::partialFailure) return false;
  bool anyConflict = false;
  for (const auto& [name, item] : cloud->itemErrors()) {
    if (isConflict(item)) {
      anyConflict = true;
    } else if (item.code() != code::batchRequestFailed) {
      return false;
    }
  }
  return anyConflict;
}

CloudRecord CouchSyncTransport::makeRecord(const EncryptedCloudRecord& source, const CloudRecordID& recordID) {
  CloudRecord record = buffer_->record(recordID, std::string(cloudRecordType(source.kind)));
  // A deletion replaces the clip under the same name: the server copy's type is not ours.
  record.recordType = std::string(cloudRecordType(source.kind));
  record.encryptedValues.insert_or_assign("identifier", CloudValue(source.identifier));
  record.encryptedValues.insert_or_assign("modifiedAt", CloudValue(source.modifiedAt));
  record.encryptedValues.insert_or_assign("useCount", CloudValue(source.useCount));
  record.encryptedValues.insert_or_assign("nonce", CloudValue(source.sealedPayload.nonce));
  record.encryptedValues.insert_or_assign("ciphertext", CloudValue(source.sealedPayload.ciphertext));
  record.encryptedValues.insert_or_assign("tag", CloudValue(source.sealedPayload.tag));
  // Without assets the save removes one the server copy may still have.
  record.asset.reset();
  if (!source.assets.empty()) {
    Json list = Json::array();
    for (const EncryptedCloudAsset& asset : source.assets) list.push_back(toJson(asset));
    Bytes content = bytesFromString(list.dump());
    const std::filesystem::path& directory = configuration_.temporaryAssetDirectory;
    createPrivateDirectories(directory);
    restrictDirectoryToOwner(directory);
    std::filesystem::path file = directory / ("pellary-cloud-" + Uuid::random().text() + ".asset");
    writeNewFile(file, content);
    buffer_->rememberTemporaryAsset(file, recordID);
    record.asset = file;
  }
  return record;
}

void CouchSyncTransport::removeAssetFile(const CloudRecord& record) {
  if (!record.asset) return;
  std::error_code ignored;
  std::filesystem::remove(*record.asset, ignored);
}

EncryptedCloudRecord CouchSyncTransport::takeRecord(const CloudRecord& record) {
  try {
    EncryptedCloudRecord decoded = decodeRecord(record);
    removeAssetFile(record);
    return decoded;
  } catch (...) {
    removeAssetFile(record);
    throw;
  }
}

EncryptedCloudRecord CouchSyncTransport::decodeRecord(const CloudRecord& record) const {
  const std::string& name = record.recordID.recordName;
  std::optional<CloudRecordKind> kind = fromRawValue<CloudRecordKind>(record.recordType);
  if (!kind) throw CouchSyncTransportError::malformedRecord(name);
  const auto* identifier = encryptedValue<std::string>(record, "identifier");
  const auto* modifiedAt = encryptedValue<Date>(record, "modifiedAt");
  const auto* nonce = encryptedValue<Bytes>(record, "nonce");
  const auto* ciphertext = encryptedValue<Bytes>(record, "ciphertext");
  const auto* tag = encryptedValue<Bytes>(record, "tag");
  if (!identifier || !modifiedAt || !nonce || !ciphertext || !tag) {
    throw CouchSyncTransportError::malformedRecord(name);
  }
  EncryptedCloudRecord decoded;
  if (record.asset) {
    std::optional<Bytes> content = readFileIfExists(*record.asset);
    if (!content) throwFileError("cannot read an asset file", *record.asset, ENOENT);
    Json list = parseJson(stringFromBytes(*content));
    if (!list.is_array()) throw JsonDecodingError("The asset list is not an array.");
    for (const Json& asset : list) decoded.assets.push_back(fromJson<EncryptedCloudAsset>(asset));
  }
  const auto* useCount = encryptedValue<std::int64_t>(record, "useCount");
  decoded.identifier = *identifier;
  decoded.kind = *kind;
  decoded.modifiedAt = *modifiedAt;
  decoded.useCount = useCount ? *useCount : 0;
  decoded.sealedPayload = SealedPayload{*nonce, *ciphertext, *tag};
  return decoded;
}

}  // namespace pellary

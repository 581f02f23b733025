/*
 * Runs one computer of a sync test on top of a SyncHome, whose transport and coordinator it
 * replaces with its own. Local edits go to the store first and are then queued on the coordinator,
 * and a test calls sync to run a pass. Calling connect again acts as a restart: store, keys and
 * sync state stay, while transport, coordinator and status stream are new.
 */
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/store/keys/crypto_authentication_failure.h"
#include "tests/support/sync_home.h"

namespace pellary::testing {

// A computer as the application builds it, with the application's key
// check and erase marks; `database` replaces the way to the server when
// given, `now` the computer's clock.
struct SyncComputer {
  SyncComputer(const std::string& zone, const std::vector<std::string>& phrase,
               std::shared_ptr<CloudDatabase> database = nullptr, CouchSyncTransportConfiguration configuration = {},
               Clock now = Date::now)
      : home(zone, phrase),
        zone(zone),
        database(database ? database : home.db.database),
        configuration(std::move(configuration)),
        now(std::move(now)) {
    // The parameter of the same name has been moved from, so this-> is needed to reach the member.
    // Zone, asset folder and cipher passed in by the caller are overwritten here.
    this->configuration.zoneName = zone;
    this->configuration.temporaryAssetDirectory = home.folder.path() / "cloud-assets";
    this->configuration.cipher = std::make_shared<const CloudPayloadCipher>(home.cipher());
    connect();
  }

  // A transport and coordinator over the home's store, key and state, as a
  // start of the program makes them.
  void connect() {
    // SyncHome has already built a coordinator, so this holds on the first call too. Stopping it
    // first keeps two coordinators from working on the same store and state.
    if (home.coordinator) home.coordinator->stop();
    auto cipher = std::make_shared<CloudPayloadCipher>(home.cipher());
    home.transport = CouchSyncTransport::make(database, home.stateStore, configuration,
                                              [this, cipher](const std::vector<EncryptedCloudRecord>& records) {
                                                // One record that validates is enough: if the first
                                                // fails and the second passes, nothing is counted.
                                                // When all fail, or the list is empty, the request
                                                // is counted and refused.
                                                for (const EncryptedCloudRecord& record : records) {
                                                  try {
                                                    cipher->validate(record);
                                                    return;
                                                  } catch (const CryptoAuthenticationFailure&) {
                                                  }
                                                }
                                                ++recoveryRequests;
                                                throw std::runtime_error("sealed under another key");
                                              });
    home.coordinator = std::make_unique<TabrelSyncCoordinator>(home.repository, home.transport, home.cipher(),
                                                               SyncSelectionPolicy{}, SyncConflictResolver{}, now);
    // Taken before start, so that the stream is already there for what the new coordinator
    // publishes.
    statuses = std::make_unique<SyncStatusStream>(home.coordinator->status());
    home.coordinator->start();
    // What the session hands over at every start.
    home.coordinator->enqueue(SyncChange::settings());
  }

  Clip save(const ClipPayload& payload) {
    // The change is queued under the UUID of the clip the store returns, not the payload's.
    Clip stored = home.store->save(payload);
    home.coordinator->enqueue(SyncChange::upsert(stored.uuid));
    return stored;
  }
  void update(const Clip& clip) {
    home.store->update(clip);
    home.coordinator->enqueue(SyncChange::upsert(clip.uuid));
  }
  void remove(const Uuid& uuid) {
    home.store->deleteClip(uuid, true);
    home.coordinator->enqueue(SyncChange::deleteClip(uuid));
  }
  void sync() { home.coordinator->synchronize(); }
  // The pass's failure, none when it succeeded.
  std::exception_ptr syncFailure() {
    try {
      sync();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  // The message of the last status published.
  std::optional<std::string> lastMessage() {
    // Drains the stream into `latest`, which outlives the call: with nothing new, the previous
    // message is returned again, even after a reconnect.
    std::optional<TabrelSyncStatus> last;
    while (std::optional<TabrelSyncStatus> status = statuses->tryNext()) latest = status;
    last = latest;
    return last ? last->message : std::nullopt;
  }
  std::set<Uuid> uuids() {
    std::vector<Uuid> all = home.store->allClipUUIDs();
    return {all.begin(), all.end()};
  }

  // Declared before `database`, whose initializer may read home.db.
  SyncHome home;
  std::string zone;
  std::shared_ptr<CloudDatabase> database;
  CouchSyncTransportConfiguration configuration;
  Clock now;
  std::atomic<int> recoveryRequests{0};
  std::unique_ptr<SyncStatusStream> statuses;
  std::optional<TabrelSyncStatus> latest;
};

}  // namespace pellary::testing

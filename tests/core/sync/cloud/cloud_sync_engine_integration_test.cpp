#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "core/foundation/json.h"
#include "core/sync/cloud/cloud_sync_engine.h"
#include "tests/support/cloud_test_database.h"

namespace pellary {
namespace {

using testing::CloudTestDatabase;
using testing::makeCloudRecord;
using testing::PouchdbServer;
namespace code = cloud_error_code;

// A delegate as the sync transport is one: records wait in an outgoing map,
// fetches are narrowed to the one zone, conflicts and batch failures are
// queued again, and every event is kept for the test to read.
class RecordingDelegate final : public CloudSyncEngineDelegate {
 public:
  explicit RecordingDelegate(std::string zone) : zone_(std::move(zone)) {}

  void handleEvent(const CloudSyncEvent& event, CloudSyncEngine& engine) override {
    std::vector<CloudRecordID> requeue;
    if (const auto* sent = std::get_if<CloudSentRecordZoneChangesEvent>(&event)) {
      for (const auto& [record, error] : sent->failedRecordSaves) {
        if (error.code() == code::serverRecordChanged || error.code() == code::batchRequestFailed) {
          requeue.push_back(record.recordID);
        }
      }
    }
    {
      MutexLock lock(mutex_);
      events_.push_back(event);
    }
    engine.addPendingRecordSaves(requeue);
  }

  std::optional<CloudRecordZoneChangeBatch> nextRecordZoneChangeBatch(const CloudSendChangesContext& context,
                                                                      CloudSyncEngine& engine) override {
    std::vector<CloudRecordID> pending;
    for (const CloudRecordID& id : engine.state().pendingRecordSaves) {
      if (context.options.scope.contains(id.zoneName)) pending.push_back(id);
    }
    return CloudRecordZoneChangeBatch::make(pending, [this](const CloudRecordID& id) -> std::optional<CloudRecord> {
      MutexLock lock(mutex_);
      auto it = outgoing_.find(id);
      if (it == outgoing_.end()) return std::nullopt;
      return it->second;
    });
  }

  CloudFetchChangesOptions nextFetchChangesOptions(const CloudFetchChangesContext&, CloudSyncEngine&) override {
    return {CloudZoneScope{std::vector<std::string>{zone_}}};
  }

  void putOutgoing(const CloudRecord& record) {
    MutexLock lock(mutex_);
    outgoing_.insert_or_assign(record.recordID, record);
  }
  std::vector<CloudSyncEvent> takeEvents() {
    MutexLock lock(mutex_);
    return std::exchange(events_, {});
  }

  template <class Event>
  static std::vector<Event> only(const std::vector<CloudSyncEvent>& events) {
    std::vector<Event> out;
    for (const CloudSyncEvent& e : events) {
      if (const auto* match = std::get_if<Event>(&e)) out.push_back(*match);
    }
    return out;
  }

 private:
  std::string zone_;
  Mutex mutex_;
  std::map<CloudRecordID, CloudRecord> outgoing_ PELLARY_GUARDED_BY(mutex_);
  std::vector<CloudSyncEvent> events_ PELLARY_GUARDED_BY(mutex_);
};

CloudSyncEngineConfiguration configuration(std::shared_ptr<CloudDatabase> database,
                                           std::optional<CloudSyncEngineState> state,
                                           std::shared_ptr<CloudSyncEngineDelegate> delegate, int pageLimit = 100,
                                           int concurrentSaves = 1) {
  CloudSyncEngineConfiguration c;
  // These cases hold single saves to account, one request per record.
  c.batchedSaves = false;
  c.concurrentSaves = concurrentSaves;
  c.database = std::move(database);
  c.stateSerialization = std::move(state);
  c.delegate = delegate;
  c.subscriptionID = "pellary-tabrel-v1";
  c.fetchPageLimit = pageLimit;
  return c;
}

struct EngineFixture {
  explicit EngineFixture(std::optional<CloudSyncEngineState> state = std::nullopt, int pageLimit = 100,
                         int concurrentSaves = 1)
      : delegate(std::make_shared<RecordingDelegate>(db.zoneName)),
        engine(configuration(db.database, std::move(state), delegate, pageLimit, concurrentSaves)) {}

  // Queues records for saving, as the transport's exchange does.
  void queue(const std::vector<CloudRecord>& records) {
    std::vector<CloudRecordID> ids;
    for (const CloudRecord& r : records) {
      delegate->putOutgoing(r);
      ids.push_back(r.recordID);
    }
    engine.addPendingRecordSaves(ids);
  }

  CloudTestDatabase db;
  std::shared_ptr<RecordingDelegate> delegate;
  CloudSyncEngine engine;
};

std::vector<CloudRecord> clips(const std::string& zone, int count, int first = 0) {
  std::vector<CloudRecord> out;
  for (int i = first; i < first + count; ++i) out.push_back(makeCloudRecord(zone, "clip-" + std::to_string(i), i));
  return out;
}

CloudError sendError(CloudSyncEngine& engine) {
  try {
    engine.sendChanges();
  } catch (const CloudError& error) {
    return error;
  }
  ADD_FAILURE() << "sendChanges did not fail";
  return CloudError(0, "none");
}

TEST(CloudSyncEngine, ASendWithOneRefusedRecordReportsItAndEndsWithAPartialFailureHoldingExactlyIt) {
  EngineFixture f;
  f.engine.addPendingZoneSaves({f.db.zoneName});
  std::vector<CloudRecord> records = clips(f.db.zoneName, 3);
  f.queue(records);
  f.db.http->failNext("PUT", "/clip-1", 413L);

  CloudError error = sendError(f.engine);
  EXPECT_EQ(error.code(), code::partialFailure);
  ASSERT_EQ(error.itemErrors().size(), 1u);
  EXPECT_EQ(error.itemErrors().begin()->first, "clip-1");
  EXPECT_EQ(error.itemErrors().begin()->second.code(), code::quotaExceeded);

  std::vector<CloudSyncEvent> events = f.delegate->takeEvents();
  auto zones = RecordingDelegate::only<CloudSentDatabaseChangesEvent>(events);
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].savedZones, std::vector<std::string>{f.db.zoneName});
  auto sent = RecordingDelegate::only<CloudSentRecordZoneChangesEvent>(events);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].savedRecords.size(), 2u);
  EXPECT_EQ(sent[0].savedRecords[0].recordID.recordName, "clip-0");
  EXPECT_EQ(sent[0].savedRecords[1].recordID.recordName, "clip-2");
  EXPECT_TRUE(sent[0].savedRecords[0].changeTag);
  ASSERT_EQ(sent[0].failedRecordSaves.size(), 1u);
  EXPECT_EQ(sent[0].failedRecordSaves[0].first.recordID.recordName, "clip-1");
  EXPECT_EQ(sent[0].failedRecordSaves[0].second.code(), code::quotaExceeded);
  // The refused record left the pending set with the others; its owner decides.
  EXPECT_TRUE(f.engine.state().pendingRecordSaves.empty());
  EXPECT_TRUE(f.engine.state().pendingZoneSaves.empty());
}

TEST(CloudSyncEngine, ManyRecordsGoUpInBatchesAndComeDownInPages) {
  EngineFixture f;
  f.engine.addPendingZoneSaves({f.db.zoneName});
  f.queue(clips(f.db.zoneName, 250));
  f.engine.sendChanges();
  std::vector<std::size_t> batchSizes;
  for (const auto& sent : RecordingDelegate::only<CloudSentRecordZoneChangesEvent>(f.delegate->takeEvents())) {
    batchSizes.push_back(sent.savedRecords.size());
    EXPECT_TRUE(sent.failedRecordSaves.empty());
  }
  EXPECT_EQ(batchSizes, (std::vector<std::size_t>{100, 100, 50}));

  f.engine.fetchChanges();
  std::vector<CloudSyncEvent> events = f.delegate->takeEvents();
  std::vector<std::size_t> pageSizes;
  std::vector<std::string> names;
  for (const auto& fetched : RecordingDelegate::only<CloudFetchedRecordZoneChangesEvent>(events)) {
    pageSizes.push_back(fetched.modifications.size());
    for (const CloudRecord& r : fetched.modifications) names.push_back(r.recordID.recordName);
  }
  EXPECT_EQ(pageSizes, (std::vector<std::size_t>{100, 100, 50}));
  ASSERT_EQ(names.size(), 250u);
  EXPECT_EQ(names.front(), "clip-0");
  EXPECT_EQ(names.back(), "clip-249");
  auto updates = RecordingDelegate::only<CloudStateUpdateEvent>(events);
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().stateSerialization, f.engine.state());
  EXPECT_TRUE(f.engine.state().changeTokens.contains(f.db.zoneName));

  f.engine.fetchChanges();
  EXPECT_TRUE(RecordingDelegate::only<CloudFetchedRecordZoneChangesEvent>(f.delegate->takeEvents()).empty());
}

TEST(CloudSyncEngine, ItsStateRoundTripsThroughJsonAndANewEngineGoesOnFromIt) {
  EngineFixture first;
  first.engine.addPendingZoneSaves({first.db.zoneName});
  first.queue(clips(first.db.zoneName, 3));
  first.engine.sendChanges();
  first.engine.fetchChanges();
  first.engine.addPendingRecordSaves({{"clip-7", first.db.zoneName}, {"clip-8", first.db.zoneName}});
  CloudSyncEngineState state = first.engine.state();
  ASSERT_TRUE(state.account);

  std::string stored = toJson(state).dump();
  CloudSyncEngineState restored = fromJson<CloudSyncEngineState>(parseJson(stored));
  EXPECT_EQ(restored, state);

  auto delegate = std::make_shared<RecordingDelegate>(first.db.zoneName);
  CloudSyncEngine second(configuration(first.db.database, restored, delegate));
  EXPECT_EQ(second.state().pendingRecordSaves, state.pendingRecordSaves);
  first.delegate->takeEvents();
  first.engine.removePendingRecordSaves(state.pendingRecordSaves);
  first.queue(clips(first.db.zoneName, 1, 3));
  first.engine.sendChanges();

  second.fetchChanges();
  std::vector<CloudSyncEvent> events = delegate->takeEvents();
  // The same account: no sign-in, and only what came after the token.
  EXPECT_TRUE(RecordingDelegate::only<CloudAccountChangeEvent>(events).empty());
  auto fetched = RecordingDelegate::only<CloudFetchedRecordZoneChangesEvent>(events);
  ASSERT_EQ(fetched.size(), 1u);
  ASSERT_EQ(fetched[0].modifications.size(), 1u);
  EXPECT_EQ(fetched[0].modifications[0].recordID.recordName, "clip-3");
}

TEST(CloudSyncEngine, AccountChangesAreReportedAndALostLoginFailsWithCode9) {
  EngineFixture f;
  f.engine.addPendingZoneSaves({f.db.zoneName});
  f.engine.sendChanges();
  auto first = RecordingDelegate::only<CloudAccountChangeEvent>(f.delegate->takeEvents());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].changeType, CloudAccountChangeType::signIn);
  f.engine.fetchChanges();
  ASSERT_TRUE(f.engine.state().changeTokens.contains(f.db.zoneName));
  EXPECT_TRUE(RecordingDelegate::only<CloudAccountChangeEvent>(f.delegate->takeEvents()).empty());

  ASSERT_EQ(PouchdbServer::shared().request("PUT", "_config/admins/second-user", "\"second-password\"").status, 200);
  f.db.credentials->writeCredentials({"second-user", "second-password"});
  f.engine.sendChanges();
  auto switched = RecordingDelegate::only<CloudAccountChangeEvent>(f.delegate->takeEvents());
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_EQ(switched[0].changeType, CloudAccountChangeType::switchAccounts);
  ASSERT_TRUE(switched[0].currentAccount);
  EXPECT_EQ(switched[0].currentAccount->user, "second-user");
  EXPECT_TRUE(f.engine.state().changeTokens.empty());

  f.db.credentials->writeCredentials({"second-user", "wrong"});
  try {
    f.engine.fetchChanges();
    ADD_FAILURE() << "a refused login passed";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), code::notAuthenticated);
  }
  auto out = RecordingDelegate::only<CloudAccountChangeEvent>(f.delegate->takeEvents());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].changeType, CloudAccountChangeType::signOut);
  EXPECT_FALSE(f.engine.state().account);
}

TEST(CloudSyncEngine, AFailureOfTheWholeCallKeepsWhatWasSavedAndLeavesTheRestPending) {
  EngineFixture f;
  f.engine.addPendingZoneSaves({f.db.zoneName});
  f.queue(clips(f.db.zoneName, 3));
  f.db.http->failNext("PUT", "/clip-1", 503L);
  CloudError error = sendError(f.engine);
  EXPECT_EQ(error.code(), code::serviceUnavailable);
  auto sent = RecordingDelegate::only<CloudSentRecordZoneChangesEvent>(f.delegate->takeEvents());
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].savedRecords.size(), 1u);
  EXPECT_EQ(sent[0].savedRecords[0].recordID.recordName, "clip-0");
  std::vector<CloudRecordID> rest{{"clip-1", f.db.zoneName}, {"clip-2", f.db.zoneName}};
  EXPECT_EQ(f.engine.state().pendingRecordSaves, rest);

  f.engine.sendChanges();
  EXPECT_TRUE(f.engine.state().pendingRecordSaves.empty());
}

TEST(CloudSyncEngine, ConcurrentSavesReportInBatchOrderAndAFailureLeavesExactlyTheUnsavedPending) {
  EngineFixture f(std::nullopt, 100, 6);
  f.engine.addPendingZoneSaves({f.db.zoneName});
  f.queue(clips(f.db.zoneName, 150));
  f.engine.sendChanges();
  std::vector<std::string> names;
  for (const auto& sent : RecordingDelegate::only<CloudSentRecordZoneChangesEvent>(f.delegate->takeEvents())) {
    for (const CloudRecord& r : sent.savedRecords) names.push_back(r.recordID.recordName);
  }
  std::vector<std::string> expected;
  for (const CloudRecord& r : clips(f.db.zoneName, 150)) expected.push_back(r.recordID.recordName);
  EXPECT_EQ(names, expected);

  f.queue(clips(f.db.zoneName, 40, 200));
  f.db.http->failNext("PUT", "/clip-210", 503L);
  EXPECT_EQ(sendError(f.engine).code(), code::serviceUnavailable);
  std::set<std::string> saved;
  for (const auto& sent : RecordingDelegate::only<CloudSentRecordZoneChangesEvent>(f.delegate->takeEvents())) {
    for (const CloudRecord& r : sent.savedRecords) saved.insert(r.recordID.recordName);
  }
  EXPECT_FALSE(saved.contains("clip-210"));
  const auto pending = f.engine.state().pendingRecordSaves;
  EXPECT_EQ(saved.size() + pending.size(), 40u);
  for (const CloudRecordID& id : pending) EXPECT_FALSE(saved.contains(id.recordName)) << id.recordName;
  f.engine.sendChanges();
  EXPECT_TRUE(f.engine.state().pendingRecordSaves.empty());
}

TEST(CloudSyncEngine, ARecordThatKeepsConflictingEndsTheSendInsteadOfLooping) {
  EngineFixture f;
  f.engine.addPendingZoneSaves({f.db.zoneName});
  f.queue({makeCloudRecord(f.db.zoneName, "settings", 1, "Settings")});
  f.engine.sendChanges();
  f.delegate->takeEvents();
  // The same record again without the server's revision: a conflict each time.
  f.queue({makeCloudRecord(f.db.zoneName, "settings", 2, "Settings")});
  CloudError error = sendError(f.engine);
  EXPECT_EQ(error.code(), code::partialFailure);
  ASSERT_EQ(error.itemErrors().count("settings"), 1u);
  const CloudError& conflict = error.itemErrors().at("settings");
  EXPECT_EQ(conflict.code(), code::serverRecordChanged);
  ASSERT_TRUE(conflict.serverRecord());
  EXPECT_EQ(std::get<std::int64_t>(conflict.serverRecord()->encryptedValues.at("useCount")), 1);
  // The delegate queued it again for the next send.
  EXPECT_EQ(f.engine.state().pendingRecordSaves, (std::vector<CloudRecordID>{{"settings", f.db.zoneName}}));
}

TEST(CloudSyncEngine, CancelOperationsEndsARunningCallWithCode20) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  testing::TemporaryDirectory cache;
  auto database = std::make_shared<CouchCloudDatabase>(
      CouchCloudDatabaseConfiguration{
          CloudServerURL::parse("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))), "tabrel", cache.path()},
      std::make_shared<testing::InMemoryCloudCredentials>(PouchdbServer::shared().admin()),
      std::make_shared<CurlHttpTransport>());
  auto delegate = std::make_shared<RecordingDelegate>("tabrel");
  CloudSyncEngine engine(configuration(database, std::nullopt, delegate));

  std::optional<int> code;
  std::thread sender([&engine, &code] {
    try {
      engine.sendChanges();
    } catch (const CloudError& error) {
      code = error.code();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine.cancelOperations();
  // cancelOperations returns once the call has ended.
  sender.join();
  EXPECT_EQ(code, code::operationCancelled);
  ::close(fd);
}

}  // namespace
}  // namespace pellary

/*
 * Runs the CouchDB-style cloud database against a real local test server and checks accounts,
 * zones, conditional saves, paged fetches, assets and error codes. Most tests go through a fixture
 * whose transport can be watched or told to fail the next matching request. The last two build a
 * database over a plain curl transport, aimed at a closed port or at a listener that stays silent.
 * Small helpers turn returned or thrown errors into one code, so that a test can compare it
 * directly.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/foundation/file_io.h"
#include "core/foundation/json.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/cloud/cloud_database.h"
#include "tests/support/cloud_test_database.h"

namespace pellary {
namespace {

using testing::CloudTestDatabase;
using testing::makeCloudRecord;
using testing::PouchdbServer;
namespace code = cloud_error_code;

// Unwraps a save that is expected to work. On an error it first records the reason, then std::get
// throws std::bad_variant_access, which ends the test, so callers can use the record, or ignore
// it, without a check.
CloudRecord saved(CloudSaveResult result) {
  if (auto* error = std::get_if<CloudError>(&result)) ADD_FAILURE() << "save failed: " << *error;
  return std::get<CloudRecord>(std::move(result));
}

// The code a save ended with, whether the record was refused or the call threw.
int saveCode(CloudDatabase& database, const CloudRecord& record) {
  try {
    CloudSaveResult result = database.saveRecord(record, CancellationToken());
    if (auto* error = std::get_if<CloudError>(&result)) return error->code();
    // Zero stands for a successful save.
    return 0;
  } catch (const CloudError& error) {
    return error.code();
  }
}

// Fetches from the start of the zone and keeps only the outcome: zero when the call returns,
// otherwise the code of the thrown error.
int fetchCode(CloudDatabase& database, const std::string& zone) {
  try {
    database.fetchZoneChanges(zone, std::nullopt, 10, CancellationToken());
    return 0;
  } catch (const CloudError& error) {
    return error.code();
  }
}

// A TCP listener that never accepts or answers: requests to it time out.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The three calls must run in this order, and the first failure stops the rest. Once listen
    // has succeeded the system completes connections by itself, so a client connects and then
    // waits for an answer that never comes.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Uses the shared server's admin login even when the URL points elsewhere. Without a login the
// database would stop before sending anything, and the network failures under test would never
// happen.
std::shared_ptr<CouchCloudDatabase> databaseAt(const std::string& url, const std::filesystem::path& cache,
                                               CurlHttpTransportOptions options = {}) {
  return std::make_shared<CouchCloudDatabase>(
      CouchCloudDatabaseConfiguration{CloudServerURL::parse(url), "tabrel", cache},
      std::make_shared<testing::InMemoryCloudCredentials>(PouchdbServer::shared().admin()),
      std::make_shared<CurlHttpTransport>(options));
}

TEST(CouchCloudDatabase, AccountIsAvailableWithTheAdminLoginAndNamesTheServer) {
  CloudTestDatabase db;
  CloudAccount account = db.database->account(CancellationToken());
  ASSERT_EQ(account.status, CloudAccountStatus::available);
  ASSERT_TRUE(account.identity);
  // The expected UUID is asked of the server directly, not through the database under test.
  Json welcome = parseJson(PouchdbServer::shared().request("GET", "").body);
  EXPECT_EQ(account.identity->serverUUID, welcome["uuid"].get<std::string>());
  EXPECT_EQ(account.identity->user, PouchdbServer::shared().admin().user);
}

TEST(CouchCloudDatabase, AWrongPasswordOrNoLoginIsNoAccount) {
  CloudTestDatabase db;
  // The database reads the same credentials object, so a changed login counts from its next call
  // without building a new one.
  db.credentials->writeCredentials({PouchdbServer::shared().admin().user, "not-the-password"});
  EXPECT_EQ(db.database->account(CancellationToken()).status, CloudAccountStatus::noAccount);
  db.credentials->deleteCredentials();
  CloudAccount none = db.database->account(CancellationToken());
  EXPECT_EQ(none.status, CloudAccountStatus::noAccount);
  EXPECT_FALSE(none.identity);
  // Without a login nothing is sent at all.
  db.http->setObserver([](const HttpRequest&) { ADD_FAILURE() << "a request went out without a login"; });
  // The zone was never created, so with a valid login this would end in zoneNotFound. Getting
  // notAuthenticated shows that the login is checked first.
  EXPECT_EQ(fetchCode(*db.database, db.zoneName), code::notAuthenticated);
}

TEST(CouchCloudDatabase, ZoneCreationIsIdempotentAndKeepsItsIncarnation) {
  CloudTestDatabase db;
  CancellationToken none;
  EXPECT_TRUE(db.database->allRecordZones(none).empty());
  EXPECT_EQ(fetchCode(*db.database, db.zoneName), code::zoneNotFound);
  db.database->saveZone(db.zoneName, none);
  EXPECT_EQ(db.database->allRecordZones(none), std::vector<std::string>{db.zoneName});
  // A fetch without a token starts at the beginning; here it serves only to read the zone's
  // incarnation from the token it returns.
  CloudChangeToken first = db.database->fetchZoneChanges(db.zoneName, std::nullopt, 10, none).nextToken;
  db.database->saveZone(db.zoneName, none);
  CloudChangeToken second = db.database->fetchZoneChanges(db.zoneName, std::nullopt, 10, none).nextToken;
  EXPECT_FALSE(first.incarnation.empty());
  // Saving a zone that exists must leave it the same zone. A new incarnation here would make it
  // look deleted and created again.
  EXPECT_EQ(first.incarnation, second.incarnation);

  db.database->deleteZone(db.zoneName, none);
  EXPECT_TRUE(db.database->allRecordZones(none).empty());
  db.database->deleteZone(db.zoneName, none);  // an absent zone is no error
}

TEST(CouchCloudDatabase, ASaveIsConditionalOnTheServersRevision) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);

  CloudRecord first = saved(db.database->saveRecord(makeCloudRecord(db.zoneName, "settings", 1, "Settings"), none));
  ASSERT_TRUE(first.changeTag);
  // The copy keeps the change tag of the first save, which is what lets the server accept it as an
  // update.
  CloudRecord update = first;
  update.encryptedValues["useCount"] = std::int64_t{2};
  CloudRecord second = saved(db.database->saveRecord(update, none));
  EXPECT_NE(second.changeTag, first.changeTag);

  struct Case {
    const char* name;
    std::optional<std::string> changeTag;
  };
  // Both cases must conflict: an old tag names a revision that has been replaced, and no tag
  // claims that the record is new although the server already holds one.
  for (const Case& c : {Case{"stale revision", first.changeTag}, Case{"no revision", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // The count sent is 9 while the server holds 2, so the comparison below shows that the error
    // carries the server's copy and not the one just sent.
    CloudRecord stale = makeCloudRecord(db.zoneName, "settings", 9, "Settings");
    stale.changeTag = c.changeTag;
    CloudSaveResult result = db.database->saveRecord(stale, none);
    // A conflict comes back as a value in the result; it isn't thrown.
    ASSERT_TRUE(std::holds_alternative<CloudError>(result));
    const CloudError& error = std::get<CloudError>(result);
    EXPECT_EQ(error.code(), code::serverRecordChanged);
    ASSERT_TRUE(error.serverRecord());
    EXPECT_EQ(error.serverRecord()->changeTag, second.changeTag);
    EXPECT_EQ(error.serverRecord()->encryptedValues, second.encryptedValues);
    EXPECT_EQ(error.serverRecord()->recordType, "Settings");
  }
}

TEST(CouchCloudDatabase, FiveRecordsComeInPagesOfTwoTwoOneAndARecreatedZoneFailsTheOldToken) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);
  std::vector<CloudRecord> records;
  for (int i = 0; i < 5; ++i) {
    records.push_back(makeCloudRecord(db.zoneName, "clip-" + std::to_string(i), i));
    saved(db.database->saveRecord(records.back(), none));
  }

  std::vector<std::size_t> pageSizes;
  std::vector<CloudRecord> fetched;
  std::optional<CloudChangeToken> token;
  // Each page's token is the starting point of the next. With five records and a limit of two, the
  // pages hold clips 0 and 1, then 2 and 3, then 4, and only the last one reports that no more is
  // coming.
  for (bool more = true; more;) {
    CloudZoneChanges page = db.database->fetchZoneChanges(db.zoneName, token, 2, none);
    pageSizes.push_back(page.modifications.size());
    fetched.insert(fetched.end(), page.modifications.begin(), page.modifications.end());
    EXPECT_TRUE(page.failures.empty());
    token = page.nextToken;
    more = page.moreComing;
  }
  EXPECT_EQ(pageSizes, (std::vector<std::size_t>{2, 2, 1}));
  ASSERT_EQ(fetched.size(), 5u);
  // Comparing by index also checks that the records come in the order they were saved.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fetched[i].recordID, records[i].recordID);
    EXPECT_EQ(fetched[i].recordType, "Clip");
    EXPECT_EQ(fetched[i].encryptedValues, records[i].encryptedValues);  // types kept: string, number, date, bytes
    EXPECT_TRUE(fetched[i].changeTag);
  }

  // Fetching again from the last token must give an empty page, not repeat the final record.
  CloudZoneChanges after = db.database->fetchZoneChanges(db.zoneName, token, 2, none);
  EXPECT_TRUE(after.modifications.empty());
  EXPECT_FALSE(after.moreComing);

  // The new zone has the old name but not its history, so a position from its former life must be
  // refused rather than read as a place in the new one.
  db.database->deleteZone(db.zoneName, none);
  db.database->saveZone(db.zoneName, none);
  try {
    db.database->fetchZoneChanges(db.zoneName, token, 2, none);
    ADD_FAILURE() << "an old token of a re-created zone was accepted";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), code::userDeletedZone);
  }
}

TEST(CouchCloudDatabase, AnAssetRoundTripsByteExactThroughThePrivateCacheAndASaveWithoutItRemovesIt) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);
  Bytes content = SystemSecureRandomGenerator().bytes(300 * 1024);
  // The upload lies beside the assets folder, not in it, so a file found there later must have
  // come from a fetch.
  std::filesystem::path upload = db.cache.path() / "upload.asset";
  writeFileAtomically(upload, content);

  CloudRecord record = makeCloudRecord(db.zoneName, "clip-asset");
  record.asset = upload;
  CloudRecord first = saved(db.database->saveRecord(record, none));

  CloudZoneChanges page = db.database->fetchZoneChanges(db.zoneName, std::nullopt, 10, none);
  ASSERT_EQ(page.modifications.size(), 1u);
  ASSERT_TRUE(page.modifications[0].asset);
  std::filesystem::path cached = *page.modifications[0].asset;
  EXPECT_EQ(cached.parent_path(), db.cache.path() / "assets");
  EXPECT_EQ(readFileIfExists(cached), content);
  struct stat folder {};
  ASSERT_EQ(::stat(cached.parent_path().c_str(), &folder), 0);
  // The mask keeps only the permission bits; the folder must be open to its owner alone.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // The change tag is kept so that the save is accepted; only the asset is dropped.
  CloudRecord withoutAsset = first;
  withoutAsset.asset.reset();
  saved(db.database->saveRecord(withoutAsset, none));
  // Starting from the earlier page's token leaves one change to see, the save without the asset.
  CloudZoneChanges later = db.database->fetchZoneChanges(db.zoneName, page.nextToken, 10, none);
  ASSERT_EQ(later.modifications.size(), 1u);
  EXPECT_FALSE(later.modifications[0].asset);
  // The server itself is asked for the attachment, since a record without an asset could also mean
  // that the client merely failed to mention it.
  EXPECT_EQ(PouchdbServer::shared().request("GET", db.zoneName + "/clip-asset/asset").status, 404);
}

TEST(CouchCloudDatabase, ARecordNameTheServerReservesIsRefused) {
  CloudTestDatabase db;
  db.database->saveZone(db.zoneName, CancellationToken());
  // CouchDB keeps document names that begin with an underscore for its own use.
  EXPECT_EQ(saveCode(*db.database, makeCloudRecord(db.zoneName, "_design")), code::serverRejectedRequest);
}

// Every failure the layer can meet, through the fault hook: the next
// matching request fails, and the call ends with the code it stands for.
TEST(CouchCloudDatabase, EachFailureEndsWithItsCode) {
  using Fault = testing::FaultInjectingHttpTransport::Fault;
  // The method and URL part select the request to fail. The fault is either a transport failure,
  // with no answer at all, or an HTTP status given as a long.
  struct Case {
    const char* name;
    const char* method;
    const char* urlPart;
    Fault fault;
    int expected;
  };
  // Failing to reach the server gives networkUnavailable, while a timeout or a reset connection
  // gives networkFailure. Statuses 413 and 507 both end as quotaExceeded, and the 503 must mean
  // the same for a save as for a fetch.
  const Case cases[] = {
      {"refused", "PUT", "/clip-", HttpFailure::connectionRefused, code::networkUnavailable},
      {"host not found", "GET", "_changes", HttpFailure::hostNotFound, code::networkUnavailable},
      {"timed out", "PUT", "/clip-", HttpFailure::timedOut, code::networkFailure},
      {"reset", "GET", "_changes", HttpFailure::connectionReset, code::networkFailure},
      {"cancelled", "PUT", "/clip-", HttpFailure::cancelled, code::operationCancelled},
      {"401 on save", "PUT", "/clip-", 401L, code::notAuthenticated},
      {"403 on fetch", "GET", "_changes", 403L, code::notAuthenticated},
      {"409", "PUT", "/clip-", 409L, code::serverRecordChanged},
      {"413", "PUT", "/clip-", 413L, code::quotaExceeded},
      {"507", "PUT", "/clip-", 507L, code::quotaExceeded},
      {"503 on save", "PUT", "/clip-", 503L, code::serviceUnavailable},
      {"503 on fetch", "GET", "_changes", 503L, code::serviceUnavailable},
  };
  CloudTestDatabase db;
  db.database->saveZone(db.zoneName, CancellationToken());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault must be armed before the call, as it hits the next matching request.
    db.http->failNext(c.method, c.urlPart, c.fault);
    // PUT cases save and GET cases fetch. Each save gets a fresh name from the counter, so no
    // record from an earlier case can cause a conflict of its own.
    int got = std::string(c.method) == "PUT"
                  ? saveCode(*db.database, makeCloudRecord(db.zoneName, "clip-" + std::to_string(n++)))
                  : fetchCode(*db.database, db.zoneName);
    EXPECT_EQ(got, c.expected);
  }
  // All twelve faults must have fired. Otherwise a case could reach its code by some other route
  // than the fault it names.
  EXPECT_EQ(db.http->firedCount(), static_cast<int>(std::size(cases)));
}

TEST(CouchCloudDatabase, AClosedPortIsRefusedAndASilentServerTimesOut) {
  testing::TemporaryDirectory cache;
  // Nothing listens on this port, so the connection is refused instead of timing out.
  int closedPort = testing::freeLoopbackPort();
  auto refused = databaseAt("http://127.0.0.1:" + std::to_string(closedPort), cache.path());
  EXPECT_EQ(fetchCode(*refused, "tabrel"), code::networkUnavailable);

  SilentServer silent;
  // The connection itself succeeds, and it is the wait for an answer that runs out after one
  // second. That is why the code is networkFailure here and networkUnavailable above.
  auto slow = databaseAt(silent.url(), cache.path(), {std::chrono::milliseconds(2000), std::chrono::seconds(1)});
  EXPECT_EQ(fetchCode(*slow, "tabrel"), code::networkFailure);
}

TEST(CouchCloudDatabase, CancellingEndsAWaitingRequestWithCode20) {
  testing::TemporaryDirectory cache;
  SilentServer silent;
  // The 60-second limit lies well beyond the 30 seconds allowed at the end, so a call that returns
  // in time can't have been ended by its timeout.
  auto slow = databaseAt(silent.url(), cache.path(), {std::chrono::milliseconds(2000), std::chrono::seconds(60)});
  CancellationToken token;
  // The thread holds its own copy of the token, so this also relies on copies sharing their
  // cancelled state.
  std::thread canceller([token] {
    // The pause lets the request get under way, so that a waiting call is cancelled rather than
    // one yet to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  try {
    slow->fetchZoneChanges("tabrel", std::nullopt, 10, token);
    ADD_FAILURE() << "the request was not cancelled";
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), code::operationCancelled);
  }
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // ends the program.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace pellary

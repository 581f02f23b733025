// What the client takes from and sends to the local test server in one
// request: answers held to a limit, assets streamed to their file and held
// to their announced size, and saves sent together with each conflict
// reported on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/foundation/file_io.h"
#include "tests/support/cloud_test_database.h"

namespace pellary {
namespace {

namespace code = cloud_error_code;
using testing::CloudTestDatabase;
using testing::makeCloudRecord;
using testing::PouchdbServer;

constexpr std::uint64_t mebibyte = 1u << 20;

// A document of about 50 MB in the zone, put there through the server's own API.
void putHugeDocument(const std::string& zone, const std::string& name) {
  // The body is written by hand in the form in which records are stored: a type, then values that
  // each name their own kind. It has to be valid, so that size is the only thing wrong with it.
  std::string body = R"({"type":"Clip","values":{"identifier":{"string":")";
  body.append(50'000'000, 'a');
  body += R"("}}})";
  // A fatal gtest assertion returns from the function it stands in, which is why this helper
  // returns void. It leaves only the helper, not the calling test.
  ASSERT_EQ(PouchdbServer::shared().request("PUT", zone + "/" + name, body).status, 201);
}

// Gives the same bytes on every run: 7, then 138, then 269 cut to 13. The sequence repeats after
// 256 bytes, in which each byte value occurs once, zero included.
Bytes patternedBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + 7) & 0xff);
  return bytes;
}

std::vector<std::string> namesOf(const std::vector<CloudRecord>& records) {
  std::vector<std::string> names;
  for (const CloudRecord& r : records) names.push_back(r.recordID.recordName);
  return names;
}

TEST(HttpTransportLimits, AnAnswerSaysWhenTheServerMadeIt) {
  CurlHttpTransport http;
  HttpRequest request;
  request.method = "GET";
  request.url = PouchdbServer::shared().url() + "/";
  // The answer's time is bracketed by two readings. An answer made at 10.9 seconds is stamped 10,
  // which is earlier than a reading of 10.8, so the checks below allow a second on either side.
  const Date before = Date::now();
  const HttpResponse response = http.perform(request, CancellationToken());
  const Date after = Date::now();
  ASSERT_EQ(response.status, 200);
  ASSERT_TRUE(response.date.has_value());
  // Whole seconds, on the same clock as this test's.
  EXPECT_GE(*response.date, before - 1);
  EXPECT_LE(*response.date, after + 1);
  EXPECT_FALSE(response.retryAfterSeconds.has_value());
}

TEST(HttpTransportLimits, AnAnswerOverItsLimitIsRefusedAndLeavesNoFile) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);
  putHugeDocument(db.zoneName, "clip-huge");
  testing::TemporaryDirectory folder("pellary-http-limit");

  struct Case {
    const char* name;
    std::optional<std::filesystem::path> bodyFile;
  };
  // Both ways of receiving a body must obey the limit: collected in memory, or written to a file
  // as it arrives.
  const std::vector<Case> cases{{"held in memory", std::nullopt}, {"streamed to a file", folder.path() / "answer"}};
  CurlHttpTransport http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.method = "GET";
    request.url = PouchdbServer::shared().url() + "/" + db.zoneName + "/clip-huge";
    // The request goes straight to the transport, without the database class that would otherwise
    // supply the login.
    request.auth = HttpBasicAuth{PouchdbServer::shared().admin().user, PouchdbServer::shared().admin().password};
    // The limit is 1,048,576 bytes and the document has over 50 million, so it is passed early in
    // the answer.
    request.maximumResponseBytes = mebibyte;
    request.bodyFile = c.bodyFile;
    try {
      http.perform(request, none);
      ADD_FAILURE() << "the answer was taken";
    } catch (const HttpTransportError& error) {
      EXPECT_EQ(error.failure(), HttpFailure::responseTooLarge);
    }
    // Only the streamed case has a file to look for. What was written before the limit struck must
    // not stay behind, where it could pass for a whole answer.
    if (c.bodyFile) {
      EXPECT_FALSE(std::filesystem::exists(*c.bodyFile));
    }
  }

  // The same transport still answers a request within its limit.
  HttpRequest small;
  small.method = "GET";
  small.url = PouchdbServer::shared().url() + "/";
  small.maximumResponseBytes = mebibyte;
  EXPECT_EQ(http.perform(small, none).status, 200);
}

TEST(CouchCloudDatabaseLimits, A50MegabyteRecordIsPassedOverAndTheFeedGoesOn) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);
  // One ordinary record is saved before the huge document and one after it, so the test can tell a
  // feed that goes on from one that stops there.
  ASSERT_TRUE(
      std::holds_alternative<CloudRecord>(db.database->saveRecord(makeCloudRecord(db.zoneName, "clip-a"), none)));
  putHugeDocument(db.zoneName, "clip-huge");
  ASSERT_TRUE(
      std::holds_alternative<CloudRecord>(db.database->saveRecord(makeCloudRecord(db.zoneName, "clip-b"), none)));
  std::atomic<std::uint64_t> largestAllowed{0};
  // Set only after the saves, so the limits it records come from the fetches below.
  db.http->setObserver([&](const HttpRequest& request) {
    if (request.maximumResponseBytes > largestAllowed) largestAllowed = request.maximumResponseBytes;
  });

  std::vector<std::string> modified;
  std::vector<std::pair<std::string, int>> failed;
  std::optional<CloudChangeToken> token;
  // Ten pages are far more than three records need. The bound keeps a feed that reports more
  // without end from hanging the test.
  for (int page = 0; page < 10; ++page) {
    CloudZoneChanges changes = db.database->fetchZoneChanges(db.zoneName, token, 100, none);
    for (const std::string& name : namesOf(changes.modifications)) modified.push_back(name);
    for (const auto& [id, error] : changes.failures) failed.emplace_back(id.recordName, error.code());
    token = changes.nextToken;
    if (!changes.moreComing) break;
  }
  EXPECT_EQ(modified, (std::vector<std::string>{"clip-a", "clip-b"}));
  EXPECT_EQ(failed, (std::vector<std::pair<std::string, int>>{{"clip-huge", code::limitExceeded}}));
  // These two checks belong together: no request allowed more than the default limit, and that
  // limit is smaller than the document. The huge record can therefore not have been read whole
  // before it was passed over.
  EXPECT_LE(largestAllowed.load(), defaultMaximumResponseBytes);
  EXPECT_LT(defaultMaximumResponseBytes, 50'000'000u);
  // The position moved past it: the next fetch has nothing.
  CloudZoneChanges next = db.database->fetchZoneChanges(db.zoneName, token, 100, none);
  EXPECT_TRUE(next.modifications.empty());
  EXPECT_TRUE(next.failures.empty());
}

TEST(CouchCloudDatabaseLimits, AssetsAreStreamedToTheirFileAndHeldToTheirAnnouncedSize) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);
  testing::TemporaryDirectory uploads("pellary-uploads");
  const Bytes content = patternedBytes(300 * 1024);
  // The source file lies outside the cache, so the content compared later must have been
  // downloaded.
  writeFileAtomically(uploads.path() / "asset", content);
  CloudRecord withAsset = makeCloudRecord(db.zoneName, "clip-image");
  withAsset.asset = uploads.path() / "asset";
  ASSERT_TRUE(std::holds_alternative<CloudRecord>(db.database->saveRecord(withAsset, none)));

  std::vector<HttpRequest> requests;
  db.http->setObserver([&](const HttpRequest& request) { requests.push_back(request); });
  CloudZoneChanges changes = db.database->fetchZoneChanges(db.zoneName, std::nullopt, 100, none);
  // The observer refers to a local vector and the transport is used again below. Clearing it keeps
  // later requests out of the list being examined.
  db.http->setObserver({});
  ASSERT_EQ(changes.modifications.size(), 1u);
  ASSERT_TRUE(changes.modifications[0].asset);
  EXPECT_EQ(readFileIfExists(*changes.modifications[0].asset), content);
  EXPECT_EQ(changes.modifications[0].asset->parent_path(), db.cache.path() / "assets");
  struct stat status {};
  ASSERT_EQ(::stat((db.cache.path() / "assets").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  int assetRequests = 0;
  for (const HttpRequest& request : requests) {
    // Pages carry no asset bytes; each asset comes on its own, into its file.
    EXPECT_EQ(request.url.find("attachments=true"), std::string::npos) << request.url;
    if (request.url.find("/clip-image/asset") != std::string::npos) {
      ++assetRequests;
      // The limit is the asset's exact size, 307,200 bytes, so a server that sends more than it
      // announced is cut off.
      EXPECT_EQ(request.maximumResponseBytes, content.size());
      EXPECT_TRUE(request.bodyFile);
    }
  }
  EXPECT_EQ(assetRequests, 1);

  // An asset over the client's own bound is refused; the record beside it comes.
  ASSERT_TRUE(
      std::holds_alternative<CloudRecord>(db.database->saveRecord(makeCloudRecord(db.zoneName, "clip-text"), none)));
  // Starts from the working configuration and lowers the bound to 1000 bytes, far below the
  // 307,200 of the stored image. The separate cache folder keeps this database apart from the copy
  // already fetched.
  CouchCloudDatabaseConfiguration small = db.database->configuration();
  small.maximumAssetBytes = 1000;
  small.assetCacheDirectory = db.cache.path() / "small";
  CouchCloudDatabase bounded(small, db.credentials, db.http);
  // Without a token the fetch starts over, so it meets the image again as well as the new text
  // record.
  CloudZoneChanges boundedChanges = bounded.fetchZoneChanges(db.zoneName, std::nullopt, 100, none);
  EXPECT_EQ(namesOf(boundedChanges.modifications), std::vector<std::string>{"clip-text"});
  ASSERT_EQ(boundedChanges.failures.size(), 1u);
  EXPECT_EQ(boundedChanges.failures[0].first.recordName, "clip-image");
  EXPECT_EQ(boundedChanges.failures[0].second.code(), code::limitExceeded);
}

TEST(CouchCloudDatabaseLimits, SavesGoTogetherAndEachConflictComesWithTheServersCopy) {
  CloudTestDatabase db;
  CancellationToken none;
  db.database->saveZone(db.zoneName, none);
  CloudRecord stale = makeCloudRecord(db.zoneName, "clip-stale", 5);
  CloudRecord kept = makeCloudRecord(db.zoneName, "clip-kept", 6);
  auto first = std::get<CloudRecord>(db.database->saveRecord(stale, none));
  auto keptSaved = std::get<CloudRecord>(db.database->saveRecord(kept, none));
  // Another computer moves clip-stale on.
  CloudRecord newer = first;
  // The newer save takes the server to a count of 42 and a new revision, which leaves the tag in
  // the first record out of date.
  newer.encryptedValues["useCount"] = CloudValue(std::int64_t{42});
  ASSERT_TRUE(std::holds_alternative<CloudRecord>(db.database->saveRecord(newer, none)));

  ASSERT_TRUE(std::holds_alternative<CloudRecord>(
      db.database->saveRecord(makeCloudRecord(db.zoneName, "clip-elsewhere", 1), none)));

  // The order matters: results are matched to these records by position, and the expectations
  // below refer to them by index.
  const std::vector<CloudRecord> batch{
      first,                                              // a stale revision
      makeCloudRecord(db.zoneName, "clip-elsewhere", 7),  // no revision, yet the server has one
      keptSaved,                                          // the current revision
      makeCloudRecord(db.zoneName, "clip-new", 8),        // new
      makeCloudRecord(db.zoneName, "_design/x", 9),       // a name the server keeps for itself
  };
  CouchCloudDatabaseConfiguration configuration = db.database->configuration();
  // Two per request is small enough to make this batch need more than one.
  configuration.maximumDocumentsPerRequest = 2;
  // Shares the fixture's transport, so the observer and the injected fault below apply to this
  // database too.
  CouchCloudDatabase database(configuration, db.credentials, db.http);
  std::atomic<int> bulkRequests{0};
  std::atomic<int> singleSaves{0};
  db.http->setObserver([&](const HttpRequest& request) {
    if (request.method == "POST" && request.url.find("/_bulk_docs") != std::string::npos) ++bulkRequests;
    // The zone marker's count of this computer's writes is no record.
    if (request.method == "PUT" && request.url.find("/_local/") == std::string::npos) ++singleSaves;
  });
  // A failure of the call as a whole is handed out through this pointer instead of being thrown,
  // so the results for the single records can still be returned beside it.
  std::exception_ptr failure;
  std::vector<std::optional<CloudSaveResult>> results = database.saveRecords(batch, none, failure);
  db.http->setObserver({});
  EXPECT_FALSE(failure);
  EXPECT_EQ(bulkRequests.load(), 2);  // four storable documents, two per request
  EXPECT_EQ(singleSaves.load(), 0);
  ASSERT_EQ(results.size(), batch.size());
  // Every record needs an outcome here, refused ones included, because the loop below reads each
  // result without checking again.
  for (const auto& result : results) ASSERT_TRUE(result);

  struct Expected {
    std::size_t index;
    int code;  // 0: saved
    std::optional<std::int64_t> serverUseCount;
  };
  // The counts show whose copy came back. For the first record it is the server's 42, not the 5
  // that was sent; for the second it is 1, not 7.
  const std::vector<Expected> expected{
      {0, code::serverRecordChanged, 42},
      {1, code::serverRecordChanged, 1},
      {2, 0, std::nullopt},
      {3, 0, std::nullopt},
      {4, code::serverRejectedRequest, std::nullopt},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(batch[e.index].recordID.recordName);
    const CloudSaveResult& result = *results[e.index];
    if (e.code == 0) {
      ASSERT_TRUE(std::holds_alternative<CloudRecord>(result));
      const CloudRecord& saved = std::get<CloudRecord>(result);
      EXPECT_TRUE(saved.changeTag);
      // An accepted save carries a new revision. The kept record's old tag is replaced, and the
      // new record, sent without one, now has its first.
      EXPECT_NE(saved.changeTag, batch[e.index].changeTag);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<CloudError>(result));
    const CloudError& error = std::get<CloudError>(result);
    EXPECT_EQ(error.code(), e.code);
    // The reserved name is refused without a conflict, so there is no server copy to compare.
    if (e.serverUseCount) {
      ASSERT_TRUE(error.serverRecord());
      EXPECT_EQ(std::get<std::int64_t>(error.serverRecord()->encryptedValues.at("useCount")), *e.serverUseCount);
    }
  }

  // A failure of the whole request fails the call and leaves its records untried.
  db.http->failNext("POST", "/_bulk_docs", 503L);
  std::exception_ptr unavailable;
  std::vector<std::optional<CloudSaveResult>> none503 =
      database.saveRecords({makeCloudRecord(db.zoneName, "clip-later")}, none, unavailable);
  // This must be a fatal check, as rethrowing a null exception pointer is undefined.
  ASSERT_TRUE(unavailable);
  try {
    std::rethrow_exception(unavailable);
  } catch (const CloudError& error) {
    EXPECT_EQ(error.code(), code::serviceUnavailable);
  }
  // The result list still has a place for the record, but it is empty. That sets a record that was
  // never tried apart from one that was refused, which would hold an error.
  EXPECT_FALSE(none503[0]);
}

}  // namespace
}  // namespace pellary

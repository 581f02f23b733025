/*
 * Tests the buffer between encrypted records and the server, then the transport's mapping of those
 * records to server records. Outgoing records wait under their record name until they are
 * forgotten, system fields are archived so that the next upload carries the server's change tag,
 * and a conflict joins the waiting record with the server's copy. The mapping tests go the other
 * way round too, writing assets to a file and decoding the built record again. Temporary asset
 * files are tied to record identities, so building again, forgetting and resetting have to remove
 * them.
 */
#include "core/sync/sync_record_buffer.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/foundation/file_io.h"
#include "core/sync/couch_sync_transport.h"
#include "tests/support/encrypted_cloud_records.h"
#include "tests/support/in_memory_cloud_database.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

using testing::sealedAsset;
using testing::sealedClip;
using testing::sealedRecord;
using testing::TemporaryDirectory;

constexpr const char* zone = "tabrel";

// Derives the same identity that registerOutgoing gives the record in this zone, so tests can look
// a record up without keeping the returned list.
CloudRecordID idOf(const EncryptedCloudRecord& record) {
  return {cloudRecordName(record), zone};
}

// Carries system fields alone, with no encrypted values, as the buffer needs nothing more from it.
CloudRecord serverCopy(const CloudRecordID& id, const std::string& type, const std::string& tag) {
  CloudRecord record;
  record.recordID = id;
  record.recordType = type;
  record.changeTag = tag;
  return record;
}

TEST(SyncRecordBuffer, RecordNamesFollowTheKind) {
  SyncRecordBuffer buffer;
  const std::string uuid = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
  // One identity comes back for each record, in the order given, even when two are equal. Three
  // records go in, three identities come out and two records stay waiting.
  std::vector<CloudRecordID> ids = buffer.registerOutgoing(
      {sealedRecord(uuid, CloudRecordKind::clip), sealedRecord(uuid, CloudRecordKind::tombstone),
       sealedRecord("anything", CloudRecordKind::settings)},
      zone);
  // A deletion takes the clip's place on the server: one name, the later record kept.
  EXPECT_EQ(ids, (std::vector<CloudRecordID>{{"clip-" + uuid, zone}, {"clip-" + uuid, zone}, {"settings", zone}}));
  EXPECT_EQ(buffer.outgoingCount(), 2u);
  EXPECT_EQ(buffer.outgoingRecord(ids[0])->kind, CloudRecordKind::tombstone);
  EXPECT_EQ(cloudRecordType(CloudRecordKind::clip), "Clip");
  EXPECT_EQ(cloudRecordType(CloudRecordKind::settings), "Settings");
  EXPECT_EQ(cloudRecordType(CloudRecordKind::tombstone), "DeletedClip");
  EXPECT_TRUE(buffer.registerOutgoing({}, zone).empty());
}

TEST(SyncRecordBuffer, RegisteringARecordAgainKeepsTheLaterOne) {
  SyncRecordBuffer buffer;
  EncryptedCloudRecord first = sealedClip(1000, 1);
  EncryptedCloudRecord second = first;
  // The use count is the only difference, so identity and name stay the same and the lookup by the
  // first record must find the second.
  second.useCount = 9;
  buffer.registerOutgoing({first}, zone);
  buffer.registerOutgoing({second}, zone);
  EXPECT_EQ(buffer.outgoingCount(), 1u);
  EXPECT_EQ(buffer.outgoingRecord(idOf(first)), second);
}

TEST(SyncRecordBuffer, ARecordIsRebuiltFromItsArchivedSystemFields) {
  SyncRecordBuffer buffer;
  CloudRecordID id{"clip-a", zone};
  CloudRecord fresh = buffer.record(id, "Clip");
  EXPECT_EQ(fresh.recordID, id);
  EXPECT_EQ(fresh.recordType, "Clip");
  EXPECT_FALSE(fresh.changeTag);

  // The archive decides the type as well as the tag: the caller asks for "Clip" below and gets the
  // archived "DeletedClip".
  buffer.storeSystemFields({serverCopy(id, "DeletedClip", "rev-7")});
  CloudRecord rebuilt = buffer.record(id, "Clip");
  EXPECT_EQ(rebuilt.recordType, "DeletedClip");
  EXPECT_EQ(rebuilt.changeTag, "rev-7");
  // Values are left out of the rebuilt record; the caller has to fill them in again.
  EXPECT_TRUE(rebuilt.encryptedValues.empty());
}

// The later modification time picks the winner, with two exceptions in the table: a tie goes to
// the server, and a server copy that cannot be opened loses even if it is later.
TEST(SyncRecordBuffer, ResolvingAConflictMergesByModificationTime) {
  struct Case {
    const char* name;
    double localModifiedAt;
    double serverModifiedAt;
    bool serverCopyOpens;
    bool localWins;
  };
  const Case cases[] = {
      {"local later", 2000, 1000, true, true},
      {"server later", 1000, 2000, true, false},
      {"equal times go to the server", 1500, 1500, true, false},
      {"a server copy that does not open loses", 1000, 2000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncRecordBuffer buffer;
    // The local count of 9 is above the server's 3, and the server's copy alone has an asset, so a
    // result mixed from both sides would be noticed.
    EncryptedCloudRecord local = sealedRecord("x", CloudRecordKind::clip, c.localModifiedAt, 9, 1);
    EncryptedCloudRecord server = sealedRecord("x", CloudRecordKind::clip, c.serverModifiedAt, 3, 2);
    server.assets = {sealedAsset("payload-0", 4)};
    CloudRecordID id = buffer.registerOutgoing({local}, zone).front();

    // True tells the caller that a record is waiting to be sent again.
    EXPECT_TRUE(buffer.resolveConflict(serverCopy(id, "Clip", "rev-2"), server, c.serverCopyOpens));

    EncryptedCloudRecord expected = c.localWins ? local : server;
    // The winner is taken whole except for its use count, which is the higher of the two. When the
    // server wins with 3, the merged record still says 9.
    expected.useCount = 9;
    EXPECT_EQ(buffer.outgoingRecord(id), expected);
    // The merged record is queued for this computer too, so the local store and the next upload
    // end up with the same content.
    EXPECT_EQ(buffer.drainIncoming(), std::vector<EncryptedCloudRecord>{expected});
    EXPECT_EQ(buffer.conflictRetryCount(), 1);
    // The retry needs the server's new tag, so the tag is kept whichever side won.
    EXPECT_EQ(buffer.record(id, "Clip").changeTag, "rev-2");
  }
}

TEST(SyncRecordBuffer, AConflictWithNothingWaitingOnlyKeepsTheServersSystemFields) {
  SyncRecordBuffer buffer;
  CloudRecordID id{"clip-x", zone};
  // False means there is nothing to retry. The server's record is not queued as incoming here
  // either, yet its tag is kept for a later upload.
  EXPECT_FALSE(buffer.resolveConflict(serverCopy(id, "Clip", "rev-5"), sealedRecord("x")));
  EXPECT_EQ(buffer.conflictRetryCount(), 0);
  EXPECT_EQ(buffer.incomingCount(), 0u);
  EXPECT_EQ(buffer.outgoingCount(), 0u);
  EXPECT_EQ(buffer.record(id, "Clip").changeTag, "rev-5");
}

TEST(SyncRecordBuffer, IncomingRecordsDrainInArrivalOrder) {
  SyncRecordBuffer buffer;
  EncryptedCloudRecord a = sealedClip(1), b = sealedClip(2), c = sealedClip(3);
  buffer.appendIncoming({a, b});
  buffer.appendIncoming({c});
  EXPECT_EQ(buffer.drainIncoming(), (std::vector<EncryptedCloudRecord>{a, b, c}));
  // Draining hands the records over and empties the queue, so a second call does not deliver them
  // twice.
  EXPECT_TRUE(buffer.drainIncoming().empty());
}

TEST(SyncRecordBuffer, ForgettingAndResettingRemoveTheAssetFiles) {
  TemporaryDirectory folder;
  // Writes real files, since the test judges the buffer by what is left on disk.
  auto file = [&folder](const char* name) {
    std::filesystem::path path = folder.path() / name;
    writeFileAtomically(path, Bytes{1});
    return path;
  };
  SyncRecordBuffer buffer;
  EncryptedCloudRecord a = sealedClip(), b = sealedClip();
  buffer.registerOutgoing({a, b}, zone);
  std::filesystem::path first = file("first"), second = file("second"), third = file("third");
  buffer.rememberTemporaryAsset(first, idOf(a));
  // A record has one temporary file at a time: remembering the second deletes the first at once.
  buffer.rememberTemporaryAsset(second, idOf(a));
  EXPECT_FALSE(std::filesystem::exists(first));
  buffer.rememberTemporaryAsset(third, idOf(b));

  // Removes this record and its file and leaves the other record's alone.
  buffer.forget({idOf(a)});
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_FALSE(buffer.outgoingRecord(idOf(a)));
  EXPECT_TRUE(buffer.outgoingRecord(idOf(b)));

  // Gives reset something to clear in each place: a retry count, an incoming record and archived
  // system fields, beside the outgoing record and the third file.
  buffer.resolveConflict(serverCopy(idOf(b), "Clip", "rev-1"), b);
  buffer.reset();
  EXPECT_FALSE(std::filesystem::exists(third));
  EXPECT_EQ(buffer.conflictRetryCount(), 0);
  EXPECT_EQ(buffer.outgoingCount(), 0u);
  EXPECT_EQ(buffer.incomingCount(), 0u);
  EXPECT_FALSE(buffer.record(idOf(b), "Clip").changeTag);
}

// The mapping belongs to the transport, which brings the asset folder.
struct MappingFixture {
  // The members below are initialised in this order and depend on it: the database and the asset
  // path use the folder, and the transport uses both of them.
  TemporaryDirectory folder{"pellary-mapping"};
  std::shared_ptr<testing::InMemoryCloudDatabase> database =
      std::make_shared<testing::InMemoryCloudDatabase>(zone, folder.path() / "cache");
  std::filesystem::path assets = folder.path() / "assets";
  std::shared_ptr<CouchSyncTransport> transport = CouchSyncTransport::make(
      database, std::make_shared<testing::InMemorySyncStateStore>(), CouchSyncTransportConfiguration{zone, assets});

  std::vector<std::filesystem::path> assetFiles() const {
    std::vector<std::filesystem::path> files;
    // The asset folder may not exist before the first asset is written, and directory_iterator
    // would throw on a missing one.
    if (!std::filesystem::exists(assets)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(assets)) files.push_back(entry.path());
    return files;
  }
};

TEST(SyncRecordMapping, ARecordCarriesItsValuesTypedAndRoundTrips) {
  MappingFixture f;
  EncryptedCloudRecord record = sealedRecord("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", CloudRecordKind::clip,
                                             1700000000.5, 12, 3, {sealedAsset("payload-0", 64)});
  CloudRecordID id = idOf(record);
  // The values are compared with their exact types: the time as a Date, the count as a 64-bit
  // integer and the sealed parts as bytes. Decoding then reads the asset file back and must give
  // the same record.
  CloudRecord built = f.transport->makeRecord(record, id);
  EXPECT_EQ(built.recordID, id);
  EXPECT_EQ(built.recordType, "Clip");
  EXPECT_EQ(built.encryptedValues.at("identifier"), CloudValue(record.identifier));
  EXPECT_EQ(built.encryptedValues.at("modifiedAt"), CloudValue(record.modifiedAt));
  EXPECT_EQ(built.encryptedValues.at("useCount"), CloudValue(std::int64_t{12}));
  EXPECT_EQ(built.encryptedValues.at("nonce"), CloudValue(record.sealedPayload.nonce));
  EXPECT_EQ(built.encryptedValues.at("ciphertext"), CloudValue(record.sealedPayload.ciphertext));
  EXPECT_EQ(built.encryptedValues.at("tag"), CloudValue(record.sealedPayload.tag));
  ASSERT_TRUE(built.asset);
  EXPECT_EQ(f.transport->decodeRecord(built), record);
}

TEST(SyncRecordMapping, BuildingARecordAgainLeavesOnlyTheNewestAssetFileInThePrivateFolder) {
  MappingFixture f;
  EncryptedCloudRecord record =
      sealedRecord("a", CloudRecordKind::clip, 1000, 1, 1, {sealedAsset("payload-0", 300), sealedAsset("x", 2)});
  CloudRecord first = f.transport->makeRecord(record, idOf(record));
  // The second build writes under a new name and removes the earlier file, so the path in the
  // first record no longer leads anywhere. A built record must be used before the same one is
  // built again.
  CloudRecord second = f.transport->makeRecord(record, idOf(record));
  ASSERT_TRUE(first.asset && second.asset);
  EXPECT_NE(*first.asset, *second.asset);
  EXPECT_EQ(f.assetFiles(), std::vector<std::filesystem::path>{*second.asset});
  EXPECT_TRUE(std::regex_match(second.asset->filename().string(),
                               std::regex("pellary-cloud-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
                                          "\\.asset")));
  // The mask compares the permission bits and leaves special mode bits aside. The owner may do
  // everything, group and others nothing.
  EXPECT_EQ(std::filesystem::status(f.assets).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Both assets share one file, as a list in JSON. JSON has no byte type, so the ciphertext is
  // held as a string.
  Json list = parseJson(stringFromBytes(*readFileIfExists(*second.asset)));
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "payload-0");
  EXPECT_TRUE(list[0]["sealedPayload"]["ciphertext"].is_string());
}

TEST(SyncRecordMapping, ARecordWithoutAssetsIsBuiltWithoutAnAssetAndWritesNoFile) {
  MappingFixture f;
  EncryptedCloudRecord record = sealedRecord("a");
  CloudRecordID id = idOf(record);
  CloudRecord serverCopy;
  serverCopy.recordID = id;
  serverCopy.recordType = "Clip";
  serverCopy.changeTag = "rev-3";
  // An old path in the archived fields must not leak into a record that has no assets now; the
  // change tag from the same copy is still carried over.
  serverCopy.asset = "/somewhere/old.asset";
  f.transport->buffer()->storeSystemFields({serverCopy});
  CloudRecord built = f.transport->makeRecord(record, id);
  EXPECT_FALSE(built.asset);
  EXPECT_EQ(built.changeTag, "rev-3");
  EXPECT_TRUE(f.assetFiles().empty());
}

TEST(SyncRecordBuffer, AnArchiveOfTheWrongShapeIsAMalformedRecord) {
  SyncRecordBuffer buffer;
  // An archive without a record name rebuilds no record.
  CloudRecord nameless;
  nameless.recordID = {"", zone};
  buffer.storeSystemFields({nameless});
  // The error is caught by hand because its value is compared too; EXPECT_THROW would check its
  // type alone.
  try {
    buffer.record({"", zone}, "Clip");
    FAIL() << "no error";
  } catch (const CouchSyncTransportError& error) {
    EXPECT_EQ(error, CouchSyncTransportError::malformedRecord(""));
  }
}

// The smallest record that decodes, without an asset. The tests below change one thing in it at a
// time, so a failure points to that change.
CloudRecord decodable() {
  CloudRecord record;
  record.recordID = {"clip-a", zone};
  record.recordType = "Clip";
  record.encryptedValues = {
      {"identifier", CloudValue(std::string("a"))}, {"modifiedAt", CloudValue(Date::fromSecondsSince1970(1000))},
      {"useCount", CloudValue(std::int64_t{4})},    {"nonce", CloudValue(Bytes(12, 1))},
      {"ciphertext", CloudValue(Bytes{1, 2})},      {"tag", CloudValue(Bytes(16, 1))}};
  return record;
}

TEST(SyncRecordMapping, DecodingTable) {
  MappingFixture f;
  struct Case {
    const char* name;
    // Each row edits a fresh copy. The use count is the lenient field, where a missing or wrongly
    // typed value reads as 0. The other fields changed here are required, and the type must be one
    // of the three known names.
    std::function<void(CloudRecord&)> change;
    std::optional<std::int64_t> useCount;  // none: malformedRecord
  };
  const Case cases[] = {
      {"complete", [](CloudRecord&) {}, 4},
      {"no use count reads 0", [](CloudRecord& r) { r.encryptedValues.erase("useCount"); }, 0},
      {"use count as text reads 0", [](CloudRecord& r) { r.encryptedValues["useCount"] = std::string("4"); }, 0},
      {"settings type", [](CloudRecord& r) { r.recordType = "Settings"; }, 4},
      {"tombstone type", [](CloudRecord& r) { r.recordType = "DeletedClip"; }, 4},
      {"foreign type", [](CloudRecord& r) { r.recordType = "Note"; }, std::nullopt},
      {"identifier as a number", [](CloudRecord& r) { r.encryptedValues["identifier"] = std::int64_t{7}; },
       std::nullopt},
      {"date as text", [](CloudRecord& r) { r.encryptedValues["modifiedAt"] = std::string("today"); }, std::nullopt},
      {"no nonce", [](CloudRecord& r) { r.encryptedValues.erase("nonce"); }, std::nullopt},
      {"no ciphertext", [](CloudRecord& r) { r.encryptedValues.erase("ciphertext"); }, std::nullopt},
      {"tag as text", [](CloudRecord& r) { r.encryptedValues["tag"] = std::string("t"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloudRecord record = decodable();
    c.change(record);
    if (c.useCount) {
      EncryptedCloudRecord decoded = f.transport->decodeRecord(record);
      EXPECT_EQ(decoded.useCount, *c.useCount);
      EXPECT_EQ(decoded.identifier, "a");
      EXPECT_TRUE(decoded.assets.empty());
    } else {
      try {
        f.transport->decodeRecord(record);
        ADD_FAILURE() << "decoded";
      } catch (const CouchSyncTransportError& error) {
        // The error names the record by its record name, "clip-a", and not by the identifier
        // inside it, which may be the very value that cannot be read.
        EXPECT_EQ(error, CouchSyncTransportError::malformedRecord("clip-a"));
        EXPECT_STREQ(error.what(), "An encrypted record on the sync server could not be read.");
      }
    }
  }
}

TEST(SyncRecordMapping, AnUnreadableAssetFileIsItsOwnError) {
  MappingFixture f;
  CloudRecord record = decodable();
  record.asset = f.folder.path() / "missing.asset";
  // A file that is missing keeps its file system error and is not turned into malformedRecord, so
  // the caller can tell a local problem from a bad record.
  EXPECT_THROW(f.transport->decodeRecord(record), std::filesystem::filesystem_error);
  record.asset = f.folder.path() / "garbage.asset";
  writeFileAtomically(*record.asset, bytesFromString("not json"));
  EXPECT_THROW(f.transport->decodeRecord(record), JsonDecodingError);
  // Valid JSON of the wrong shape, one object where a list is expected, fails with the same error
  // as text that is not JSON.
  writeFileAtomically(*record.asset, bytesFromString("{\"name\":\"x\"}"));
  EXPECT_THROW(f.transport->decodeRecord(record), JsonDecodingError);
}

}  // namespace
}  // namespace pellary

// Two computers with their own folders and stores and one tabrel key meet on
// the local CouchDB-protocol test server, each case on a database of its
// own. What the server holds is read and changed through its HTTP API, as a
// server (or someone with its password) could.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/foundation/base64.h"
#include "core/foundation/json.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "tests/support/sync_home.h"

namespace pellary {
namespace {

using testing::PouchdbServer;
using testing::SyncHome;

ClipPayload textClip(const std::string& text, Date at, std::int64_t useCount = 1) {
  return testing::syncTextClip(text, at, useCount);
}

ClipPayload imageClip(std::size_t size, Date at) {
  ClipPayload payload = textClip("image " + std::to_string(size), at);
  payload.clip.kind = ClipKind::image;
  payload.clip.byteSize = static_cast<std::int64_t>(size);
  payload.representations = {{"public.png", Bytes(size, 0x42), std::nullopt}};
  return payload;
}

// A computer as the application builds it, with the key check the
// application installs: records of the tabrel are accepted as soon as one
// of them opens; when none does, the recovery phrase would be asked for.
struct Computer {
  Computer(const std::string& zone, const std::vector<std::string>& phrase) : home(zone, phrase) {
    auto cipher = std::make_shared<CloudPayloadCipher>(home.cipher());
    home.transport =
        CouchSyncTransport::make(home.db.database, home.stateStore, {zone, home.folder.path() / "cloud-assets"},
                                 [this, cipher](const std::vector<EncryptedCloudRecord>& records) {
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
    home.coordinator =
        std::make_unique<TabrelSyncCoordinator>(home.repository, home.transport, home.cipher(), SyncSelectionPolicy{});
    home.coordinator->start();
    statuses = std::make_unique<SyncStatusStream>(home.coordinator->status());
  }

  Clip save(const ClipPayload& payload) {
    Clip stored = home.store->save(payload);
    home.coordinator->enqueue(SyncChange::upsert(stored.uuid));
    return stored;
  }
  void change(Clip clip) {
    home.store->update(clip);
    home.coordinator->enqueue(SyncChange::upsert(clip.uuid));
  }
  void remove(const Uuid& uuid) {
    home.store->deleteClip(uuid, true);
    home.coordinator->enqueue(SyncChange::deleteClip(uuid));
  }
  // What the application's sync session hands over after a store change:
  // every clip whose modification time it has not seen yet.
  void enqueueChangedClips() {
    for (const ClipVersion& version : home.store->clipVersionsModifiedSince(Date::fromSecondsSince1970(0))) {
      auto known = seenVersions.find(version.uuid);
      if (known != seenVersions.end() && known->second == version.modifiedAt) continue;
      seenVersions.insert_or_assign(version.uuid, version.modifiedAt);
      home.coordinator->enqueue(SyncChange::upsert(version.uuid));
    }
  }
  void sync() {
    home.coordinator->synchronize();
    enqueueChangedClips();
  }
  // The message of the last status published.
  std::optional<std::string> lastMessage() {
    std::optional<TabrelSyncStatus> last;
    while (std::optional<TabrelSyncStatus> status = statuses->tryNext()) last = status;
    return last ? last->message : std::nullopt;
  }
  // Requests that write to the server from now on.
  void countWrites() {
    home.db.http->setObserver([this](const HttpRequest& request) {
      if (request.method == "PUT" || request.method == "DELETE" ||
          (request.method == "POST" && request.url.find("_bulk_docs") != std::string::npos)) {
        ++writes;
      }
    });
  }

  SyncHome home;
  std::atomic<int> recoveryRequests{0};
  std::atomic<int> writes{0};
  std::map<Uuid, Date> seenVersions;
  std::unique_ptr<SyncStatusStream> statuses;
};

struct TwoComputers {
  std::string zone = PouchdbServer::shared().freshDatabaseName();
  std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a{zone, phrase};
  Computer b{zone, phrase};

  // The server's documents, attachments included.
  std::vector<Json> documents() const {
    HttpResponse response = PouchdbServer::shared().request("GET", zone + "/_all_docs?include_docs=true");
    EXPECT_EQ(response.status, 200);
    const Json all = parseJson(response.body);
    std::vector<Json> docs;
    for (const Json& row : all.at("rows")) {
      const std::string id = row.at("id").get<std::string>();
      if (id.rfind("clip-", 0) == 0 || id == "settings") docs.push_back(document(id));
    }
    return docs;
  }
  Json document(const std::string& id) const {
    HttpResponse response = PouchdbServer::shared().request("GET", zone + "/" + id + "?attachments=true");
    EXPECT_EQ(response.status, 200) << id;
    return parseJson(response.body);
  }
  // Saves the document as it is now, changed by `edit`.
  void changeOnServer(const std::string& id, const std::function<void(Json&)>& edit) const {
    Json doc = document(id);
    edit(doc);
    HttpResponse response = PouchdbServer::shared().request("PUT", zone + "/" + id, doc.dump());
    ASSERT_EQ(response.status, 201) << response.body;
  }
  // Whether the server still holds the sealed content of the clip.
  bool serverHoldsContentOf(const Uuid& uuid) const {
    for (const Json& doc : documents()) {
      const Json& values = doc.at("values");
      if (doc.at("type") == "Clip" && values.at("identifier").at("string") == uuid.lowercased()) return true;
    }
    return false;
  }
};

std::vector<Uuid> uuidsOf(SyncHome& home) {
  return home.store->allClipUUIDs();
}

void flipFirstByte(Json& value) {
  Bytes bytes = *base64Decode(value.get<std::string>());
  bytes[0] ^= 0x01;
  value = base64Encode(bytes);
}

TEST(TwoComputerSync, ALaterDeletionWinsOverAnEarlierPinOnBothComputers) {
  struct Case {
    const char* name;
    bool pinningComputerFirst;
  };
  for (const Case& c : {Case{"the pin reaches the server first", true}, Case{"the deletion goes up first", false}}) {
    SCOPED_TRACE(c.name);
    TwoComputers f;
    const Date start = Date::now() - 60;
    std::vector<Uuid> entries;
    for (int i = 0; i < 3; ++i) entries.push_back(f.a.save(textClip("entry " + std::to_string(i), start + i)).uuid);
    f.a.sync();
    f.b.sync();
    ASSERT_EQ(uuidsOf(f.b.home).size(), 3u);

    // A pins them; B deletes them later, before either has synchronised.
    for (const Uuid& uuid : entries) {
      Clip pinned = f.a.home.store->clip(uuid)->clip;
      pinned.isPinned = true;
      pinned.modifiedAt = Date::now() - 5;
      f.a.change(pinned);
      f.b.remove(uuid);
    }
    Computer& first = c.pinningComputerFirst ? f.a : f.b;
    Computer& second = c.pinningComputerFirst ? f.b : f.a;
    // The pin may overwrite a deletion it has not seen: the deleting
    // computer puts the deletion back with its next pass.
    for (int round = 0; round < 3; ++round) {
      first.sync();
      second.sync();
    }

    EXPECT_TRUE(uuidsOf(f.a.home).empty());
    EXPECT_TRUE(uuidsOf(f.b.home).empty());
    for (const Uuid& uuid : entries) EXPECT_FALSE(f.serverHoldsContentOf(uuid)) << uuid.text();
  }
}

TEST(TwoComputerSync, ADeletionLeavesNoSealedContentOnTheServerAfterItsPass) {
  TwoComputers f;
  Uuid x = f.a.save(imageClip(300 * 1024, Date::now() - 10)).uuid;
  Uuid kept = f.a.save(textClip("kept", Date::now() - 10)).uuid;
  f.a.sync();
  ASSERT_TRUE(f.serverHoldsContentOf(x));
  f.b.sync();
  ASSERT_TRUE(f.b.home.store->clip(x));

  f.b.remove(x);
  f.b.sync();
  EXPECT_FALSE(f.serverHoldsContentOf(x));
  EXPECT_TRUE(f.serverHoldsContentOf(kept));
  for (const Json& doc : f.documents()) EXPECT_FALSE(doc.contains("_attachments")) << doc.at("_id");

  // A server that saves the old document again brings nothing back.
  f.changeOnServer("clip-" + x.lowercased(), [](Json&) {});
  f.a.sync();
  f.b.sync();
  EXPECT_FALSE(f.a.home.store->clip(x));
  EXPECT_FALSE(f.b.home.store->clip(x));
}

TEST(TwoComputerSync, TheSameTextCopiedOnBothComputersBecomesOneEntryWhosePinAndDeletionReachTheOther) {
  TwoComputers f;
  const Date at = Date::now() - 30;
  Uuid onA = f.a.save(textClip("copied on both", at)).uuid;
  Uuid onB = f.b.save(textClip("copied on both", at + 1)).uuid;
  ASSERT_NE(onA, onB);
  for (int round = 0; round < 2; ++round) {
    f.a.sync();
    f.b.sync();
  }
  const Uuid one = onA.text() < onB.text() ? onA : onB;
  const Uuid other = one == onA ? onB : onA;
  EXPECT_EQ(uuidsOf(f.a.home), std::vector<Uuid>{one});
  EXPECT_EQ(uuidsOf(f.b.home), std::vector<Uuid>{one});
  EXPECT_FALSE(f.serverHoldsContentOf(other));

  // A pin on the computer that made the retired identity reaches the other.
  Computer& retiredOn = other == onA ? f.a : f.b;
  Computer& keptOn = other == onA ? f.b : f.a;
  Clip pinned = retiredOn.home.store->clip(one)->clip;
  pinned.isPinned = true;
  pinned.modifiedAt = Date::now();
  retiredOn.change(pinned);
  retiredOn.sync();
  keptOn.sync();
  ASSERT_TRUE(keptOn.home.store->clip(one));
  EXPECT_TRUE(keptOn.home.store->clip(one)->clip.isPinned);

  // And its deletion too.
  keptOn.remove(one);
  keptOn.sync();
  retiredOn.sync();
  EXPECT_TRUE(uuidsOf(f.a.home).empty());
  EXPECT_TRUE(uuidsOf(f.b.home).empty());
  EXPECT_FALSE(f.serverHoldsContentOf(one));
}

TEST(TwoComputerSync, OneTamperedRecordAmongTenIsSkippedAndReportedWhileTheRestArrives) {
  struct Case {
    const char* name;
    bool deletions;  // the ten new records are deletions, not clips
    bool withAsset;  // the tampered clip carries its content as an attachment
    std::function<void(Json&)> tamper;
  };
  const std::vector<Case> cases = {
      {"a clip's ciphertext", false, false, [](Json& doc) { flipFirstByte(doc["values"]["ciphertext"]["bytes"]); }},
      {"a clip's attachment", false, true,
       [](Json& doc) {
         for (auto& [name, attachment] : doc["_attachments"].items()) flipFirstByte(attachment["data"]);
       }},
      {"a deletion's tag", true, false, [](Json& doc) { flipFirstByte(doc["values"]["tag"]["bytes"]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoComputers f;
    const Date at = Date::now() - 60;
    std::vector<Uuid> entries;
    for (int i = 0; i < 10; ++i) {
      ClipPayload payload =
          c.withAsset && i == 4 ? imageClip(300 * 1024, at + i) : textClip("entry " + std::to_string(i), at + i);
      entries.push_back(f.a.save(payload).uuid);
    }
    f.a.sync();
    if (c.deletions) {
      f.b.sync();
      ASSERT_EQ(uuidsOf(f.b.home).size(), 10u);
      for (const Uuid& uuid : entries) f.a.remove(uuid);
      f.a.sync();
    }
    const Uuid tampered = entries[4];
    f.changeOnServer("clip-" + tampered.lowercased(), c.tamper);

    EXPECT_NO_THROW(f.b.sync());
    std::vector<Uuid> onB = uuidsOf(f.b.home);
    EXPECT_EQ(onB.size(), c.deletions ? 1u : 9u);
    EXPECT_EQ(std::count(onB.begin(), onB.end(), tampered), c.deletions ? 1 : 0);
    EXPECT_EQ(f.b.lastMessage(), "1 entry on the sync server could not be read and was skipped.");
    EXPECT_EQ(f.b.recoveryRequests.load(), 0);

    // Sync goes on, and the skipped record is not reported again.
    Uuid later = f.a.save(textClip("after the damage", Date::now())).uuid;
    f.a.sync();
    EXPECT_NO_THROW(f.b.sync());
    EXPECT_TRUE(f.b.home.store->clip(later));
    EXPECT_EQ(f.b.lastMessage(), std::nullopt);
    EXPECT_EQ(f.b.recoveryRequests.load(), 0);
  }
}

TEST(TwoComputerSync, RecordsThatNoneOpensStillAskForTheRecoveryPhrase) {
  TwoComputers f;
  f.a.save(textClip("sealed under our key", Date::now()));
  f.a.sync();
  Computer stranger(f.zone, testing::freshRecoveryPhrase());
  EXPECT_THROW(stranger.sync(), std::runtime_error);
  EXPECT_EQ(stranger.recoveryRequests.load(), 1);
  EXPECT_TRUE(uuidsOf(stranger.home).empty());
}

TEST(TwoComputerSync, ADocumentOfAnUnknownKindFirstInTheZoneIsPassedOver) {
  TwoComputers f;
  f.a.home.db.database->saveZone(f.zone, CancellationToken());
  Json note = {{"type", "Note"}, {"values", {{"identifier", {{"string", "note-1"}}}}}};
  ASSERT_EQ(PouchdbServer::shared().request("PUT", f.zone + "/clip-note-1", note.dump()).status, 201);
  EXPECT_EQ(f.a.home.transport->firstExistingRecord(), std::nullopt);

  Uuid x = f.a.save(textClip("after the note", Date::now())).uuid;
  EXPECT_NO_THROW(f.a.sync());
  std::optional<EncryptedCloudRecord> first = f.b.home.transport->firstExistingRecord();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->identifier, x.lowercased());
  EXPECT_NO_THROW(f.b.sync());
  EXPECT_TRUE(f.b.home.store->clip(x));
  EXPECT_EQ(f.b.lastMessage(), "1 entry on the sync server could not be read and was skipped.");
  EXPECT_EQ(f.b.recoveryRequests.load(), 0);
}

TEST(TwoComputerSync, AUseCountRaisedOutsideTheSealIsIgnored) {
  TwoComputers f;
  Uuid x = f.a.save(textClip("used three times", Date::now() - 10, 3)).uuid;
  f.a.sync();
  f.changeOnServer("clip-" + x.lowercased(), [](Json& doc) { doc["values"]["useCount"]["number"] = 999'999; });
  f.b.sync();
  f.a.sync();
  ASSERT_TRUE(f.b.home.store->clip(x));
  EXPECT_EQ(f.b.home.store->clip(x)->clip.useCount, 3);
  EXPECT_EQ(f.a.home.store->clip(x)->clip.useCount, 3);
}

TEST(TwoComputerSync, ThePassAfterReceivingSendsNothing) {
  TwoComputers f;
  const Date at = Date::now() - 60;
  std::vector<Uuid> entries;
  // Times with a fraction of a millisecond, which the sealed form rounds.
  for (int i = 0; i < 20; ++i)
    entries.push_back(f.a.save(textClip("entry " + std::to_string(i), at + i * 1.0001)).uuid);
  f.a.save(imageClip(300 * 1024, at + 30.00037));
  f.a.remove(entries[0]);
  f.a.sync();
  std::map<Uuid, Date> sent;
  for (const Uuid& uuid : uuidsOf(f.a.home)) sent[uuid] = f.a.home.store->clip(uuid)->clip.modifiedAt;

  f.b.sync();
  ASSERT_EQ(uuidsOf(f.b.home).size(), 20u);
  f.a.countWrites();
  f.b.countWrites();
  f.b.sync();
  f.a.sync();
  EXPECT_EQ(f.b.writes.load(), 0);
  EXPECT_EQ(f.a.writes.load(), 0);
  // Its own records coming back left the sender's store as it was.
  for (const auto& [uuid, modifiedAt] : sent) EXPECT_EQ(f.a.home.store->clip(uuid)->clip.modifiedAt, modifiedAt);
}

}  // namespace
}  // namespace pellary

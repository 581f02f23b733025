// Two computers (three where one joins late) and the local CouchDB-protocol
// test server, when the server or its operator does what a well-behaved
// server would not: the tabrel erased on purpose, a revision replayed, a
// change feed that never ends, every clip record damaged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/base64.h"
#include "core/foundation/json.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "tests/support/encrypted_cloud_records.h"
#include "tests/support/process_memory.h"
#include "tests/support/sync_computer.h"
#include "tests/support/wait_for.h"

namespace pellary {
namespace {

using testing::PouchdbServer;
using testing::SyncHome;

ClipPayload textClip(const std::string& text, Date at) {
  return testing::syncTextClip(text, at);
}

using Computer = testing::SyncComputer;

// Talks to the shared test server directly, past the transports of the computers. This is how the
// tests play the operator or look at what the server really holds.
HttpResponse serverRequest(const std::string& method, const std::string& path, const std::string& body = {}) {
  return PouchdbServer::shared().request(method, path, body);
}

// A status other than 200 is noted against the id without stopping the test. The body is parsed
// all the same, so a caller asking an error answer for a field it lacks fails there with an
// exception.
Json serverDocument(const std::string& zone, const std::string& id) {
  HttpResponse response = serverRequest("GET", zone + "/" + id);
  EXPECT_EQ(response.status, 200) << id;
  return parseJson(response.body);
}

// The records of the zone, by name.
std::vector<Json> serverRecords(const std::string& zone) {
  // Local documents do not appear in _all_docs, so the marker at _local/pellary-zone is not among
  // the records. That is why three clips and the settings count as 4 in the tests below.
  HttpResponse response = serverRequest("GET", zone + "/_all_docs?include_docs=true");
  // A deleted database answers 404. It counts as a zone without records, so a test can ask for
  // emptiness after an erase without knowing whether the database was made again.
  if (response.status == 404) return {};
  EXPECT_EQ(response.status, 200);
  const Json all = parseJson(response.body);
  std::vector<Json> records;
  for (const Json& row : all.at("rows")) records.push_back(row.at("doc"));
  return records;
}

// How many records of the zone open under the computer's key.
int recordsOpeningUnder(const Computer& computer, const std::string& zone) {
  // Rebuilds each record from the server's JSON and runs it through the computer's own transport
  // and cipher. A record counts if both decoding and validation pass without throwing, so the
  // result can be compared with the number of records the zone holds.
  int opening = 0;
  for (const Json& doc : serverRecords(zone)) {
    CloudRecord record;
    record.recordID = {doc.at("_id").get<std::string>(), zone};
    record.recordType = doc.at("type").get<std::string>();
    for (const auto& [key, value] : doc.at("values").items()) {
      // A value is an object whose first key names its kind, such as {"number": 3}. The key picks
      // the type that goes into the CloudValue; a kind not listed here is left out of the rebuilt
      // record.
      const auto& entry = *value.begin();
      if (value.begin().key() == "string") record.encryptedValues.emplace(key, CloudValue(entry.get<std::string>()));
      if (value.begin().key() == "number") record.encryptedValues.emplace(key, CloudValue(entry.get<std::int64_t>()));
      if (value.begin().key() == "date") {
        record.encryptedValues.emplace(key, CloudValue(Date::fromSecondsSince1970(entry.get<double>())));
      }
      if (value.begin().key() == "bytes") {
        record.encryptedValues.emplace(key, CloudValue(*base64Decode(entry.get<std::string>())));
      }
    }
    try {
      computer.home.cipher().validate(computer.home.transport->decodeRecord(record));
      ++opening;
    } catch (const std::exception&) {
    }
  }
  return opening;
}

// A null pointer gives false, so expecting an erase also fails when the pass went through without
// an error. Errors of another type, and transport errors with another code, give false too.
bool isErased(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CouchSyncTransportError& e) {
    return e.code() == CouchSyncTransportError::Code::tabrelErased;
  } catch (...) {
  }
  return false;
}

std::exception_ptr syncFailure(Computer& computer) {
  return computer.syncFailure();
}

TEST(SyncServerMishaps, AnEraseStaysAnEraseAndTheOtherComputerIsTold) {
  // The two cases differ in who reaches the server first after the erase: B while the zone is
  // still empty, or A with its history under the new key. B must come to the same end in both.
  struct Case {
    const char* name;
    bool otherComputerPassesInTheGap;
  };
  for (const Case& c : {Case{"the other computer passes before the first upload under the new key", true},
                        Case{"the erasing computer uploads first", false}}) {
    SCOPED_TRACE(c.name);
    const std::string zone = PouchdbServer::shared().freshDatabaseName();
    const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    Computer a(zone, phrase);
    Computer b(zone, phrase);
    const Date start = Date::now() - 60;
    for (int i = 0; i < 3; ++i) a.save(textClip("entry " + std::to_string(i), start + i));
    a.sync();
    b.sync();
    ASSERT_EQ(b.uuids().size(), 3u);

    // A erases the tabrel and makes a new key; its history stays and goes
    // up again under that key.
    a.home.coordinator->stop();
    // Comes before the key is replaced, so the erase is carried out with the cipher of the tabrel
    // that is being erased.
    a.home.transport->deleteTabrelZone(a.home.cipher());
    a.home.keyManager->replaceWithNewTabrelKey();
    a.connect();
    // The entries went up once already under the old key. Queuing everything again is what brings
    // them back to the server under the new one.
    a.home.coordinator->enqueueEverything();

    if (c.otherComputerPassesInTheGap) {
      EXPECT_TRUE(isErased(syncFailure(b)));
      // Nothing of B's under the old key refills the server.
      EXPECT_TRUE(serverRecords(zone).empty());
      a.sync();
    } else {
      a.sync();
      EXPECT_TRUE(isErased(syncFailure(b)));
    }
    // B stays out on later passes and after a restart too.
    b.connect();
    // A second failure after a new connection shows that B did not take the first one as a reason
    // to start over with its own history.
    EXPECT_TRUE(isErased(syncFailure(b)));
    a.sync();

    // An erase is not a wrong phrase: B must show the erase message and must not ask for recovery.
    EXPECT_EQ(b.recoveryRequests.load(), 0);
    EXPECT_EQ(b.lastMessage(), std::string(CouchSyncTransportError::tabrelErased().what()));
    EXPECT_EQ(b.uuids().size(), 3u) << "B keeps its history";
    EXPECT_EQ(a.uuids().size(), 3u);
    // The server holds A's entries (and settings) under A's new key only.
    const std::vector<Json> records = serverRecords(zone);
    EXPECT_EQ(records.size(), 4u);
    // Equal counts mean that no record under another key is left. A record B had sent up under the
    // old key would raise the total without opening here.
    EXPECT_EQ(recordsOpeningUnder(a, zone), static_cast<int>(records.size()));
    EXPECT_EQ(a.recoveryRequests.load(), 0);
  }
}

// Runs three ways of starting over, each before and after A has sent up its new tabrel, which
// makes six runs. Each run has a zone and a phrase of its own, so a mark or record from one cannot
// reach the next.
TEST(SyncServerMishaps, NoWayOfStartingOverRefillsATabrelErasedOnAnotherComputer) {
  struct Way {
    const char* name;
    // What the other computer does after the erase; the computer that syncs next.
    std::function<Computer&(Computer& b, std::unique_ptr<Computer>& joined, const std::string& zone,
                            const std::vector<std::string>& phrase)>
        startOver;
  };
  const std::vector<Way> ways{
      {"Rebuild on the Sync page",
       [](Computer& b, auto&, const auto&, const auto&) -> Computer& {
         // This call may throw the erase error itself, before the lambda can return. The caller
         // catches that and goes on with B.
         b.home.coordinator->rebuild();
         return b;
       }},
      {"a start with no sync state",
       [](Computer& b, auto&, const auto&, const auto&) -> Computer& {
         b.home.coordinator->stop();
         // Cleared while the coordinator is stopped and before the new connection, so the next
         // start finds no state to go on from.
         b.home.stateStore->writeState(std::nullopt);
         b.connect();
         return b;
       }},
      {"a fresh link with the old phrase",
       [](Computer&, std::unique_ptr<Computer>& joined, const std::string& zone,
          const std::vector<std::string>& phrase) -> Computer& {
         // The computer is stored in the test's own pointer, so the reference returned here stays
         // valid after the lambda ends.
         joined = std::make_unique<Computer>(zone, phrase);
         // Gives the joining computer something of its own to send. Without an entry, an empty
         // server afterwards would say less about whether it holds back its uploads.
         joined->save(textClip("on the joining computer", Date::now() - 5));
         return *joined;
       }},
  };
  for (const Way& way : ways) {
    for (bool newTabrelFirst : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (newTabrelFirst ? ", after the new tabrel went up" : ", before it"));
      const std::string zone = PouchdbServer::shared().freshDatabaseName();
      const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
      Computer a(zone, phrase);
      Computer b(zone, phrase);
      for (int i = 0; i < 3; ++i) a.save(textClip("entry " + std::to_string(i), Date::now() - 60 + i));
      a.sync();
      b.sync();
      ASSERT_EQ(b.uuids().size(), 3u);

      a.home.coordinator->stop();
      a.home.transport->deleteTabrelZone(a.home.cipher());
      a.home.keyManager->replaceWithNewTabrelKey();
      a.connect();
      a.home.coordinator->enqueueEverything();
      // With the new tabrel up first, the other computer meets records it cannot open. Without it,
      // it meets an empty place that it might be tempted to fill.
      if (newTabrelFirst) a.sync();

      std::unique_ptr<Computer> joined;
      // The return type is written out because a deduced one would drop the reference and ask for
      // a copy of the computer.
      Computer& other = [&]() -> Computer& {
        try {
          return way.startOver(b, joined, zone, phrase);
        } catch (const CouchSyncTransportError&) {
          // A rebuild passes at once, and says so.
          return b;
        }
      }();
      EXPECT_TRUE(isErased(syncFailure(other)));
      // Checked just in the runs where A has not uploaded yet. In the others the server rightly
      // holds A's new records at this point.
      if (!newTabrelFirst) {
        EXPECT_TRUE(serverRecords(zone).empty()) << "refilled under the old key";
      }
      a.sync();
      // The second look comes after A's upload in both orders, so the other computer has now met
      // the new tabrel and must still report the erase.
      EXPECT_TRUE(isErased(syncFailure(other)));

      EXPECT_EQ(other.lastMessage(), std::string(CouchSyncTransportError::tabrelErased().what()));
      EXPECT_EQ(other.recoveryRequests.load(), 0);
      EXPECT_EQ(a.recoveryRequests.load(), 0);
      // The computer that erased must not be told of its own erase, whatever the other one tried
      // in between.
      EXPECT_EQ(a.lastMessage(), std::nullopt);
      const std::vector<Json> records = serverRecords(zone);
      EXPECT_EQ(records.size(), 4u);
      EXPECT_EQ(recordsOpeningUnder(a, zone), static_cast<int>(records.size()));
    }
  }
}

// The mark of an erase that names the tabrel the server still holds.
void markErased(const std::string& zone, const std::string& incarnation, const Json& proof) {
  const HttpResponse made = serverRequest("PUT", zone + "-erased");
  // The database for marks may be there already, which the server answers with 412. Both answers
  // leave a place to write the mark to.
  ASSERT_TRUE(made.status == 201 || made.status == 412);
  Json mark = {{"erasedAt", Date::now().secondsSince1970}};
  // Without a proof the field is left out altogether instead of being written as null.
  if (!proof.is_null()) mark["proof"] = proof;
  // The mark's document id is the incarnation, so it speaks of one particular tabrel and not of
  // the zone's name. An assertion failing in this helper returns from the helper alone; the
  // calling test goes on.
  ASSERT_EQ(serverRequest("PUT", zone + "-erased/" + incarnation, mark.dump()).status, 201);
}

// The mark names an incarnation that is still on the server. Whether its proof is absent, sealed
// under another key or made with the right key, the records being there must win and both
// computers must go on syncing.
TEST(SyncServerMishaps, AMarkOfAnEraseNamingTheTabrelThatIsThereStopsNoComputer) {
  struct Mark {
    const char* name;
    std::function<Json(const Computer&, const std::string& incarnation)> proof;
  };
  const std::vector<Mark> marks{
      {"written by the server, without a proof", [](const Computer&, const std::string&) { return Json(); }},
      {"with a proof under another key",
       [](const Computer&, const std::string& incarnation) {
         return toJson(testing::someTabrelKey().sealErasure(incarnation, Date::now()));
       }},
      {"left by an erase that did not go through",
       [](const Computer& a, const std::string& incarnation) {
         // This proof is made with the tabrel's own key, so it cannot be turned down for its key.
         // What speaks against the mark is that the tabrel it names was never deleted.
         return toJson(a.home.cipher().sealErasure(incarnation, Date::now()));
       }},
  };
  for (const Mark& mark : marks) {
    SCOPED_TRACE(mark.name);
    const std::string zone = PouchdbServer::shared().freshDatabaseName();
    const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    Computer a(zone, phrase);
    Computer b(zone, phrase);
    a.save(textClip("before the mark", Date::now() - 30));
    a.sync();
    b.sync();
    // The incarnation is read from the zone's marker on the server, so the mark names exactly the
    // tabrel the two computers have just synced with.
    const std::string incarnation = serverDocument(zone, "_local/pellary-zone").at("incarnation").get<std::string>();
    markErased(zone, incarnation, mark.proof(a, incarnation));

    // A and B each connect again after the mark is written, so a fresh start meets it and not just
    // a pass already under way.
    a.connect();
    const Uuid after = a.save(textClip("after the mark", Date::now() - 10)).uuid;
    a.sync();
    b.connect();
    EXPECT_EQ(syncFailure(b), nullptr);
    // The entry saved after the mark must travel from A to B. A missing error alone would not show
    // that records still move.
    EXPECT_TRUE(b.uuids().contains(after));
    EXPECT_EQ(b.lastMessage(), std::nullopt);
  }
}

TEST(SyncServerMishaps, ALostDatabaseStillHealsWithoutAnErase) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  a.save(textClip("kept", Date::now() - 10));
  a.sync();
  b.sync();
  // The database is dropped by a plain request and not through deleteTabrelZone, so nothing about
  // an erase is written. This is what separates a loss, which is to be healed, from an erase,
  // which is to be kept.
  ASSERT_EQ(serverRequest("DELETE", zone).status, 200);

  // B goes first although A made the entry, so the server is filled again from a computer that had
  // merely received it.
  b.sync();
  a.sync();
  // The one clip and the settings make 2 records, and both must open under the shared key.
  EXPECT_EQ(recordsOpeningUnder(b, zone), 2);
  EXPECT_EQ(b.uuids(), a.uuids());
}

TEST(SyncServerMishaps, AReplayedRevisionOfADeletedClipStaysDeleted) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  const Uuid gone = a.save(textClip("deleted later", Date::now() - 30)).uuid;
  const Uuid stays = a.save(textClip("stays", Date::now() - 20)).uuid;
  a.sync();
  b.sync();
  ASSERT_EQ(b.uuids().size(), 2u);
  const std::string name = "clip-" + gone.lowercased();
  // Taken while the clip is still live. After the deletion the same document holds a DeletedClip
  // and the old content could not be read this way.
  Json oldBody = serverDocument(zone, name);

  a.remove(gone);
  a.sync();
  b.sync();
  ASSERT_EQ(b.uuids(), std::set<Uuid>{stays});

  // The operator writes the old body again as the newest revision.
  oldBody["_rev"] = serverDocument(zone, name).at("_rev");
  // The server refuses a write whose _rev is not the current one, so the old content travels with
  // the newest revision. To the computers it then looks like a later change to the deleted clip.
  ASSERT_EQ(serverRequest("PUT", zone + "/" + name, oldBody.dump()).status, 201);
  // In two rounds both computers meet the replayed content and whatever the other one answered to
  // it. The clip must not come back on either of them.
  for (int round = 0; round < 2; ++round) {
    b.sync();
    a.sync();
  }

  EXPECT_EQ(b.uuids(), std::set<Uuid>{stays});
  EXPECT_EQ(a.uuids(), std::set<Uuid>{stays});
  // The server's copy must be a deletion again too, or a computer joining later would receive the
  // clip as live.
  EXPECT_EQ(serverDocument(zone, name).at("type"), "DeletedClip");
}

TEST(SyncServerMishaps, AReplayedRevisionIsAnsweredWithinThePassThatSawIt) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  // There is a single computer here, so nobody else can put the deletion back. This differs from
  // the test before, where two computers had two rounds for it.
  Computer a(zone, phrase);
  const Uuid gone = a.save(textClip("deleted later", Date::now() - 30)).uuid;
  const Uuid stays = a.save(textClip("stays", Date::now() - 20)).uuid;
  a.sync();
  const std::string name = "clip-" + gone.lowercased();
  Json oldBody = serverDocument(zone, name);
  a.remove(gone);
  a.sync();
  oldBody["_rev"] = serverDocument(zone, name).at("_rev");
  ASSERT_EQ(serverRequest("PUT", zone + "/" + name, oldBody.dump()).status, 201);

  // One synchronisation of the computer that holds the deletion, then a
  // computer joins before its next.
  a.sync();
  // Looked at right after one sync, before anybody joins. A deletion merely queued for the next
  // pass would still show a live clip here.
  EXPECT_EQ(serverDocument(zone, name).at("type"), "DeletedClip");
  Computer joining(zone, phrase);
  joining.sync();
  EXPECT_EQ(joining.uuids(), std::set<Uuid>{stays});
}

// The zone as a backup holds it: every document at its revision, and the
// zone's marker.
struct ServerCopy {
  Json documents;
  Json marker;
};

ServerCopy copyOf(const std::string& zone) {
  // With attachments=true the server sends attachment contents inside the documents. Without it
  // they would come as stubs, which cannot be written into a new database.
  HttpResponse all = serverRequest("GET", zone + "/_all_docs?include_docs=true&attachments=true");
  EXPECT_EQ(all.status, 200);
  // The marker is a local document and is missing from _all_docs, so it is fetched by itself.
  ServerCopy copy{Json::array(), serverDocument(zone, "_local/pellary-zone")};
  const Json rows = parseJson(all.body).at("rows");
  for (const Json& row : rows) copy.documents.push_back(row.at("doc"));
  return copy;
}

// The operator puts the older copy back in place of the zone.
void restore(const std::string& zone, const ServerCopy& copy) {
  ASSERT_EQ(serverRequest("DELETE", zone).status, 200);
  ASSERT_EQ(serverRequest("PUT", zone).status, 201);
  // With new_edits off the server stores the documents under the revisions they bring instead of
  // giving them new ones. The restored zone then has the revisions of the backup, as a real
  // restore would.
  Json request = {{"docs", copy.documents}, {"new_edits", false}};
  ASSERT_EQ(serverRequest("POST", zone + "/_bulk_docs", request.dump()).status, 201);
  Json marker = copy.marker;
  // In the database made again the marker is a first write, so the revision it had in the old one
  // is dropped. The rest stays, its incarnation included, so the zone passes for the same tabrel.
  marker.erase("_rev");
  ASSERT_EQ(serverRequest("PUT", zone + "/_local/pellary-zone", marker.dump()).status, 201);
}

TEST(SyncServerMishaps, AServerRestoredFromAnOlderCopyHealsOnEveryComputer) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  const Date start = Date::now() - 120;
  const Uuid deletedAfterCopy = a.save(textClip("deleted after the copy", start)).uuid;
  const Uuid kept = a.save(textClip("kept", start + 1)).uuid;
  a.sync();
  b.sync();
  // At this point the server holds the clip deleted later and the one kept. Additions and the
  // deletion that follow are known to the computers but not to this copy.
  const ServerCopy backup = copyOf(zone);

  // After the copy: A adds and deletes, B adds; both pass twice, so the
  // feed moves well past the copy.
  const Uuid addedByA = a.save(textClip("added by A", start + 2)).uuid;
  // After the restore the old live clip is on the server again. The deletion known to A and B must
  // win over it, or the entry would return everywhere.
  a.remove(deletedAfterCopy);
  const Uuid addedByB = b.save(textClip("added by B", start + 3)).uuid;
  for (int round = 0; round < 2; ++round) {
    a.sync();
    b.sync();
  }
  ASSERT_EQ(a.uuids(), b.uuids());

  restore(zone, backup);
  // What B puts back in the first round can reach A in the second, since A has already passed by
  // then.
  for (int round = 0; round < 2; ++round) {
    a.sync();
    b.sync();
  }
  // C has no history of its own, so what it shows comes from the server alone. It proves that the
  // additions and the deletion were really sent up again.
  Computer c(zone, phrase);
  c.sync();

  const std::set<Uuid> live{kept, addedByA, addedByB};
  EXPECT_EQ(a.uuids(), live);
  EXPECT_EQ(b.uuids(), live);
  EXPECT_EQ(c.uuids(), live);
}

// How far the zone's change feed goes, as the number its sequence starts with.
std::uint64_t updateSequence(const std::string& zone) {
  HttpResponse response = serverRequest("GET", zone);
  EXPECT_EQ(response.status, 200);
  const Json sequence = parseJson(response.body).at("update_seq");
  // The sequence comes as a plain number or as text such as "12-abc". In the text form stoull
  // reads the leading digits and stops at the dash, which gives 12.
  if (sequence.is_number_unsigned()) return sequence.get<std::uint64_t>();
  return std::stoull(sequence.get<std::string>());
}

// After a restore the feed is shorter than the position A and B remember, which gives the restore
// away. Here a third computer fills the feed past that position first, so the healing must work
// without that hint.
TEST(SyncServerMishaps, ARestoredServerWhoseFeedCaughtUpAgainHealsOnEveryComputer) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  const Date start = Date::now() - 300;
  const Uuid deletedAfterCopy = a.save(textClip("deleted after the copy", start)).uuid;
  const Uuid kept = a.save(textClip("kept", start + 1)).uuid;
  const Uuid fromB = b.save(textClip("from B", start + 2)).uuid;
  a.sync();
  b.sync();
  // B's entry went up after A's pass, so A passes once more. Both then know all three entries
  // before the copy is taken.
  a.sync();
  const ServerCopy backup = copyOf(zone);

  // After the copy only A writes; B reads it, so both have read past the copy.
  const Uuid addedByA = a.save(textClip("added by A", start + 3)).uuid;
  a.remove(deletedAfterCopy);
  a.sync();
  b.sync();
  ASSERT_EQ(b.uuids(), a.uuids());
  // The position of the old database, noted before the restore replaces it. It is the mark the
  // restored feed has to pass.
  const std::uint64_t readUpTo = updateSequence(zone);

  restore(zone, backup);
  // A third computer joins the restored server and writes until its feed
  // is past where A and B read up to: an empty feed can no longer tell.
  Computer c(zone, phrase);
  std::set<Uuid> live{kept, fromB, addedByA};
  // With readUpTo at 9 the loop would go on up to 9 and end at 10, so the feed is truly past what
  // A and B have read.
  for (int i = 0; updateSequence(zone) <= readUpTo; ++i) {
    // Stops the test after 100 entries if the sequence does not move, where the loop would
    // otherwise run without end.
    ASSERT_LT(i, 100);
    live.insert(c.save(textClip("from C " + std::to_string(i), start + 10 + i)).uuid);
    c.sync();
  }
  // C takes part in these rounds, since what A and B send up again has to reach the computer that
  // wrote in the meantime as well.
  for (int round = 0; round < 2; ++round) {
    a.sync();
    b.sync();
    c.sync();
  }
  // D joins last and reads the server from nothing, so its list shows whether the server itself
  // was healed and not just the computers that remembered.
  Computer d(zone, phrase);
  d.sync();

  EXPECT_EQ(a.uuids(), live);
  EXPECT_EQ(b.uuids(), live);
  EXPECT_EQ(c.uuids(), live);
  EXPECT_EQ(d.uuids(), live);
}

TEST(SyncServerMishaps, ADeletedEntrysOldRevisionLosesItsSealedContentOnTheServer) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  const Uuid gone = a.save(textClip("deleted", Date::now() - 30)).uuid;
  a.sync();
  b.sync();
  const std::string name = "clip-" + gone.lowercased();
  // The revision is noted before the deletion, because afterwards the document answers with its
  // newest one. With this name the old content can still be asked for.
  const std::string oldRevision = serverDocument(zone, name).at("_rev").get<std::string>();

  // B deletes an entry that A wrote, so the old content has to go although it is not the deleting
  // computer's own upload.
  b.remove(gone);
  b.sync();
  a.sync();
  ASSERT_TRUE(a.uuids().empty());

  // Compaction runs on the server after its answer.
  auto oldRevisionHoldsContent = [&] {
    HttpResponse response = serverRequest("GET", zone + "/" + name + "?rev=" + oldRevision);
    // A revision the server no longer hands out counts as cleared. If it still answers, the sealed
    // content is looked for in the document.
    if (response.status != 200) return false;
    const Json doc = parseJson(response.body);
    return doc.contains("values") && doc.at("values").contains("ciphertext");
  };
  // Asks again with pauses of 50 milliseconds for up to 20 seconds, as a single look right after
  // the pass could come before the compaction is done.
  EXPECT_TRUE(testing::waitFor([&] { return !oldRevisionHoldsContent(); }, std::chrono::seconds(20),
                               [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }));
}

// Forwards to the store's repository and notes every clip it writes.
class NotingRepository final : public SyncLocalRepository {
 public:
  explicit NotingRepository(std::shared_ptr<SyncLocalRepository> inner) : inner_(std::move(inner)) {}
  std::optional<ClipPayload> clip(const Uuid& uuid) override { return inner_->clip(uuid); }
  std::vector<Uuid> allClipUUIDs() override { return inner_->allClipUUIDs(); }
  std::vector<Uuid> deletedClipUUIDs() override { return inner_->deletedClipUUIDs(); }
  std::optional<Date> deletedAt(const Uuid& uuid) override { return inner_->deletedAt(uuid); }
  std::optional<ClipPayload> clipWithContentHash(const std::string& hash) override {
    return inner_->clipWithContentHash(hash);
  }
  void applyRemoteClip(const ClipPayload& payload) override {
    // The id is noted before the write is passed on, so a write that throws is on record as well.
    written.insert(payload.clip.uuid);
    inner_->applyRemoteClip(payload);
  }
  void mergeDuplicate(const Uuid& row, const ClipPayload& survivor, const Uuid& retired, Date at) override {
    inner_->mergeDuplicate(row, survivor, retired, at);
  }
  void applyRemoteDeletion(const Uuid& uuid, Date at) override { inner_->applyRemoteDeletion(uuid, at); }
  SyncSettingsPayload settings() override { return inner_->settings(); }
  void applyRemoteSettings(const SyncSettingsPayload& payload) override { inner_->applyRemoteSettings(payload); }
  std::int64_t localCount() override { return inner_->localCount(); }
  std::vector<SyncedClipVersion> syncedVersions() override { return inner_->syncedVersions(); }
  void recordSyncedVersions(const std::vector<SyncedClipVersion>& versions,
                            const std::vector<Uuid>& forgotten) override {
    inner_->recordSyncedVersions(versions, forgotten);
  }
  void forgetSyncedVersions() override { inner_->forgetSyncedVersions(); }

  // Filled by applyRemoteClip alone; merges and deletions are passed on without a note. An id
  // stays here even if the clip is deleted later, which a look at the store's final contents would
  // not tell.
  std::set<Uuid> written;

 private:
  std::shared_ptr<SyncLocalRepository> inner_;
};

TEST(SyncServerMishaps, AJoiningComputerNeverShowsAnEntryWhoseOldFormDeletionIsBesideIt) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  const Uuid deleted = a.save(textClip("deleted in the old form", Date::now() - 30)).uuid;
  const Uuid live = a.save(textClip("live", Date::now() - 20)).uuid;
  a.sync();
  // A deletion as older versions wrote them: a record of its own beside the clip's.
  EncryptedCloudRecord tombstone = a.home.cipher().seal(SyncTombstonePayload{deleted, Date::now() - 5});
  CloudRecord old = a.home.transport->makeRecord(tombstone, {"deleted-" + deleted.lowercased(), zone});
  // The save answers with a variant, and holding a CloudRecord means the server took the record.
  // Without this check the test could pass with no deletion on the server at all.
  ASSERT_TRUE(std::holds_alternative<CloudRecord>(a.home.db.database->saveRecord(old, CancellationToken())));

  // A third computer joins.
  auto noting = std::make_shared<NotingRepository>(b.home.repository);
  // The coordinator gets its repository when it is made, so it is stopped and replaced by one that
  // writes through the noting repository. B has not synced yet, so its first pass is that of a
  // joining computer.
  b.home.coordinator->stop();
  b.home.coordinator =
      std::make_unique<TabrelSyncCoordinator>(noting, b.home.transport, b.home.cipher(), SyncSelectionPolicy{});
  b.home.coordinator->start();
  b.sync();

  // An entry written first and removed a moment later would leave the final list right but would
  // be noted here. This is the line that checks that it was not shown even briefly.
  EXPECT_EQ(noting->written, std::set<Uuid>{live});
  EXPECT_EQ(b.uuids(), std::set<Uuid>{live});
  // The deletion must be remembered as well. Merely skipping the clip would leave nothing to hold
  // against it if it came again.
  EXPECT_TRUE(b.home.repository->deletedAt(deleted).has_value());
}

TEST(SyncServerMishaps, AnOldFormDeletionStaysADeletionWhenItsClipComesLaterInTheFeed) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  const Uuid deleted = a.save(textClip("deleted in the old form", Date::now() - 30)).uuid;
  const Uuid live = a.save(textClip("live", Date::now() - 20)).uuid;
  a.sync();
  EncryptedCloudRecord tombstone = a.home.cipher().seal(SyncTombstonePayload{deleted, Date::now() - 5});
  CloudRecord old = a.home.transport->makeRecord(tombstone, {"deleted-" + deleted.lowercased(), zone});
  ASSERT_TRUE(std::holds_alternative<CloudRecord>(a.home.db.database->saveRecord(old, CancellationToken())));
  // The clip's document is written again as it was: its older content now
  // comes after the deletion in the feed.
  const std::string name = "clip-" + deleted.lowercased();
  // The document is sent back with its current revision, so the server accepts it as a new change
  // with the same content. A document has one place in the feed, that of its latest change, so the
  // clip moves behind its deletion.
  ASSERT_EQ(serverRequest("PUT", zone + "/" + name, serverDocument(zone, name).dump()).status, 201);

  Computer joining(zone, phrase);
  joining.sync();

  EXPECT_EQ(joining.uuids(), std::set<Uuid>{live});
  // The clip arrives after the deletion here, so this also checks that the later arrival did not
  // wipe out the remembered deletion.
  EXPECT_TRUE(joining.home.repository->deletedAt(deleted).has_value());
}

// The server's change feed, as a broken or hostile server might send it:
// every page empty or of documents that are no records, always with more
// said to be pending; or an answer that never comes. Every other request
// reaches the real server.
class MisbehavingFeedTransport final : public HttpTransport {
 public:
  enum class Feed { empty, noRecords, held };

  MisbehavingFeedTransport(std::shared_ptr<HttpTransport> inner, Feed feed) : inner_(std::move(inner)), feed_(feed) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    if (request.url.find("/_changes") == std::string::npos) return inner_->perform(request, cancellation);
    // Counted before the kind of feed is looked at, so a held request is counted too. The test
    // waits for this number to know that the pass has reached the feed.
    const int page = ++pages;
    if (feed_ == Feed::held) {
      // Holds the request as a server sending a byte now and then would.
      cancellation.waitFor(std::chrono::minutes(2));
      // However the wait ends, the request ends as cancelled and no page is handed over.
      throw HttpTransportError(HttpFailure::cancelled, "cancelled");
    }
    Json results = Json::array();
    if (feed_ == Feed::noRecords) {
      // The document has neither a type nor values, so it is no record, yet it fills a place in
      // the feed. The id and sequence differ from page to page.
      results.push_back({{"id", "note-" + std::to_string(page)}, {"seq", page}, {"doc", {{"note", 1}}}});
    }
    // The position moves on with each page while 5 more stay pending: the third page says last_seq
    // 3 and pending 5. A reader therefore sees progress and is given no reason to stop by itself.
    return HttpResponse{200, Json{{"results", results}, {"last_seq", page}, {"pending", 5}}.dump()};
  }
  std::atomic<int> pages{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
  Feed feed_;
};

// Opens the same server and zone with the same login as usual, but through the transport given. A
// misbehaving transport can so be put under one computer while the others talk to the server
// undisturbed.
std::shared_ptr<CloudDatabase> databaseThrough(std::shared_ptr<HttpTransport> http, const std::string& zone,
                                               const std::filesystem::path& cache) {
  return std::make_shared<CouchCloudDatabase>(
      CouchCloudDatabaseConfiguration{CloudServerURL::parse(PouchdbServer::shared().url()), zone, cache},
      std::make_shared<testing::InMemoryCloudCredentials>(PouchdbServer::shared().admin()), std::move(http));
}

TEST(SyncServerMishaps, AChangeFeedThatNeverEndsLetsAStopEndThePassWithinTwoSeconds) {
  struct Case {
    const char* name;
    MisbehavingFeedTransport::Feed feed;
  };
  for (const Case& c : {Case{"empty pages", MisbehavingFeedTransport::Feed::empty},
                        Case{"pages of documents that are no records", MisbehavingFeedTransport::Feed::noRecords},
                        Case{"an answer that never comes", MisbehavingFeedTransport::Feed::held}}) {
    SCOPED_TRACE(c.name);
    const std::string zone = PouchdbServer::shared().freshDatabaseName();
    const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    Computer a(zone, phrase);
    a.save(textClip("on the server", Date::now() - 10));
    a.sync();

    auto feed = std::make_shared<MisbehavingFeedTransport>(std::make_shared<CurlHttpTransport>(), c.feed);
    testing::TemporaryDirectory cache{"pellary-endless"};
    Computer b(zone, phrase, databaseThrough(feed, zone, cache.path() / "assets"));

    // The pass runs on a thread of its own, as it would not return by itself and this thread has
    // to stop it.
    auto pass = std::async(std::launch::async, [&b] { return syncFailure(b); });
    // A held feed gives no first answer, so there is no second request to wait for. For the other
    // two, three pages show that the pass is reading on and on.
    const int pagesAsked = c.feed == MisbehavingFeedTransport::Feed::held ? 1 : 3;
    // The wait also ends when the pass is over, so a pass that fails early is not waited for
    // during the whole 20 seconds.
    ASSERT_TRUE(testing::waitFor(
        [&] {
          return feed->pages.load() >= pagesAsked ||
                 pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(20)));
    const auto stopAt = std::chrono::steady_clock::now();
    // Stopping runs apart as well, so a stop that hangs can be measured instead of hanging the
    // test.
    auto stop = std::async(std::launch::async, [&b] { b.home.coordinator->stop(); });
    const bool stopped = stop.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Measured from the same moment as the stop and not from when the stop returned. The pass gets
    // no extra two seconds of its own.
    const bool passEnded = pass.wait_until(stopAt + std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(passEnded);
    if (!stopped || !passEnded) {
      // The pass holds the program: nothing can be torn down.
      ADD_FAILURE() << "the pass did not end";
      // The futures of std::async wait for their threads when destroyed, so leaving the test
      // normally would hang on the stuck pass. quick_exit runs no such destructors, and it does
      // not promise to flush the streams, so the failure message is flushed first.
      std::fflush(nullptr);
      std::quick_exit(1);
    }
    // A feed that gave nothing usable must not be taken for a wrong phrase.
    EXPECT_EQ(b.recoveryRequests.load(), 0);
  }
}

// The change feed of a server that keeps sending records: every page holds
// the zone's documents once more, always with more said to be pending.
class RepeatingFeedTransport final : public HttpTransport {
 public:
  explicit RepeatingFeedTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    const std::size_t feed = request.url.find("/_changes");
    if (feed == std::string::npos) return inner_->perform(request, cancellation);
    std::string results;
    {
      MutexLock lock(mutex_);
      // The real feed is read once, at the first request, and later pages repeat it even if the
      // zone has changed since. The lock is held during that request, so two threads asking at
      // once do not both fetch it.
      if (results_.empty()) {
        HttpRequest all = request;
        // The query is replaced, which drops any starting position and page limit of the caller.
        // The stored page then holds the whole zone.
        all.url = request.url.substr(0, feed) + "/_changes?include_docs=true";
        Json changes = parseJson(inner_->perform(all, cancellation).body).at("results");
        // A placeholder stands where the sequence goes, so a page can be made by changing text
        // instead of parsing and dumping all records again.
        for (Json& change : changes) change["seq"] = "SEQ";
        results_ = changes.dump();
      }
      results = results_;
    }
    const std::string page = std::to_string(++pages);
    // The placeholder is 5 characters long with its quotes, which go too: on page 7, "seq":"SEQ"
    // becomes "seq":7. The search goes on from the last place, so the long text is walked through
    // once.
    for (std::size_t at = results.find("\"SEQ\""); at != std::string::npos; at = results.find("\"SEQ\"", at)) {
      results.replace(at, 5, page);
    }
    return HttpResponse{200, R"({"results":)" + results + R"(,"last_seq":)" + page + R"(,"pending":1})"};
  }
  std::atomic<int> pages{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
  Mutex mutex_;
  std::string results_ PELLARY_GUARDED_BY(mutex_);
};

#if defined(__SANITIZE_ADDRESS__)
// A constant, and not a second preprocessor block inside the test, so the memory check is compiled
// in both builds.
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif

using testing::ProcessMemory;
using testing::processMemory;

TEST(SyncServerMishaps, AFeedThatKeepsSendingRecordsIsTakenInWithoutFillingMemory) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  std::set<Uuid> entries;
  for (int i = 0; i < 50; ++i) {
    // The number in front makes the fifty texts differ, so they are not duplicates of each other.
    // At 40,000 characters and more each, one page carries over 2 million characters of text.
    entries.insert(a.save(textClip(std::to_string(i) + std::string(40'000, 'x'), Date::now() - 100 + i)).uuid);
  }
  a.sync();

  auto feed = std::make_shared<RepeatingFeedTransport>(std::make_shared<CurlHttpTransport>());
  testing::TemporaryDirectory cache{"pellary-repeating"};
  CouchSyncTransportConfiguration bounds;
  // Fifteen pages of this size held at once would be plain to see in the peak, while the test
  // stays short.
  bounds.maximumFetchPages = 15;
  Computer b(zone, phrase, databaseThrough(feed, zone, cache.path() / "assets"), bounds);
  // The first page as it is taken in, before the memory is looked at.
  b.home.coordinator->stop();
  // One page is enough to take in all entries, as each page repeats the whole zone. What the first
  // intake allocates for good is then in place before measuring.
  b.configuration.maximumFetchPages = 1;
  b.connect();
  b.sync();
  ASSERT_EQ(b.uuids(), entries);
  // The configuration is changed back before the next connection, so the measured pass runs with
  // the limit of 15 pages again.
  b.configuration.maximumFetchPages = bounds.maximumFetchPages;
  b.connect();

  // "5": the peak starts again from what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  // Read after the peak was reset, so both numbers belong to the same stretch of the run.
  const ProcessMemory before = processMemory();
  const int pagesBefore = feed->pages.load();
  b.sync();

  // About 30 MiB of sealed records came, twice over.
  EXPECT_GE(feed->pages.load() - pagesBefore, 2 * bounds.maximumFetchPages);
  // The growth is the highest point reached during the pass less what was resident before it.
  // Memory taken and freed again within the pass therefore counts too.
  const std::int64_t grownKiB = processMemory().peakKiB - before.residentKiB;
  // AddressSanitizer keeps freed blocks in quarantine, so its peak says
  // nothing about ours; the plain build holds the bound.
  if (!addressSanitized) {
    // The bound is 40 x 1024 KiB, or 40 MiB. It leaves room for working on pages but not for
    // piling up those of both fetches.
    EXPECT_LT(grownKiB, 40 * 1024) << "the peak grew by " << grownKiB / 1024 << " MiB";
  }
  // The entries came again on page after page, and the list must still be the same fifty.
  EXPECT_EQ(b.uuids(), entries);
}

// Passes every request to the server, but answers the change feed with a
// position of its own making, as a server a computer once used by mistake
// (another one, a broken proxy) might.
class InventedPositionTransport final : public HttpTransport {
 public:
  explicit InventedPositionTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    HttpResponse response = inner_->perform(request, cancellation);
    // Requests other than the feed, and feed answers that are errors, go back untouched. The
    // position is changed just where there is one.
    if (request.url.find("/_changes") == std::string::npos || response.status != 200) return response;
    Json feed = parseJson(response.body);
    // The changes themselves stay real and the position alone is false. The computer can take the
    // records in and then be left with a place the server does not know.
    feed["last_seq"] = "1-made-up-by-another-server";
    response.body = feed.dump();
    return response;
  }

 private:
  std::shared_ptr<HttpTransport> inner_;
};

TEST(SyncServerMishaps, APositionTheServerCannotGoOnFromIsReadAgainFromTheStart) {
  struct Case {
    const char* name;
    std::function<void(Computer& b, const std::string& zone)> invent;
  };
  const std::vector<Case> cases{
      {"one pass against a server that made it up",
       [](Computer& b, const std::string& zone) {
         testing::TemporaryDirectory cache{"pellary-invented"};
         b.database = databaseThrough(
             std::make_shared<InventedPositionTransport>(std::make_shared<CurlHttpTransport>()), zone, cache.path());
         b.connect();
         (void)syncFailure(b);
         // The normal database is put back before the lambda ends, because the cache directory is
         // removed at that point.
         b.database = b.home.db.database;
         b.connect();
       }},
      {"kept from then",
       [](Computer& b, const std::string& zone) {
         b.home.coordinator->stop();
         // The stored state is JSON, so the position can be replaced in place under the zone's
         // name. It is done between stop and connect, so the next start reads the false position.
         Json state = parseJson(stringFromBytes(*b.home.stateStore->readState()));
         state["changeTokens"][zone]["lastSequence"] = "1-made-up-by-another-server";
         b.home.stateStore->writeState(bytesFromString(state.dump()));
         b.connect();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zone = PouchdbServer::shared().freshDatabaseName();
    const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    Computer a(zone, phrase);
    Computer b(zone, phrase);
    for (int i = 0; i < 3; ++i) a.save(textClip("entry " + std::to_string(i), Date::now() - 60 + i));
    a.sync();
    b.sync();
    c.invent(b, zone);
    // This is the pass that meets the position the server cannot use. It must get over it without
    // the test's help.
    b.sync();

    // Made after the recovery, so it shows that B has a working position again and receives new
    // changes, beyond having kept what it had.
    const Uuid later = a.save(textClip("made later", Date::now() - 5)).uuid;
    a.sync();
    b.sync();
    EXPECT_TRUE(b.uuids().contains(later));
    EXPECT_EQ(b.uuids(), a.uuids());
  }
}

TEST(SyncServerMishaps, AServerThatNeverAnswersCannotHoldAPassPastItsDeadline) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  a.save(textClip("on the server", Date::now() - 10));
  a.sync();
  auto feed = std::make_shared<MisbehavingFeedTransport>(std::make_shared<CurlHttpTransport>(),
                                                         MisbehavingFeedTransport::Feed::held);
  testing::TemporaryDirectory cache{"pellary-held"};
  CouchSyncTransportConfiguration configuration;
  // The held feed would sit for two minutes. A pass that ends within the 20 seconds waited for
  // below was ended by this deadline of one second, and nobody calls stop here.
  configuration.exchangeDeadline = std::chrono::seconds(1);
  Computer b(zone, phrase, databaseThrough(feed, zone, cache.path() / "assets"), configuration);

  auto pass = std::async(std::launch::async, [&b] { return syncFailure(b); });
  ASSERT_EQ(pass.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const std::exception_ptr failure = pass.get();
  // Must hold before the rethrow below, as rethrowing a null pointer is undefined.
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    // The deadline has to look like a cancellation and not like a fault of the server, so the user
    // is told of an interrupted sync.
    EXPECT_TRUE(TabrelSyncCoordinator::isCancellation(error)) << error.what();
  }
  EXPECT_EQ(b.lastMessage(), std::string(TabrelSyncCoordinator::interruptedMessage));
}

// Answers the next requests for the change feed as a busy server does.
class BusyServerTransport final : public HttpTransport {
 public:
  BusyServerTransport(std::shared_ptr<HttpTransport> inner, int busyAnswers, std::optional<double> retryAfter)
      : inner_(std::move(inner)), busyAnswers_(busyAnswers), retryAfter_(retryAfter) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    // The address is tested first, so other requests do not use up the busy answers. fetch_sub
    // gives the value before the subtraction: with 1 answer planned, the first feed request sees 1
    // and is refused, the next sees 0 and goes through.
    if (request.url.find("/_changes") == std::string::npos || busyAnswers_.fetch_sub(1) <= 0) {
      return inner_->perform(request, cancellation);
    }
    ++busy;
    HttpResponse response{503, R"({"error":"service_unavailable"})"};
    // May be empty, which stands for a busy server that does not say how long to wait.
    response.retryAfterSeconds = retryAfter_;
    return response;
  }
  std::atomic<int> busy{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
  std::atomic<int> busyAnswers_;
  std::optional<double> retryAfter_;
};

TEST(SyncServerMishaps, ABusyServerIsNoLoginProblem) {
  struct Case {
    const char* name;
    int busyAnswers;
    std::optional<double> retryAfter;
    // None: the pass waits as asked and goes through.
    std::optional<std::string> message;
  };
  // The wait asked for decides what happens. One second once is waited out within the pass; asked
  // for up to 100 times it ends in a message. Longer waits are named in the message: 600 seconds
  // become about 10 minutes, 3 x 3600 seconds about 3 hours.
  const std::vector<Case> cases{
      {"a short wait asked for once", 1, 1.0, std::nullopt},
      {"a short wait asked for again and again", 100, 1.0, "The sync server is busy. Sync will try again in a minute."},
      {"no wait said", 1, std::nullopt, "The sync server is busy. Sync will try again in a minute."},
      {"ten minutes asked for", 1, 600.0, "The sync server is busy. Sync will try again in about 10 minutes."},
      {"three hours asked for", 1, 3 * 3600.0, "The sync server is busy. Sync will try again in about 3 hours."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zone = PouchdbServer::shared().freshDatabaseName();
    const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
    Computer a(zone, phrase);
    const Uuid entry = a.save(textClip("on the server", Date::now() - 10)).uuid;
    a.sync();
    auto busy =
        std::make_shared<BusyServerTransport>(std::make_shared<CurlHttpTransport>(), c.busyAnswers, c.retryAfter);
    testing::TemporaryDirectory cache{"pellary-busy"};
    Computer b(zone, phrase, databaseThrough(busy, zone, cache.path() / "assets"));

    const std::exception_ptr failure = syncFailure(b);
    // Makes sure that the busy answer was really met, or the case without a message would pass on
    // an ordinary sync.
    EXPECT_GE(busy->busy.load(), 1);
    if (!c.message) {
      EXPECT_EQ(failure, nullptr);
      EXPECT_EQ(b.uuids(), std::set<Uuid>{entry});
      EXPECT_EQ(b.lastMessage(), std::nullopt);
    } else {
      EXPECT_NE(failure, nullptr);
      EXPECT_EQ(b.lastMessage(), c.message);
    }
  }
}

// Another writer that changes one record each time this computer is about
// to save it, the first few times.
class StormTransport final : public HttpTransport {
 public:
  StormTransport(std::shared_ptr<HttpTransport> inner, std::string zone, std::string name, int storms)
      : inner_(std::move(inner)), zone_(std::move(zone)), name_(std::move(name)), storms_(storms) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    // A record can go up in a bulk request or by a PUT of its own, and both count as saving. In
    // the bulk form the address does not tell the record, so the body is searched for its name as
    // well.
    const bool saving = request.url.find("/_bulk_docs") != std::string::npos ||
                        (request.method == "PUT" && request.url.find("/" + name_) != std::string::npos);
    // The counter comes last, so requests that do not save this record leave it alone. After the
    // planned number of storms, saves go through undisturbed.
    if (saving && request.body.find(name_) != std::string::npos && storms_.fetch_sub(1) > 0) {
      ++stormed;
      // The document is written back unchanged, but that gives it a new revision. The save about
      // to be passed on then names an outdated one and meets a conflict. The request goes to the
      // server directly and does not come through here again.
      Json current = serverDocument(zone_, name_);
      EXPECT_EQ(serverRequest("PUT", zone_ + "/" + name_, current.dump()).status, 201);
    }
    return inner_->perform(request, cancellation);
  }
  std::atomic<int> stormed{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
  std::string zone_;
  std::string name_;
  std::atomic<int> storms_;
};

TEST(SyncServerMishaps, ARecordAnotherWriterKeepsChangingGoesUpWithinThePass) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Clip entry = a.save(textClip("the entry", Date::now() - 60));
  a.sync();
  const std::string name = "clip-" + entry.uuid.lowercased();
  auto storm = std::make_shared<StormTransport>(std::make_shared<CurlHttpTransport>(), zone, name, 5);
  testing::TemporaryDirectory cache{"pellary-storm"};
  Computer b(zone, phrase, databaseThrough(storm, zone, cache.path() / "assets"));
  // B receives the entry first, so that it has a copy to change and a revision to save against.
  b.sync();

  Clip used = b.home.store->clip(entry.uuid)->clip;
  used.useCount += 1;
  // The other writer puts back the old content, so B's copy, with its higher use count and later
  // time, is the one that should stand in the end.
  used.modifiedAt = Date::now();
  b.update(used);
  EXPECT_EQ(b.syncFailure(), nullptr);
  // All five disturbances were met and the pass still ended without an error, so the save that
  // followed them succeeded without waiting for another pass.
  EXPECT_EQ(storm->stormed.load(), 5);
  a.sync();
  EXPECT_EQ(a.home.store->clip(entry.uuid)->clip.useCount, used.useCount);
}

// A server that lets this login do all but compact, as CouchDB treats a
// database member.
class NoCompactingTransport final : public HttpTransport {
 public:
  explicit NoCompactingTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    if (request.url.find("/_compact") == std::string::npos) return inner_->perform(request, cancellation);
    ++refused;
    // The refusal is a 401, the same status a wrong login gets. The computer has to tell it apart
    // by the request it answers, since the login is good for everything else.
    return HttpResponse{401, R"({"error":"unauthorized","reason":"You are not a db or server admin."})"};
  }
  std::atomic<int> refused{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
};

TEST(SyncServerMishaps, ALoginThatMayNotCompactIsToldOnce) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  auto member = std::make_shared<NoCompactingTransport>(std::make_shared<CurlHttpTransport>());
  testing::TemporaryDirectory cache{"pellary-member"};
  Computer a(zone, phrase, databaseThrough(member, zone, cache.path() / "assets"));
  std::vector<Uuid> entries;
  for (int i = 0; i < 2; ++i)
    entries.push_back(a.save(textClip("entry " + std::to_string(i), Date::now() - 30 + i)).uuid);
  // Sends the entries up before they are deleted, so the deletions below leave old revisions on
  // the server that call for compaction.
  a.sync();

  std::vector<std::optional<std::string>> messages;
  for (const Uuid& uuid : entries) {
    a.remove(uuid);
    a.sync();
    messages.push_back(a.lastMessage());
  }
  // Both deletions asked for compaction and both were refused. The second pass therefore stays
  // quiet because the user was told already, not because it did not try.
  EXPECT_EQ(member->refused.load(), 2);
  EXPECT_EQ(messages, (std::vector<std::optional<std::string>>{
                          std::string(TabrelSyncCoordinator::compactionRefusedMessage), std::nullopt}));
}

// Counts the bytes of records a computer sends and of what it reads back.
class CountingTransport final : public HttpTransport {
 public:
  explicit CountingTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    HttpResponse response = inner_->perform(request, cancellation);
    // Counts the bodies of bulk saves, and on the way back the answers of the feed and of
    // _all_docs. Those are the two ways read here by which records could return in bulk.
    if (request.url.find("/_bulk_docs") != std::string::npos) sent += request.body.size();
    if (request.url.find("/_changes") != std::string::npos || request.url.find("/_all_docs") != std::string::npos) {
      read += response.body.size();
    }
    return response;
  }
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> read{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
};

TEST(SyncServerMishaps, ASendingPassDoesNotReadItsOwnRecordsBack) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  auto counting = std::make_shared<CountingTransport>(std::make_shared<CurlHttpTransport>());
  testing::TemporaryDirectory cache{"pellary-counting"};
  Computer a(zone, phrase, databaseThrough(counting, zone, cache.path() / "assets"));
  Computer b(zone, phrase);
  // Both computers pass once before the counters are set to zero, so setting up the zone and
  // sending the settings is not measured.
  a.sync();
  b.sync();

  // Goes up while A is not looking, so A's next pass has a foreign record to fetch among its own
  // 200.
  const Uuid fromB = b.save(textClip("made on the other computer", Date::now() - 5)).uuid;
  b.sync();
  counting->sent = 0;
  counting->read = 0;
  for (int i = 0; i < 200; ++i)
    a.save(textClip("entry " + std::to_string(i) + std::string(500, 'x'), Date::now() - 60));
  a.sync();

  // 200 entries with at least 500 characters each make more than 100,000 bytes. This shows that
  // the records went through the counted path at all.
  EXPECT_GT(counting->sent.load(), 200u * 500);
  // Reading its own records back would bring about as much as was sent. A quarter leaves room for
  // B's entry and the feed's own bookkeeping.
  EXPECT_LT(counting->read.load(), counting->sent.load() / 4);
  // What another computer wrote still comes.
  EXPECT_TRUE(a.uuids().contains(fromB));
  // B has not passed since its own entry, so it still has one. The pass after this brings it A's
  // 200.
  EXPECT_EQ(b.uuids().size(), 1u);
  b.sync();
  EXPECT_EQ(b.uuids(), a.uuids());
}

TEST(SyncServerMishaps, EveryClipRecordDamagedButTheSettingsAsksForNoPhrase) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  for (int i = 0; i < 10; ++i) a.save(textClip("entry " + std::to_string(i), Date::now() - 60 + i));
  a.sync();
  // Each document is taken as a copy, so it can be changed and sent back with the revision it came
  // with.
  for (Json doc : serverRecords(zone)) {
    // The settings record stays whole. It is the one proof left that the phrase is right and that
    // the clips are what is broken.
    if (doc.at("type") != "Clip") continue;
    Json& ciphertext = doc["values"]["ciphertext"]["bytes"];
    Bytes bytes = *base64Decode(ciphertext.get<std::string>());
    // Flips a single bit. The document keeps its form and still decodes as base64, but the sealed
    // content no longer opens.
    bytes[0] ^= 0x01;
    ciphertext = base64Encode(bytes);
    ASSERT_EQ(serverRequest("PUT", zone + "/" + doc.at("_id").get<std::string>(), doc.dump()).status, 201);
  }
  // The settings change after the damage: the damaged clips come first in the feed.
  a.home.repository->markSettingsChanged({"a safe pattern"}, Date::now());
  a.home.coordinator->enqueue(SyncChange::settings());
  a.sync();

  Computer b(zone, phrase);
  b.sync();

  // Ten records fail before the settings open, so B must not settle on a wrong phrase at the first
  // failures. It reports the number of unreadable records instead.
  EXPECT_EQ(b.recoveryRequests.load(), 0);
  EXPECT_TRUE(b.uuids().empty());
  EXPECT_EQ(b.lastMessage(), TabrelSyncCoordinator::unreadableRecordsMessage(10));
}

TEST(SyncServerMishaps, TheComputerHoldingADamagedEntryRepairsItsServerCopy) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  std::set<Uuid> entries;
  for (int i = 0; i < 3; ++i) entries.insert(a.save(textClip("entry " + std::to_string(i), Date::now() - 60 + i)).uuid);
  a.sync();
  b.sync();
  const std::string damaged = "clip-" + entries.begin()->lowercased();
  Json doc = serverDocument(zone, damaged);
  // A reference into the document, so assigning the changed text below changes what is sent.
  Json& ciphertext = doc["values"]["ciphertext"]["bytes"];
  Bytes bytes = *base64Decode(ciphertext.get<std::string>());
  bytes[0] ^= 0x01;
  ciphertext = base64Encode(bytes);
  ASSERT_EQ(serverRequest("PUT", zone + "/" + damaged, doc.dump()).status, 201);

  // Both holders see the damage; their next passes put the entry back.
  for (int round = 0; round < 2; ++round) {
    // Seeing the damage and sending the good copy may fall into different passes, so each holder
    // gets two.
    a.sync();
    b.sync();
  }
  Computer c(zone, phrase);
  c.sync();

  EXPECT_EQ(c.uuids(), entries);
  EXPECT_EQ(c.lastMessage(), std::nullopt);
  // The three entries and the settings make 4, so the damaged record on the server opens again.
  // C's list alone would not show whether a record was left unreadable.
  EXPECT_EQ(recordsOpeningUnder(c, zone), 4);
}

TEST(SyncServerMishaps, ACopyThatOpensBeatsADamagedOneAtTheFirstSend) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  std::set<Uuid> entries;
  for (int i = 0; i < 3; ++i) entries.insert(a.save(textClip("entry " + std::to_string(i), Date::now() - 60 + i)).uuid);
  a.sync();
  const std::string damaged = "clip-" + entries.begin()->lowercased();
  Json doc = serverDocument(zone, damaged);
  Json& ciphertext = doc["values"]["ciphertext"]["bytes"];
  Bytes bytes = *base64Decode(ciphertext.get<std::string>());
  bytes[0] ^= 0x01;
  ciphertext = base64Encode(bytes);
  ASSERT_EQ(serverRequest("PUT", zone + "/" + damaged, doc.dump()).status, 201);

  // Seen once, then a start that sends everything again (a first start, a
  // changed configuration): its save of the entry meets the damaged copy,
  // of the same time, without knowing its revision.
  a.sync();
  // The new connection and the full queue follow a pass that has already read the damaged copy, so
  // the feed need not bring it again before the save.
  a.connect();
  a.home.coordinator->enqueueEverything();
  // One pass must be enough: the damaged copy cannot win because of its equal time, as nobody can
  // open it.
  a.sync();
  EXPECT_EQ(recordsOpeningUnder(a, zone), 4);
  Computer joining(zone, phrase);
  joining.sync();
  EXPECT_EQ(joining.uuids(), entries);
}

TEST(SyncServerMishaps, TheSettingsRecordGoesUpOnlyWhenItChanged) {
  const std::string zone = PouchdbServer::shared().freshDatabaseName();
  const std::vector<std::string> phrase = testing::freshRecoveryPhrase();
  Computer a(zone, phrase);
  Computer b(zone, phrase);
  a.save(textClip("entry", Date::now() - 10));
  a.sync();
  b.sync();
  // The revision is the measure in this test. Any write gives the record a new one, even if its
  // content is the same, so an unneeded upload shows.
  const Json first = serverDocument(zone, "settings");

  // Both start again, twice, as the program does.
  for (int start = 0; start < 2; ++start) {
    a.connect();
    a.sync();
    b.connect();
    b.sync();
  }
  // Four starts, two on each computer, have left the revision as it was, so starting does not
  // count as a change of the settings.
  EXPECT_EQ(serverDocument(zone, "settings").at("_rev"), first.at("_rev"));

  // A setting that changes goes up once.
  a.home.repository->markSettingsChanged({"a safe pattern"}, Date::now());
  // The repository keeps the new pattern and its time; the coordinator is told separately that the
  // settings are due for the next pass.
  a.home.coordinator->enqueue(SyncChange::settings());
  a.sync();
  const Json changed = serverDocument(zone, "settings");
  EXPECT_NE(changed.at("_rev"), first.at("_rev"));
  b.sync();
  // B has just taken over the changed settings. A new start must not make it send them back as if
  // they were its own change.
  b.connect();
  b.sync();
  EXPECT_EQ(serverDocument(zone, "settings").at("_rev"), changed.at("_rev"));
  // An unchanged revision would also fit a B that ignored the settings, so the received pattern is
  // checked too.
  EXPECT_EQ(b.home.repository->settings().safePatternAllowlist, std::vector<std::string>{"a safe pattern"});
}

}  // namespace
}  // namespace pellary

/*
 * Checks what a sync session hands to its engine, when it runs passes, and how it judges records
 * it cannot open. The session tests set a fake engine, whose log shows the calls in order, against
 * a fake repository of clips and tombstones, with the bootstrap flag and the watermark in a real
 * defaults file. Time is a value the tests move by hand, and the helpers block until an operation
 * has called back, so the log can be read right after. The validator tests need no session: they
 * seal real records under fresh keys and look at which exception comes out.
 */
#include "app/shell/sync/tabrel_sync_session.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/sync/cloud_tabrel_link_error.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/bip39.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud/cloud_error.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/couch_sync_transport_error.h"
#include "tests/app/shell/support/fake_sync_session_collaborators.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

namespace testing {
using pellary::testing::FakeSessionRepository;
using pellary::testing::FakeSyncEngine;
// A BIP39 phrase is a way to write random bytes as words, so bytes of the key's length give a
// phrase that restoreTabrelKey can take. Each call gives another key, which is how the validator
// tests get records of a foreign tabrel.
inline std::vector<std::string> freshRecoveryPhrase() {
  return BIP39English::mnemonicWords(SystemSecureRandomGenerator().bytes(TabrelKeyManager::keyByteCount));
}
}  // namespace testing

using testing::FakeSessionRepository;
using testing::FakeSyncEngine;

// A fixed time in seconds since 1970. Clip dates and the session's clock are set relative to it,
// so the results do not depend on when the tests run.
constexpr double now = 1'800'000'000;

Uuid identity(int n) {
  // A UUID in text form has 36 characters, and the last place is for the terminating zero.
  char text[37];
  // The number fills the first eight hex digits: identity(10) is
  // 0000000A-0000-4000-8000-000000000000. The 4 and the 8 stand where a version 4 UUID has its
  // version and variant, so the text is well formed and parse has a value to give.
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", n);
  return *Uuid::parse(text);
}

// Runs one session operation and waits for its outcome.
template <class Operation>
void await(Operation operation) {
  // The callback refers to this local promise, so get must have returned before the function does.
  // An error handed to the callback is thrown from get, which is what lets the tests use
  // EXPECT_THROW.
  std::promise<void> done;
  operation([&done](std::exception_ptr error) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value();
    }
  });
  done.get_future().get();
}

class TabrelSyncSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { defaults = DefaultsStore::shared(folder.path() / "defaults.json"); }

  // The default period of an hour means that a pass in a log was caused by the test itself. The
  // engine, repository and defaults are taken from the fixture at the time of the call, so a test
  // can swap them and then make a fresh session.
  std::unique_ptr<TabrelSyncSession> makeSession(std::chrono::milliseconds period = std::chrono::hours(1)) {
    return std::make_unique<TabrelSyncSession>(engine, repository, defaults,
                                               TabrelSyncSession::Options{[this] { return clock; }, period});
  }
  void start(TabrelSyncSession& session, bool force = false) {
    await([&](auto done) { session.start(force, done); });
  }
  void diff(TabrelSyncSession& session) {
    await([&](auto done) { session.enqueueLocalChanges(done); });
  }
  // A flag that was never written and one written as false give the same answer here.
  bool flag() { return defaults->boolean(TabrelSyncSession::bootstrapKey).value_or(false); }

  pellary::testing::TemporaryDirectory folder{"pellary-sync-session"};
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<FakeSyncEngine> engine = std::make_shared<FakeSyncEngine>();
  std::shared_ptr<FakeSessionRepository> repository = std::make_shared<FakeSessionRepository>();
  // The session reads this through a lambda, so setting it changes the time for a session that is
  // already running.
  Date clock = Date::fromSecondsSince1970(now);
};

// The flag and force decide whether the engine is told to take everything; the watermark decides
// which clips are handed over one by one. Tombstones and settings go in each case, and a single
// pass ends the start.
TEST_F(TabrelSyncSessionTest, StartsHandOverWhatTheFlagAndTheWatermarkAsk) {
  struct Case {
    const char* name;
    // No value means that the key is not written at all, as on a computer that has never synced.
    // The same holds for the watermark below.
    std::optional<bool> flag;
    std::optional<double> watermark;
    bool force;
    std::vector<std::string> expected;
  };
  // Clips 1 (long ago), 2 (within the minute before the watermark), 3 (after
  // it); a tombstone of 4 and one of 5, whose clip came back from another computer.
  const double mark = now - 3'600;
  auto u = [](int n) { return identity(n).text(); };
  const std::vector<Case> cases = {
      {"first start: every clip",
       std::nullopt,
       std::nullopt,
       false,
       {"start", "everything", "upsert " + u(1), "upsert " + u(2), "upsert " + u(3), "delete " + u(4), "delete " + u(5),
        "settings", "synchronize"}},
      {"flag false: every clip",
       false,
       mark,
       false,
       {"start", "everything", "upsert " + u(2), "upsert " + u(3), "delete " + u(4), "settings", "synchronize"}},
      {"flag set: changes since the watermark",
       true,
       mark,
       false,
       {"start", "upsert " + u(2), "upsert " + u(3), "delete " + u(4), "settings", "synchronize"}},
      {"forced: every clip",
       true,
       mark,
       true,
       {"start", "everything", "upsert " + u(2), "upsert " + u(3), "delete " + u(4), "settings", "synchronize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets defaults in a folder of its own, so a flag or watermark written by one start
    // cannot steer the next.
    pellary::testing::TemporaryDirectory home{"pellary-sync-session-case"};
    defaults = DefaultsStore::shared(home.path() / "defaults.json");
    engine = std::make_shared<FakeSyncEngine>();
    repository = std::make_shared<FakeSessionRepository>();
    if (c.flag) defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(*c.flag));
    if (c.watermark) defaults->set(TabrelSyncSession::watermarkKey, DefaultsValue::fromNumber(*c.watermark));
    repository->put(identity(1), mark - 86'400);
    // With the minute of overlap, reading starts at mark - 60. This clip at mark - 30 is therefore
    // handed over again, while clip 1, a day before the mark, is not.
    repository->put(identity(2), mark - 30);
    repository->put(identity(3), mark + 10);
    repository->addTombstone(identity(4));
    repository->addTombstone(identity(5));
    // Put after its tombstone, so both exist at once, and the living clip must win.
    repository->put(identity(5), mark - 86'400);
    // The false removes the clip without recording a deletion. The tombstone added above stays, so
    // in this case alone clip 5 is expected as a delete.
    if (c.name == std::string("first start: every clip")) repository->remove(identity(5), false);
    auto session = makeSession();
    start(*session, c.force);
    std::vector<std::string> log = engine->log();
    if (c.name == std::string("first start: every clip")) {
      EXPECT_EQ(log, c.expected);
    } else {
      // Clip 5 is alive again: it goes up as a clip, never as a deletion.
      std::vector<std::string> withoutFive;
      // An upsert of clip 5 is allowed but not required, so it is taken out before the logs are
      // compared. The check that no delete was sent for it is made on the full log.
      for (const auto& entry : log) {
        if (entry != "upsert " + u(5)) withoutFive.push_back(entry);
      }
      EXPECT_EQ(withoutFive, c.expected);
      EXPECT_EQ(std::count(log.begin(), log.end(), "delete " + u(5)), 0);
    }
    EXPECT_TRUE(flag());
    // Clip 3 has the newest date, so the watermark ends at mark + 10 in each case, also where none
    // was set before. The clock, at mark + 3'600, plays no part.
    EXPECT_EQ(defaults->number(TabrelSyncSession::watermarkKey), mark + 10);
  }
}

// The steps run in one session and depend on their order, since what counts as new is judged
// against what earlier steps handed over.
TEST_F(TabrelSyncSessionTest, DiffsHandOverOnlyWhatIsNewAndRunOnePassForIt) {
  repository->put(identity(1), now - 100);
  repository->put(identity(2), now - 50);
  // Present before the start, which hands it over. That is why the later step for a known
  // tombstone expects an empty log.
  repository->addTombstone(identity(3));
  auto session = makeSession();
  start(*session);

  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> expected;
  };
  // Pruning makes the session forget a tombstone, so the same one added later counts as new. This
  // needs the diff that runs between the two steps; without it the session would never see the
  // tombstone gone.
  const std::vector<Step> steps = {
      {"nothing changed", [] {}, {}},
      {"a use on clip 1",
       [&] { repository->put(identity(1), now + 5); },
       {"upsert " + identity(1).text(), "synchronize"}},
      {"a known tombstone", [] {}, {}},
      {"clip 2 deleted",
       [&] { repository->remove(identity(2), true); },
       {"delete " + identity(2).text(), "synchronize"}},
      {"a tombstone pruned", [&] { repository->pruneTombstone(identity(3)); }, {}},
      {"the pruned tombstone again",
       [&] { repository->addTombstone(identity(3)); },
       {"delete " + identity(3).text(), "synchronize"}},
      {"a tombstone whose clip came back",
       [&] {
         // Nothing goes for clip 9 on either path: the living clip keeps the tombstone from being
         // sent, and its date, 100'000 seconds back, is too old for an upsert.
         repository->addTombstone(identity(9));
         repository->put(identity(9), now - 100'000);
       },
       {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    engine->clearLog();
    step.change();
    diff(*session);
    EXPECT_EQ(engine->log(), step.expected);
  }
}

// Two failures put the session into a quiet state that ends in different ways: an erased tabrel
// waits for the user to act, a busy server for the time it asked for.
TEST_F(TabrelSyncSessionTest, AFailureThatAsksForNoPassesRunsNoneUntilItMay) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    // Until the user acts; else until the clock passes this many seconds.
    std::optional<double> quietFor;
  };
  const std::vector<Case> cases{
      {"the tabrel was erased on another computer", std::make_exception_ptr(CouchSyncTransportError::tabrelErased()),
       std::nullopt},
      {"a busy server asked for ten minutes", std::make_exception_ptr(CloudError::serviceUnavailable("busy", 600.0)),
       600.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine = std::make_shared<FakeSyncEngine>();
    repository = std::make_shared<FakeSessionRepository>();
    clock = Date::fromSecondsSince1970(now);
    auto session = makeSession();
    // The failure is taken away again right after the start. From then on the engine would let a
    // pass through, so a missing pass is the session's own restraint.
    engine->failPassesWith(c.failure);
    EXPECT_THROW(start(*session), std::exception);
    engine->failPassesWith(nullptr);

    // Local changes wait; no pass runs for them, nor for the settings.
    engine->clearLog();
    repository->put(identity(1), now + 1);
    diff(*session);
    // A settings change must not slip past the quiet state either; it completes without an error
    // and without a pass.
    await([&](auto done) { session->markSettingsChanged({}, done); });
    EXPECT_EQ(engine->count("synchronize"), 0);

    if (c.quietFor) {
      // The clock goes to 601 seconds after the failure, one past the 600 asked for. No timer has
      // to fire: the next diff sees the new time and runs its pass.
      clock = clock + *c.quietFor + 1;
      repository->put(identity(2), now + 2);
      diff(*session);
      EXPECT_EQ(engine->count("synchronize"), 1);
    } else {
      // A rebuild is the user's act that ends the quiet state. It is logged under its own name, so
      // the one synchronize counted afterwards belongs to the diff.
      await([&](auto done) { session->rebuild(done); });
      EXPECT_EQ(engine->count("rebuild"), 1);
      repository->put(identity(2), now + 2);
      diff(*session);
      EXPECT_EQ(engine->count("synchronize"), 1);
    }
  }
}

// Clips are handed over before the tombstones are read, so a failure in between leaves the upsert
// done, runs no pass and is passed to the caller.
TEST_F(TabrelSyncSessionTest, AFailedTombstoneReadKeepsTheUpsertsAndReachesTheCaller) {
  auto session = makeSession();
  start(*session);
  engine->clearLog();
  repository->put(identity(1), now + 1);
  repository->failTombstones(true);
  EXPECT_THROW(diff(*session), std::runtime_error);
  EXPECT_EQ(engine->log(), std::vector<std::string>{"upsert " + identity(1).text()});
  repository->failTombstones(false);
  engine->clearLog();
  // The clip was already handed over, so the second diff finds nothing new and logs neither an
  // upsert nor a pass.
  diff(*session);
  EXPECT_EQ(engine->log(), std::vector<std::string>{});
}

// The flag and watermark are written only once the first pass has gone through. Left unset, they
// make the next start hand over every clip again.
TEST_F(TabrelSyncSessionTest, AFailedFirstPassLeavesTheFlagUnsetAndTheSessionStarted) {
  engine->failPasses(true);
  auto session = makeSession();
  EXPECT_THROW(start(*session), std::runtime_error);
  EXPECT_TRUE(session->isStarted());
  EXPECT_FALSE(flag());
  EXPECT_FALSE(defaults->number(TabrelSyncSession::watermarkKey).has_value());
}

// Unlike a failed pass, an engine that does not start leaves the session stopped, and the log ends
// at "start": no clip, tombstone or settings were handed over.
TEST_F(TabrelSyncSessionTest, AFailedStartLeavesTheSessionStopped) {
  engine->failStart();
  auto session = makeSession();
  EXPECT_THROW(start(*session), std::runtime_error);
  EXPECT_FALSE(session->isStarted());
  EXPECT_EQ(engine->log(), std::vector<std::string>{"start"});
}

TEST_F(TabrelSyncSessionTest, SettingsChangesAndRebuildsNeedAStartedSession) {
  auto session = makeSession();
  // On a stopped session this completes without an error and records nothing, whereas a rebuild is
  // refused with notStarted. A caller can report settings changes without checking the state
  // first.
  await([&](auto done) { session->markSettingsChanged({"[0-9]+"}, done); });
  EXPECT_TRUE(repository->settingsChanges().empty());
  try {
    await([&](auto done) { session->rebuild(done); });
    FAIL() << "rebuild ran on a stopped session";
  } catch (const TabrelSyncError& error) {
    EXPECT_EQ(error.code(), TabrelSyncError::Code::notStarted);
  }

  start(*session);
  engine->clearLog();
  // The start has just set the flag. It is cleared here so that the last check proves that the
  // rebuild sets it again.
  defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));
  await([&](auto done) { session->markSettingsChanged({"[0-9]+"}, done); });
  ASSERT_EQ(repository->settingsChanges().size(), 1u);
  EXPECT_EQ(repository->settingsChanges()[0].first, std::vector<std::string>{"[0-9]+"});
  // The change is dated by the session's clock, not by the system time.
  EXPECT_EQ(repository->settingsChanges()[0].second, clock);
  await([&](auto done) { session->rebuild(done); });
  EXPECT_EQ(engine->log(), (std::vector<std::string>{"settings", "synchronize", "rebuild"}));
  EXPECT_TRUE(flag());
}

TEST_F(TabrelSyncSessionTest, StopDuringAHeldPassReturnsWithoutWaitingForIt) {
  // Must be set before the start, whose own pass is the one to be held.
  engine->holdNextPass();
  auto session = makeSession();
  std::promise<std::exception_ptr> started;
  // Called directly, since await would block until the held pass came to an end. The outcome goes
  // into a promise and is looked at after the stop.
  session->start(false, [&](std::exception_ptr error) { started.set_value(error); });
  ASSERT_TRUE(engine->waitUntilHeld());
  session->stop();
  EXPECT_FALSE(session->isStarted());
  // The interrupted start must still call back, and with an error; if it did not call back, get
  // would wait for ever. The flag stays unset because the pass did not finish.
  EXPECT_NE(started.get_future().get(), nullptr);
  EXPECT_FALSE(flag());
  session->stop();  // a second stop does nothing
  EXPECT_EQ(engine->count("stop"), 2);
}

TEST_F(TabrelSyncSessionTest, PeriodicPassesRunWhileStartedAndNeverAfterStop) {
  auto session = makeSession(std::chrono::milliseconds(20));
  start(*session);
  // The first of the three passes belongs to the start, so at least two came from the 20 ms
  // period.
  ASSERT_TRUE(engine->waitFor("synchronize", 3));
  session->stop();
  // Counted only after stop has returned. The 100 ms that follow would be time for about five more
  // passes.
  const int passes = engine->count("synchronize");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine->count("synchronize"), passes);
}

// A stop is final for its session, even when it comes before the start: the start then completes
// without an error but never touches the engine. Syncing again takes a new session.
TEST_F(TabrelSyncSessionTest, AStopBeforeTheStartRanKeepsTheCoordinatorDown) {
  auto session = makeSession();
  session->stop();
  start(*session);
  EXPECT_FALSE(session->isStarted());
  EXPECT_EQ(engine->log(), std::vector<std::string>{});
}

// ---- the validator

TEST(TabrelSyncSessionValidatorTest, AcceptsOwnRecordsTurnsAnotherKeyIntoRecoveryAndPassesOtherFailures) {
  // The failure is given to both key stores, so that the manager cannot fall back from one to the
  // other.
  auto keyManager = [](std::optional<QATabrelKeyStoreFailure> failure) {
    return std::make_shared<TabrelKeyManager>(
        std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, failure),
        std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, failure),
        std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  };
  auto ours = keyManager(std::nullopt);
  ours->restoreTabrelKey(testing::freshRecoveryPhrase());
  auto theirs = keyManager(std::nullopt);
  theirs->restoreTabrelKey(testing::freshRecoveryPhrase());
  auto failing = keyManager(QATabrelKeyStoreFailure::allStorageUnavailable);
  // Sealed under the first key, so the cases differ only in the key manager that tries to open it.
  const EncryptedCloudRecord record = CloudPayloadCipher(ours, std::make_shared<OpenSslCryptoBox>())
                                          .seal(SyncTombstonePayload{Uuid::random(), Date::now()});

  struct Case {
    const char* name;
    std::shared_ptr<KeyManaging> keyManager;
    const char* outcome;  // "accepted", "recovery" or "other"
  };
  const std::vector<Case> cases = {
      {"own key", ours, "accepted"},
      {"another key", theirs, "recovery"},
      {"no key to be had", failing, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int callbacks = 0;
    std::string outcome = "accepted";
    try {
      // The callback is how the caller learns which record asks for recovery. It must run once for
      // a foreign key, and not at all when the record opens or the key itself cannot be had.
      TabrelSyncSession::validateIncomingRecord(record, c.keyManager, [&](const EncryptedCloudRecord& seen) {
        ++callbacks;
        EXPECT_EQ(seen.identifier, record.identifier);
      });
    } catch (const CloudTabrelLinkError& error) {
      // This handler has to stand before the one for std::exception, which would otherwise take
      // the recovery case and call it "other".
      outcome = "recovery";
      EXPECT_STREQ(error.what(),
                   "A tabrel from another computer was found. Enter its 24-word Tabrel Key to connect this computer.");
    } catch (const std::exception&) {
      outcome = "other";
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(callbacks, outcome == "recovery" ? 1 : 0);
  }
}

// Records of one tabrel: one that opens is enough; a damaged one beside it
// is no reason to ask for the recovery phrase.
TEST(TabrelSyncSessionValidatorTest, RecordsAreAcceptedWhenOneOpensAndAskForRecoveryOnlyWhenNoneDoes) {
  auto keyManager = std::make_shared<TabrelKeyManager>(
      std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
      std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
      std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
  keyManager->restoreTabrelKey(testing::freshRecoveryPhrase());
  const CloudPayloadCipher ours(keyManager, std::make_shared<OpenSslCryptoBox>());
  // Made straight from the key behind another phrase, without key stores, since it is only used to
  // seal.
  const CloudPayloadCipher theirs(TabrelKeyManager::recoveredTabrelKey(testing::freshRecoveryPhrase()),
                                  std::make_shared<OpenSslCryptoBox>());
  const EncryptedCloudRecord good = ours.seal(SyncTombstonePayload{Uuid::random(), Date::now()});
  EncryptedCloudRecord damaged = ours.seal(SyncTombstonePayload{Uuid::random(), Date::now()});
  // One flipped bit in the authentication tag is enough to keep the record from opening, although
  // it was sealed under the right key. On its own it looks no different from a foreign record.
  damaged.sealedPayload.tag[0] ^= 1;
  const EncryptedCloudRecord foreign = theirs.seal(SyncTombstonePayload{Uuid::random(), Date::now()});

  struct Case {
    const char* name;
    std::vector<EncryptedCloudRecord> records;
    bool recovery;
  };
  // The damaged record is tried both first and last, so the check may not give up at the first
  // failure nor judge by the last one. An empty list is accepted: with no record there is no sign
  // of another key.
  const std::vector<Case> cases = {
      {"a damaged record before a good one", {damaged, good}, false},
      {"a good record before a damaged one", {good, damaged}, false},
      {"nothing to check", {}, false},
      {"only records of another key", {foreign, foreign}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int callbacks = 0;
    bool recovery = false;
    try {
      TabrelSyncSession::validateIncomingRecords(c.records, keyManager,
                                                 [&](const EncryptedCloudRecord&) { ++callbacks; });
    } catch (const CloudTabrelLinkError&) {
      recovery = true;
    }
    EXPECT_EQ(recovery, c.recovery);
    // Two foreign records still give one callback, so the question for the recovery phrase comes
    // once for the whole list.
    EXPECT_EQ(callbacks, c.recovery ? 1 : 0);
  }
}

}  // namespace
}  // namespace pellary::app

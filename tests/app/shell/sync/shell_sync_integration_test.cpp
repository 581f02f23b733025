// Two computers' sync stacks, as the shell builds them from the settings,
// over one test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/sync/shell_sync.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/couch_sync_transport_error.h"
#include "core/sync/sync_state_store.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/cloud_test_database.h"
#include "tests/support/sync_home.h"
#include "tests/support/wait_for.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;

// All three dates start out equal, so an entry counts as untouched until a test moves them. The
// random uuid is part of the content hash too: the store folds a save with a known hash into the
// entry it already has, and two computers may both make an entry numbered 1.
Clip makeClip(int n, double createdAt) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(createdAt);
  clip.modifiedAt = clip.createdAt;
  clip.lastUsedAt = clip.createdAt;
  clip.kind = ClipKind::text;
  clip.previewText = "entry " + std::to_string(n);
  clip.fullText = clip.previewText;
  // The size comes from the text itself: "entry 7" gives 7 bytes and "entry 249" gives 9.
  clip.byteSize = static_cast<std::int64_t>(clip.fullText->size());
  clip.contentHash = "hash-" + std::to_string(n) + "-" + clip.uuid.text();
  return clip;
}

// Passes requests on, except that while armed a request for the change feed
// waits until it is cancelled, as one to a server that stopped answering.
class HoldingHttpTransport final : public HttpTransport {
 public:
  explicit HoldingHttpTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    // While not armed even the change feed passes through, so a home behaves as over a plain
    // transport unless a test arms it. Requests other than the feed are never held.
    if (!armed || request.url.find("/_changes") == std::string::npos) return inner_->perform(request, cancellation);
    // Counted before the wait, so that a test can see a request hanging here and quit at that
    // moment.
    ++held;
    // The two minutes only bound the wait, so that a cancellation that never comes cannot hang the
    // run for good. Whichever way the wait ends, the request fails as cancelled.
    cancellation.waitFor(std::chrono::minutes(2));
    throw HttpTransportError(HttpFailure::cancelled, "cancelled");
  }
  // Atomic, like the counter below, because the test thread uses them while sync may be inside
  // perform on another thread.
  std::atomic<bool> armed{false};
  std::atomic<int> held{0};

 private:
  std::shared_ptr<HttpTransport> inner_;
};

// One computer: its store and defaults in a folder of its own, its key from
// the shared phrase, and the shell's sync over the shared zone.
struct ShellHome {
  // Two homes given the same zone and phrase act as two computers of one user: they meet in one
  // server database and hold the same key, while the store, defaults and key stores are separate.
  // Sync does nothing yet; a test starts it with update.
  ShellHome(const std::string& zone, const std::vector<std::string>& phrase)
      : keyManager(std::make_shared<TabrelKeyManager>(
            std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
            std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt),
            std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>())),
        database(zone) {
    // The phrase has to be in place before the store is made, because both local storage keys
    // below are derived from the key manager.
    keyManager->restoreTabrelKey(phrase);
    store = std::make_shared<DatabaseClipStore>(
        folder.path() / "tabrel.sqlite", folder.path() / "blobs",
        keyManager->deriveLocalStorageKey(DerivedKeyPurpose::database, Bytes(32, 0x5a)),
        keyManager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt));
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    runtime.setStore(store);
    ShellSync::Dependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.keyManager = keyManager;
    diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
    dependencies.diagnostics = diagnostics;
    // The holding transport wraps the test database's own one, so faults and observers set on
    // database.http still apply to each request that is let through.
    holding = std::make_shared<HoldingHttpTransport>(database.http);
    heldDatabase =
        std::make_shared<CouchCloudDatabase>(database.database->configuration(), database.credentials, holding);
    // The address handed in is ignored: each stack that sync builds talks to the same held
    // database. The zone is captured by copy because the constructor's parameter is gone by the
    // time this runs.
    dependencies.connect = [this, zone](const std::string&) {
      SyncServerConnection connection;
      connection.database = heldDatabase;
      connection.transport = {zone, folder.path() / "cloud-uploads"};
      return connection;
    };
    dependencies.serverURL = [](const SettingsSnapshot&) { return pellary::testing::PouchdbServer::shared().url(); };
    // Presentations are kept as a history, not as one latest value, so a test can count how often
    // a state was shown. The lock is needed because the test thread reads the list while sync adds
    // to it.
    dependencies.present = [this](const SyncRuntimePresentation& presentation, std::shared_ptr<TabrelSyncSession>) {
      MutexLock lock(mutex);
      presentations.push_back(presentation);
    };
    // A short period lets the tests wait for periodic passes, such as the one that heals a lost
    // zone, within their 60 second limits.
    dependencies.sessionOptions.period = 300ms;
    sync = std::make_unique<ShellSync>(std::move(dependencies));
  }
  // Sync goes first because its callbacks use this object: present locks the mutex and appends to
  // the history, connect reads the folder. Doing it here keeps that true whatever order the
  // members are declared in.
  ~ShellHome() { sync.reset(); }

  // Two snapshots that differ in syncImages lead to different sync configurations, which is how a
  // test makes a running sync build a new stack.
  SettingsSnapshot settings(bool syncImages = false) const {
    SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
    snapshot.sync.isEnabled = true;
    snapshot.sync.syncImages = syncImages;
    return snapshot;
  }
  // Counts over the whole history, so the number never falls. To wait for a new pass, take the
  // count first and wait until it is exceeded; a plain check for one or more is only good for the
  // first pass.
  int currentPresentations() {
    MutexLock lock(mutex);
    return static_cast<int>(std::count_if(presentations.begin(), presentations.end(), [](const auto& p) {
      return p.activity.kind() == SyncActivityPresentation::Kind::current;
    }));
  }
  // Returns a copy, so the caller can look at it after the lock is gone while sync goes on adding.
  std::optional<SyncRuntimePresentation> lastPresentation() {
    MutexLock lock(mutex);
    if (presentations.empty()) return std::nullopt;
    return presentations.back();
  }
  // Whatever this computer asks the server from now on.
  void countRequests() {
    // Requests made before this call are not in the count, and neither is one stuck in an armed
    // holding transport, since it never gets as far as database.http.
    database.http->setObserver([this](const HttpRequest&) { ++requests; });
  }
  // Turns the callback into a blocking call that throws what the rebuild failed with. The promise
  // lives on this stack frame, so the function must not return before the callback has run; get
  // sees to that.
  void rebuild() {
    std::promise<void> done;
    sync->rebuild([&done](std::exception_ptr error) {
      if (error) {
        done.set_exception(error);
      } else {
        done.set_value();
      }
    });
    done.get_future().get();
  }

  // Declared first and so destroyed last, after the store and the defaults whose files lie in it.
  pellary::testing::TemporaryDirectory folder{"pellary-shell-home"};
  std::shared_ptr<TabrelKeyManager> keyManager;
  std::shared_ptr<DatabaseClipStore> store;
  std::shared_ptr<DefaultsStore> defaults;
  testing::FakeShellRuntime runtime;
  pellary::testing::CloudTestDatabase database;
  std::shared_ptr<HoldingHttpTransport> holding;
  std::shared_ptr<CouchCloudDatabase> heldDatabase;
  std::ostringstream diagnosticsOutput;
  std::shared_ptr<ShellDiagnostics> diagnostics;
  Mutex mutex;
  std::vector<SyncRuntimePresentation> presentations PELLARY_GUARDED_BY(mutex);
  std::atomic<int> requests{0};
  std::unique_ptr<ShellSync> sync;
};

// The type and code behind an exception pointer can only be seen by throwing it again. A transport
// error with another code, or an exception of another type, gives false.
bool isErased(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CouchSyncTransportError& e) {
    return e.code() == CouchSyncTransportError::Code::tabrelErased;
  } catch (...) {
  }
  return false;
}

// Covers the way of a change from one computer to the other when the entry is old, and then the
// swap of the running stack when a switch changes.
TEST(ShellSyncIntegrationTest, AUseOnAnOldEntryReachesTheOtherComputer) {
  const auto phrase = pellary::testing::freshRecoveryPhrase();
  const std::string zone = pellary::testing::PouchdbServer::shared().freshDatabaseName();
  ShellHome first(zone, phrase);
  ShellHome second(zone, phrase);

  std::vector<Clip> clips;
  for (int n = 0; n < 250; ++n) {
    // The saved clip is kept in the form the store returned. Dates lie one second apart, so
    // clips[249] is the newest and clips[10] is number 250 - 10 = 240 from the top.
    clips.push_back(first.store->save({makeClip(n, 1'700'000'000.0 + n), {}}));
  }
  first.sync->update(first.runtime, first.settings());
  ASSERT_TRUE(pellary::testing::waitFor([&] { return first.currentPresentations() >= 1; }, 60s));
  // The flag follows the pass that the presentation already shows.
  EXPECT_TRUE(pellary::testing::waitFor(
      [&] { return first.defaults->boolean(TabrelSyncSession::bootstrapKey).value_or(false); }, 10s));

  // The second computer starts with an empty store and only after the first has finished a pass,
  // so all 250 entries it ends up with must have come through the server.
  second.sync->update(second.runtime, second.settings());
  ASSERT_TRUE(pellary::testing::waitFor([&] { return second.store->allClipUUIDs().size() == 250; }, 60s));

  // The 240th newest entry: far outside any list of the newest 200.
  Clip old = clips[10];
  // The count alone would not travel: a session finds changed entries by their modification date,
  // so that date has to move past the watermark along with the use.
  old.useCount += 4;
  old.modifiedAt = Date::now();
  old.lastUsedAt = old.modifiedAt;
  first.store->update(old);
  first.sync->enqueueChanges();
  ASSERT_TRUE(pellary::testing::waitFor(
      [&] {
        // The lookup can come back empty, so the entry is tested before its count is compared.
        auto there = second.store->clip(old.uuid);
        return there && there->clip.useCount == old.useCount;
      },
      60s));

  // Images on while sync runs: a new stack, built for the new switches.
  auto before = first.sync->session();
  // The old session is still held in before. That lets the test ask whether it was stopped, and it
  // keeps its address taken, so the new session cannot compare equal by reusing the memory.
  first.sync->update(first.runtime, first.settings(true));
  EXPECT_NE(first.sync->session(), before);
  EXPECT_TRUE(first.sync->configuration()->syncImages);
  EXPECT_FALSE(before->isStarted());
}

// Two quiet outcomes are checked in turn on one zone: a lost database is reported as a notice, and
// a pass cut off by quitting is not reported at all.
TEST(ShellSyncIntegrationTest, AZoneResetIsANoticeAndAPassEndedByQuittingNoFailure) {
  const auto phrase = pellary::testing::freshRecoveryPhrase();
  const std::string zone = pellary::testing::PouchdbServer::shared().freshDatabaseName();
  {
    ShellHome home(zone, phrase);
    home.store->save({makeClip(1, 1'700'000'000.0), {}});
    home.sync->update(home.runtime, home.settings());
    // The first pass must be through before the zone is deleted, so that this computer has synced
    // with the tabrel it then loses.
    ASSERT_TRUE(pellary::testing::waitFor([&] { return home.currentPresentations() >= 1; }, 60s));

    // The server loses the tabrel; the next periodic pass heals it.
    ASSERT_EQ(pellary::testing::PouchdbServer::shared().request("DELETE", zone).status, 200);
    // The check asks the server directly, not through the home's transport. After the delete the
    // listing has no clip records, so finding one means that the home has made the zone again and
    // refilled it.
    ASSERT_TRUE(pellary::testing::waitFor(
        [&] {
          return pellary::testing::PouchdbServer::shared().request("GET", zone + "/_all_docs").body.find("clip-") !=
                 std::string::npos;
        },
        60s, [] { std::this_thread::sleep_for(50ms); }));
    // The order matters: terminate ends the passes, flush then brings the pending lines out, and
    // only after that is the stream read. Read earlier, it could lack the notice.
    home.sync->terminate();
    home.diagnostics->flush();
    const std::string output = home.diagnosticsOutput.str();
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    EXPECT_NE(output.find("Pellary: sync: The tabrel on the sync server was deleted or made again"), std::string::npos)
        << output;
  }
  {
    // Quitting while the first pass waits for the server.
    ShellHome home(zone, phrase);
    // Armed before update, so the first request for the change feed is already caught and no pass
    // can finish.
    home.holding->armed = true;
    home.sync->update(home.runtime, home.settings());
    ASSERT_TRUE(pellary::testing::waitFor([&] { return home.holding->held.load() > 0; }, 60s));
    // Terminate has to cancel the held request. The transport then throws a cancelled failure,
    // which must leave neither a line nor an entry.
    home.sync->terminate();
    home.diagnostics->flush();
    const std::string output = home.diagnosticsOutput.str();
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    EXPECT_TRUE(home.diagnostics->entries().empty());
  }
}

}  // namespace
}  // namespace pellary::app

namespace pellary::app {
namespace {

// Follows an erased tabrel on both sides: A erases it and goes on under a new key, while B must
// notice, say so, and neither refill the zone nor keep asking.
TEST(ShellSyncIntegrationTest, AComputerWhoseTabrelWasErasedIsToldAndStopsUntilItsUserActs) {
  const auto phrase = pellary::testing::freshRecoveryPhrase();
  const std::string zone = pellary::testing::PouchdbServer::shared().freshDatabaseName();
  ShellHome a(zone, phrase);
  ShellHome b(zone, phrase);
  for (int n = 0; n < 3; ++n) a.store->save({makeClip(n, 1'700'000'000.0 + n), {}});
  a.sync->update(a.runtime, a.settings());
  ASSERT_TRUE(pellary::testing::waitFor([&] { return a.currentPresentations() >= 1; }, 60s));
  b.sync->update(b.runtime, b.settings());
  ASSERT_TRUE(pellary::testing::waitFor([&] { return b.store->allClipUUIDs().size() == 3; }, 60s));

  // A erases the tabrel and starts a new one under a new key, as its
  // onboarding does.
  a.sync->takeDown();
  auto eraser = CouchSyncTransport::make(
      a.heldDatabase,
      std::make_shared<DefaultsSyncStateStore>(a.defaults, std::string(DefaultsSyncStateStore::defaultKey)),
      {zone, a.folder.path() / "erase-uploads"});
  // Erasing comes before the key is replaced, because the cipher works with A's key manager and so
  // still has the key that B shares.
  eraser->deleteTabrelZone(CloudPayloadCipher(a.keyManager, std::make_shared<OpenSslCryptoBox>()));
  a.keyManager->replaceWithNewTabrelKey();
  // With the flag false A's next start hands over every entry again, which the new, empty zone
  // needs.
  a.defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));

  const std::string erased = CouchSyncTransportError::tabrelErased().what();
  // Both kind and text must match, so that some other failure, such as a lost connection, does not
  // pass for the erased tabrel.
  auto toldErased = [&] {
    std::optional<SyncRuntimePresentation> last = b.lastPresentation();
    return last && last->activity.kind() == SyncActivityPresentation::Kind::failed &&
           last->activity.message() == erased;
  };
  ASSERT_TRUE(pellary::testing::waitFor(toldErased, 60s));
  // Rebuild on the Sync page looks again, and refills nothing.
  EXPECT_TRUE(isErased([&] {
    try {
      b.rebuild();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  }()));
  // The 404 shows that B's rebuild did not create the database again. It must be checked before A
  // restarts, since A then makes it under the same name.
  EXPECT_EQ(pellary::testing::PouchdbServer::shared().request("GET", zone).status, 404);

  // A goes on under its new key; B asks the server nothing meanwhile.
  b.countRequests();
  // A's count is taken first, and three more current presentations are awaited. B has the same 300
  // ms period, so a pass of its own would show up in its request count during that time.
  const int before = a.currentPresentations();
  a.sync->update(a.runtime, a.settings());
  ASSERT_TRUE(pellary::testing::waitFor([&] { return a.currentPresentations() >= before + 3; }, 60s));
  EXPECT_EQ(b.requests.load(), 0);
  EXPECT_TRUE(toldErased());
  EXPECT_EQ(a.lastPresentation()->activity.kind(), SyncActivityPresentation::Kind::current);
}

// Presentations and diagnostics follow different rules here: each failed pass is shown, but a run
// of equal failures is told only once.
TEST(ShellSyncIntegrationTest, AFailureThatRepeatsIsToldOnceUntilAPassGoesThrough) {
  const auto phrase = pellary::testing::freshRecoveryPhrase();
  const std::string zone = pellary::testing::PouchdbServer::shared().freshDatabaseName();
  ShellHome home(zone, phrase);
  home.sync->update(home.runtime, home.settings());
  ASSERT_TRUE(pellary::testing::waitFor([&] { return home.currentPresentations() >= 1; }, 60s));

  auto failedPresentations = [&] {
    MutexLock lock(home.mutex);
    return static_cast<int>(std::count_if(home.presentations.begin(), home.presentations.end(), [](const auto& p) {
      return p.activity.kind() == SyncActivityPresentation::Kind::failed;
    }));
  };
  // Each round refuses the login requests, saves a new entry and waits for one more failed
  // presentation. failingCopies(3, 10) saves entries 10, 11 and 12; the later calls use other
  // numbers, so each save is a new entry.
  auto failingCopies = [&](int copies, int firstNumber) {
    for (int n = 0; n < copies; ++n) {
      for (int fault = 0; fault < 3; ++fault) {
        home.database.http->failNext("GET", "/_session", HttpFailure::connectionRefused);
      }
      // Read before the change is enqueued; read after it, the failure could already be in the
      // count and the wait would never end.
      const int failed = failedPresentations();
      home.store->save({makeClip(firstNumber + n, 1'700'000'000.0 + firstNumber + n), {}});
      home.sync->enqueueChanges();
      ASSERT_TRUE(pellary::testing::waitFor([&] { return failedPresentations() > failed; }, 60s));
    }
  };
  // Sums the counts rather than the entries: three equal failures kept as one entry with a count
  // of 3 would give 3 here, not 1.
  auto told = [&] {
    const std::vector<ShellDiagnostic> entries = home.diagnostics->entries();
    std::int64_t count = 0;
    for (const ShellDiagnostic& entry : entries) {
      if (entry.source == "sync") count += entry.count;
    }
    return count;
  };
  // Three rounds mean at least three failed presentations, yet the total told stays at 1.
  failingCopies(3, 10);
  EXPECT_EQ(told(), 1);

  // Through again, then down again: told again.
  const int current = home.currentPresentations();
  home.sync->enqueueChanges();
  home.store->save({makeClip(20, 1'700'000'020.0), {}});
  home.sync->enqueueChanges();
  // Only a pass that goes through ends the run of failures. The two rounds after it therefore add
  // one, not two: 1 + 1 = 2.
  ASSERT_TRUE(pellary::testing::waitFor([&] { return home.currentPresentations() > current; }, 60s));
  failingCopies(2, 30);
  EXPECT_EQ(told(), 2);
}

}  // namespace
}  // namespace pellary::app

// The onboarding capabilities over the delegate with a fake runtime, an
// in-memory key store, clipboard and sync server.
#include "app/shell/launch/shell_onboarding_capabilities.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/runtime/pasteboard_writer.h"
#include "app/shell/foundation/pellary_application_error.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/bip39.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/sync/cloud/cloud_error.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/couch_sync_transport.h"
#include "core/sync/couch_sync_transport_error.h"
#include "core/sync/sync_record_buffer.h"
#include "core/sync/sync_state_store.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/in_memory_cloud_database.h"
#include "tests/support/temporary_directory.h"
#include "ui/onboarding/onboarding_view_model.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using ui::OnboardingCloudTabrelState;
using ui::RecoveryPhraseCopyOutcome;

// Exercises what onboarding asks of the delegate: the shortcut practice, the recovery phrase, and
// the check, unlock and erase of the tabrel on the sync server. The fixture owns the fakes, and
// makeDelegate wires them into a delegate and fetches its capabilities. The calls return futures,
// which resultOf and failureOf see through to their end with the event loop turning. What a call
// did is then read from the shared state: starts, connections, clipboard, excluded phrases, keys
// and stored settings. The last test takes the same path through the onboarding model.
constexpr const char* serverAddress = "https://sync.example";

// Turns the event loop for at most 10 s instead of blocking on the future, so work that is
// delivered to this thread can still complete it.
template <class T>
bool finished(const QFuture<T>& future) {
  return waitFor([&] { return future.isFinished(); }, 10s);
}

// For calls expected to succeed: a stored exception is thrown again by result and fails the test.
// Where a failure is expected, failureOf is the one to use.
template <class T>
T resultOf(QFuture<T> future) {
  EXPECT_TRUE(finished(future));
  return future.result();
}

// The message the future failed with; empty when it did not fail.
template <class T>
std::string failureOf(QFuture<T> future) {
  EXPECT_TRUE(finished(future));
  try {
    future.waitForFinished();
    // A QFuture of void has no result to take, so for it only the wait above can throw the stored
    // exception. The check is made at compile time, because the call would not build for void.
    if constexpr (!std::is_void_v<T>) (void)future.result();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

std::vector<std::string> words(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& word : list) out.push_back(word.toStdString());
  return out;
}

// Each call draws a new random key, so two phrases from here stand for two different keys. The
// words carry a valid checksum: 24 words of 11 bits are 264 bits, 256 of the key and 8 of
// checksum.
std::vector<std::string> freshPhrase() {
  return BIP39English::mnemonicWords(SystemSecureRandomGenerator().bytes(TabrelKeyManager::keyByteCount));
}

QStringList qtWords(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& word : list) out.append(QString::fromStdString(word));
  return out;
}

std::string joined(const QStringList& list) {
  return list.join(QLatin1Char(' ')).toStdString();
}

// The uuid is new on each call while the text and the hash stay the same, so two payloads from
// here are two different clips.
ClipPayload textClip() {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.kind = ClipKind::text;
  clip.contentHash = "hash";
  return {clip, {{"public.utf8-plain-text", bytesFromString("hello"), std::nullopt}}};
}

// The members are public because the cases of InspectionOutcomes reach them through a reference to
// this class, and a derived test class may not use protected members that way.
class ShellOnboardingCapabilitiesTest : public pellary::testing::GuiApplicationTest {
 public:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    keyManager = std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<OpenSslCryptoBox>(),
                                                    std::make_shared<SystemSecureRandomGenerator>());
    // The runtime's client writes to the same fake clipboard the delegate holds, so the tests have
    // one place to look whichever of them did the writing.
    runtime->setPasteboardClient(std::make_shared<DesktopPasteboardClient>(pasteboard));
  }

  // Copies defaults, keyManager and pasteboard as they are now, so a test that replaces one of
  // them must do it before this call. url, server and opens are read later, when the callbacks
  // run, and may change in between. capabilities is replaced too and belongs to the newest
  // delegate.
  std::unique_ptr<PellaryAppDelegate> makeDelegate() {
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = defaults;
    dependencies.keyManager = keyManager;
    dependencies.pasteboard = pasteboard;
    dependencies.startRuntime = [this](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> {
      // Counted so that a test can tell that no start was asked for; the runtime handed out is the
      // same one each time.
      ++starts;
      return runtime;
    };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
    dependencies.showsWindows = false;
    dependencies.syncServerURL = [this](const SettingsSnapshot&) { return url; };
    dependencies.connectSyncServer = [this](const std::string& address) {
      ++connections;
      EXPECT_EQ(address, url);
      SyncServerConnection connection;
      connection.database = server;
      connection.transport = {CouchSyncTransport::zoneName, folder.path() / "uploads"};
      return connection;
    };
    // The 300 ms bound how long a practice without a press takes. The 200 ms below are over well
    // within the 400 ms the copy test pauses.
    dependencies.shortcutPracticeWait = 300ms;
    dependencies.recoveryPhraseClearDelay = 200ms;
    // Records the id and answers with opens, so no real program is launched.
    dependencies.openApplication = [this](const std::string& id) {
      opened.push_back(id);
      return opens;
    };
    auto delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    capabilities = delegate->onboarding().makeCapabilities();
    return delegate;
  }

  bool running(const PellaryAppDelegate& delegate) {
    return waitFor([&] { return delegate.runtimeStart().state().phase == RuntimeStartPhase::running; });
  }

  // A record on the server sealed under the key of the phrase.
  void putRecordSealedBy(const std::vector<std::string>& phrase) {
    // The key is worked out from the words alone and not stored in keyManager, so a test can put
    // up records whose key this computer does not have.
    EncryptedCloudRecord record =
        CloudPayloadCipher(TabrelKeyManager::recoveredTabrelKey(phrase), std::make_shared<OpenSslCryptoBox>())
            .seal(textClip());
    putRecord(record);
  }
  void putRecord(const EncryptedCloudRecord& record) {
    // The writer has a state store and a folder of its own, apart from those of the delegate's
    // connection, so the record arrives as one this computer has no memory of sending.
    auto writer = CouchSyncTransport::make(server, std::make_shared<pellary::testing::InMemorySyncStateStore>(),
                                           {CouchSyncTransport::zoneName, folder.path() / "other"});
    server->putAsAnotherComputer(writer->makeRecord(record, {cloudRecordName(record), CouchSyncTransport::zoneName}));
  }

  pellary::testing::TemporaryDirectory folder;
  std::shared_ptr<DefaultsStore> defaults;
  // Both stores start empty: there is no tabrel key until a test restores one or a capability
  // makes one.
  std::shared_ptr<QAInMemoryTabrelKeyStore> primaryKeys =
      std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  std::shared_ptr<QAInMemoryTabrelKeyStore> localKeys =
      std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  std::shared_ptr<TabrelKeyManager> keyManager;
  std::shared_ptr<testing::FakePasteboard> pasteboard = std::make_shared<testing::FakePasteboard>();
  std::shared_ptr<testing::FakeShellRuntime> runtime = std::make_shared<testing::FakeShellRuntime>();
  std::shared_ptr<pellary::testing::InMemoryCloudDatabase> server =
      std::make_shared<pellary::testing::InMemoryCloudDatabase>(CouchSyncTransport::zoneName,
                                                                folder.path() / "server-assets");
  // An empty address means that no server is set.
  std::string url = serverAddress;
  // Atomic, so the counts can be read here whatever thread the callbacks run on.
  std::atomic<int> starts{0};
  std::atomic<int> connections{0};
  std::vector<std::string> opened;
  bool opens = true;
  std::ostringstream diagnosticsOutput;
  std::shared_ptr<ui::OnboardingCapabilities> capabilities;
};

// ---- practice

TEST_F(ShellOnboardingCapabilitiesTest, PracticeIsRecognisedOnlyWhenTheSearchToggleArrivesInTime) {
  for (const bool press : {true, false}) {
    SCOPED_TRACE(press ? "pressed" : "not pressed");
    auto delegate = makeDelegate();
    QFuture<bool> practice = capabilities->practiceShortcut();
    // Requested straight after the call, without turning the event loop, so the practice has to be
    // listening by the time practiceShortcut returns.
    if (press) delegate->searchPanel().requestToggle();
    EXPECT_EQ(resultOf(practice), press);
  }
}

TEST_F(ShellOnboardingCapabilitiesTest, APressAfterTheWaitIsNoLongerHeard) {
  auto delegate = makeDelegate();
  QFuture<bool> practice = capabilities->practiceShortcut();
  EXPECT_FALSE(resultOf(practice));
  // This toggle comes when no practice is waiting. It must not upset the next one, which still has
  // to start normally and recognise its own press.
  delegate->searchPanel().requestToggle();
  QFuture<bool> again = capabilities->practiceShortcut();
  delegate->searchPanel().requestToggle();
  EXPECT_TRUE(resultOf(again));
}

// ---- the phrase

TEST_F(ShellOnboardingCapabilitiesTest, CreatingBeforeTheRuntimeMakesTheKeyButGivesNoWords) {
  auto delegate = makeDelegate();
  EXPECT_EQ(failureOf(capabilities->createRecoveryPhrase()),
            PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable).what());
  // The failure concerns the words only: the key was made before it, and the second attempt below
  // has to give the phrase of that key and not of another.
  EXPECT_NE(keyManager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);

  delegate->runtimeStart().start();
  ASSERT_TRUE(running(*delegate));
  const QStringList phrase = resultOf(capabilities->createRecoveryPhrase());
  ASSERT_EQ(phrase.size(), 24);
  EXPECT_TRUE(words(phrase) == keyManager->generateRecoveryPhrase()) << "the phrase of the key made before";
  // Exactly one entry, so the failed attempt excluded nothing and the successful one excluded its
  // phrase once.
  EXPECT_TRUE(runtime->excludedPhrases() == std::vector<std::string>{joined(phrase)});
}

TEST_F(ShellOnboardingCapabilitiesTest, CopyingBeforeTheRuntimeLeavesTheClipboardAlone) {
  auto delegate = makeDelegate();
  pasteboard->set({{"public.utf8-plain-text", "mine"}});
  // The count is compared and not the text, since writing the same text back would also be a
  // change.
  const std::int64_t before = pasteboard->changeCount();
  EXPECT_EQ(resultOf(capabilities->copyRecoveryPhrase("alpha beta", std::nullopt)),
            RecoveryPhraseCopyOutcome::notCopied);
  EXPECT_EQ(pasteboard->changeCount(), before);
  EXPECT_TRUE(runtime->excludedPhrases().empty());
}

TEST_F(ShellOnboardingCapabilitiesTest, ACopyIsExcludedHintedAndClearedUnlessSomethingNewerCame) {
  auto delegate = makeDelegate();
  delegate->runtimeStart().start();
  ASSERT_TRUE(running(*delegate));
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer ? "newer copy" : "left alone");
    const QString phrase = QStringLiteral("alpha beta gamma");
    EXPECT_EQ(resultOf(capabilities->copyRecoveryPhrase(phrase, std::nullopt)), RecoveryPhraseCopyOutcome::copied);
    // Each round adds an entry, so the last one belongs to this copy.
    EXPECT_TRUE(runtime->excludedPhrases().back() == phrase.toStdString());
    auto written = pasteboard->contents();
    EXPECT_TRUE(written->stringForType("public.utf8-plain-text") == phrase.toStdString());
    EXPECT_EQ(written->stringForType("x-kde-passwordManagerHint"), "secret");
    if (newer) pasteboard->set({{"public.utf8-plain-text", "later"}});
    // Twice the clearing delay of 200 ms, with the event loop turning. In the round with a newer
    // copy the same time passes, so its survival is not a matter of looking too early.
    waitFor([] { return false; }, 400ms);
    const auto now = pasteboard->contents();
    if (newer) {
      EXPECT_EQ(now->stringForType("public.utf8-plain-text"), "later");
    } else {
      // No format is left at all, so the hint has gone together with the text.
      EXPECT_TRUE(now->types.empty()) << "cleared";
    }
  }
}

TEST_F(ShellOnboardingCapabilitiesTest, CopyAndOpenReportsWhetherThePasswordManagerOpened) {
  auto delegate = makeDelegate();
  delegate->runtimeStart().start();
  ASSERT_TRUE(running(*delegate));
  const ui::RecoveryPhraseDestination keepass{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")};
  struct Case {
    bool opens;
    RecoveryPhraseCopyOutcome outcome;
  };
  for (const Case& c : {Case{true, RecoveryPhraseCopyOutcome::copied},
                        Case{false, RecoveryPhraseCopyOutcome::copiedWithoutOpeningDestination}}) {
    // The callback reads opens when it is called, so one delegate serves both cases.
    opens = c.opens;
    // Cleared for each case, so the list below proves one launch for this copy and not one left
    // from the case before.
    opened.clear();
    EXPECT_EQ(resultOf(capabilities->copyRecoveryPhrase("alpha", keepass)), c.outcome);
    EXPECT_EQ(opened, std::vector<std::string>{"org.keepassxc.KeePassXC"});
    EXPECT_EQ(pasteboard->contents()->stringForType("public.utf8-plain-text"), "alpha") << "copied either way";
  }
}

TEST(RecoveryPhraseDestinations, OnlyInstalledManagersOfTheTableAreOfferedOnceByName) {
  // The first function gives the path of a desktop file, or an empty string when the program is
  // not installed; the second gives the name to show. Three ids are found here but two share the
  // name Bitwarden, so two entries remain.
  const auto installed = installedRecoveryPhraseDestinations(
      [](const std::string& id) {
        return id == "com.bitwarden.desktop" || id == "bitwarden" || id == "org.keepassxc.KeePassXC"
                   ? "/usr/share/applications/" + id + ".desktop"
                   : std::string();
      },
      [](const std::string& id) -> std::optional<std::string> {
        if (id == "org.keepassxc.KeePassXC") return "KeePassXC";
        if (id == "com.bitwarden.desktop" || id == "bitwarden") return "Bitwarden";
        return std::nullopt;
      });
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed[0], (ui::RecoveryPhraseDestination{"org.keepassxc.KeePassXC", "KeePassXC"}));
  // Of the two ids with this name, com.bitwarden.desktop is the one kept.
  EXPECT_EQ(installed[1], (ui::RecoveryPhraseDestination{"com.bitwarden.desktop", "Bitwarden"}));
  EXPECT_TRUE(installedRecoveryPhraseDestinations([](const std::string&) { return std::string(); },
                                                  [](const std::string&) { return std::nullopt; })
                  .empty());
  EXPECT_FALSE(openDesktopApplication("org.example.NotAPasswordManager")) << "only ids of the table are launched";
}

// ---- inspection

TEST_F(ShellOnboardingCapabilitiesTest, InspectionOutcomes) {
  const std::vector<std::string> ownPhrase = freshPhrase();
  // The last two fields vary apart from each other. With nothing on the server the runtime starts
  // and sync stays off; when the words are needed sync is already on, but the runtime must not
  // start before the key is there.
  struct Case {
    const char* name;
    std::function<void(ShellOnboardingCapabilitiesTest&)> arrange;
    OnboardingCloudTabrelState::Kind expected;
    bool runtimeStarts;
    bool syncOn;
  };
  const std::vector<Case> cases{
      {"no server set", [](auto& t) { t.url.clear(); }, OnboardingCloudTabrelState::Kind::noExistingTabrel, true,
       false},
      {"empty server", [](auto&) {}, OnboardingCloudTabrelState::Kind::noExistingTabrel, true, false},
      {"this key",
       [&](auto& t) {
         t.keyManager->restoreTabrelKey(ownPhrase);
         t.putRecordSealedBy(ownPhrase);
       },
       OnboardingCloudTabrelState::Kind::existingTabrelKeyAvailable, true, true},
      {"another key",
       [&](auto& t) {
         t.keyManager->restoreTabrelKey(ownPhrase);
         t.putRecordSealedBy(freshPhrase());
       },
       OnboardingCloudTabrelState::Kind::recoveryRequired, false, true},
      {"no key here", [](auto& t) { t.putRecordSealedBy(freshPhrase()); },
       OnboardingCloudTabrelState::Kind::recoveryRequired, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys, settings and server are made anew for each case, so nothing leaks from the one before.
    // This has to come before arrange, which fills them, and before makeDelegate, which takes them
    // over.
    pellary::testing::TemporaryDirectory home;
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    defaults = DefaultsStore::shared(home.path() / "defaults.json");
    server =
        std::make_shared<pellary::testing::InMemoryCloudDatabase>(CouchSyncTransport::zoneName, home.path() / "assets");
    primaryKeys = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
    localKeys = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
    keyManager = std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<OpenSslCryptoBox>(),
                                                    std::make_shared<SystemSecureRandomGenerator>());
    url = serverAddress;
    starts = 0;
    connections = 0;
    c.arrange(*this);
    auto delegate = makeDelegate();

    EXPECT_EQ(resultOf(capabilities->inspectCloudTabrel()).kind(), c.expected);
    EXPECT_EQ(delegate->settingsModel()->snapshot().sync.isEnabled, c.syncOn);
    if (c.runtimeStarts) {
      EXPECT_TRUE(running(*delegate));
    } else {
      // A start could still be on its way through the event loop, so it gets 100 ms to show up
      // before the count is trusted to be zero.
      waitFor([] { return false; }, 100ms);
      EXPECT_EQ(starts.load(), 0);
    }
    if (url.empty()) {
      EXPECT_EQ(connections.load(), 0) << "no request without a server";
    }
    if (c.expected == OnboardingCloudTabrelState::Kind::existingTabrelKeyAvailable) {
      // boolean gives an optional, so this asks for a stored false; a key that was never written
      // would not be equal to it.
      EXPECT_EQ(defaults->boolean(TabrelSyncSession::bootstrapKey), false);
    }
  }
}

TEST_F(ShellOnboardingCapabilitiesTest, InspectionFailuresAreThrownAndStartNothing) {
  const std::vector<std::string> ownPhrase = freshPhrase();
  // The key is in place, so neither failure below can be put down to missing words.
  keyManager->restoreTabrelKey(ownPhrase);
  auto delegate = makeDelegate();

  // Damaged: sealed under this key, but its asset is gone.
  ClipPayload large = textClip();
  // One byte over the threshold, so that seal moves the image out into an asset. The short text
  // alone would leave nothing for assets.clear to take away.
  large.representations.push_back(
      {"public.png", Bytes(CloudPayloadCipher::standardAssetThreshold + 1, 3), std::nullopt});
  EncryptedCloudRecord damaged =
      CloudPayloadCipher(TabrelKeyManager::recoveredTabrelKey(ownPhrase), std::make_shared<OpenSslCryptoBox>())
          .seal(large);
  damaged.assets.clear();
  putRecord(damaged);
  EXPECT_FALSE(failureOf(capabilities->inspectCloudTabrel()).empty());

  // The next account request fails, as with a server that does not answer. The check has to report
  // that as a failure and not as an empty server.
  server->failNext("account", CloudError(cloud_error_code::networkUnavailable, "the server did not answer"));
  EXPECT_FALSE(failureOf(capabilities->inspectCloudTabrel()).empty());

  waitFor([] { return false; }, 100ms);
  EXPECT_EQ(starts.load(), 0);
  EXPECT_FALSE(delegate->settingsModel()->snapshot().sync.isEnabled);
}

// A record of a kind this computer does not know (one a newer version
// wrote, say) blocks nothing: the record after it speaks for the tabrel.
TEST_F(ShellOnboardingCapabilitiesTest, ARecordOfAKindThisComputerDoesNotKnowIsPassedOver) {
  const std::vector<std::string> ownPhrase = freshPhrase();
  keyManager->restoreTabrelKey(ownPhrase);
  // Sealed under this key, so only its kind keeps it from matching.
  const EncryptedCloudRecord sealed =
      CloudPayloadCipher(TabrelKeyManager::recoveredTabrelKey(ownPhrase), std::make_shared<OpenSslCryptoBox>())
          .seal(textClip());
  // Written out here and not through putRecord, because the type has to be changed between making
  // the record and storing it.
  auto writer = CouchSyncTransport::make(server, std::make_shared<pellary::testing::InMemorySyncStateStore>(),
                                         {CouchSyncTransport::zoneName, folder.path() / "other"});
  CloudRecord record = writer->makeRecord(sealed, {cloudRecordName(sealed), CouchSyncTransport::zoneName});
  record.recordType = "Snippet";
  server->putAsAnotherComputer(record);
  // A second record under the same key but of the ordinary type. The key can be found to match
  // only through this one.
  putRecordSealedBy(ownPhrase);
  auto delegate = makeDelegate();

  EXPECT_EQ(resultOf(capabilities->inspectCloudTabrel()).kind(),
            OnboardingCloudTabrelState::Kind::existingTabrelKeyAvailable);
  EXPECT_TRUE(running(*delegate));
  EXPECT_TRUE(delegate->settingsModel()->snapshot().sync.isEnabled);
}

TEST_F(ShellOnboardingCapabilitiesTest, UnlockingWithOtherWordsStoresNothing) {
  const std::vector<std::string> cloudPhrase = freshPhrase();
  putRecordSealedBy(cloudPhrase);
  auto delegate = makeDelegate();

  // These words are valid in themselves but belong to another key, so they are refused only
  // because they do not open the record on the server.
  EXPECT_FALSE(failureOf(capabilities->restoreCloudTabrel(qtWords(freshPhrase()))).empty());
  EXPECT_EQ(keyManager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);
  // Not even false may be stored: the entry must be absent, as it was before the attempt.
  EXPECT_FALSE(defaults->boolean(TabrelSyncSession::bootstrapKey).has_value());
  EXPECT_EQ(starts.load(), 0);

  std::vector<std::string> invalid = cloudPhrase;
  // This word is not in the BIP39 list, so the phrase is refused as words, whatever the server
  // holds.
  invalid[0] = "notaword";
  EXPECT_FALSE(failureOf(capabilities->restoreCloudTabrel(qtWords(invalid))).empty());
  EXPECT_EQ(keyManager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);
}

TEST_F(ShellOnboardingCapabilitiesTest, UnlockingWithTheWordsStoresTheKeyAndStartsEverything) {
  const std::vector<std::string> cloudPhrase = freshPhrase();
  putRecordSealedBy(cloudPhrase);
  auto delegate = makeDelegate();
  // Set as if an earlier check had asked for the words, so that the false expected below shows the
  // unlock took it back.
  delegate->settingsModel()->setCloudRecoveryRequired(true);

  EXPECT_EQ(failureOf(capabilities->restoreCloudTabrel(qtWords(cloudPhrase))), "");
  // The phrase made from the stored key is the one typed in, so it is the key of the server's
  // tabrel that was stored and not a new one.
  EXPECT_TRUE(keyManager->generateRecoveryPhrase() == cloudPhrase);
  EXPECT_EQ(defaults->boolean(TabrelSyncSession::bootstrapKey), false);
  EXPECT_TRUE(delegate->settingsModel()->snapshot().sync.isEnabled);
  EXPECT_FALSE(delegate->settingsModel()->cloudRecoveryRequired());
  EXPECT_TRUE(running(*delegate));
}

TEST_F(ShellOnboardingCapabilitiesTest, UnlockingAnEmptyServerIsUnavailable) {
  auto delegate = makeDelegate();
  // The words are valid, so only the empty server can be the reason for the failure.
  EXPECT_EQ(failureOf(capabilities->restoreCloudTabrel(qtWords(freshPhrase()))),
            PellaryApplicationError(PellaryApplicationErrorCode::cloudTabrelUnavailable).what());
}

TEST_F(ShellOnboardingCapabilitiesTest, ErasingEmptiesTheServerAndGivesANewKeyKeepingTheLocalRoot) {
  const std::vector<std::string> ownPhrase = freshPhrase();
  keyManager->restoreTabrelKey(ownPhrase);
  auto delegate = makeDelegate();
  delegate->runtimeStart().start();
  ASSERT_TRUE(running(*delegate));
  // A copy taken before the erase, to compare with the root afterwards. The erase replaces the
  // tabrel key and must leave this one as it is.
  const Bytes root = keyManager->localStorageRoot().bytes;
  // Sealed under a key this computer does not have: erasing must not depend on being able to read
  // what is there.
  putRecordSealedBy(freshPhrase());

  const QStringList phrase = resultOf(capabilities->resetCloudTabrel());
  ASSERT_EQ(phrase.size(), 24);
  EXPECT_TRUE(words(phrase) == keyManager->generateRecoveryPhrase());
  EXPECT_FALSE(words(phrase) == ownPhrase);
  EXPECT_TRUE(keyManager->localStorageRoot().bytes == root) << "the history on disk stays readable";
  EXPECT_EQ(server->recordCount(), 0u);
  EXPECT_EQ(defaults->boolean(TabrelSyncSession::bootstrapKey), false);
  EXPECT_TRUE(delegate->settingsModel()->snapshot().sync.isEnabled);
  // The new phrase is excluded from recording as soon as it is handed out, before anyone copies
  // it.
  EXPECT_TRUE(runtime->excludedPhrases().back() == joined(phrase));
}

// ---- through the model

TEST_F(ShellOnboardingCapabilitiesTest, TheModelFindsNoTabrelWithoutAServerAndTheRuntimeRuns) {
  url.clear();
  auto delegate = makeDelegate();
  // The chooser gives the first three positions, or fewer for a shorter phrase: 24 words give 0, 1
  // and 2, and two would give 0 and 1. The model is declared after the delegate whose settings it
  // uses, so it is destroyed first.
  ui::OnboardingViewModel model(*delegate->settingsModel(), capabilities, [](int n) {
    QList<int> all;
    for (int i = 0; i < std::min(n, 3); ++i) all.append(i);
    return all;
  });
  model.inspectCloudTabrel();
  ASSERT_TRUE(waitFor([&] { return model.cloudTabrelStateName() == "noExistingTabrel"; }));
  // Waited for before the phrase is asked for, since creating one without the runtime fails.
  EXPECT_TRUE(running(*delegate));
  model.setSyncEnabled(true);
  model.createRecoveryPhrase();
  ASSERT_TRUE(waitFor([&] { return model.recoveryWords().size() == 24; }));
  // The positions come from the chooser above, now that the words are there.
  EXPECT_EQ(model.verificationIndices(), (QList<int>{0, 1, 2}));
}

}  // namespace
}  // namespace pellary::app

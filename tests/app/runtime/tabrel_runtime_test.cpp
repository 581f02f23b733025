// The runtime over an in-memory clipboard and in-memory keyrings.
#include "app/runtime/tabrel_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/runtime/device_salt_keychain_store.h"
#include "app/runtime/tabrel_runtime_settings.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/database/database.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/app/runtime/support/manual_dispatch_queue.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/wait_for.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePasteboard;

using pellary::testing::waitFor;

class FakeWindows final : public ActiveWindowQuery {
 public:
  std::optional<ActiveWindowIdentity> activeWindow() const override {
    std::lock_guard lock(mutex);
    ++queries;
    if (!application) return std::nullopt;
    return ActiveWindowIdentity{.gtkApplicationId = application, .wmClassInstance = {}, .wmClassName = {}, .pid = {}};
  }
  mutable std::mutex mutex;
  std::optional<std::string> application;
  mutable int queries = 0;
};

class LockedKeychain final : public TabrelKeyStoring {
 public:
  std::optional<Bytes> readTabrelKey(TabrelKeyStorageLocation) override {
    throw PellaryCryptoError::keychainFailure(keychain_status::locked);
  }
  void writeTabrelKey(const Bytes&, TabrelKeyStorageLocation) override {}
  void deleteTabrelKey(TabrelKeyStorageLocation) override {}
  void addTabrelKey(const Bytes&, TabrelKeyStorageLocation) override {}
};

std::shared_ptr<QAInMemoryTabrelKeyStore> emptyKeychain() {
  return std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
}

class TabrelRuntimeTest : public ::testing::Test {
 protected:
  std::shared_ptr<TabrelRuntime> make(const ui::SettingsSnapshot& settings) {
    auto keyManager = std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<CryptoKitBox>(),
                                                         std::make_shared<SystemSecureRandomGenerator>());
    return TabrelRuntime::make(keyManager, settings,
                               {.pasteboard = pasteboard,
                                .applicationSupportURL = directory.path(),
                                .deviceSaltKeychain = saltKeychain,
                                .sourceResolver = std::make_shared<const AppKitClipboardSourceResolver>(
                                    windows, DesktopEntryIndex({directory.path() / "applications"}, "C"))});
  }

  // Another application copies text; returns once the monitor has read it
  // and asked for its source.
  void copy(const std::string& text, std::optional<std::string> application = std::nullopt) {
    int queries = 0;
    {
      std::lock_guard lock(windows->mutex);
      windows->application = std::move(application);
      queries = windows->queries;
    }
    auto read = std::make_shared<std::atomic<bool>>(false);
    pasteboard->onNextContentsRead = [read] { *read = true; };
    pasteboard->set({{"public.utf8-plain-text", text}});
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard lock(windows->mutex);
      return read->load() && windows->queries > queries;
    }));
  }

  std::optional<Clip> stored(TabrelRuntime& runtime, const std::string& text) {
    for (const Clip& clip : runtime.store()->recent(100)) {
      if (clip.fullText == text) return clip;
    }
    return std::nullopt;
  }

  // Captures are stored in clipboard order: once this one is in, every
  // earlier copy has been dealt with.
  void copyAndWaitUntilStored(TabrelRuntime& runtime, const std::string& text) {
    copy(text);
    ASSERT_TRUE(waitFor([&] { return stored(runtime, text).has_value(); })) << "not stored: " << text;
  }

  pellary::testing::TemporaryDirectory directory;
  std::shared_ptr<QAInMemoryTabrelKeyStore> primaryKeys = emptyKeychain();
  std::shared_ptr<QAInMemoryTabrelKeyStore> localKeys = emptyKeychain();
  std::shared_ptr<TabrelKeyStoring> saltKeychain = emptyKeychain();
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
};

TEST_F(TabrelRuntimeTest, TheUsersPrivacyRulesHoldFromTheFirstCaptureAndTheirLifetimesBecomeRules) {
  ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  settings.privacy.apply(ui::PrivacyPreset::balanced);
  auto runtime = make(settings);
  pasteboard->set({{"public.utf8-plain-text", std::string("there before the start")}});
  runtime->start(settings);

  copyAndWaitUntilStored(*runtime, "AKIAIOSFODNN7EXAMPLE");
  const Clip key = *stored(*runtime, "AKIAIOSFODNN7EXAMPLE");
  EXPECT_TRUE(key.isMasked);
  EXPECT_EQ(key.category, PrivacyCategory::apiKey);
  ASSERT_TRUE(key.expiresAt.has_value());
  EXPECT_EQ(*key.expiresAt - key.createdAt, 3'600);
  EXPECT_EQ(key.ttlSource, TTLSource::category);
  EXPECT_FALSE(stored(*runtime, "there before the start").has_value());

  EXPECT_EQ(runtime->store()->retentionRules().size(), 8u + 5u);
  const RetentionRule apiKeyRule = runtime->store()->retentionRules()[8];
  EXPECT_EQ(apiKeyRule.scope, RetentionScope::category);
  EXPECT_EQ(apiKeyRule.key, "api_key");
  EXPECT_EQ(apiKeyRule.ttl, 3'600);
}

TEST_F(TabrelRuntimeTest, DeniedApplicationsAndTheEntrySizeLimitComeFromTheSettingsAndOutlastAPause) {
  ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  settings.privacy.deniedApplications = {{.bundleIdentifier = "org.example.Vault",
                                          .appName = "Vault",
                                          .action = ui::PrivacyStorageAction::never,
                                          .duration = ui::TabrelDuration::never}};
  settings.tabrel.maximumEntryMegabytes = 1;
  auto runtime = make(settings);
  runtime->start(settings);
  const std::string large(1'048'577, 'x');

  auto checkPolicy = [&](const std::string& round) {
    copy("from the vault " + round, "org.example.Vault");
    copy(large);
    copyAndWaitUntilStored(*runtime, "sentinel " + round);
    EXPECT_FALSE(stored(*runtime, "from the vault " + round).has_value());
    EXPECT_FALSE(stored(*runtime, large).has_value());
  };
  checkPolicy("before");

  runtime->setCapturePaused(true);
  ClipboardRead read;
  read.changeCount = pasteboard->changeCount() + 1'000;
  read.representations = {ClipboardRepresentationRead("public.utf8-plain-text", bytesFromString("paused"))};
  EXPECT_EQ(runtime->monitor()->pipeline()->process(read).reason().kind, ClipboardCaptureIgnoreReason::Kind::paused);
  runtime->setCapturePaused(false);
  checkPolicy("after");
  copy(std::string(1'048'576, 'y'));
  ASSERT_TRUE(waitFor([&] { return stored(*runtime, std::string(1'048'576, 'y')).has_value(); }));
}

TEST_F(TabrelRuntimeTest, KindsAndApplicationsTheSettingsNeverStoreAreDroppedAndMaskedOnesMasked) {
  ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  for (auto& kind : settings.tabrel.kindRules) {
    if (kind.kind == ui::SettingsClipKind::url) kind.isStored = false;
  }
  settings.tabrel.appRules = {{.bundleIdentifier = "org.example.Chat",
                               .appName = "Chat",
                               .action = ui::PrivacyStorageAction::storeMasked,
                               .duration = ui::TabrelDuration::oneDay}};
  auto runtime = make(settings);
  runtime->start(settings);

  copy("https://example.com/private");
  copy("see you at noon", "org.example.Chat");
  copyAndWaitUntilStored(*runtime, "plain words");
  EXPECT_FALSE(stored(*runtime, "https://example.com/private").has_value());
  const auto chat = stored(*runtime, "see you at noon");
  ASSERT_TRUE(chat.has_value());
  EXPECT_TRUE(chat->isMasked);
  EXPECT_FALSE(stored(*runtime, "plain words")->isMasked);
}

TEST_F(TabrelRuntimeTest, TheSameSaltOpensTheHistoryAgainAndAnotherDoesNot) {
  const ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  {
    auto runtime = make(settings);
    runtime->start(settings);
    copyAndWaitUntilStored(*runtime, "kept across starts");
    runtime->stop();
  }
  {
    auto runtime = make(settings);
    EXPECT_TRUE(stored(*runtime, "kept across starts").has_value());
  }
  saltKeychain = emptyKeychain();
  try {
    make(settings);
    FAIL() << "a new salt opened the old history";
  } catch (const DatabaseError&) {
    EXPECT_NE(runtimeStartFailureMessage(std::current_exception()).find("could not be opened"), std::string::npos);
  }
}

TEST_F(TabrelRuntimeTest, ALockedKeyringStopsConstructionBeforeAnyKeyOrFileIsMade) {
  saltKeychain = std::make_shared<LockedKeychain>();
  try {
    make(ui::SettingsSnapshot::defaultSnapshot());
    FAIL() << "the runtime started without its salt";
  } catch (const DeviceSaltKeychainError& error) {
    EXPECT_EQ(error.status(), keychain_status::locked);
    const std::string message = runtimeStartFailureMessage(std::current_exception());
    EXPECT_NE(message.find("locked"), std::string::npos) << message;
    EXPECT_NE(message.find("com.norvik.pellary.device-salt"), std::string::npos) << message;
  }
  EXPECT_FALSE(primaryKeys->value(TabrelKeyStorageLocation::local).has_value());
  EXPECT_FALSE(localKeys->value(TabrelKeyStorageLocation::local).has_value());
  EXPECT_FALSE(fs::exists(directory.path() / "Pellary" / "tabrel.sqlite"));
}

TEST_F(TabrelRuntimeTest, ACaptureWhoseIngestionFailsStillAttemptsTheReap) {
  ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  for (auto& kind : settings.tabrel.kindRules) kind.isStored = false;  // ingestion ends with an error
  auto runtime = make(settings);
  testing::ManualDispatchQueue worker(true);
  ClipboardCaptureEvent event;
  event.snapshot.capturedAt = Date::fromSecondsSince1970(1'000);
  event.snapshot.representations = {{"public.utf8-plain-text", bytesFromString("refused"), std::nullopt}};
  event.contentHash = "abc";
  ASSERT_FALSE(runtime->retentionController()->lastAutomaticReap().has_value());
  TabrelRuntime::handleCapture(event, worker, runtime->ingestion(), runtime->retentionController(),
                               [] { return Date::fromSecondsSince1970(5'000); });
  EXPECT_EQ(runtime->retentionController()->lastAutomaticReap(), Date::fromSecondsSince1970(5'000));
}

TEST(TabrelRuntimeStorageTest, RemovingLocalStorageRemovesOnlyWhatIsThere) {
  pellary::testing::TemporaryDirectory directory;
  TabrelRuntime::removeLocalStorage(directory.path());
  const fs::path folder = directory.path() / "Pellary";
  EXPECT_TRUE(fs::is_directory(folder));

  std::ofstream(folder / "tabrel.sqlite-wal") << "journal";
  std::ofstream(folder / "other") << "kept";
  TabrelRuntime::removeLocalStorage(directory.path());
  EXPECT_FALSE(fs::exists(folder / "tabrel.sqlite-wal"));
  EXPECT_TRUE(fs::exists(folder / "other"));

  for (const char* name : {"tabrel.sqlite", "tabrel.sqlite-wal", "tabrel.sqlite-shm"}) std::ofstream(folder / name);
  fs::create_directories(folder / "blobs" / "ab");
  std::ofstream(folder / "blobs" / "ab" / "blob") << "sealed";
  TabrelRuntime::removeLocalStorage(directory.path());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pellary::app

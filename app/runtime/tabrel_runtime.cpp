#include "app/runtime/tabrel_runtime.h"

#include <future>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/runtime/clipboard_reader.h"
#include "app/runtime/device_salt_keychain_store.h"
#include "app/runtime/tabrel_runtime_settings.h"
#include "app/runtime/x11/clipboard_source_resolver.h"
#include "core/clip/clipboard_writer.h"
#include "core/clip/privacy_classifier.h"
#include "core/search/search_engine.h"
#include "core/store/database/runtime_paths.h"
#include "core/store/keys/keyring_items.h"
#include "core/store/keys/pellary_crypto_error.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key.h"
#include "core/store/retention/retention_engine.h"

namespace pellary::app {

namespace {

// Ingestion saves through this: the kind and application rules in force get
// their say before anything is written, so a kind or an application the
// user never wants stored is not stored, and one to be masked is masked.
class CaptureRetentionGate final : public ClipStore {
 public:
  // Ends an ingestion whose entry the rules do not let in.
  class Declined : public std::runtime_error {
   public:
    Declined() : std::runtime_error("the retention settings do not store this entry") {}
  };

  CaptureRetentionGate(std::shared_ptr<ClipStore> store, std::shared_ptr<TabrelRuntimeRetentionController> controller)
      : store_(std::move(store)), controller_(std::move(controller)) {}

  Clip save(const ClipPayload& payload) override {
    const RetentionAction action = controller_->captureAction(payload.clip);
    if (action == RetentionAction::never) throw Declined();
    if (action == RetentionAction::storeMasked && !payload.clip.isMasked) {
      ClipPayload masked = payload;
      masked.clip.isMasked = true;
      return store_->save(masked);
    }
    return store_->save(payload);
  }
  std::optional<ClipPayload> clip(const Uuid& uuid) override { return store_->clip(uuid); }
  std::optional<ClipPayload> clip(const std::string& contentHash) override { return store_->clip(contentHash); }
  void update(const Clip& clip) override { store_->update(clip); }
  void deleteClip(const Uuid& uuid, bool createTombstone) override { store_->deleteClip(uuid, createTombstone); }
  std::vector<Uuid> deleteAll(const std::string& sourceBundleID, bool createTombstones) override {
    return store_->deleteAll(sourceBundleID, createTombstones);
  }
  std::vector<Clip> recent(std::int64_t limit) override { return store_->recent(limit); }
  Subscription observeRecent(std::int64_t limit, ClipListHandler onList,
                             StreamCompletionHandler onCompletion) override {
    return store_->observeRecent(limit, std::move(onList), std::move(onCompletion));
  }
  std::vector<RetentionRule> retentionRules() override { return store_->retentionRules(); }
  void replaceRetentionRules(const std::vector<RetentionRule>& rules) override { store_->replaceRetentionRules(rules); }

 private:
  const std::shared_ptr<ClipStore> store_;
  const std::shared_ptr<TabrelRuntimeRetentionController> controller_;
};

std::set<std::string> passwordManagerBundleIDs() {
  return std::set<std::string>(passwordManagerBundleIDList.begin(), passwordManagerBundleIDList.end());
}

}  // namespace

std::shared_ptr<TabrelRuntime> TabrelRuntime::make(std::shared_ptr<TabrelKeyManager> keyManager,
                                                   const ui::SettingsSnapshot& settings,
                                                   TabrelRuntimeEnvironment environment) {
  if (!keyManager || !environment.pasteboard) throw std::invalid_argument("the runtime needs keys and a clipboard");

  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(environment.applicationSupportURL);

  std::shared_ptr<TabrelKeyStoring> saltKeychain = environment.deviceSaltKeychain;
  if (!saltKeychain) {
    saltKeychain = std::make_shared<SystemTabrelKeyStore>(DeviceSaltKeychainStore::runtimeService,
                                                          DeviceSaltKeychainStore::runtimeAccount);
  }
  Bytes deviceSalt =
      DeviceSaltKeychainStore(DeviceSaltKeychainStore::runtimeService, DeviceSaltKeychainStore::runtimeAccount,
                              saltKeychain, std::make_shared<SystemSecureRandomGenerator>())
          .loadOrCreate();

  // Both derivations read the root: make sure it exists before they start.
  keyManager->localStorageRoot();
  // A future of std::async waits for its task when dropped, so a failure of
  // one derivation still lets the other finish before the error leaves.
  auto databaseKeyTask = std::async(std::launch::async, [&keyManager, &deviceSalt] {
    return keyManager->deriveLocalStorageKey(DerivedKeyPurpose::database, deviceSalt);
  });
  auto blobKeyTask = std::async(std::launch::async, [&keyManager] {
    return keyManager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt);
  });
  Bytes databaseKey;
  Bytes blobKey;
  std::shared_ptr<DatabaseClipStore> store;
  try {
    databaseKey = databaseKeyTask.get();
    blobKey = blobKeyTask.get();
    store = std::make_shared<DatabaseClipStore>(paths.databaseURL, paths.blobDirectoryURL, databaseKey, blobKey,
                                                inlinePayloadLimit);
  } catch (...) {
    if (blobKeyTask.valid()) blobKeyTask.wait();
    secureZero(deviceSalt);
    secureZero(databaseKey);
    secureZero(blobKey);
    throw;
  }
  secureZero(deviceSalt);
  secureZero(databaseKey);
  secureZero(blobKey);

  std::shared_ptr<TabrelRuntime> runtime(new TabrelRuntime());
  runtime->store_ = store;

  const std::vector<PrivacyRule> rules = privacyRules(settings.privacy);
  auto classifier = std::make_shared<DefaultPrivacyClassifier>(passwordManagerBundleIDs(), std::set<std::string>{});
  runtime->retentionController_ = std::make_shared<TabrelRuntimeRetentionController>(
      store,
      [store](const TabrelRetentionConfiguration& configuration) {
        return std::make_shared<TabrelRetentionEngine>(store, store, store, configuration);
      },
      settings.tabrel, rules);
  runtime->ingestion_ = std::make_shared<ClipboardIngestionService>(
      std::make_shared<CaptureRetentionGate>(store, runtime->retentionController_), classifier, rules,
      defaultExpiry(settings.tabrel));

  runtime->captureWorker_ = std::make_shared<ThreadDispatchQueue>("com.norvik.pellary.capture-ingestion");
  auto onCapture = [worker = runtime->captureWorker_, ingestion = runtime->ingestion_,
                    controller = runtime->retentionController_](const ClipboardCaptureEvent& event) {
    handleCapture(event, *worker, ingestion, controller, &Date::now);
  };

  auto resolver =
      environment.sourceResolver ? environment.sourceResolver : std::make_shared<const AppKitClipboardSourceResolver>();
  auto reader = std::make_shared<const AppKitClipboardReader>(environment.pasteboard, resolver);
  runtime->policy_ = capturePolicy(settings, false);
  runtime->pipeline_ = std::make_shared<ClipboardCapturePipeline>(runtime->policy_);
  runtime->monitor_ = AppKitClipboardMonitor::create(reader, runtime->pipeline_, onCapture);

  auto client =
      std::make_shared<AppKitPasteboardClient>(environment.pasteboard, makeOwnWriteCallback(runtime->monitor_));
  runtime->writer_ = std::make_shared<AppKitClipboardWriter>(
      std::make_shared<TabrelClipboardWriter>(client, &Date::now, makeOwnWriteCallback(runtime->monitor_)));

  runtime->searchEngine_ =
      std::make_shared<TabrelSearchEngine>(store, searchFallbackCandidateLimit, SearchCalendar::current(), &Date::now);
  return runtime;
}

TabrelRuntime::~TabrelRuntime() {
  stop();
}

void TabrelRuntime::handleCapture(const ClipboardCaptureEvent& event, DispatchQueue& worker,
                                  const std::shared_ptr<ClipboardIngestionService>& ingestion,
                                  const std::shared_ptr<TabrelRuntimeRetentionController>& retentionController,
                                  const Clock& now) {
  worker.async([event, ingestion, retentionController, now] {
    try {
      ingestion->ingest(event);
    } catch (...) {
      // The next capture tries again; nothing here may stop capturing.
    }
    try {
      retentionController->automaticReap(now());
    } catch (...) {
      // A failed reap leaves the stamp, so the next capture reaps again.
    }
  });
}

void TabrelRuntime::start(const ui::SettingsSnapshot& settings) {
  applySettings(settings, true);
  monitor_->start();
}

void TabrelRuntime::stop() {
  if (monitor_) monitor_->stop();
  if (captureWorker_) captureWorker_->sync([] {});
}

void TabrelRuntime::applySettings(const ui::SettingsSnapshot& settings, bool reap) {
  const std::vector<PrivacyRule> rules = privacyRules(settings.privacy);
  ingestion_->updatePrivacyRules(rules);
  ingestion_->updateDefaultTTL(defaultExpiry(settings.tabrel));
  {
    std::lock_guard guard(policyMutex_);
    policy_ = capturePolicy(settings, policy_.isPaused);
    pipeline_->updatePolicy(policy_);
  }
  retentionController_->apply(settings.tabrel, rules, reap);
}

void TabrelRuntime::setCapturePaused(bool paused) {
  std::lock_guard guard(policyMutex_);
  policy_.isPaused = paused;
  pipeline_->updatePolicy(policy_);
}

void TabrelRuntime::removeLocalStorage(const std::optional<std::filesystem::path>& applicationSupportURL) {
  namespace fs = std::filesystem;
  const TabrelRuntimePaths paths = TabrelRuntimePaths::resolve(applicationSupportURL);
  const std::vector<fs::path> entries{
      paths.databaseURL,
      fs::path(paths.databaseURL.string() + "-wal"),
      fs::path(paths.databaseURL.string() + "-shm"),
      paths.blobDirectoryURL,
  };
  for (const fs::path& entry : entries) {
    if (!fs::exists(fs::symlink_status(entry))) continue;
    fs::remove_all(entry);  // throws on the first failure
  }
}

std::string runtimeStartFailureMessage(std::exception_ptr error) {
  const std::string saltItem = std::string("the device salt item (service \"") +
                               DeviceSaltKeychainStore::runtimeService + "\", account \"" +
                               DeviceSaltKeychainStore::runtimeAccount + "\")";
  auto keyringMessage = [](std::int32_t status, const std::string& what) -> std::string {
    switch (status) {
      case keychain_status::notAvailable:
        return "no Secret Service is available on this session bus, so " + what +
               " cannot be read. Pellary keeps its keys only there, never in a plain file. Start a Secret "
               "Service (for example gnome-keyring-daemon with its secrets component, or KWallet's Secret "
               "Service) in this desktop session and start Pellary again.";
      case keychain_status::locked:
        return "the default keyring of the Secret Service is locked, so " + what +
               " cannot be read. Unlock the keyring (your desktop's passwords and keys tool, or log in again) "
               "and start Pellary again.";
      default:
        return "the Secret Service refused to give " + what + " (status " + std::to_string(status) +
               "). Check that the default keyring is unlocked and start Pellary again.";
    }
  };
  try {
    std::rethrow_exception(error);
  } catch (const DeviceSaltKeychainError& e) {
    if (e.code() == DeviceSaltKeychainError::Code::invalidStoredSalt) {
      return "Pellary cannot start: " + saltItem +
             " in the Secret Service is damaged (it is not 32 bytes long). It was left unchanged; without it the "
             "existing history cannot be opened.";
    }
    return "Pellary cannot start: " + keyringMessage(e.status(), saltItem);
  } catch (const PellaryCryptoError& e) {
    if (e.code() == PellaryCryptoError::Code::keychainFailure) {
      return "Pellary cannot start: " + keyringMessage(e.status(), std::string("the history key (service \"") +
                                                                       keyring::tabrelKey.service + "\")");
    }
    return std::string("Pellary cannot start: ") + e.what();
  } catch (const DatabaseError& e) {
    return std::string("Pellary cannot start: the history database could not be opened (") + e.what() +
           "). If the device salt or the history key was replaced, the existing history cannot be read.";
  } catch (const std::exception& e) {
    return std::string("Pellary cannot start: ") + e.what();
  } catch (...) {
    return "Pellary cannot start: an unknown failure.";
  }
}

}  // namespace pellary::app

/*
 * Lets a test play the runtime behind the shell: it hands in the collaborators and failures it
 * wants, lets the shell call, then reads back what was asked. Settings calls go into one list with
 * the snapshot they carried, so the order of capture and retention steps can be checked; most
 * other requests leave just a name in a second list. Lists of recent clips and diagnostics flow
 * the other way, from the publish methods through broadcasts to the shell's subscribers. The mutex
 * guards the recorded and configured state, and the condition variable lets a test stop the
 * shell's worker inside a capture call.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/foundation/shell_runtime.h"

namespace pellary::app::testing {

// A runtime that records what the shell asks of it, for tests without a
// store or a keyring. Thread-safe: the shell calls it from its worker.
class FakeShellRuntime final : public ShellRuntime {
 public:
  // One settings call as it arrived. A capture step has no reaping to ask for, so its `reap` is
  // false.
  struct Application {
    std::string step;  // "capture" or "retention"
    SettingsSnapshot settings;
    bool reap = false;
  };

  void applyCaptureSettings(const SettingsSnapshot& settings) override {
    std::unique_lock lock(mutex_);
    applications_.push_back({"capture", settings, false});
    // Recorded and counted before the wait, so waitForCaptureCalls() returns while the call is
    // still held. The wait gives up the mutex, which keeps the getters and holdCapture() usable
    // meanwhile.
    ++captureCalls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holdCapture_; });
  }
  void applyRetentionSettings(const SettingsSnapshot& settings, bool reap) override {
    std::lock_guard lock(mutex_);
    applications_.push_back({"retention", settings, reap});
    // Thrown after the record, so a test can see which settings the failed attempt carried.
    if (failRetention_) throw std::runtime_error("the rules could not be written");
  }
  // An empty preview whatever the settings, and the request is not recorded.
  RetentionPreviewResult previewRetention(const TabrelSettingsState&, const PrivacySettingsState&) override {
    return {};
  }
  void compressTabrel() override { record("compress"); }
  void deleteTabrel() override { record("delete"); }
  TabrelStoreStatistics statistics() override {
    // record() takes the same mutex and std::mutex is not recursive, so the lock must come after
    // it; the other way round would deadlock.
    record("statistics");
    std::lock_guard lock(mutex_);
    return statistics_;
  }
  Subscription observeRecent(std::int64_t, std::function<void(const std::vector<Clip>&)> onList,
                             std::function<void(std::exception_ptr)> onEnd) override {
    // Sends nothing at once from here; the test feeds subscribers through publishRecent().
    return recent_.subscribe(std::move(onList), std::move(onEnd));
  }
  Subscription observeCaptureDiagnostics(std::function<void(const CaptureDiagnostic&)> handler) override {
    return diagnostics_.subscribe(std::move(handler));
  }
  std::shared_ptr<SearchEngine> searchEngine() const override { return nullptr; }
  std::shared_ptr<ClipStore> store() const override {
    // Null until the test sets one, as with the writer, the integration service and the pasteboard
    // client.
    std::lock_guard lock(mutex_);
    return store_;
  }
  std::shared_ptr<ClipboardWriting> clipboardWriter() const override {
    std::lock_guard lock(mutex_);
    return writer_;
  }
  std::shared_ptr<PellaryIntegrationServicing> makeIntegrationService(std::shared_ptr<StaticSnippetLibrary>) override {
    record("integration");
    std::lock_guard lock(mutex_);
    return integrationService_;
  }
  void stop() override { record("stop"); }
  std::shared_ptr<ClipboardPasteboardClient> pasteboardClient() const override {
    std::lock_guard lock(mutex_);
    return pasteboardClient_;
  }
  // Keeps the phrase for comparisons and its hash for printing: a failing
  // check never shows the words.
  void excludeRecoveryPhrase(const std::string& phrase) override {
    std::lock_guard lock(mutex_);
    // Just the method's name goes into the call log, so printing calls() cannot reveal a phrase.
    calls_.push_back("excludeRecoveryPhrase");
    excludedPhraseHashes_.push_back(std::hash<std::string>{}(phrase));
    excludedPhrases_.push_back(phrase);
  }

  void setPasteboardClient(std::shared_ptr<ClipboardPasteboardClient> client) {
    std::lock_guard lock(mutex_);
    pasteboardClient_ = std::move(client);
  }
  // Compare, don't print: these are recovery phrases.
  std::vector<std::string> excludedPhrases() const {
    std::lock_guard lock(mutex_);
    return excludedPhrases_;
  }

  void publishRecent(const std::vector<Clip>& clips) { recent_.publish(clips); }
  // What makeIntegrationService() gives; none unless set.
  void setIntegrationService(std::shared_ptr<PellaryIntegrationServicing> service) {
    std::lock_guard lock(mutex_);
    integrationService_ = std::move(service);
  }
  void setStore(std::shared_ptr<ClipStore> store) {
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
  }
  void setClipboardWriter(std::shared_ptr<ClipboardWriting> writer) {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
  }
  void publishDiagnostic(const CaptureDiagnostic& diagnostic) { diagnostics_.publish(diagnostic); }
  // While held, a capture-settings call waits inside (the shell's worker is busy).
  void holdCapture(bool hold) {
    {
      std::lock_guard lock(mutex_);
      holdCapture_ = hold;
    }
    // Notified after the inner scope has released the mutex, so the woken worker can take it
    // straight away.
    changed_.notify_all();
  }
  // Waits until `count` capture-settings calls have begun.
  bool waitForCaptureCalls(int count) {
    std::unique_lock lock(mutex_);
    // False after five seconds. captureCalls_ never goes back, so after two earlier calls a test
    // waits for 3 to see the next one.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return captureCalls_ >= count; });
  }
  void setFailRetention(bool fail) {
    std::lock_guard lock(mutex_);
    failRetention_ = fail;
  }
  void setStatistics(TabrelStoreStatistics statistics) {
    std::lock_guard lock(mutex_);
    statistics_ = std::move(statistics);
  }

  std::vector<Application> applications() const {
    std::lock_guard lock(mutex_);
    return applications_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::size_t> excludedPhraseHashes() const {
    std::lock_guard lock(mutex_);
    return excludedPhraseHashes_;
  }
  // Counts exact matches in the call log. Capture and retention steps are not there; look for them
  // in applications().
  int count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }

 private:
  // Takes the mutex itself, so call it with the mutex free.
  void record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holdCapture_ = false;
  int captureCalls_ = 0;
  std::vector<Application> applications_;
  std::vector<std::string> calls_;
  std::vector<std::size_t> excludedPhraseHashes_;
  bool failRetention_ = false;
  TabrelStoreStatistics statistics_;
  std::shared_ptr<ClipStore> store_;
  std::shared_ptr<ClipboardWriting> writer_;
  std::shared_ptr<PellaryIntegrationServicing> integrationService_;
  std::shared_ptr<ClipboardPasteboardClient> pasteboardClient_;
  std::vector<std::string> excludedPhrases_;
  Broadcast<std::vector<Clip>> recent_;
  Broadcast<CaptureDiagnostic> diagnostics_;
};

}  // namespace pellary::app::testing

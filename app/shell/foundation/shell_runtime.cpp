/*
 * Passes the shell's requests on to a shared TabrelRuntime, some directly and some through its
 * store or retention controller. It adds no locking, threads or error handling, so calls block as
 * long as the runtime does and exceptions reach the caller unchanged.
 */
#include "app/shell/foundation/shell_runtime.h"

#include <utility>

#include "app/runtime/tabrel_runtime.h"
#include "app/runtime/tabrel_runtime_settings.h"

namespace pellary::app {

// The runtime must not be null: the forwarding methods dereference it without a check.
TabrelShellRuntime::TabrelShellRuntime(std::shared_ptr<TabrelRuntime> runtime) : runtime_(std::move(runtime)) {}

void TabrelShellRuntime::applyCaptureSettings(const SettingsSnapshot& settings) {
  runtime_->applyCaptureSettings(settings);
}

void TabrelShellRuntime::applyRetentionSettings(const SettingsSnapshot& settings, bool reap) {
  runtime_->applyRetentionSettings(settings, reap);
}

RetentionPreviewResult TabrelShellRuntime::previewRetention(const TabrelSettingsState& proposed,
                                                            const PrivacySettingsState& privacy) {
  // Only the privacy state is converted, into the rules the controller compares with; the proposed
  // settings go through as given.
  return runtime_->retentionController()->preview(proposed, privacyRules(privacy));
}

void TabrelShellRuntime::compressTabrel() {
  // The free share is a fraction: of 1000 pages, 200 free ones are the threshold.
  runtime_->store()->vacuumIfNeeded(0.2);
}

void TabrelShellRuntime::deleteTabrel() {
  runtime_->store()->deleteEntireTabrel(true);
}

TabrelStoreStatistics TabrelShellRuntime::statistics() {
  return runtime_->store()->statistics();
}

Subscription TabrelShellRuntime::observeRecent(std::int64_t limit, std::function<void(const std::vector<Clip>&)> onList,
                                               std::function<void(std::exception_ptr)> onEnd) {
  // Both callbacks are moved on and nothing is kept here, so the returned subscription is the
  // caller's one hold on the stream.
  return runtime_->store()->observeRecent(limit, std::move(onList), std::move(onEnd));
}

Subscription TabrelShellRuntime::observeCaptureDiagnostics(std::function<void(const CaptureDiagnostic&)> handler) {
  return runtime_->observeCaptureDiagnostics(std::move(handler));
}

std::shared_ptr<SearchEngine> TabrelShellRuntime::searchEngine() const {
  return runtime_->searchEngine();
}

std::shared_ptr<ClipStore> TabrelShellRuntime::store() const {
  return runtime_->store();
}

std::shared_ptr<ClipboardWriting> TabrelShellRuntime::clipboardWriter() const {
  return runtime_->writer();
}

std::shared_ptr<ClipboardPasteboardClient> TabrelShellRuntime::pasteboardClient() const {
  return runtime_->pasteboardClient();
}

void TabrelShellRuntime::excludeRecoveryPhrase(const std::string& phrase) {
  runtime_->excludeRecoveryPhrase(phrase);
}

std::shared_ptr<PellaryIntegrationServicing> TabrelShellRuntime::makeIntegrationService(
    std::shared_ptr<StaticSnippetLibrary> snippetLibrary) {
  return runtime_->makeIntegrationService(std::move(snippetLibrary));
}

void TabrelShellRuntime::stop() {
  // The pointer is kept after stopping, so the accessors still reach the runtime's objects.
  runtime_->stop();
}

}  // namespace pellary::app

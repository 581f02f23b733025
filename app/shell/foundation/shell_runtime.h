#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/runtime/capture_diagnostics.h"
#include "core/automation/integration_service.h"
#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/broadcast.h"
#include "core/search/search_model.h"
#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"
#include "core/snippets/snippet_library.h"
#include "core/store/database/tabrel_store_statistics.h"

namespace pellary::app {

class TabrelRuntime;

// What the shell asks of a running capture runtime. The program's is the
// TabrelRuntime (TabrelShellRuntime); tests give the shell a fake. Every
// operation may block on the store and is called off the GUI thread, except
// the accessors and the subscriptions.
class ShellRuntime {
 public:
  virtual ~ShellRuntime() = default;

  // Privacy rules, default expiry and capture policy into the capture path.
  virtual void applyCaptureSettings(const SettingsSnapshot& settings) = 0;
  // Retention rules into the store; with `reap` a reap runs at once. Throws
  // the store's error.
  virtual void applyRetentionSettings(const SettingsSnapshot& settings, bool reap) = 0;
  virtual RetentionPreviewResult previewRetention(const TabrelSettingsState& proposed,
                                                  const PrivacySettingsState& privacy) = 0;
  // Vacuums when at least a fifth of the pages is free.
  virtual void compressTabrel() = 0;
  // Deletes every entry, with tombstones.
  virtual void deleteTabrel() = 0;
  virtual TabrelStoreStatistics statistics() = 0;

  // The newest `limit` entries now and after every change, on a thread of
  // the store's; `onEnd` once the stream ends or fails.
  virtual Subscription observeRecent(std::int64_t limit, std::function<void(const std::vector<Clip>&)> onList,
                                     std::function<void(std::exception_ptr)> onEnd) = 0;
  virtual Subscription observeCaptureDiagnostics(std::function<void(const CaptureDiagnostic&)> handler) = 0;

  // Null in a runtime that has none (tests).
  virtual std::shared_ptr<SearchEngine> searchEngine() const = 0;
  virtual std::shared_ptr<ClipStore> store() const = 0;
  // The writer whose writes the capture skips; null when the runtime has none.
  virtual std::shared_ptr<ClipboardWriting> clipboardWriter() const { return nullptr; }
  // Its client, writing representations as given, also skipped by the
  // capture; null when the runtime has none.
  virtual std::shared_ptr<ClipboardPasteboardClient> pasteboardClient() const { return nullptr; }
  // Keeps every copy of the recovery phrase out of the tabrel from now on.
  virtual void excludeRecoveryPhrase(const std::string& phrase) = 0;
  virtual std::shared_ptr<PellaryIntegrationServicing> makeIntegrationService(
      std::shared_ptr<StaticSnippetLibrary> snippetLibrary) = 0;

  // Stops the monitor and waits for the captures handed over.
  virtual void stop() = 0;
};

// The shell's view of the program's TabrelRuntime.
class TabrelShellRuntime final : public ShellRuntime {
 public:
  explicit TabrelShellRuntime(std::shared_ptr<TabrelRuntime> runtime);

  void applyCaptureSettings(const SettingsSnapshot& settings) override;
  void applyRetentionSettings(const SettingsSnapshot& settings, bool reap) override;
  RetentionPreviewResult previewRetention(const TabrelSettingsState& proposed,
                                          const PrivacySettingsState& privacy) override;
  void compressTabrel() override;
  void deleteTabrel() override;
  TabrelStoreStatistics statistics() override;
  Subscription observeRecent(std::int64_t limit, std::function<void(const std::vector<Clip>&)> onList,
                             std::function<void(std::exception_ptr)> onEnd) override;
  Subscription observeCaptureDiagnostics(std::function<void(const CaptureDiagnostic&)> handler) override;
  std::shared_ptr<SearchEngine> searchEngine() const override;
  std::shared_ptr<ClipStore> store() const override;
  std::shared_ptr<ClipboardWriting> clipboardWriter() const override;
  std::shared_ptr<ClipboardPasteboardClient> pasteboardClient() const override;
  void excludeRecoveryPhrase(const std::string& phrase) override;
  std::shared_ptr<PellaryIntegrationServicing> makeIntegrationService(
      std::shared_ptr<StaticSnippetLibrary> snippetLibrary) override;
  void stop() override;

  const std::shared_ptr<TabrelRuntime>& runtime() const { return runtime_; }

 private:
  std::shared_ptr<TabrelRuntime> runtime_;
};

}  // namespace pellary::app

// app/runtime: the running capture stack and its desktop adapters. The
// runtime builds the store, keys, capture pipeline, ingestion, retention and
// search in a fixed order; the adapters meet the desktop: the Qt clipboard,
// the Secret Service device salt, desktop entries, and the X11 clients in
// x11/. This header is the runtime itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/runtime/capture_diagnostics.h"
#include "app/runtime/clipboard_keeper.h"
#include "app/runtime/clipboard_monitor.h"
#include "app/runtime/clock_record.h"
#include "app/runtime/data_folder_lock.h"
#include "app/runtime/dispatch_queue.h"
#include "app/runtime/pasteboard.h"
#include "app/runtime/pasteboard_writer.h"
#include "app/runtime/tabrel_capture_recorder.h"
#include "app/runtime/tabrel_runtime_retention_controller.h"
#include "core/automation/integration_service.h"
#include "core/clip/capture_types.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/foundation/mutex.h"
#include "core/search/search_model.h"
#include "core/settings/settings_snapshot.h"
#include "core/snippets/snippet_library.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/store/keys/tabrel_key_store.h"

namespace pellary {
struct TabrelRuntimePaths;
}  // namespace pellary

namespace pellary::app {

class CleanEndRecord;
class TabrelRuntimeClock;

// What the runtime is built over besides the key manager and the settings.
struct TabrelRuntimeEnvironment {
  // The desktop clipboard (a QtClipboardPasteboard in the program).
  std::shared_ptr<Pasteboard> pasteboard;
  // The folder beneath which "Pellary" is kept; the user's data folder when absent.
  std::optional<std::filesystem::path> applicationSupportURL;
  // Where the device salt item lives; the Secret Service when absent.
  std::shared_ptr<TabrelKeyStoring> deviceSaltKeyring;
  // Names the source of each copy; the active window's application when absent.
  std::shared_ptr<const X11ClipboardSourceResolver> sourceResolver;
  // The serial worker that stores captures and runs the upkeep timer; a
  // thread of its own when absent.
  std::shared_ptr<DispatchQueue> captureWorker;
  // The clock of expiry dates and reaps; the system clock when absent.
  Clock now;
  // The computer's running time, against which a change of the clock is
  // seen; the system's when absent, and one that agrees with `now` when only
  // that is given.
  BootClock bootClock = nullptr;
  // Told once, when the history file was found empty and a new, empty
  // history was begun in it; nowhere when absent.
  std::function<void(const std::string& notice)> notice;
  // A history file up to this size has every page read before the runtime
  // exists; a larger one is read after the start, since reading a long
  // history takes seconds, on a connection of its own so that copies do not
  // wait for it. Damage found then stops capturing on the capture worker.
  std::uintmax_t integrityCheckAtOpeningLimit = 4 * 1024 * 1024;
  // Where that later check runs; a thread of its own when absent.
  std::shared_ptr<DispatchQueue> integrityCheckWorker = nullptr;
  // Told once, when the clock is found behind the history's time; nowhere
  // when absent.
  std::function<void(const std::string& line)> clockBehind = nullptr;
  // Told once per copy turned away for its size, with its type and size
  // only; nowhere when absent. On the capture queue.
  std::function<void(const std::string& line)> oversizeCopy = nullptr;
};

// The running capture and storage stack: the encrypted store, the capture
// path from the clipboard monitor through the pipeline into ingestion, the
// retention controller, the clipboard writer and the search engine, built
// once in a fixed order. Building it captures nothing; start() does.
class TabrelRuntime : public std::enable_shared_from_this<TabrelRuntime> {
 public:
  static constexpr std::int64_t inlinePayloadLimit = 262'144;
  static constexpr std::int64_t searchFallbackCandidateLimit = 100'000;
  // How often the upkeep runs while capturing: saving copies that wait for
  // the store, and the reap (which its own gate keeps to once a minute).
  static constexpr std::chrono::milliseconds upkeepInterval{60'000};

  // Resolves the paths and locks the data folder against other processes
  // (AlreadyRunningError when one holds it), then loads the device salt (or
  // creates it when there is no history yet: with a history and no salt it
  // fails with missingSalt), derives the database and blob keys, opens the
  // store and wires the rest with the user's privacy rules, default expiry
  // and capture policy. Throws whatever a step throws (a keyring failure
  // before any key is derived); nothing is left behind then. Blocks on the
  // keyring and the database: call it on the GUI thread only before the
  // event loop runs, or on a worker.
  static std::shared_ptr<TabrelRuntime> make(std::shared_ptr<TabrelKeyManager> keyManager,
                                             const SettingsSnapshot& settings, TabrelRuntimeEnvironment environment);

  ~TabrelRuntime();
  TabrelRuntime(const TabrelRuntime&) = delete;
  TabrelRuntime& operator=(const TabrelRuntime&) = delete;

  // Applies the settings, starts the monitor (what the clipboard holds at
  // that moment is never captured), then reaps on the capture worker, ahead
  // of any capture, without holding up the start, and starts the upkeep
  // timer.
  void start(const SettingsSnapshot& settings);
  // Stops the monitor and the timer and waits until every capture already
  // handed over is dealt with. The store closes (and the data folder is
  // unlocked) when the last holder lets go of the runtime.
  void stop();

  // Privacy rules and default expiry into ingestion, the capture policy
  // (keeping the pause) into the pipeline, the retention settings into the
  // controller and the store's rules; reaps at once when asked. Throws the
  // retention controller's error after everything else is in place.
  void applySettings(const SettingsSnapshot& settings, bool reap);
  // The two halves of applySettings, for a caller that may stop between them:
  // what captures are held to (privacy rules, default expiry, capture policy
  // keeping the pause), then the retention settings (throws as above).
  void applyCaptureSettings(const SettingsSnapshot& settings);
  void applyRetentionSettings(const SettingsSnapshot& settings, bool reap);
  // Changes the pause flag only.
  void setCapturePaused(bool paused);
  // The capture ignores this recovery phrase from now on (see
  // ClipboardCapturePipeline::excludeRecoveryPhrase).
  void excludeRecoveryPhrase(std::string_view phrase) { pipeline_->excludeRecoveryPhrase(phrase); }

  // The back end of the automation front ends, over a search engine of its
  // own (so that the panel's searches and callers' never end each other),
  // this runtime's store and writer and the given library. Its callbacks read the
  // clipboard through a reader of their own, store outside inputs
  // (storeServiceInput), clear every unpinned entry with tombstones and
  // change the pause flag. The service keeps the runtime alive.
  std::shared_ptr<LivePellaryIntegrationService> makeIntegrationService(
      std::shared_ptr<StaticSnippetLibrary> snippetLibrary);
  // Stores an outside input as a new capture, past the capture pipeline but
  // normalised like a read and held to the settings' size limit (see
  // keptServiceRepresentations), then reaps when a minute has passed. Throws
  // PellaryIntegrationError or the store's error; nothing is stored then.
  void storeServiceInput(const ServiceClipboardInput& input);

  const std::shared_ptr<SearchEngine>& searchEngine() const { return searchEngine_; }
  const std::shared_ptr<TabrelClipboardWriter>& writer() const { return writer_; }
  // The writer's client: puts representations on the clipboard as they are,
  // marked as our own writes, so the capture skips them.
  const std::shared_ptr<DesktopPasteboardClient>& pasteboardClient() const { return pasteboardClient_; }
  const std::shared_ptr<DatabaseClipStore>& store() const { return store_; }
  const std::shared_ptr<ClipboardMonitor>& monitor() const { return monitor_; }
  const std::shared_ptr<ClipboardIngestionService>& ingestion() const { return ingestion_; }
  const std::shared_ptr<TabrelRuntimeRetentionController>& retentionController() const { return retentionController_; }
  const std::shared_ptr<TabrelCaptureRecorder>& recorder() const { return recorder_; }

  // Failed captures and failed upkeep, on the capture worker's thread. After
  // storeDeleted nothing more is written: the program should end.
  Subscription observeCaptureDiagnostics(std::function<void(const CaptureDiagnostic&)> handler);

  // Removes the database, its journal files and the blob folder; the device
  // salt and the keys stay. A missing entry is no error.
  static void removeLocalStorage(const std::optional<std::filesystem::path>& applicationSupportURL = std::nullopt);
  // Moves a damaged database, its journal files and its blob folder into one
  // new folder "tabrel.damaged-<UTC time>" beside them, under their own
  // names, so that the next start begins a new history and the damaged one
  // is kept whole for a repair. Only with no runtime running.
  static void setDamagedHistoryAside(const std::optional<std::filesystem::path>& applicationSupportURL = std::nullopt);

  // The monitor's capture callback: hands the event to `worker`, which
  // records it (see TabrelCaptureRecorder).
  static void handleCapture(ClipboardCaptureEvent event, DispatchQueue& worker,
                            const std::shared_ptr<TabrelCaptureRecorder>& recorder);

 private:
  TabrelRuntime() = default;

  // The parts of make, each over the parts made before it.
  struct OpenedStore;
  static OpenedStore openStore(TabrelKeyManager& keyManager, const TabrelRuntimePaths& paths,
                               const TabrelRuntimeEnvironment& environment);
  void makeIngestion(const SettingsSnapshot& settings);
  void handOverCheckpoints(std::shared_ptr<Database> checkpointer);
  void wireCapture(const SettingsSnapshot& settings, const TabrelRuntimeEnvironment& environment);

  // Declared first, so that it is released last, once the store is closed.
  std::unique_ptr<DataFolderLock> folderLock_;
  std::shared_ptr<SearchEngine> searchEngine_;
  std::shared_ptr<TabrelClipboardWriter> writer_;
  std::shared_ptr<DesktopPasteboardClient> pasteboardClient_;
  std::shared_ptr<DatabaseClipStore> store_;
  std::unique_ptr<TabrelRuntimeClock> clock_;
  std::shared_ptr<CleanEndRecord> cleanEnd_;
  std::shared_ptr<ClipboardMonitor> monitor_;
  Subscription oversizeCopies_;
  std::shared_ptr<ClipboardIngestionService> ingestion_;
  std::shared_ptr<TabrelRuntimeRetentionController> retentionController_;
  std::shared_ptr<ClipboardCapturePipeline> pipeline_;
  std::shared_ptr<DispatchQueue> captureWorker_;
  std::shared_ptr<TabrelCaptureRecorder> recorder_;
  std::shared_ptr<ClipboardKeeper> keeper_;
  // The read-only connection and worker of the check after the start, until it runs.
  std::shared_ptr<Database> integrityChecker_;
  std::shared_ptr<DispatchQueue> integrityCheckWorker_;
  // Checkpoints the store's log off the capture path.
  std::shared_ptr<DispatchQueue> checkpointWorker_;
  std::shared_ptr<Pasteboard> pasteboard_;
  std::shared_ptr<const X11ClipboardSourceResolver> sourceResolver_;
  Clock now_;

  Mutex timerMutex_;
  std::unique_ptr<DispatchTimer> upkeepTimer_ PELLARY_GUARDED_BY(timerMutex_);  // while started

  // Held while a policy is computed and handed to the pipeline, so that a
  // pause and a settings change cannot undo each other.
  Mutex policyMutex_;
  ClipboardCapturePolicy policy_ PELLARY_GUARDED_BY(policyMutex_);  // what the pipeline was last given
};

// The line for a copy turned away for its size: its type and sizes, never
// its content.
std::string oversizeCopyMessage(const ClipboardMonitor::OversizeCopy& copy);

// What to tell the user when the runtime could not be built: which service
// failed and what to do. Never holds clip text or key material.
std::string runtimeStartFailureMessage(std::exception_ptr error);
// Whether a failed start found the history database damaged, which setting
// it aside and beginning a new one would get past.
bool isDamagedHistoryFailure(std::exception_ptr error);

}  // namespace pellary::app

/*
 * Carries out the onboarding steps: practising the shortcut, making and copying a recovery phrase,
 * and inspecting, restoring or resetting the tabrel on the sync server. The slow steps share one
 * path: read what is needed from the Shell on the GUI thread, run the work through
 * settleOnWorker(), then let a local Then change settings or start the runtime back on the GUI
 * thread and settle the promise. Closures share the Shell, not this object, so they may outlive
 * it, and they check `lifetime` before using it. Restore and reset take sync down, so they must
 * end in linked() or notLinked() to bring it up again.
 */
#include "app/shell/launch/shell_onboarding_capabilities.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/runtime/clipboard_type_mapping.h"
#include "app/runtime/desktop_entries.h"
#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/pellary_application_error.h"
#include "app/shell/sync/cloud_tabrel_linking.h"
#include "core/clip/type_identifiers.h"
#include "core/store/keys/crypto_authentication_failure.h"
#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/cloud_tabrel_discovery.h"
#include "core/sync/couch_sync_transport.h"
#include "core/sync/sync_state_store.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using ui::OnboardingCloudTabrelState;
using ui::RecoveryPhraseCopyOutcome;

// The value of work that returns nothing: std::optional<void> is not allowed, so settleOnWorker()
// carries this for a QFuture<void>.
struct Done {};

// QPromise can be moved but not copied, so a shared pointer lets several callbacks hold the same
// one. If the last holder goes away before finish(), Qt cancels the future.
template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  return promise;
}

// The result must be added before finish(), after which the future accepts no more. Each promise
// is therefore settled once, by this or by fail().
template <class T>
void fulfil(QPromise<T>& promise, T value) {
  promise.addResult(std::move(value));
  promise.finish();
}

// Takes a value like the template above, so that callers settle void and non-void promises in the
// same form.
inline void fulfil(QPromise<void>& promise, Done) {
  promise.finish();
}

template <class T>
void fail(QPromise<T>& promise, std::exception_ptr error) {
  promise.setException(error);
  promise.finish();
}

// Lets a precondition fail through the future, like an error from the worker, so the caller has a
// single place to handle both.
template <class T>
QFuture<T> failedFuture(PellaryApplicationErrorCode code) {
  auto promise = startedPromise<T>();
  fail(*promise, std::make_exception_ptr(PellaryApplicationError(code)));
  return promise->future();
}

template <class T>
QFuture<T> readyFuture(T value) {
  auto promise = startedPromise<T>();
  fulfil(*promise, std::move(value));
  return promise->future();
}

std::vector<std::string> toStd(const QStringList& words) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(words.size()));
  for (const QString& word : words) out.push_back(word.toStdString());
  return out;
}

QStringList toQt(const std::vector<std::string>& words) {
  QStringList out;
  for (const std::string& word : words) out.append(QString::fromStdString(word));
  return out;
}

// Puts one space between words and none at the ends: "one", "two", "three" becomes "one two
// three". This is the text handed to excludeRecoveryPhrase().
std::string joined(const std::vector<std::string>& words) {
  std::string phrase;
  for (const std::string& word : words) {
    if (!phrase.empty()) phrase += ' ';
    phrase += word;
  }
  return phrase;
}

}  // namespace

// ---- password managers

const std::vector<std::string>& recoveryPhraseDestinationIds() {
  // Serves two purposes: the order in which destinations are listed, and the set of ids
  // openDesktopApplication() agrees to launch. An id added here is allowed in both.
  static const std::vector<std::string> ids{"org.keepassxc.KeePassXC", "1password",
                                            "com.bitwarden.desktop",   "bitwarden",
                                            "org.gnome.World.Secrets", "keepass2"};
  return ids;
}

// An empty result from `locate` means not installed. An entry without a name is listed under its
// id.
std::vector<ui::RecoveryPhraseDestination> installedRecoveryPhraseDestinations(
    const std::function<std::string(const std::string& id)>& locate,
    const std::function<std::optional<std::string>(const std::string& id)>& name) {
  std::vector<ui::RecoveryPhraseDestination> installed;
  for (const std::string& id : recoveryPhraseDestinationIds()) {
    if (locate(id).empty()) continue;
    const std::string shown = name(id).value_or(id);
    // Two entries of one manager (a package and a sandboxed build) show once.
    const bool named = std::any_of(installed.begin(), installed.end(), [&](const ui::RecoveryPhraseDestination& d) {
      return d.name == QString::fromStdString(shown);
    });
    // The earlier id in the list is kept: if the third and fourth ids both give the same name,
    // only the third is offered.
    if (!named) installed.push_back({QString::fromStdString(id), QString::fromStdString(shown)});
  }
  return installed;
}

namespace {

std::string desktopEntryFile(const std::string& id) {
  return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString::fromStdString(id) + ".desktop")
      .toStdString();
}

}  // namespace

std::vector<ui::RecoveryPhraseDestination> installedRecoveryPhraseDestinations() {
  // Built once for the whole listing; the lambda's reference to it is good because the lookup
  // finishes before this function returns.
  const DesktopEntryIndex index = DesktopEntryIndex::fromEnvironment();
  return installedRecoveryPhraseDestinations(&desktopEntryFile, [&index](const std::string& id) {
    const auto entry = index.entryById(id);
    return entry ? entry->name : std::nullopt;
  });
}

// Blocks its thread for up to about 11 seconds, 10 for the launcher and 1 after killing it, which
// is why copyRecoveryPhrase() runs it on the thread pool. An id outside the known list is refused
// before anything is looked up.
bool openDesktopApplication(const std::string& desktopEntryId) {
  const auto& ids = recoveryPhraseDestinationIds();
  if (std::find(ids.begin(), ids.end(), desktopEntryId) == ids.end()) return false;
  const std::string file = desktopEntryFile(desktopEntryId);
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (file.empty() || gio.isEmpty()) return false;
  // The launcher starts the entry's program the way the desktop would, from
  // an argument list: no shell sees the path.
  QProcess launcher;
  launcher.start(gio, {QStringLiteral("launch"), QString::fromStdString(file)});
  // Also false when the launcher could not be started, so that case ends here as well.
  if (!launcher.waitForFinished(10'000)) {
    launcher.kill();
    launcher.waitForFinished(1'000);
    return false;
  }
  // The exit code means something only after a normal exit, so both are needed. Success says that
  // the launcher accepted the entry, not that the program's window is up.
  return launcher.exitStatus() == QProcess::NormalExit && launcher.exitCode() == 0;
}

// ---- the capabilities

ShellOnboardingCapabilities::ShellOnboardingCapabilities(Shell shell, Options options)
    : shell_(std::make_shared<const Shell>(std::move(shell))), options_(std::move(options)) {
  // Filled in once here so that copyRecoveryPhrase() can call it without testing for an empty
  // function.
  if (!options_.openApplication) options_.openApplication = &openDesktopApplication;
}

// Runs `work` on the shell's worker, then `then` with its value or its
// failure on the GUI thread while the shell lives; once it is gone the
// promise fails.
template <class T, class Value, class Work, class Then>
void ShellOnboardingCapabilities::settleOnWorker(std::shared_ptr<const Shell> shell,
                                                 std::shared_ptr<QPromise<Value>> promise, Work work, Then then) {
  // Either `value` or `error` is set. A Then must look at `error` first and may dereference the
  // value only when it is null.
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  app::onWorker(
      shell->onWorker,
      [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
          outcome.value = work();
        } catch (...) {
          // The exception is carried back as data, so it reaches the promise on the GUI thread
          // instead of escaping on the worker.
          outcome.error = std::current_exception();
        }
        return outcome;
      },
      [shell, promise, then = std::move(then)](Outcome outcome) mutable {
        // The work may have taken long enough for the shell to go away. Its members must not be
        // used then, so `then` is skipped and the promise fails.
        if (!shell->lifetime) {
          fail(*promise,
               std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
          return;
        }
        then(*shell, *promise, std::move(outcome.value), outcome.error);
      });
}

QFuture<bool> ShellOnboardingCapabilities::practiceShortcut() {
  QObject* lifetime = shell_->lifetime;
  // Without a shell no press can be heard, which counts as not recognized rather than as an error.
  if (!lifetime) return readyFuture(false);
  auto promise = startedPromise<bool>();
  // Lives while it listens; the press itself toggles the panel as always.
  auto* listener = new QObject(lifetime);
  // The press and the timer can both call `answer`. deleteLater() waits for the event loop, so a
  // second call may come before the listener is gone; the flag drops it, since the promise can be
  // settled only once.
  auto answered = std::make_shared<bool>(false);
  auto answer = [promise, listener, answered](bool recognized) {
    if (*answered) return;
    *answered = true;
    fulfil(*promise, recognized);
    listener->disconnect();
    listener->deleteLater();
  };
  shell_->onNextSearchToggle(listener, [answer] { answer(true); });
  // The listener is the timer's context, so once it is deleted after a press the timeout no longer
  // fires.
  QTimer::singleShot(options_.practiceWait, listener, [answer] { answer(false); });
  return promise->future();
}

QFuture<QStringList> ShellOnboardingCapabilities::createRecoveryPhrase() {
  const std::shared_ptr<const Shell> shell = shell_;
  if (!shell->lifetime || !shell->keyManager) {
    return failedFuture<QStringList>(PellaryApplicationErrorCode::runtimeUnavailable);
  }
  auto promise = startedPromise<QStringList>();
  struct Then {
    void operator()(const Shell& d, QPromise<QStringList>& p, std::optional<std::vector<std::string>> words,
                    std::exception_ptr error) const {
      // The checks run in this order because `words` is empty after an error.
      if (error) return fail(p, error);
      // The key exists now, but without a runtime the phrase could be
      // captured: no words yet.
      if (!d.runtime()) {
        return fail(p,
                    std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
      }
      try {
        // Excluded before the words are handed out. If this throws, the promise fails and the
        // window gets no words to show.
        d.runtime()->excludeRecoveryPhrase(joined(*words));
      } catch (...) {
        return fail(p, std::current_exception());
      }
      fulfil(p, toQt(*words));
    }
  };
  // The worker gets only the key manager; the runtime is looked up in Then, on the GUI thread,
  // since it may come or go while the phrase is made.
  settleOnWorker<std::vector<std::string>>(
      shell, promise, [keyManager = shell->keyManager] { return keyManager->generateRecoveryPhrase(); }, Then{});
  return promise->future();
}

QFuture<RecoveryPhraseCopyOutcome> ShellOnboardingCapabilities::copyRecoveryPhrase(
    const QString& phrase, const std::optional<ui::RecoveryPhraseDestination>& destination) {
  const std::shared_ptr<const Shell> shell = shell_;
  // Before the runtime nothing could keep the phrase out of the tabrel.
  const std::shared_ptr<ShellRuntime> runtime = shell->lifetime ? shell->runtime() : nullptr;
  // These early outcomes are ready values, not failures: the caller is told that nothing was
  // copied.
  if (!runtime) return readyFuture(RecoveryPhraseCopyOutcome::notCopied);
  const std::shared_ptr<ClipboardPasteboardClient> client = runtime->pasteboardClient();
  if (!client) return readyFuture(RecoveryPhraseCopyOutcome::notCopied);

  const std::string text = phrase.toStdString();
  std::int64_t change = 0;
  try {
    // Excluded before the write: if this throws, the phrase never reaches the clipboard.
    runtime->excludeRecoveryPhrase(text);
    // The hint tells other clipboard histories to leave it alone too; our
    // client marks the write as our own, so ours skips it anyway.
    change = client->write(
        {ClipRepresentation{type_identifier::utf8PlainText, bytesFromString(text), std::nullopt},
         ClipRepresentation{clipboard_types::passwordManagerHint, bytesFromString("secret"), std::nullopt}});
  } catch (...) {
    shell->diagnostics->report("onboarding", std::current_exception());
    return readyFuture(RecoveryPhraseCopyOutcome::notCopied);
  }

  // Cleared after the delay unless something newer is on the clipboard.
  QTimer::singleShot(options_.clipboardClearDelay, shell->lifetime.data(), [shell, client, change] {
    if (!shell->lifetime || !shell->pasteboard) return;
    // The write's own change number tells whether the phrase is still there. If the write returned
    // 41 and the count is still 41, the clipboard is cleared; at 42 something newer was copied and
    // is left alone.
    if (shell->pasteboard->changeCount() != change) return;
    try {
      // An empty write clears the clipboard.
      client->write({});
    } catch (...) {
      shell->diagnostics->report("onboarding", std::current_exception());
    }
  });

  if (!destination) return readyFuture(RecoveryPhraseCopyOutcome::copied);
  auto promise = startedPromise<RecoveryPhraseCopyOutcome>();
  // Opening the application can block for seconds, so it runs on a pool thread. The function and
  // the id are copied into the closure, which therefore needs nothing from this object.
  QThreadPool::globalInstance()->start(
      [promise, open = options_.openApplication, id = destination->desktopEntryId.toStdString()] {
        bool opened = false;
        try {
          opened = open(id);
        } catch (...) {
          // A throwing opener counts as not opened; the phrase is on the clipboard either way, so
          // the outcome still says copied.
          opened = false;
        }
        fulfil(*promise,
               opened ? RecoveryPhraseCopyOutcome::copied : RecoveryPhraseCopyOutcome::copiedWithoutOpeningDestination);
      });
  return promise->future();
}

// Tests the same address that the tabrel operations use, including one supplied by the shell's
// override.
bool ShellOnboardingCapabilities::hasSyncServer() const {
  return shell_->lifetime && !server(*shell_).url.empty();
}

QString ShellOnboardingCapabilities::searchShortcutKeys(const QString& storedShortcut) const {
  if (!shell_->searchShortcutKeys) return storedShortcut;
  return shell_->searchShortcutKeys(storedShortcut.toStdString());
}

// Gathers by value what the worker needs, while still on the GUI thread, so that the worker does
// not read the settings model. The shell's own URL function takes precedence over the stored URL,
// and an empty URL means no server.
ShellOnboardingCapabilities::Server ShellOnboardingCapabilities::server(const Shell& shell) {
  const SettingsSnapshot snapshot = shell.settings->snapshot();
  Server server;
  server.url = shell.syncServerURL ? shell.syncServerURL(snapshot) : snapshot.sync.serverURL.value_or(std::string());
  server.connect = shell.connectSyncServer ? shell.connectSyncServer : &connectToSyncServer;
  server.defaults = shell.defaults;
  return server;
}

// Connects anew on each call. The operations call it inside their worker closures, so a connection
// error becomes the promise's error.
std::shared_ptr<CouchSyncTransport> ShellOnboardingCapabilities::Server::transport() const {
  // Never started: only asked for a record, to forget its state or to
  // delete the tabrel. The state is the sync stack's own, so forgetting it
  // here is what the next sync start sees.
  SyncServerConnection connection = connect(url);
  return CouchSyncTransport::make(
      connection.database,
      std::make_shared<DefaultsSyncStateStore>(defaults, std::string(DefaultsSyncStateStore::defaultKey)),
      connection.transport);
}

void ShellOnboardingCapabilities::turnSyncOn(const Shell& shell) {
  shell.settings->updateSnapshot([](SettingsSnapshot& s) { s.sync.isEnabled = true; });
}

// The flags and the sync setting are settled first, so that startRuntime() and applySettings() run
// with their final values.
void ShellOnboardingCapabilities::linked(const Shell& shell) {
  shell.sync->setRecoveryPending(false);
  shell.settings->setCloudRecoveryRequired(false);
  turnSyncOn(shell);
  shell.startRuntime();
  // Sync may have been on already: the stack taken down comes up again.
  shell.applySettings();
}

// Undoes the pending mark that restore and reset set before taking sync down. It goes back to what
// the settings say, so a recovery that was required before the attempt remains required, and
// applying the settings lets sync come up again.
void ShellOnboardingCapabilities::notLinked(const Shell& shell) {
  shell.sync->setRecoveryPending(shell.settings->cloudRecoveryRequired());
  shell.applySettings();
}

QFuture<OnboardingCloudTabrelState> ShellOnboardingCapabilities::inspectCloudTabrel() {
  const std::shared_ptr<const Shell> shell = shell_;
  if (!shell->lifetime)
    return failedFuture<OnboardingCloudTabrelState>(PellaryApplicationErrorCode::runtimeUnavailable);
  const Server cloud = server(*shell);
  if (cloud.url.empty()) {
    // No sync server is set: nothing to join, and nothing to ask.
    shell->startRuntime();
    return readyFuture(OnboardingCloudTabrelState::noExistingTabrel());
  }
  auto keyManager = shell->keyManager;
  if (!keyManager) return failedFuture<OnboardingCloudTabrelState>(PellaryApplicationErrorCode::runtimeUnavailable);
  auto promise = startedPromise<OnboardingCloudTabrelState>();
  struct Then {
    void operator()(const Shell& d, QPromise<OnboardingCloudTabrelState>& p,
                    std::optional<CloudTabrelDiscoveryResult::Kind> kind, std::exception_ptr error) const {
      // A failed check changes no setting and starts no runtime here.
      if (error) return fail(p, error);
      switch (*kind) {
        case CloudTabrelDiscoveryResult::Kind::empty:
          d.startRuntime();
          return fulfil(p, OnboardingCloudTabrelState::noExistingTabrel());
        // Turns sync on but leaves the runtime unstarted, unlike the other two cases:
        // restoreCloudTabrel() or resetCloudTabrel() starts it through linked() once the key is
        // settled.
        case CloudTabrelDiscoveryResult::Kind::recoveryRequired:
          turnSyncOn(d);
          return fulfil(p, OnboardingCloudTabrelState::recoveryRequired());
        case CloudTabrelDiscoveryResult::Kind::matching:
          // Sync is enabled before the runtime starts, so the runtime does not begin with it off.
          turnSyncOn(d);
          d.startRuntime();
          return fulfil(p, OnboardingCloudTabrelState::existingTabrelKeyAvailable());
      }
    }
  };
  settleOnWorker<CloudTabrelDiscoveryResult::Kind>(
      shell, promise,
      [cloud, keyManager] {
        auto transport = cloud.transport();
        const CloudTabrelDiscoveryResult found =
            CloudTabrelDiscovery([transport] { return transport->keyCheckRecords(); }).inspect(keyManager);
        // Only a matching key touches local sync state. The other two kinds return with nothing
        // changed on this computer by the lines below.
        if (found.kind() == CloudTabrelDiscoveryResult::Kind::matching) {
          // This computer joins the tabrel it already holds the key of.
          transport->clearClientState();
          cloud.defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));
        }
        return found.kind();
      },
      Then{});
  return promise->future();
}

QFuture<void> ShellOnboardingCapabilities::restoreCloudTabrel(const QStringList& words) {
  const std::shared_ptr<const Shell> shell = shell_;
  if (!shell->lifetime || !shell->keyManager) {
    return failedFuture<void>(PellaryApplicationErrorCode::runtimeUnavailable);
  }
  const Server cloud = server(*shell);
  if (cloud.url.empty()) return failedFuture<void>(PellaryApplicationErrorCode::cloudTabrelUnavailable);
  auto promise = startedPromise<void>();
  // Set on the worker once the stack is down; read on the GUI thread after.
  auto tookDown = std::make_shared<std::atomic<bool>>(false);
  struct Then {
    std::shared_ptr<std::atomic<bool>> tookDown;
    void operator()(const Shell& d, QPromise<void>& p, std::optional<Done>, std::exception_ptr error) const {
      if (error) {
        // A failure before the stack came down, such as no records or wrong words, leaves sync as
        // it was, so there is nothing to bring back.
        if (tookDown->load()) notLinked(d);
        return fail(p, error);
      }
      // Runs before the promise is fulfilled, so whoever waits on it finds the runtime asked to
      // start and the settings applied.
      linked(d);
      fulfil(p, Done{});
    }
  };
  // Whether a runtime exists is read here on the GUI thread and passed as a plain flag, so the
  // worker does not call into the Shell.
  settleOnWorker<Done>(
      shell, promise,
      [cloud, phrase = toStd(words), keyManager = shell->keyManager, hasRuntime = shell->runtime() != nullptr,
       sync = shell->sync, tookDown] {
        auto transport = cloud.transport();
        const std::vector<EncryptedCloudRecord> records = transport->keyCheckRecords();
        // With no records there is nothing to test the words against, so the restore stops before
        // changing anything.
        if (records.empty()) throw PellaryApplicationError(PellaryApplicationErrorCode::cloudTabrelUnavailable);
        // Nothing is stored before the words have opened a record.
        const CloudPayloadCipher cipher(TabrelKeyManager::recoveredTabrelKey(phrase),
                                        std::make_shared<OpenSslCryptoBox>());
        // Words can be well formed and still belong to another tabrel. Trying the recovered key on
        // the server's records catches that while the stored key and the running sync are
        // untouched.
        if (recordSealedUnderAnotherKey(cipher, records)) throw CryptoAuthenticationFailure();
        // The history on disk keeps the keys it was made with.
        if (hasRuntime) keyManager->localStorageRoot();
        // The worker dies before the shell and its sync do.
        sync->setRecoveryPending(true);
        // Sync is down before the key changes, so no pass runs with the old key for one part and
        // the restored key for another. From the flag below on, a failure goes through
        // notLinked().
        sync->takeDown();
        tookDown->store(true);
        keyManager->restoreTabrelKey(phrase);
        // The old sync state describes what was exchanged under the previous key, so it is
        // forgotten once the restored key is stored.
        transport->clearClientState();
        cloud.defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));
        return Done{};
      },
      Then{tookDown});
  return promise->future();
}

QFuture<QStringList> ShellOnboardingCapabilities::resetCloudTabrel() {
  const std::shared_ptr<const Shell> shell = shell_;
  if (!shell->lifetime || !shell->keyManager) {
    return failedFuture<QStringList>(PellaryApplicationErrorCode::runtimeUnavailable);
  }
  const Server cloud = server(*shell);
  if (cloud.url.empty()) return failedFuture<QStringList>(PellaryApplicationErrorCode::cloudTabrelUnavailable);
  auto promise = startedPromise<QStringList>();
  // Shared by the worker closure, which sets it, and by Then, which reads it to decide whether
  // sync has to be brought back after a failure.
  auto tookDown = std::make_shared<std::atomic<bool>>(false);
  struct Then {
    std::shared_ptr<std::atomic<bool>> tookDown;
    void operator()(const Shell& d, QPromise<QStringList>& p, std::optional<std::vector<std::string>> words,
                    std::exception_ptr error) const {
      if (error) {
        if (tookDown->load()) notLinked(d);
        return fail(p, error);
      }
      linked(d);
      // Looked up after linked(), which may have started the runtime just now.
      if (d.runtime()) {
        try {
          d.runtime()->excludeRecoveryPhrase(joined(*words));
        } catch (...) {
          // Only reported, unlike in createRecoveryPhrase(): the tabrel has already been replaced,
          // so failing here would keep the new phrase from the user.
          d.diagnostics->report("onboarding", std::current_exception());
        }
      }
      fulfil(p, toQt(*words));
    }
  };
  settleOnWorker<std::vector<std::string>>(
      shell, promise,
      [cloud, keyManager = shell->keyManager, hasRuntime = shell->runtime() != nullptr, sync = shell->sync, tookDown] {
        auto transport = cloud.transport();
        // The history on disk stays readable: its keys come from the
        // local-storage root, which the new key leaves alone.
        if (hasRuntime) keyManager->localStorageRoot();
        // The worker dies before the shell and its sync do.
        sync->setRecoveryPending(true);
        sync->takeDown();
        tookDown->store(true);
        // The cipher is built while the key manager still holds the old key, and the deletion
        // comes before the key is replaced. If the server refuses, the exception leaves the old
        // key in place and notLinked() brings sync back.
        transport->deleteTabrelZone(CloudPayloadCipher(keyManager, std::make_shared<OpenSslCryptoBox>()));
        // Everything goes up again under the new key at the first sync.
        cloud.defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));
        // Must precede the next line, so that the phrase handed back is that of the new key and
        // not of the one just discarded.
        keyManager->replaceWithNewTabrelKey();
        return keyManager->generateRecoveryPhrase();
      },
      Then{tookDown});
  return promise->future();
}

}  // namespace pellary::app

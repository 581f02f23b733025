/*
 * Holds the settings document in memory, saves it after an edit and runs the actions of the
 * settings pages through replaceable callbacks. The constructor loads the document and falls back
 * to strict privacy rules when that fails with a std::exception. Edits go through setSnapshot or
 * updateSnapshot, which signal, save and then call settingsChanged. An action sets the running
 * state first, because its callback may complete at once; completion() carries the outcome back to
 * the model, and start() turns a throw into a failure. Retention rules take two steps: they are
 * staged with a preview, then confirmed.
 */
#include "ui/settings-model/settings_view_model.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "core/foundation/text.h"
#include "core/settings/settings_validation.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

std::string localized(const char* text) {
  return QCoreApplication::translate("SettingsViewModel", text).toStdString();
}

// Gives the what() text of a std::exception; a null pointer or any other thrown type gets the
// general sentence.
std::string describe(const std::exception_ptr& error) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      return failure.what();
    } catch (...) {
    }
  }
  return localized("The action could not be completed.");
}

// A completion that may be called once, from any thread: the outcome is taken
// on the model's thread, and dropped when the model is gone.
template <class Outcome>
std::function<void(Outcome)> completion(SettingsViewModel* model, std::function<void(Outcome)> apply) {
  // The QPointer turns null when the model is destroyed. The callers' `apply` functions capture a
  // bare `this`, so they may run only after this guard has been tested.
  QPointer<SettingsViewModel> guard(model);
  QThread* home = model->thread();
  // Shared, because std::function can be copied and all copies must agree on whether the
  // completion was used.
  auto called = std::make_shared<std::atomic<bool>>(false);
  return [guard, home, called, apply = std::move(apply)](Outcome outcome) {
    // The atomic exchange lets exactly one call through, even when two threads complete together.
    // It also covers a capability that completes and then throws: the failure reported by start()
    // is ignored.
    if (called->exchange(true)) return;
    auto take = [guard, apply, outcome = std::move(outcome)] {
      if (guard) apply(outcome);
    };
    // On the model's own thread the outcome is applied at once, possibly before start() has
    // returned.
    if (QThread::currentThread() == home) {
      take();
    } else if (QCoreApplication* application = QCoreApplication::instance()) {
      // Queued on the application object, since the model may already be gone; the guard is tested
      // when the call runs. This reaches the model's thread only if the model lives on the
      // application's thread. Without an application the outcome is dropped.
      QMetaObject::invokeMethod(application, std::move(take), Qt::QueuedConnection);
    }
  };
}

// Runs a capability; one that throws instead of completing has failed.
template <class Outcome, class Callback, class... Arguments>
void start(const Callback& callback, const std::function<void(Outcome)>& done, Arguments&&... arguments) {
  try {
    callback(std::forward<Arguments>(arguments)..., done);
  } catch (...) {
    // Both outcome types can be built from an exception_ptr, and the one caught here is never
    // null, so it always reads as a failure.
    done(Outcome(std::current_exception()));
  }
}

// The user's locale for comparing names; the C locale compares as the root.
icu::Locale collationLocale() {
  const QLocale locale;
  if (locale.language() == QLocale::C) return icu::Locale::getRoot();
  return icu::Locale(locale.name().toStdString().c_str());
}

// Locale-aware, ignoring case, runs of digits compared by value.
std::unique_ptr<icu::Collator> nameCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
  if (U_FAILURE(status) || !collator) {
    // ICU calls return at once when the status already holds a failure, so it must be cleared
    // before the second try with the root locale.
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  // Without a collator the caller leaves the names in the order they came.
  if (U_FAILURE(status) || !collator) return nullptr;
  // Case differs only at the third level and is ignored; accents differ at the second and still
  // count.
  collator->setStrength(icu::Collator::SECONDARY);
  // Puts "App 2" before "App 10", where comparing digit by digit would put 10 first.
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  // Makes an accented letter compare the same whether it is stored as one code point or as a
  // letter plus a combining mark.
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  return collator;
}

// The form used only for comparing: " K " and "k" are the same shortcut, while the row keeps the
// text as entered.
std::string shortcutKey(const std::string& keyEquivalent) {
  return text::lowercased(text::trim(keyEquivalent));
}

std::optional<std::string> conflictDescription(const std::vector<ShortcutSetting>& rows, std::size_t index) {
  const std::string key = shortcutKey(rows[index].keyEquivalent);
  // Tested before the search for duplicates, so two rows without a shortcut are each asked for one
  // and not reported as clashing.
  if (key.empty()) return localized("Choose a shortcut.");
  for (std::size_t other = 0; other < rows.size(); ++other) {
    if (other != index && shortcutKey(rows[other].keyEquivalent) == key) {
      return localized("This shortcut is already used by Pellary.");
    }
  }
  return std::nullopt;
}

}  // namespace

SettingsViewModel::SettingsViewModel(std::shared_ptr<SettingsPersisting> persistence, SettingsCapabilities capabilities,
                                     OptionalTabrelUsage tabrelUsage, QObject* parent)
    : QObject(parent),
      autostart_(new AutostartController(this)),
      tabrelUsage_(std::move(tabrelUsage)),
      persistence_(std::move(persistence)),
      capabilities_(std::move(capabilities)) {
  // Comes last because it reads persistence_. It sets persistenceError_ directly without a signal,
  // as nothing can be connected to the model yet.
  load();
}

// ---- loading and saving ----------------------------------------------------

void SettingsViewModel::load() {
  try {
    const std::optional<Bytes> stored = persistence_->load();
    if (!stored) {
      // No stored document means a first start: plain defaults, no error, and nothing is written
      // until the first change.
      snapshot_ = SettingsSnapshot::defaultSnapshot();
      return;
    }
    snapshot_ = decodeSettingsDocument(*stored);
    if (snapshot_.migrateDefaults()) persistence_->save(encodeSettingsDocument(snapshot_));
    // The corrected values stay in memory and are written with the next save; the message tells
    // the person what was changed.
    const std::vector<std::string> corrections = correctInvalidSettings(snapshot_);
    if (!corrections.empty()) {
      std::string message = localized("Some saved settings could not be used as they were:");
      for (const std::string& correction : corrections) message += " " + correction;
      persistenceError_ = std::move(message);
    }
  } catch (const std::exception& error) {
    // What the unreadable document chose is unknown: until the person
    // chooses again, the strictest privacy rules stand in for it, so nothing
    // is kept that the lost choice may have refused. A document was there,
    // so the person has been welcomed before.
    snapshot_ = SettingsSnapshot::defaultSnapshot();
    snapshot_.privacy.apply(PrivacyPreset::strict);
    snapshot_.hasCompletedOnboarding = true;
    settingsWereUnreadable_ = true;
    // Only this exception type means that the stored bytes themselves were unreadable, and only
    // then is the fallback saved over them below.
    const bool keptAside = dynamic_cast<const SettingsDocumentUnreadable*>(&error) != nullptr;
    std::string message = keptAside ? localized("The saved settings could not be read and are kept aside. ")
                                    : localized("The saved settings could not be loaded. ");
    message += localized(
        "Until you choose again, Pellary keeps the history under the Strict privacy rules and the default "
        "settings. ");
    if (keptAside) message += saveUnreadableFallback();
    persistenceError_ = message + error.what();
  }
}

// Saved at once, so that no later write of something else (a snippet, the
// sync state) leaves a file that reads as "no settings": that would start
// the welcome again under the least strict rules. The store keeps the
// unreadable bytes aside as it replaces them. Failures other than unreadable
// bytes may pass, so nothing is written over a document that may be sound.
std::string SettingsViewModel::saveUnreadableFallback() {
  try {
    persistence_->save(encodeSettingsDocument(snapshot_));
    return localized("They are saved in place of the unreadable settings. ");
  } catch (const std::exception& failure) {
    return localized("They could not be saved yet (") + failure.what() +
           localized("); they are saved with your next change of a setting. ");
  }
}

// Writes the whole document. When that fails the change stays in memory, so the next successful
// save includes it, and settingsChanged is not called. A successful save also clears an earlier
// error, including one from loading.
void SettingsViewModel::persist() {
  try {
    persistence_->save(encodeSettingsDocument(snapshot_));
  } catch (const std::exception& error) {
    setPersistenceError(error.what());
    // Sent on every failure, even when the error text is the same as before and
    // setPersistenceError therefore sends nothing.
    Q_EMIT saveFailed();
    return;
  } catch (...) {
    setPersistenceError(localized("The settings could not be saved."));
    Q_EMIT saveFailed();
    return;
  }
  // A copy: the callback may write the document, or install new callbacks.
  if (const auto settingsChanged = capabilities_.settingsChanged) {
    const SettingsSnapshot saved = snapshot_;
    settingsChanged(saved);
  }
  setPersistenceError(std::nullopt);
}

// An equal snapshot sends no signal but is still saved, so setting it again can retry a save that
// failed.
void SettingsViewModel::setSnapshot(SettingsSnapshot snapshot) {
  const bool changed = snapshot != snapshot_;
  snapshot_ = std::move(snapshot);
  if (changed) Q_EMIT snapshotChanged();
  persist();
}

// Does not compare before and after: even a change that alters nothing signals and saves.
// Listeners see the new value before it has been written.
void SettingsViewModel::updateSnapshot(const std::function<void(SettingsSnapshot&)>& change) {
  change(snapshot_);
  Q_EMIT snapshotChanged();
  persist();
}

void SettingsViewModel::setPersistenceError(std::optional<std::string> error) {
  if (error == persistenceError_) return;
  persistenceError_ = std::move(error);
  Q_EMIT persistenceErrorChanged();
}

QString SettingsViewModel::persistenceErrorText() const {
  return persistenceError_ ? fromStd(*persistenceError_) : QString();
}

// ---- document operations ---------------------------------------------------

void SettingsViewModel::completeOnboarding() {
  updateSnapshot([](SettingsSnapshot& s) { s.hasCompletedOnboarding = true; });
}

void SettingsViewModel::applyPrivacyPreset(PrivacyPreset preset) {
  updateSnapshot([preset](SettingsSnapshot& s) { s.privacy.apply(preset); });
}

// An unknown id changes nothing. Otherwise the new key is stored even if it clashes, and the clash
// is noted on the rows.
void SettingsViewModel::updateShortcut(const std::string& id, const std::string& keyEquivalent) {
  const auto& rows = snapshot_.shortcuts;
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const ShortcutSetting& row) { return row.id == id; });
  if (found == rows.end()) return;
  // An index is kept instead of the iterator, because listeners and callbacks may replace the list
  // during an update.
  const auto index = static_cast<std::size_t>(found - rows.begin());
  updateSnapshot([&](SettingsSnapshot& s) { s.shortcuts[index].keyEquivalent = keyEquivalent; });
  // Every row is checked again, since one edit can add or clear a clash elsewhere: if two rows
  // share "k" and one becomes "j", both notes must go. Each row is saved separately, so three rows
  // mean four saves with the one above.
  const std::size_t count = snapshot_.shortcuts.size();
  for (std::size_t row = 0; row < count; ++row) {
    // A settingsChanged callback may have shortened the list meanwhile.
    if (row >= snapshot_.shortcuts.size()) break;
    auto conflict = conflictDescription(snapshot_.shortcuts, row);
    updateSnapshot([&](SettingsSnapshot& s) { s.shortcuts[row].conflictDescription = std::move(conflict); });
  }
}

// ---- presentation state ----------------------------------------------------

void SettingsViewModel::setCloudTabrelAvailable(bool available) {
  // Equal values return before the signal, here and in the similar setters below, so a binding
  // that writes the same value back does not start a loop.
  if (available == cloudTabrelAvailable_) return;
  cloudTabrelAvailable_ = available;
  Q_EMIT cloudTabrelAvailableChanged();
}

void SettingsViewModel::setCloudRecoveryRequired(bool required) {
  if (required == cloudRecoveryRequired_) return;
  cloudRecoveryRequired_ = required;
  Q_EMIT cloudRecoveryRequiredChanged();
}

// Functions cannot be compared with each other, so this setter signals on every call.
void SettingsViewModel::setOnConnectCloudTabrel(std::function<void()> callback) {
  onConnectCloudTabrel_ = std::move(callback);
  Q_EMIT onConnectCloudTabrelChanged();
}

void SettingsViewModel::connectCloudTabrel() {
  // Runs a copy, so the callback may replace or clear itself while it is running; with none set,
  // nothing happens.
  if (const auto callback = onConnectCloudTabrel_) callback();
}

void SettingsViewModel::setSelectedSection(SettingsSection section) {
  if (section == selectedSection_) return;
  selectedSection_ = section;
  Q_EMIT selectedSectionChanged();
}

QString SettingsViewModel::selectedSectionName() const {
  return raw(selectedSection_);
}

void SettingsViewModel::setSelectedSectionName(const QString& name) {
  // A name that matches no section is ignored and the current selection stays.
  if (const auto section = fromRawValue<SettingsSection>(name.toStdString())) setSelectedSection(*section);
}

QString SettingsViewModel::operationStatus() const {
  return QString::fromLatin1(operationState_.statusName());
}

QString SettingsViewModel::operationMessage() const {
  return fromStd(operationState_.message());
}

void SettingsViewModel::setOperationState(SettingsOperationState state) {
  if (state == operationState_) return;
  operationState_ = std::move(state);
  Q_EMIT operationStateChanged();
}

void SettingsViewModel::setRetentionPreview(OptionalRetentionPreview preview) {
  if (preview == retentionPreview_) return;
  retentionPreview_ = std::move(preview);
  Q_EMIT retentionPreviewChanged();
}

void SettingsViewModel::setPendingTabrelSettings(OptionalTabrelSettings settings) {
  if (settings == pendingTabrelSettings_) return;
  pendingTabrelSettings_ = std::move(settings);
  Q_EMIT pendingTabrelSettingsChanged();
}

void SettingsViewModel::setTabrelUsage(OptionalTabrelUsage usage) {
  if (usage == tabrelUsage_) return;
  tabrelUsage_ = std::move(usage);
  Q_EMIT tabrelUsageChanged();
}

void SettingsViewModel::setObservedSourceApplications(SourceAppRetentionSettings applications) {
  if (applications == observedSourceApplications_) return;
  observedSourceApplications_ = std::move(applications);
  Q_EMIT observedSourceApplicationsChanged();
}

void SettingsViewModel::setSyncPresentation(SyncRuntimePresentation presentation) {
  if (presentation == syncPresentation_) return;
  syncPresentation_ = std::move(presentation);
  Q_EMIT syncPresentationChanged();
}

void SettingsViewModel::updateTabrelPresentation(const TabrelUsagePresentation& usage,
                                                 const SourceAppRetentionSettings& sourceApplications) {
  setTabrelUsage(usage);
  // Sorts a copy, as the caller's list is const. The sort is stable, so names that compare equal,
  // such as "Mail" and "mail", keep the order they came in.
  SourceAppRetentionSettings sorted = sourceApplications;
  if (const auto collator = nameCollator()) {
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
      UErrorCode status = U_ZERO_ERROR;
      return collator->compare(text::toUnicode(a.appName), text::toUnicode(b.appName), status) == UCOL_LESS;
    });
  }
  setObservedSourceApplications(std::move(sorted));
  // Changes one field in place and leaves the rest of the sync state alone. Nothing is compared,
  // so the signal is sent on every call.
  syncPresentation_.localEntryCount = usage.entryCount;
  Q_EMIT syncPresentationChanged();
}

void SettingsViewModel::updateSyncPresentation(const SyncRuntimePresentation& presentation) {
  setSyncPresentation(presentation);
}

// Replaces all callbacks together. An action already started goes on with its own copy.
void SettingsViewModel::installCapabilities(SettingsCapabilities capabilities) {
  capabilities_ = std::move(capabilities);
  Q_EMIT capabilitiesChanged();
}

// ---- actions ---------------------------------------------------------------

void SettingsViewModel::stageTabrelSettings(const TabrelSettingsState& settings) {
  // Copied first, because the argument may refer to a member that the setters below replace.
  const TabrelSettingsState staged = settings;
  const RetentionPreviewAction preview = capabilities_.previewRetention;
  // Without a preview the settings are still staged, so confirmTabrelSettings can apply them if it
  // has its own action.
  if (!preview) {
    setPendingTabrelSettings(staged);
    setRetentionPreview(std::nullopt);
    setOperationState(SettingsOperationState::failed(localized("Retention preview is not connected yet.")));
    return;
  }
  setOperationState(SettingsOperationState::running());
  // Must happen before the preview starts: one that fails at once clears the pending settings, and
  // staging them afterwards would bring them back.
  setPendingTabrelSettings(staged);
  const auto done = completion<RetentionPreviewOutcome>(this, [this](const RetentionPreviewOutcome& outcome) {
    if (const auto* result = std::get_if<RetentionPreviewResult>(&outcome)) {
      setRetentionPreview(*result);
      setOperationState(SettingsOperationState::idle());
      return;
    }
    // After a failed preview nothing stays staged, so rules whose effect could not be shown cannot
    // be confirmed.
    setPendingTabrelSettings(std::nullopt);
    setRetentionPreview(std::nullopt);
    setOperationState(SettingsOperationState::failed(describe(std::get<std::exception_ptr>(outcome))));
  });
  start<RetentionPreviewOutcome>(preview, done, staged);
}

// Needs both staged settings and an apply action. The document takes the new rules only after the
// action has succeeded.
void SettingsViewModel::confirmTabrelSettings() {
  const OptionalTabrelSettings staged = pendingTabrelSettings_;
  const SettingsAction apply = capabilities_.applyRetention;
  if (!staged || !apply) {
    setOperationState(SettingsOperationState::failed(localized("Retention changes cannot be applied yet.")));
    return;
  }
  setOperationState(SettingsOperationState::running());
  // Captures the settings by value, so the rules saved are those staged at this moment, even if
  // others are staged while the action runs.
  const auto done = completion<std::exception_ptr>(this, [this, staged = *staged](const std::exception_ptr& error) {
    if (error) {
      // The staged settings and their preview stay in place here, so the person can confirm again.
      setOperationState(SettingsOperationState::failed(describe(error)));
      return;
    }
    updateSnapshot([&](SettingsSnapshot& s) { s.tabrel = staged; });
    setPendingTabrelSettings(std::nullopt);
    setRetentionPreview(std::nullopt);
    setOperationState(SettingsOperationState::succeeded(localized("Tabrel rules updated.")));
  });
  start<std::exception_ptr>(apply, done);
}

// Clears what is shown and staged; the document needs no undoing, as staged rules enter it only
// through confirmTabrelSettings.
void SettingsViewModel::cancelTabrelSettings() {
  setPendingTabrelSettings(std::nullopt);
  setRetentionPreview(std::nullopt);
  setOperationState(SettingsOperationState::idle());
}

void SettingsViewModel::run(SettingsCapability capability, const std::string& successMessage) {
  // Holds a copy of the callback, so installing new capabilities during the action does not
  // destroy the function being run.
  const SettingsAction callback = action(capabilities_, capability);
  if (!callback) {
    setOperationState(SettingsOperationState::failed(localized("This action is not connected yet.")));
    return;
  }
  runAction(callback, successMessage);
}

void SettingsViewModel::runAction(const SettingsAction& callback, const std::string& successMessage) {
  setOperationState(SettingsOperationState::running());
  // A null error means success. The message is captured by value, because the caller's string may
  // be gone when a slow action completes.
  const auto done = completion<std::exception_ptr>(this, [this, successMessage](const std::exception_ptr& error) {
    setOperationState(error ? SettingsOperationState::failed(describe(error))
                            : SettingsOperationState::succeeded(successMessage));
  });
  start<std::exception_ptr>(callback, done);
}

// Uses the same lookup as run(), so false here means that run() would report the action as not
// connected.
bool SettingsViewModel::isAvailable(SettingsCapability capability) const {
  return static_cast<bool>(action(capabilities_, capability));
}

// Returns to idle from any state, and does not stop an action that is still running; its outcome
// will set the state again.
void SettingsViewModel::dismissOperationMessage() {
  setOperationState(SettingsOperationState::idle());
}

}  // namespace pellary::ui

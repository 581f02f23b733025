/*
 * Turns the shared settings model into the values a sync settings page shows, and carries the
 * page's edits and actions back to it. Nearly every getter derives its answer afresh from the
 * settings snapshot or the live sync presentation, so a single changed signal is enough to refresh
 * them. Edits go through one write helper, actions through the settings model. The settings model
 * and the sign-in service are held as weak pointers that can be null at any time, so the getters
 * have an answer for a missing model. Saving a sign-in is the one longer path: check the input,
 * store the login, then record the address.
 */
#include "ui/settings/sync_page_model.h"

#include <stdexcept>
#include <utility>

#include "ui/foundation/display_format.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

// These spellings are the contract with whoever reads the tone properties; they must match the
// three values named in the header.
const QString secondary = QStringLiteral("secondary");
const QString accent = QStringLiteral("accent");
const QString warning = QStringLiteral("warning");

}  // namespace

SyncPageModel::SyncPageModel(QObject* parent) : QObject(parent) {}

// The old model's connections are dropped first, otherwise it would go on triggering refreshes for
// a page that no longer shows it. Passing null detaches the page and lets the getters fall back.
void SyncPageModel::setSettings(SettingsViewModel* settings) {
  if (settings == settings_) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) {
    // The braced list needs one common pointer type, so a signal can join it only if it has the
    // same signature as the others. A getter that comes to depend on other model state needs that
    // state's signal here, or its property goes stale.
    for (auto signal :
         {&SettingsViewModel::snapshotChanged, &SettingsViewModel::syncPresentationChanged,
          &SettingsViewModel::cloudRecoveryRequiredChanged, &SettingsViewModel::cloudTabrelAvailableChanged,
          &SettingsViewModel::onConnectCloudTabrelChanged, &SettingsViewModel::capabilitiesChanged}) {
      connect(settings_, signal, this, &SyncPageModel::changed);
    }
  }
  Q_EMIT settingsChanged();
  // The connections above report only later changes, so the properties have to be announced once
  // for the model just set.
  Q_EMIT changed();
  readSavedUserName();
}

void SyncPageModel::setSignIn(SyncServerSignIn* signIn) {
  if (signIn == signIn_) return;
  signIn_ = signIn;
  Q_EMIT signInChanged();
  // The user name needs both the settings and the sign-in service, which may be set in either
  // order. Both setters therefore try the read, and the one that runs second finds what it needs.
  readSavedUserName();
}

// The relative dates in lastSyncText and devices depend on the clock, hence the signal. The
// function must be callable, since relative calls it without a check.
void SyncPageModel::setNow(std::function<Date()> now) {
  now_ = std::move(now);
  Q_EMIT changed();
}

// Null without a settings model. The pointer leads into the model's current snapshot, so callers
// ask again each time instead of keeping it.
const SyncSettingsState* SyncPageModel::sync() const {
  return settings_ ? &settings_->snapshot().sync : nullptr;
}

// Hands only the sync part of the snapshot to the change; without a model the edit is dropped.
// Nothing is emitted here: the refresh comes from the model's signals connected in setSettings.
void SyncPageModel::write(const std::function<void(SyncSettingsState&)>& change) {
  if (!settings_) return;
  settings_->updateSnapshot([&change](SettingsSnapshot& s) { change(s.sync); });
}

bool SyncPageModel::isEnabled() const {
  return sync() && sync()->isEnabled;
}
void SyncPageModel::setEnabled(bool on) {
  write([on](SyncSettingsState& s) { s.isEnabled = on; });
}
bool SyncPageModel::syncImages() const {
  return sync() && sync()->syncImages;
}
void SyncPageModel::setSyncImages(bool on) {
  write([on](SyncSettingsState& s) { s.syncImages = on; });
}
bool SyncPageModel::syncFiles() const {
  return sync() && sync()->syncFiles;
}
void SyncPageModel::setSyncFiles(bool on) {
  write([on](SyncSettingsState& s) { s.syncFiles = on; });
}
bool SyncPageModel::keepSettingsLocal() const {
  return sync() && sync()->keepSettingsLocal;
}
void SyncPageModel::setKeepSettingsLocal(bool on) {
  write([on](SyncSettingsState& s) { s.keepSettingsLocal = on; });
}

QString SyncPageModel::statusText() const {
  if (!settings_) return {};
  const SyncActivityPresentation& activity = settings_->syncPresentation().activity;
  // Waiting and failed carry their own message; the other kinds have a fixed text. There is no
  // default case, so a compiler that checks enum switches can point out a kind added later.
  switch (activity.kind()) {
    case SyncActivityPresentation::Kind::waiting:
    case SyncActivityPresentation::Kind::failed:
      return fromStd(activity.message());
    case SyncActivityPresentation::Kind::stopped:
      return tr("Sync is off");
    case SyncActivityPresentation::Kind::synchronizing:
      return tr("Synchronizing…");
    case SyncActivityPresentation::Kind::current:
      return tr("Up to date");
    case SyncActivityPresentation::Kind::unavailable:
      return tr("The sync server is unavailable");
  }
  return {};
}

QString SyncPageModel::statusSymbol() const {
  if (!settings_) return {};
  switch (settings_->syncPresentation().activity.kind()) {
    case SyncActivityPresentation::Kind::waiting:
      return QStringLiteral("clock.arrow.circlepath");
    case SyncActivityPresentation::Kind::failed:
      return QStringLiteral("exclamationmark.cloud");
    case SyncActivityPresentation::Kind::stopped:
      return QStringLiteral("pause.circle");
    case SyncActivityPresentation::Kind::synchronizing:
      return QStringLiteral("arrow.triangle.2.circlepath.cloud");
    case SyncActivityPresentation::Kind::current:
      return QStringLiteral("checkmark.cloud");
    case SyncActivityPresentation::Kind::unavailable:
      return QStringLiteral("cloud.slash");
  }
  return {};
}

// Failed and unavailable share the warning tone, and only current gets the accent. Waiting stays
// secondary even though it brings a message, as does a missing model.
QString SyncPageModel::statusTone() const {
  if (!settings_) return secondary;
  switch (settings_->syncPresentation().activity.kind()) {
    case SyncActivityPresentation::Kind::failed:
    case SyncActivityPresentation::Kind::unavailable:
      return warning;
    case SyncActivityPresentation::Kind::current:
      return accent;
    case SyncActivityPresentation::Kind::waiting:
    case SyncActivityPresentation::Kind::stopped:
    case SyncActivityPresentation::Kind::synchronizing:
      break;
  }
  return secondary;
}

QString SyncPageModel::relative(Date date) const {
  return format::relativeDate(date, now_(), format::RelativeDateStyle::named, format::RelativeDateWidth::wide);
}

QString SyncPageModel::lastSyncText() const {
  // This check also guards the next line: isEnabled is true only with a settings model, so
  // settings_ can be dereferenced below it.
  if (!isEnabled()) return tr("Sync is off");
  if (const std::optional<Date>& last = settings_->syncPresentation().lastSyncAt) return relative(*last);
  return tr("Not synchronized yet");
}

QString SyncPageModel::entriesText() const {
  if (!settings_) return {};
  const SyncRuntimePresentation& presentation = settings_->syncPresentation();
  const QString local = format::integer(presentation.localEntryCount) + QLatin1Char(' ') + tr("local");
  // Tests whether a count is known, not whether it is above zero. With 12 local and 10 remote
  // entries the text is "12 local, 10 in cloud"; without a remote count it ends in "cloud count
  // unavailable".
  const QString cloud = presentation.cloudEntryCount
                            ? format::integer(*presentation.cloudEntryCount) + QLatin1Char(' ') + tr("in cloud")
                            : tr("cloud count unavailable");
  return local + QStringLiteral(", ") + cloud;
}

QString SyncPageModel::cloudUseText() const {
  if (!settings_ || !settings_->syncPresentation().estimatedCloudBytes) return tr("Unavailable");
  return format::byteCount(*settings_->syncPresentation().estimatedCloudBytes);
}

bool SyncPageModel::connectGroupVisible() const {
  if (!settings_) return false;
  // A required recovery shows the group even while sync is on. Otherwise it needs the service to
  // be available and sync off, so available with sync already on hides it.
  return settings_->cloudRecoveryRequired() || (settings_->cloudTabrelAvailable() && !isEnabled());
}

QString SyncPageModel::connectButtonTitle() const {
  return settings_ && settings_->cloudRecoveryRequired() ? tr("Enter Tabrel Key…") : tr("Connect…");
}

void SyncPageModel::connectCloudTabrel() {
  if (settings_) settings_->connectCloudTabrel();
}

QString SyncPageModel::keyStatusText() const {
  // A missing model counts as an unavailable key, here and in the symbol and tone, so the three
  // agree.
  switch (settings_ ? settings_->syncPresentation().keyStatus : TabrelKeyStatus::unavailable) {
    case TabrelKeyStatus::unavailable:
      return tr("Status unavailable");
    case TabrelKeyStatus::localOnly:
      return tr("Only on this computer");
    case TabrelKeyStatus::syncedKeyring:
      return tr("Available through the desktop keyring");
    case TabrelKeyStatus::recoveryPhrase:
      return tr("Restored with recovery phrase");
  }
  return {};
}

QString SyncPageModel::keyStatusSymbol() const {
  switch (settings_ ? settings_->syncPresentation().keyStatus : TabrelKeyStatus::unavailable) {
    case TabrelKeyStatus::unavailable:
      return QStringLiteral("questionmark.circle");
    case TabrelKeyStatus::localOnly:
      return QStringLiteral("desktopcomputer");
    case TabrelKeyStatus::syncedKeyring:
      return QStringLiteral("key.cloud");
    case TabrelKeyStatus::recoveryPhrase:
      return QStringLiteral("key.horizontal");
  }
  return {};
}

QString SyncPageModel::keyStatusTone() const {
  const TabrelKeyStatus status = settings_ ? settings_->syncPresentation().keyStatus : TabrelKeyStatus::unavailable;
  return status == TabrelKeyStatus::unavailable ? warning : accent;
}

bool SyncPageModel::available(SettingsCapability capability) const {
  return settings_ && settings_->isAvailable(capability);
}

bool SyncPageModel::canShowRecoveryPhrase() const {
  return available(SettingsCapability::showRecoveryPhrase);
}
bool SyncPageModel::canRegenerateRecoveryPhrase() const {
  return available(SettingsCapability::regenerateRecoveryPhrase);
}
bool SyncPageModel::canRebuild() const {
  return available(SettingsCapability::rebuildSync);
}
QString SyncPageModel::rebuildHelp() const {
  if (!settings_) return tr("Settings are still loading. Try again in a moment.");
  return canRebuild() ? QString() : tr("Connect the sync server to enable this action.");
}
QString SyncPageModel::recoveryPhraseHelp() const {
  // One text serves both buttons: it appears as soon as either action is missing, not only when
  // both are.
  if (canShowRecoveryPhrase() && canRegenerateRecoveryPhrase()) return {};
  return tr("This version of Pellary cannot show or replace the phrase here.");
}

void SyncPageModel::showRecoveryPhrase() {
  if (settings_) settings_->run(SettingsCapability::showRecoveryPhrase, tr("Recovery phrase opened.").toStdString());
}
void SyncPageModel::regenerateRecoveryPhrase() {
  if (settings_) {
    settings_->run(SettingsCapability::regenerateRecoveryPhrase, tr("Recovery phrase regenerated.").toStdString());
  }
}
void SyncPageModel::rebuild() {
  if (settings_) settings_->run(SettingsCapability::rebuildSync, tr("Synchronization rebuilt.").toStdString());
}

QVariantList SyncPageModel::devices() const {
  QVariantList out;
  if (!sync()) return out;
  const std::vector<SyncedDevice>& devices = sync()->devices;
  for (const SyncedDevice& device : devices) {
    // back() is valid here because the loop body runs only for a list with at least one device.
    out.append(QVariantMap{
        {QStringLiteral("id"), QString::fromStdString(device.id.text())},
        {QStringLiteral("name"), fromStd(device.name)},
        {QStringLiteral("lastSeen"), device.lastSeenAt ? relative(*device.lastSeenAt) : tr("Unknown")},
        // Compared by identity, as a device list may hold the last id twice.
        {QStringLiteral("isLast"), device.id == devices.back().id},
    });
  }
  return out;
}

QString SyncPageModel::serverAddress() const {
  return sync() && sync()->serverURL ? fromStd(*sync()->serverURL) : QString();
}

void SyncPageModel::setSignInError(const QString& error) {
  if (error == signInError_) return;
  signInError_ = error;
  Q_EMIT signInErrorChanged();
}

void SyncPageModel::setSavedUserName(const QString& user) {
  if (user == savedUserName_) return;
  savedUserName_ = user;
  Q_EMIT savedUserNameChanged();
}

void SyncPageModel::readSavedUserName() {
  if (!signIn_ || !sync() || !sync()->serverURL) return;
  try {
    const CloudServerURL server = CloudServerURL::parse(*sync()->serverURL);
    // The answer may arrive after the page is gone, so the callback holds a weak pointer and drops
    // the name in that case.
    signIn_->readUserName(server, [self = QPointer(this)](const QString& user) {
      if (self) self->setSavedUserName(user);
    });
  } catch (const CloudServerURLError&) {
    // A stored address that no longer passes has no login to show.
  }
}

// The checks run in order and the first failure sets the message: a bad address together with an
// empty user name reports only the address. Without a settings model nothing happens at all.
void SyncPageModel::saveSignIn(const QString& address, const QString& user, const QString& password) {
  if (!settings_) return;
  // Declared outside the try block so that the parsed address outlives it; past the catch it
  // always holds a value.
  std::optional<CloudServerURL> server;
  try {
    server = CloudServerURL::parse(address.trimmed().toStdString());
  } catch (const CloudServerURLError&) {
    setSignInError(tr("Use an https address, for example https://sync.example.org."));
    return;
  }
  // The user name is trimmed, so one made of blanks is refused. The password is taken exactly as
  // typed, since blanks may belong to it.
  if (user.trimmed().isEmpty() || password.isEmpty()) {
    setSignInError(tr("Enter the user name and password of your account on the sync server."));
    return;
  }
  if (!signIn_) {
    setSignInError(tr("Signing in to the sync server is not connected yet."));
    return;
  }
  // Clears an earlier refusal once all checks pass; from here on the outcome is reported through
  // the action's completion.
  setSignInError({});
  CloudCredentials credentials{user.trimmed().toStdString(), password.toStdString()};
  const QString savedUser = user.trimmed();
  // Everything is captured by value, as the action may run after this method has returned. It must
  // be mutable so that the captured credentials can be moved out.
  SettingsAction save = [signIn = signIn_, self = QPointer(this), server = *server,
                         credentials = std::move(credentials), savedUser](SettingsActionCompletion done) mutable {
    // The service may have gone between the check above and the run. The completion is still
    // called, with an error, so the action does not stay open.
    if (!signIn) {
      done(std::make_exception_ptr(std::runtime_error(tr("The sign-in could not be saved.").toStdString())));
      return;
    }
    signIn->save(server, std::move(credentials), [self, server, savedUser, done](std::exception_ptr error) {
      // A null error means the login was stored. Only then is the address written, so a failed
      // save leaves the previous address in place.
      if (!error && self) {
        // Stores the parsed address's own text rather than the input as typed.
        self->write([&server](SyncSettingsState& s) { s.serverURL = server.text(); });
        self->setSavedUserName(savedUser);
      }
      done(error);
    });
  };
  settings_->runAction(save, tr("Sign-in saved.").toStdString());
}

}  // namespace pellary::ui

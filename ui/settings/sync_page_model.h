#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>

#include "core/foundation/date.h"
#include "ui/foundation/export.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/sync_server_sign_in.h"

namespace pellary::ui {

// The Sync page's rules: the sync switches (one document write each), the
// texts, symbols and tones of the live sync state the application reports,
// the connect group, which actions are connected, the devices, and the sync
// server's sign-in. Tones are "secondary", "accent" or "warning".
class PELLARY_UI_EXPORT SyncPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY settingsChanged)
  Q_PROPERTY(pellary::ui::SyncServerSignIn* signIn READ signIn WRITE setSignIn NOTIFY signInChanged)

  Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY changed)
  Q_PROPERTY(bool syncImages READ syncImages WRITE setSyncImages NOTIFY changed)
  Q_PROPERTY(bool syncFiles READ syncFiles WRITE setSyncFiles NOTIFY changed)
  Q_PROPERTY(bool keepSettingsLocal READ keepSettingsLocal WRITE setKeepSettingsLocal NOTIFY changed)

  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
  Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
  Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
  Q_PROPERTY(QString entriesText READ entriesText NOTIFY changed)
  Q_PROPERTY(QString cloudUseText READ cloudUseText NOTIFY changed)

  Q_PROPERTY(bool connectGroupVisible READ connectGroupVisible NOTIFY changed)
  Q_PROPERTY(QString connectButtonTitle READ connectButtonTitle NOTIFY changed)

  Q_PROPERTY(QString keyStatusText READ keyStatusText NOTIFY changed)
  Q_PROPERTY(QString keyStatusSymbol READ keyStatusSymbol NOTIFY changed)
  Q_PROPERTY(QString keyStatusTone READ keyStatusTone NOTIFY changed)

  Q_PROPERTY(bool canShowRecoveryPhrase READ canShowRecoveryPhrase NOTIFY changed)
  Q_PROPERTY(bool canRegenerateRecoveryPhrase READ canRegenerateRecoveryPhrase NOTIFY changed)
  Q_PROPERTY(bool canRebuild READ canRebuild NOTIFY changed)
  // Why the rebuild button is off, shown under it; empty while it is on.
  Q_PROPERTY(QString rebuildHelp READ rebuildHelp NOTIFY changed)
  // Why the recovery phrase buttons are off; empty when both are on.
  Q_PROPERTY(QString recoveryPhraseHelp READ recoveryPhraseHelp NOTIFY changed)

  // [{id, name, lastSeen, isLast}] in stored order.
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)

  // The saved address; empty when none.
  Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY changed)
  // The user name saved for that address, once read from the keyring.
  Q_PROPERTY(QString savedUserName READ savedUserName NOTIFY savedUserNameChanged)
  // Why the last sign-in was refused before anything was stored; empty otherwise.
  Q_PROPERTY(QString signInError READ signInError NOTIFY signInErrorChanged)

 public:
  explicit SyncPageModel(QObject* parent = nullptr);

  SettingsViewModel* settings() const { return settings_; }
  void setSettings(SettingsViewModel* settings);
  SyncServerSignIn* signIn() const { return signIn_; }
  void setSignIn(SyncServerSignIn* signIn);
  // The clock the relative dates count from.
  void setNow(std::function<Date()> now);

  bool isEnabled() const;
  void setEnabled(bool on);
  bool syncImages() const;
  void setSyncImages(bool on);
  bool syncFiles() const;
  void setSyncFiles(bool on);
  bool keepSettingsLocal() const;
  void setKeepSettingsLocal(bool on);

  QString statusText() const;
  QString statusSymbol() const;
  QString statusTone() const;
  QString lastSyncText() const;
  QString entriesText() const;
  QString cloudUseText() const;

  bool connectGroupVisible() const;
  QString connectButtonTitle() const;
  // Calls the application's connect callback; nothing without one.
  Q_INVOKABLE void connectCloudTabrel();

  QString keyStatusText() const;
  QString keyStatusSymbol() const;
  QString keyStatusTone() const;

  bool canShowRecoveryPhrase() const;
  bool canRegenerateRecoveryPhrase() const;
  bool canRebuild() const;
  QString rebuildHelp() const;
  QString recoveryPhraseHelp() const;
  Q_INVOKABLE void showRecoveryPhrase();
  Q_INVOKABLE void regenerateRecoveryPhrase();
  Q_INVOKABLE void rebuild();

  QVariantList devices() const;

  QString serverAddress() const;
  QString savedUserName() const { return savedUserName_; }
  QString signInError() const { return signInError_; }
  // Checks the address and the login, then saves the login in the keyring
  // and, once that worked, the address in the document; the banner shows
  // the outcome. A refused address or an empty field stores nothing.
  Q_INVOKABLE void saveSignIn(const QString& address, const QString& user, const QString& password);

 Q_SIGNALS:
  void settingsChanged();
  void signInChanged();
  void changed();
  void savedUserNameChanged();
  void signInErrorChanged();

 private:
  const SyncSettingsState* sync() const;
  void write(const std::function<void(SyncSettingsState&)>& change);
  bool available(SettingsCapability capability) const;
  QString relative(Date date) const;
  void setSignInError(const QString& error);
  void setSavedUserName(const QString& user);
  void readSavedUserName();

  QPointer<SettingsViewModel> settings_;
  QPointer<SyncServerSignIn> signIn_;
  std::function<Date()> now_ = [] { return Date::now(); };
  QString savedUserName_;
  QString signInError_;
};

}  // namespace pellary::ui

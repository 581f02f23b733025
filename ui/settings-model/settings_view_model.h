#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/settings_capabilities.h"
#include "core/settings/settings_enums.h"
#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "ui/foundation/autostart_controller.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

using OptionalRetentionPreview = std::optional<RetentionPreviewResult>;
using OptionalTabrelSettings = std::optional<TabrelSettingsState>;
using OptionalTabrelUsage = std::optional<TabrelUsagePresentation>;
using SourceAppRetentionSettings = std::vector<SourceAppRetentionSetting>;

// The one model of the user's settings, from launch to exit. It loads and
// migrates the document once, saves it after every write, and holds what the
// application pushes in for the settings pages (usage, sources, sync status),
// the capability callbacks with the status of the last action, and the
// open-at-login controller.
//
// GUI thread only. Every tracked field has its NOTIFY signal: assigning an
// equal value notifies nobody (except the connect callback and the
// capabilities, which notify on every assignment) while an in-place change of
// part of a value always notifies. Saving is separate from notifying: every
// write of the document saves, equal or not.
class PELLARY_UI_EXPORT SettingsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(pellary::ui::AutostartController* autostart READ autostart CONSTANT)
  Q_PROPERTY(bool cloudTabrelAvailable READ cloudTabrelAvailable WRITE setCloudTabrelAvailable NOTIFY
                 cloudTabrelAvailableChanged)
  Q_PROPERTY(bool cloudRecoveryRequired READ cloudRecoveryRequired WRITE setCloudRecoveryRequired NOTIFY
                 cloudRecoveryRequiredChanged)
  Q_PROPERTY(bool canConnectCloudTabrel READ canConnectCloudTabrel NOTIFY onConnectCloudTabrelChanged)
  // The section's stored name ("general", "tabrel", …).
  Q_PROPERTY(
      QString selectedSection READ selectedSectionName WRITE setSelectedSectionName NOTIFY selectedSectionChanged)
  Q_PROPERTY(pellary::SettingsSnapshot snapshot READ snapshot WRITE setSnapshot NOTIFY snapshotChanged)
  // Empty when the last load or save went well.
  Q_PROPERTY(QString persistenceError READ persistenceErrorText NOTIFY persistenceErrorChanged)
  // "idle", "running", "succeeded" or "failed", and the message of the last two.
  Q_PROPERTY(QString operationStatus READ operationStatus NOTIFY operationStateChanged)
  Q_PROPERTY(QString operationMessage READ operationMessage NOTIFY operationStateChanged)
  Q_PROPERTY(
      pellary::ui::OptionalRetentionPreview retentionPreview READ retentionPreview NOTIFY retentionPreviewChanged)
  Q_PROPERTY(pellary::ui::OptionalTabrelSettings pendingTabrelSettings READ pendingTabrelSettings WRITE
                 setPendingTabrelSettings NOTIFY pendingTabrelSettingsChanged)
  Q_PROPERTY(
      pellary::ui::OptionalTabrelUsage tabrelUsage READ tabrelUsage WRITE setTabrelUsage NOTIFY tabrelUsageChanged)
  Q_PROPERTY(pellary::ui::SourceAppRetentionSettings observedSourceApplications READ observedSourceApplications NOTIFY
                 observedSourceApplicationsChanged)
  Q_PROPERTY(pellary::SyncRuntimePresentation syncPresentation READ syncPresentation NOTIFY syncPresentationChanged)

 public:
  // Loads the document from `persistence` (see load()); the autostart
  // controller runs over the desktop's autostart entry.
  SettingsViewModel(std::shared_ptr<SettingsPersisting> persistence, SettingsCapabilities capabilities,
                    OptionalTabrelUsage tabrelUsage, QObject* parent = nullptr);

  AutostartController* autostart() const { return autostart_; }

  bool cloudTabrelAvailable() const { return cloudTabrelAvailable_; }
  void setCloudTabrelAvailable(bool available);
  bool cloudRecoveryRequired() const { return cloudRecoveryRequired_; }
  void setCloudRecoveryRequired(bool required);

  // Installed by the application; the sync page calls it to connect to the
  // tabrel on the sync server or to restore its key.
  const std::function<void()>& onConnectCloudTabrel() const { return onConnectCloudTabrel_; }
  void setOnConnectCloudTabrel(std::function<void()> callback);
  bool canConnectCloudTabrel() const { return static_cast<bool>(onConnectCloudTabrel_); }
  Q_INVOKABLE void connectCloudTabrel();

  SettingsSection selectedSection() const { return selectedSection_; }
  void setSelectedSection(SettingsSection section);
  QString selectedSectionName() const;
  // An unknown name changes nothing.
  void setSelectedSectionName(const QString& name);

  const SettingsSnapshot& snapshot() const { return snapshot_; }
  // An assignment: notifies when the value differs, saves always.
  void setSnapshot(SettingsSnapshot snapshot);
  // An in-place change of part of the document: notifies and saves once.
  void updateSnapshot(const std::function<void(SettingsSnapshot&)>& change);

  const std::optional<std::string>& persistenceError() const { return persistenceError_; }
  // The stored document could not be read when the model was made: the
  // privacy rules are the strictest until the person chooses again.
  bool settingsWereUnreadable() const { return settingsWereUnreadable_; }
  QString persistenceErrorText() const;

  const SettingsOperationState& operationState() const { return operationState_; }
  QString operationStatus() const;
  QString operationMessage() const;

  const OptionalRetentionPreview& retentionPreview() const { return retentionPreview_; }
  const OptionalTabrelSettings& pendingTabrelSettings() const { return pendingTabrelSettings_; }
  void setPendingTabrelSettings(OptionalTabrelSettings settings);
  const OptionalTabrelUsage& tabrelUsage() const { return tabrelUsage_; }
  void setTabrelUsage(OptionalTabrelUsage usage);
  const SourceAppRetentionSettings& observedSourceApplications() const { return observedSourceApplications_; }
  const SyncRuntimePresentation& syncPresentation() const { return syncPresentation_; }

  Q_INVOKABLE void completeOnboarding();
  void applyPrivacyPreset(PrivacyPreset preset);
  // Stores the key as given, then flags every row: "Choose a shortcut." for an
  // empty key, "This shortcut is already used by Pellary." for one that
  // another row has (ignoring surrounding white space and case). One save for
  // the key and one per row. An unknown id changes nothing.
  void updateShortcut(const std::string& id, const std::string& keyEquivalent);
  // Sources sorted by name as a person expects (the user's locale, ignoring
  // case, numbers by value), equal names in the given order.
  void updateTabrelPresentation(const TabrelUsagePresentation& usage,
                                const SourceAppRetentionSettings& sourceApplications);
  void updateSyncPresentation(const SyncRuntimePresentation& presentation);
  // Replaces every callback; those not in `capabilities` are dropped.
  void installCapabilities(SettingsCapabilities capabilities);

  // Actions through the capabilities. None fails towards its caller: each ends
  // in operationState. They return at once; the callback's completion sets
  // the outcome, and the last one to finish decides the status.
  void stageTabrelSettings(const TabrelSettingsState& settings);
  Q_INVOKABLE void confirmTabrelSettings();
  Q_INVOKABLE void cancelTabrelSettings();
  // `successMessage` is shown as given.
  void run(SettingsCapability capability, const std::string& successMessage);
  // The same for an action of a page's own (one that is no capability); the
  // banner shows its progress and outcome like any other.
  void runAction(const SettingsAction& callback, const std::string& successMessage);
  bool isAvailable(SettingsCapability capability) const;
  Q_INVOKABLE void dismissOperationMessage();

 Q_SIGNALS:
  void cloudTabrelAvailableChanged();
  void cloudRecoveryRequiredChanged();
  void onConnectCloudTabrelChanged();
  void selectedSectionChanged();
  void snapshotChanged();
  void persistenceErrorChanged();
  // A save failed, even when it failed as the one before did.
  void saveFailed();
  void operationStateChanged();
  void retentionPreviewChanged();
  void pendingTabrelSettingsChanged();
  void tabrelUsageChanged();
  void observedSourceApplicationsChanged();
  void syncPresentationChanged();
  // installCapabilities ran: isAvailable may answer differently.
  void capabilitiesChanged();

 private:
  void load();
  // Saves the stand-in for unreadable settings; what became of it, to be told.
  std::string saveUnreadableFallback();
  // The save that follows every write of the document.
  void persist();
  void setPersistenceError(std::optional<std::string> error);
  void setOperationState(SettingsOperationState state);
  void setRetentionPreview(OptionalRetentionPreview preview);
  void setObservedSourceApplications(SourceAppRetentionSettings applications);
  void setSyncPresentation(SyncRuntimePresentation presentation);

  AutostartController* autostart_;
  bool cloudTabrelAvailable_ = false;
  bool cloudRecoveryRequired_ = false;
  std::function<void()> onConnectCloudTabrel_;
  SettingsSection selectedSection_ = SettingsSection::general;
  SettingsSnapshot snapshot_;
  std::optional<std::string> persistenceError_;
  bool settingsWereUnreadable_ = false;
  SettingsOperationState operationState_ = SettingsOperationState::idle();
  OptionalRetentionPreview retentionPreview_;
  OptionalTabrelSettings pendingTabrelSettings_;
  OptionalTabrelUsage tabrelUsage_;
  SourceAppRetentionSettings observedSourceApplications_;
  SyncRuntimePresentation syncPresentation_ = SyncRuntimePresentation::initial();
  const std::shared_ptr<SettingsPersisting> persistence_;
  SettingsCapabilities capabilities_;
};

}  // namespace pellary::ui

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "ui/foundation/export.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui {

// "With these settings, 3 of 12000 entries would be removed.": plain
// integers, never grouped; `summaryOverride` replaces the line when given.
PELLARY_UI_EXPORT QString retentionPreviewSummary(const RetentionPreviewResult& preview,
                                                  const std::optional<QString>& summaryOverride = std::nullopt);
// The kind's title on the Tabrel page ("Links", "Images", …).
PELLARY_UI_EXPORT QString tabrelKindTitle(SettingsClipKind kind);

// The Tabrel page's rules. Retention edits go into a draft that only a
// confirmed preview stores; the draft remembers the stored rules it started
// from, so that a change made elsewhere meanwhile is shown and can be reloaded.
// Observed applications without a rule join the draft, sorted by name. Rows
// are addressed by position: a position that no longer exists changes nothing.
// Choices are named by raw values; a stored limit that is no option is named
// "" (no option selected) and stays until the user picks one.
class PELLARY_UI_EXPORT TabrelPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings WRITE setSettings NOTIFY settingsChanged)

  Q_PROPERTY(QString maximumEntries READ maximumEntries NOTIFY changed)
  Q_PROPERTY(QString defaultDuration READ defaultDuration NOTIFY changed)
  Q_PROPERTY(QString maximumStorage READ maximumStorage NOTIFY changed)
  Q_PROPERTY(int maximumEntryMegabytes READ maximumEntryMegabytes NOTIFY changed)
  Q_PROPERTY(QString maximumEntryMegabytesText READ maximumEntryMegabytesText NOTIFY changed)
  // [{value, title}] in the pickers' order.
  Q_PROPERTY(QVariantList maximumEntriesOptions READ maximumEntriesOptions NOTIFY changed)
  Q_PROPERTY(QVariantList maximumStorageOptions READ maximumStorageOptions NOTIFY changed)
  Q_PROPERTY(QVariantList durationOptions READ durationOptions CONSTANT)
  Q_PROPERTY(QVariantList actionOptions READ actionOptions CONSTANT)
  // [{kind, title, isStored, duration}] and [{bundleIdentifier, appName, action, duration}], in draft order.
  Q_PROPERTY(int kindRuleCount READ kindRuleCount NOTIFY changed)
  Q_PROPERTY(QVariantList kindRules READ kindRules NOTIFY changed)
  Q_PROPERTY(int appRuleCount READ appRuleCount NOTIFY changed)
  Q_PROPERTY(QVariantList appRules READ appRules NOTIFY changed)

  Q_PROPERTY(bool reviewEnabled READ reviewEnabled NOTIFY changed)
  Q_PROPERTY(QString reviewDisabledReason READ reviewDisabledReason NOTIFY changed)
  Q_PROPERTY(bool rulesChangedElsewhere READ rulesChangedElsewhere NOTIFY changed)

  Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY changed)
  Q_PROPERTY(QString usageHeader READ usageHeader NOTIFY changed)
  Q_PROPERTY(QString usageTotal READ usageTotal NOTIFY changed)
  // [{title, bytes}] for all seven kinds.
  Q_PROPERTY(QVariantList usageLines READ usageLines NOTIFY changed)

  Q_PROPERTY(bool canCompress READ canCompress NOTIFY changed)
  Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
  Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
  Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
  // Empty while the action is connected.
  Q_PROPERTY(QString compressHelp READ compressHelp NOTIFY changed)
  Q_PROPERTY(QString exportHelp READ exportHelp NOTIFY changed)
  Q_PROPERTY(QString importHelp READ importHelp NOTIFY changed)
  Q_PROPERTY(QString deleteHelp READ deleteHelp NOTIFY changed)

  Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
  Q_PROPERTY(QString previewSummary READ previewSummary NOTIFY changed)
  // [{id, preview, reason, size}] in the previewer's order.
  Q_PROPERTY(QVariantList previewRemovals READ previewRemovals NOTIFY changed)

  Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY deleteConfirmationChanged)
  Q_PROPERTY(QString deleteConfirmationWord READ deleteConfirmationWord WRITE setDeleteConfirmationWord NOTIFY
                 deleteConfirmationChanged)
  Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY deleteConfirmationChanged)

 public:
  explicit TabrelPageModel(QObject* parent = nullptr);

  SettingsViewModel* settings() const { return settings_; }
  // Starts the draft from the stored rules and merges the observed applications.
  void setSettings(SettingsViewModel* settings);

  const TabrelSettingsState& draft() const { return draft_; }

  QString maximumEntries() const;
  QString defaultDuration() const;
  QString maximumStorage() const;
  int maximumEntryMegabytes() const;
  QString maximumEntryMegabytesText() const;
  QVariantList maximumEntriesOptions() const;
  QVariantList maximumStorageOptions() const;
  QVariantList durationOptions() const;
  QVariantList actionOptions() const;
  // An unknown value changes nothing.
  Q_INVOKABLE void setMaximumEntries(const QString& value);
  Q_INVOKABLE void setDefaultDuration(const QString& rawValue);
  Q_INVOKABLE void setMaximumStorage(const QString& value);
  // A stepper's step: kept within 1…500.
  Q_INVOKABLE void setMaximumEntryMegabytes(int megabytes);

  int kindRuleCount() const;
  QVariantList kindRules() const;
  Q_INVOKABLE void setKindStored(int index, bool stored);
  Q_INVOKABLE void setKindDuration(int index, const QString& rawValue);
  Q_INVOKABLE void useRecommendedPreset();

  int appRuleCount() const;
  QVariantList appRules() const;
  Q_INVOKABLE void setAppAction(int index, const QString& rawValue);
  Q_INVOKABLE void setAppDuration(int index, const QString& rawValue);

  bool reviewEnabled() const;
  // Why review is disabled; empty while it is enabled.
  QString reviewDisabledReason() const;
  // Stages the draft for a preview; nothing while review is disabled.
  Q_INVOKABLE void review();
  bool rulesChangedElsewhere() const;
  // The draft starts again from the stored rules, observed applications merged.
  Q_INVOKABLE void reloadRules();

  bool hasUsage() const;
  QString usageHeader() const;
  QString usageTotal() const;
  QVariantList usageLines() const;

  bool canCompress() const;
  bool canExport() const;
  bool canImport() const;
  bool canDelete() const;
  QString compressHelp() const;
  QString exportHelp() const;
  QString importHelp() const;
  QString deleteHelp() const;
  Q_INVOKABLE void compress();
  Q_INVOKABLE void exportTabrel();
  Q_INVOKABLE void importTabrel();

  bool hasPreview() const;
  QString previewSummary() const;
  QVariantList previewRemovals() const;
  // Cancel and any other dismissal of the preview.
  Q_INVOKABLE void cancelPreview();
  // Ignored while an operation runs.
  Q_INVOKABLE void savePreview();

  bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
  QString deleteConfirmationWord() const { return deleteConfirmationWord_; }
  void setDeleteConfirmationWord(const QString& word);
  bool deleteEnabled() const;
  // Opens the confirmation with an empty word; nothing while deleting is not connected.
  Q_INVOKABLE void requestDelete();
  Q_INVOKABLE void cancelDelete();
  // Runs the deletion; the confirmation closes once it has succeeded and
  // stays, with the word, otherwise. Ignored while an operation runs.
  Q_INVOKABLE void deleteEverything();

 Q_SIGNALS:
  void settingsChanged();
  void changed();
  void deleteConfirmationChanged();

 private:
  bool running() const;
  void editDraft(const std::function<void(TabrelSettingsState&)>& change);
  void mergeObservedApplications();
  void takeSnapshot();
  void takeOperationState();
  void setShowDeleteConfirmation(bool shown);

  QPointer<SettingsViewModel> settings_;
  TabrelSettingsState draft_;
  // The stored rules the draft started from.
  TabrelSettingsState base_;
  bool showDeleteConfirmation_ = false;
  QString deleteConfirmationWord_;
  bool awaitingDeletion_ = false;
};

}  // namespace pellary::ui

/*
 * Keeps an editable draft of the retention rules on top of a settings view model and turns both
 * into strings and row lists for QML. Setters change only the draft; review stages it, savePreview
 * confirms it, and newly stored rules come back through takeSnapshot. A second copy, base_, holds
 * the stored rules the draft is measured against, which separates the page's own saves from
 * changes made elsewhere. Signals of the view model end in the one changed signal, which makes QML
 * read the values again. The delete confirmation has its own state and signal, and closes from
 * takeOperationState.
 */
#include "ui/settings/tabrel_page_model.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/display_format.h"
#include "ui/foundation/qt_text.h"
#include "ui/settings/settings_components.h"

namespace pellary::ui {
namespace {

// Read in three places: to build the picker, to name the draft's value and to accept a picked one.
// A choice added here (with the array's size) therefore reaches all three.
constexpr std::array<std::int64_t, 5> entryLimits{100, 500, 1000, 5000, 25000};
// Whole numbers like these are exact in a double, so maximumStorage can look them up with plain
// equality.
constexpr std::array<double, 5> storageLimits{1, 2, 5, 10, 25};
constexpr int minimumEntryMegabytes = 1;
constexpr int maximumEntryMegabytesLimit = 500;
// Stands for an empty optional in both limit pickers. It is a raw value compared by the setters,
// so it stays untranslated; only its title goes through tr.
const QString unlimited = QStringLiteral("unlimited");
const QString confirmationWord = QStringLiteral("DELETE");

// An empty result means the text names no case of E; the setters then return without touching the
// draft or emitting changed.
template <class E>
std::optional<E> parse(const QString& rawValue) {
  return fromRawValue<E>(rawValue.toStdString());
}

// With three rules, 0 to 2 pass while -1 and 3 fail; with no rules every index fails. The sign is
// tested first, so the cast only sees values it keeps unchanged.
bool validIndex(int index, std::size_t count) {
  return index >= 0 && static_cast<std::size_t>(index) < count;
}

// Locale-aware, ignoring case, runs of digits by value; equal names keep their order.
void sortByName(std::vector<SourceAppRetentionSetting>& rules) {
  // The C locale's collation knows no numbers; compare as English there.
  const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
  QCollator collator{locale};
  // Makes "App 9" sort before "App 10", where comparing character by character would put the 1
  // first.
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(rules.begin(), rules.end(), [&](const auto& a, const auto& b) {
    return collator.compare(fromStd(a.appName), fromStd(b.appName)) < 0;
  });
}

}  // namespace

// An override that is present but empty still wins and gives an empty line; only nullopt leads to
// the built sentence.
QString retentionPreviewSummary(const RetentionPreviewResult& preview, const std::optional<QString>& summaryOverride) {
  if (summaryOverride) return *summaryOverride;
  // Shown as built: the figures are plain, and the line is no translation key.
  return QStringLiteral("With these settings, %1 of %2 entries would be removed.")
      .arg(QString::number(static_cast<qlonglong>(preview.removals.size())),
           QString::number(static_cast<qlonglong>(preview.totalEntryCount)));
}

// Uses the page model's tr so that the titles share its translation context. The switch has no
// default, which lets compilers warn when a new kind lacks a title; the return after it covers a
// value outside the enum.
QString tabrelKindTitle(SettingsClipKind kind) {
  switch (kind) {
    case SettingsClipKind::text:
      return TabrelPageModel::tr("Text");
    case SettingsClipKind::richText:
      return TabrelPageModel::tr("Rich text");
    case SettingsClipKind::url:
      return TabrelPageModel::tr("Links");
    case SettingsClipKind::image:
      return TabrelPageModel::tr("Images");
    case SettingsClipKind::file:
      return TabrelPageModel::tr("Files");
    case SettingsClipKind::color:
      return TabrelPageModel::tr("Colors");
    case SettingsClipKind::code:
      return TabrelPageModel::tr("Code");
  }
  return {};
}

TabrelPageModel::TabrelPageModel(QObject* parent) : QObject(parent) {}

void TabrelPageModel::setSettings(SettingsViewModel* settings) {
  if (settings == settings_) return;
  // Cuts every connection from the previous view model to this page; otherwise its later signals
  // would still run the slots below, which read the new one.
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) {
    draft_ = settings_->snapshot().tabrel;
    // Taken before the merge below, so applications that are merely observed never count as a
    // change made elsewhere.
    base_ = draft_;
    connect(settings_, &SettingsViewModel::snapshotChanged, this, &TabrelPageModel::takeSnapshot);
    connect(settings_, &SettingsViewModel::observedSourceApplicationsChanged, this,
            &TabrelPageModel::mergeObservedApplications);
    connect(settings_, &SettingsViewModel::operationStateChanged, this, &TabrelPageModel::takeOperationState);
    // These three only alter what the getters read from the view model, so they are forwarded
    // signal to signal without touching the draft.
    for (auto signal : {&SettingsViewModel::retentionPreviewChanged, &SettingsViewModel::tabrelUsageChanged,
                        &SettingsViewModel::capabilitiesChanged}) {
      connect(settings_, signal, this, &TabrelPageModel::changed);
    }
    mergeObservedApplications();
  }
  Q_EMIT settingsChanged();
  Q_EMIT changed();
}

bool TabrelPageModel::running() const {
  return settings_ && settings_->operationState().kind() == SettingsOperationState::Kind::running;
}

// The setters for limits, kinds, applications and the preset all pass through here, so none can
// forget the signal. It is emitted even when the new value equals the old one.
void TabrelPageModel::editDraft(const std::function<void(TabrelSettingsState&)>& change) {
  change(draft_);
  Q_EMIT changed();
}

// Adds only applications the draft has no rule for; an existing rule keeps the user's edits.
// Sorting can move rows, so a position read before the merge may name another application
// afterwards, and changed has to follow for QML to fetch the rows again.
void TabrelPageModel::mergeObservedApplications() {
  if (!settings_) return;
  std::set<std::string> known;
  for (const auto& rule : draft_.appRules) known.insert(rule.bundleIdentifier);
  for (const auto& observed : settings_->observedSourceApplications()) {
    // insert reports whether the identifier was new, which also drops repeats among the observed
    // ones: with a and b known and b, c, c observed, c is appended once.
    if (known.insert(observed.bundleIdentifier).second) draft_.appRules.push_back(observed);
  }
  sortByName(draft_.appRules);
  Q_EMIT changed();
}

// Leaves the draft alone whatever was stored, so unsaved edits survive a change from elsewhere.
// Only base_ may move.
void TabrelPageModel::takeSnapshot() {
  // The stored rules became the ones this page staged: its own confirmation.
  const TabrelSettingsState& stored = settings_->snapshot().tabrel;
  const OptionalTabrelSettings& pending = settings_->pendingTabrelSettings();
  // With rules A staged and A now stored, base_ becomes A and rulesChangedElsewhere stays false;
  // if B was stored instead, base_ keeps the old rules and it turns true. This depends on the
  // pending settings still being there when snapshotChanged arrives.
  if (pending && *pending == stored) base_ = stored;
  Q_EMIT changed();
}

// Runs on each change of the operation state. The flag limits closing the confirmation to the
// deletion started here, so a finished export, for example, leaves an open confirmation as it is.
void TabrelPageModel::takeOperationState() {
  if (awaitingDeletion_ && !running()) {
    // Cleared on failure too, so that deleteEverything can be tried again.
    awaitingDeletion_ = false;
    if (settings_->operationState().kind() == SettingsOperationState::Kind::succeeded) {
      setShowDeleteConfirmation(false);
    }
  }
  Q_EMIT changed();
}

// ---- global limits ---------------------------------------------------------

QString TabrelPageModel::maximumEntries() const {
  // No limit is a choice of its own, distinct from a limit missing in the list: an empty optional
  // gives "unlimited", 500 gives "500", and 750 gives an empty string.
  if (!draft_.maximumEntries) return unlimited;
  const auto found = std::find(entryLimits.begin(), entryLimits.end(), *draft_.maximumEntries);
  return found == entryLimits.end() ? QString() : QString::number(*found);
}

QString TabrelPageModel::maximumStorage() const {
  if (!draft_.maximumStorageGigabytes) return unlimited;
  const auto found = std::find(storageLimits.begin(), storageLimits.end(), *draft_.maximumStorageGigabytes);
  // QString::number writes 10.0 as "10" in any locale, the same text that maximumStorageOptions
  // offers and setMaximumStorage compares with.
  return found == storageLimits.end() ? QString() : QString::number(*found);
}

QString TabrelPageModel::defaultDuration() const {
  return raw(draft_.defaultDuration);
}

// Narrows to the int that QML's property holds without wrapping round: a draft value of 3000000000
// reads as 2147483647 here, while maximumEntryMegabytesText prints it in full. The range the
// setter allows is not applied on reading.
int TabrelPageModel::maximumEntryMegabytes() const {
  return static_cast<int>(std::clamp<std::int64_t>(draft_.maximumEntryMegabytes, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

QString TabrelPageModel::maximumEntryMegabytesText() const {
  return tr("%1 MB").arg(QString::number(static_cast<qlonglong>(draft_.maximumEntryMegabytes)));
}

QVariantList TabrelPageModel::maximumEntriesOptions() const {
  QVariantList options{option(unlimited, tr("Unlimited"))};
  // The value is the bare number, which the setter matches exactly; only the title is formatted
  // for display.
  for (std::int64_t count : entryLimits) options.append(option(QString::number(count), format::integer(count)));
  return options;
}

QVariantList TabrelPageModel::maximumStorageOptions() const {
  QVariantList options{option(unlimited, tr("Unlimited"))};
  for (double size : storageLimits) {
    options.append(option(QString::number(size), tr("%1 GB").arg(QLocale().toString(size, 'g', 6))));
  }
  return options;
}

QVariantList TabrelPageModel::durationOptions() const {
  QVariantList options;
  for (TabrelDuration duration : allCases<TabrelDuration>()) options.append(option(raw(duration), title(duration)));
  return options;
}

QVariantList TabrelPageModel::actionOptions() const {
  QVariantList options;
  for (PrivacyStorageAction action : allCases<PrivacyStorageAction>()) {
    options.append(option(raw(action), title(action)));
  }
  return options;
}

// Compares text with the listed choices instead of parsing it, so "750" or "0500" matches nothing
// and leaves the draft unchanged, with no signal.
void TabrelPageModel::setMaximumEntries(const QString& value) {
  if (value == unlimited) return editDraft([](TabrelSettingsState& d) { d.maximumEntries.reset(); });
  for (std::int64_t count : entryLimits) {
    if (value == QString::number(count))
      return editDraft([count](TabrelSettingsState& d) { d.maximumEntries = count; });
  }
}

void TabrelPageModel::setMaximumStorage(const QString& value) {
  if (value == unlimited) return editDraft([](TabrelSettingsState& d) { d.maximumStorageGigabytes.reset(); });
  for (double size : storageLimits) {
    if (value == QString::number(size)) {
      return editDraft([size](TabrelSettingsState& d) { d.maximumStorageGigabytes = size; });
    }
  }
}

void TabrelPageModel::setDefaultDuration(const QString& rawValue) {
  if (const auto duration = parse<TabrelDuration>(rawValue)) {
    editDraft([duration](TabrelSettingsState& d) { d.defaultDuration = *duration; });
  }
}

void TabrelPageModel::setMaximumEntryMegabytes(int megabytes) {
  // 0 becomes 1 and 501 becomes 500, so a step past either end stays at that end.
  const int bounded = std::clamp(megabytes, minimumEntryMegabytes, maximumEntryMegabytesLimit);
  editDraft([bounded](TabrelSettingsState& d) { d.maximumEntryMegabytes = bounded; });
}

// ---- rules -------------------------------------------------------------------

int TabrelPageModel::kindRuleCount() const {
  return static_cast<int>(draft_.kindRules.size());
}

QVariantList TabrelPageModel::kindRules() const {
  QVariantList rows;
  for (const auto& rule : draft_.kindRules) {
    rows.append(QVariantMap{{QStringLiteral("kind"), raw(rule.kind)},
                            {QStringLiteral("title"), tabrelKindTitle(rule.kind)},
                            {QStringLiteral("isStored"), rule.isStored},
                            {QStringLiteral("duration"), raw(rule.duration)}});
  }
  return rows;
}

void TabrelPageModel::setKindStored(int index, bool stored) {
  if (!validIndex(index, draft_.kindRules.size())) return;
  editDraft([&](TabrelSettingsState& d) { d.kindRules[static_cast<std::size_t>(index)].isStored = stored; });
}

// Both the text and the position are checked before editDraft, because the lambda indexes the
// vector without a check of its own.
void TabrelPageModel::setKindDuration(int index, const QString& rawValue) {
  const auto duration = parse<TabrelDuration>(rawValue);
  if (!duration || !validIndex(index, draft_.kindRules.size())) return;
  editDraft([&](TabrelSettingsState& d) { d.kindRules[static_cast<std::size_t>(index)].duration = *duration; });
}

// Replaces the whole list of kind rules, edits included, but only in the draft; application rules
// and limits stay as they are.
void TabrelPageModel::useRecommendedPreset() {
  editDraft([](TabrelSettingsState& d) { d.kindRules = TabrelSettingsState::recommendedKindRules(); });
}

int TabrelPageModel::appRuleCount() const {
  return static_cast<int>(draft_.appRules.size());
}

// Rows come in the draft's order, so a row's position is the index that setAppAction and
// setAppDuration expect.
QVariantList TabrelPageModel::appRules() const {
  QVariantList rows;
  for (const auto& rule : draft_.appRules) {
    rows.append(QVariantMap{{QStringLiteral("bundleIdentifier"), fromStd(rule.bundleIdentifier)},
                            {QStringLiteral("appName"), fromStd(rule.appName)},
                            {QStringLiteral("action"), raw(rule.action)},
                            {QStringLiteral("duration"), raw(rule.duration)}});
  }
  return rows;
}

void TabrelPageModel::setAppAction(int index, const QString& rawValue) {
  const auto action = parse<PrivacyStorageAction>(rawValue);
  if (!action || !validIndex(index, draft_.appRules.size())) return;
  editDraft([&](TabrelSettingsState& d) { d.appRules[static_cast<std::size_t>(index)].action = *action; });
}

void TabrelPageModel::setAppDuration(int index, const QString& rawValue) {
  const auto duration = parse<TabrelDuration>(rawValue);
  if (!duration || !validIndex(index, draft_.appRules.size())) return;
  editDraft([&](TabrelSettingsState& d) { d.appRules[static_cast<std::size_t>(index)].duration = *duration; });
}

// ---- review ------------------------------------------------------------------

bool TabrelPageModel::reviewEnabled() const {
  return settings_ && draft_ != settings_->snapshot().tabrel && !running();
}

// Once a missing view model, the enabled case and a running operation are ruled out, the one cause
// left is a draft equal to the stored rules. A running operation is named first when both apply.
QString TabrelPageModel::reviewDisabledReason() const {
  if (!settings_ || reviewEnabled()) return {};
  if (running()) return tr("Available once the current task has finished.");
  return tr("Change a rule above to review what it would remove.");
}

void TabrelPageModel::review() {
  if (!reviewEnabled()) return;
  // Stages the draft as it is now; later edits do not reach the staged rules until review is
  // called again.
  settings_->stageTabrelSettings(draft_);
}

// Measured against base_ and not the draft, so the user's own edits never set it. It turns false
// again if the stored rules return to base_.
bool TabrelPageModel::rulesChangedElsewhere() const {
  return settings_ && settings_->snapshot().tabrel != base_;
}

// Discards all unsaved edits. base_ is set before the merge, as in setSettings, and the merge
// emits changed for the whole reload.
void TabrelPageModel::reloadRules() {
  if (!settings_) return;
  draft_ = settings_->snapshot().tabrel;
  base_ = draft_;
  mergeObservedApplications();
}

// ---- usage -------------------------------------------------------------------

bool TabrelPageModel::hasUsage() const {
  return settings_ && settings_->tabrelUsage().has_value();
}

QString TabrelPageModel::usageHeader() const {
  if (!hasUsage()) return {};
  return tr("Encrypted tabrel, %1 entries").arg(format::integer(settings_->tabrelUsage()->entryCount));
}

QString TabrelPageModel::usageTotal() const {
  return hasUsage() ? format::byteCount(settings_->tabrelUsage()->totalBytes) : QString();
}

QVariantList TabrelPageModel::usageLines() const {
  QVariantList lines;
  if (!hasUsage()) return lines;
  const auto& bytesByKind = settings_->tabrelUsage()->bytesByKind;
  // Walks the kinds rather than the map, so a kind with no stored bytes still gets its line, with
  // 0, and the order does not depend on the map.
  for (SettingsClipKind kind : allCases<SettingsClipKind>()) {
    const auto found = bytesByKind.find(kind);
    const std::int64_t bytes = found == bytesByKind.end() ? 0 : found->second;
    lines.append(QVariantMap{{QStringLiteral("title"), tabrelKindTitle(kind)},
                             {QStringLiteral("bytes"), format::byteCount(bytes)}});
  }
  return lines;
}

// ---- maintenance -------------------------------------------------------------

bool TabrelPageModel::canCompress() const {
  return settings_ && settings_->isAvailable(SettingsCapability::compressTabrel);
}
bool TabrelPageModel::canExport() const {
  return settings_ && settings_->isAvailable(SettingsCapability::exportEncryptedTabrel);
}
bool TabrelPageModel::canImport() const {
  return settings_ && settings_->isAvailable(SettingsCapability::importEncryptedTabrel);
}
bool TabrelPageModel::canDelete() const {
  return settings_ && settings_->isAvailable(SettingsCapability::deleteTabrel);
}

// Follows canCompress, so the text is empty exactly when the action is available; without a view
// model the action counts as unavailable and the text is shown. The three below work alike.
QString TabrelPageModel::compressHelp() const {
  return canCompress() ? QString() : tr("Available once Pellary is keeping your history.");
}
QString TabrelPageModel::exportHelp() const {
  return canExport() ? QString() : tr("This version of Pellary cannot export the history.");
}
QString TabrelPageModel::importHelp() const {
  return canImport() ? QString() : tr("This version of Pellary cannot import a history.");
}
QString TabrelPageModel::deleteHelp() const {
  return canDelete() ? QString() : tr("Available once Pellary is keeping your history.");
}

// Hands over the capability with a message already translated here. The call returns nothing; the
// outcome is seen when operationStateChanged reaches takeOperationState.
void TabrelPageModel::compress() {
  if (settings_) settings_->run(SettingsCapability::compressTabrel, tr("Database compacted.").toStdString());
}
void TabrelPageModel::exportTabrel() {
  if (settings_)
    settings_->run(SettingsCapability::exportEncryptedTabrel, tr("Encrypted export created.").toStdString());
}
void TabrelPageModel::importTabrel() {
  if (settings_) {
    settings_->run(SettingsCapability::importEncryptedTabrel, tr("Encrypted export imported.").toStdString());
  }
}

// ---- preview -----------------------------------------------------------------

bool TabrelPageModel::hasPreview() const {
  // Guards the two getters below, which dereference both the view model and its optional preview.
  return settings_ && settings_->retentionPreview().has_value();
}

QString TabrelPageModel::previewSummary() const {
  return hasPreview() ? retentionPreviewSummary(*settings_->retentionPreview()) : QString();
}

QVariantList TabrelPageModel::previewRemovals() const {
  QVariantList rows;
  if (!hasPreview()) return rows;
  for (const auto& item : settings_->retentionPreview()->removals) {
    rows.append(QVariantMap{{QStringLiteral("id"), fromStd(item.id.text())},
                            {QStringLiteral("preview"), fromStd(item.preview)},
                            {QStringLiteral("reason"), fromStd(item.reason)},
                            {QStringLiteral("size"), format::byteCount(item.byteSize)}});
  }
  return rows;
}

void TabrelPageModel::cancelPreview() {
  if (settings_) settings_->cancelTabrelSettings();
}

// Confirms the rules staged by review, not the current draft. When they become the stored ones,
// takeSnapshot moves base_ along.
void TabrelPageModel::savePreview() {
  if (!settings_ || running()) return;
  settings_->confirmTabrelSettings();
}

// ---- delete everything -------------------------------------------------------

void TabrelPageModel::setShowDeleteConfirmation(bool shown) {
  // An unchanged value emits nothing. Closing leaves the typed word in place; requestDelete is
  // what clears it.
  if (shown == showDeleteConfirmation_) return;
  showDeleteConfirmation_ = shown;
  Q_EMIT deleteConfirmationChanged();
}

void TabrelPageModel::setDeleteConfirmationWord(const QString& word) {
  if (word == deleteConfirmationWord_) return;
  deleteConfirmationWord_ = word;
  Q_EMIT deleteConfirmationChanged();
}

bool TabrelPageModel::deleteEnabled() const {
  // An exact match: "delete" or a word with a trailing space does not enable the deletion.
  return deleteConfirmationWord_ == confirmationWord;
}

void TabrelPageModel::requestDelete() {
  if (!canDelete()) return;
  // Cleared before opening, so a word left from an earlier attempt cannot have the deletion
  // enabled when the confirmation appears.
  setDeleteConfirmationWord(QString());
  setShowDeleteConfirmation(true);
}

void TabrelPageModel::cancelDelete() {
  setShowDeleteConfirmation(false);
}

void TabrelPageModel::deleteEverything() {
  // The typed word is checked here again, so a call that bypasses the button does nothing without
  // it. awaitingDeletion_ stops a second call before the first outcome has been taken.
  if (!settings_ || !deleteEnabled() || running() || awaitingDeletion_) return;
  // Set before run, which may change the operation state, and so reach takeOperationState, before
  // it returns.
  awaitingDeletion_ = true;
  settings_->run(SettingsCapability::deleteTabrel, tr("Tabrel deleted.").toStdString());
  // Covers a run that has already ended by now; while it is still running this only emits changed,
  // and the signal brings the outcome later.
  takeOperationState();
}

}  // namespace pellary::ui

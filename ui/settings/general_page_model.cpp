/*
 * Turns the General page's reads and edits into access to the general part of the shared settings
 * document. Getters read the current snapshot through general(), and edits go through write(),
 * which has the settings model notify and save. That notification returns as changed(), so the
 * page rereads its values; apart from the open tray icon question, no setting is cached here.
 * Without a settings model, getters give false, zero or empty text and edits are dropped.
 */
#include "ui/settings/general_page_model.h"

#include <QLocale>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
GeneralPageModel::GeneralPageModel(QObject* parent) : QObject(parent) {}

void GeneralPageModel::setSettings(SettingsViewModel* settings) {
  // Stops a repeated assignment from connecting a second time, which would emit changed() twice
  // per edit.
  if (settings == settings_) return;
  // Without this, the previous model, if still alive, would keep triggering changed() here.
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) connect(settings_, &SettingsViewModel::snapshotChanged, this, &GeneralPageModel::changed);
  Q_EMIT settingsChanged();
  // The values now come from another document, so their bindings must be reread too;
  // settingsChanged covers only the model and its autostart controller.
  Q_EMIT changed();
}

AutostartController* GeneralPageModel::autostart() const {
  return settings_ ? settings_->autostart() : nullptr;
}

// Points into the model's own snapshot, so use it at once and do not keep it across a write or a
// change of model.
const GeneralSettingsState* GeneralPageModel::general() const {
  return settings_ ? &settings_->snapshot().general : nullptr;
}

void GeneralPageModel::write(const std::function<void(GeneralSettingsState&)>& change) {
  if (!settings_) return;
  settings_->updateSnapshot([&change](SettingsSnapshot& s) { change(s.general); });
}

bool GeneralPageModel::launchAtLogin() const {
  return general() && general()->launchAtLogin;
}

void GeneralPageModel::setLaunchAtLogin(bool on) {
  write([on](GeneralSettingsState& g) { g.launchAtLogin = on; });
}

bool GeneralPageModel::showTrayIcon() const {
  return general() && general()->showTrayIcon;
}

void GeneralPageModel::requestShowTrayIcon(bool on) {
  if (on) {
    write([](GeneralSettingsState& g) { g.showTrayIcon = true; });
  } else {
    // Nothing is written yet: showTrayIcon stays as stored until confirmHideTrayIcon runs.
    setConfirming(true);
  }
}

void GeneralPageModel::confirmHideTrayIcon() {
  // Written before the question closes, so whoever reacts to confirmingHideTrayIconChanged already
  // reads the new value.
  write([](GeneralSettingsState& g) { g.showTrayIcon = false; });
  setConfirming(false);
}

void GeneralPageModel::cancelHideTrayIcon() {
  setConfirming(false);
}

void GeneralPageModel::setConfirming(bool confirming) {
  if (confirming == confirmingHideTrayIcon_) return;
  confirmingHideTrayIcon_ = confirming;
  Q_EMIT confirmingHideTrayIconChanged();
}

int GeneralPageModel::menuEntryCount() const {
  if (!general()) return 0;
  // The count is clamped as 64 bits before narrowing: a stored 3000000000 reads as 2147483647
  // rather than wrapping to a negative number.
  return static_cast<int>(std::clamp<std::int64_t>(general()->menuEntryCount, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Formats the full 64-bit value in the default locale, so it can show a larger number than
// menuEntryCount returns.
QString GeneralPageModel::menuEntryCountText() const {
  return general() ? QLocale().toString(static_cast<qlonglong>(general()->menuEntryCount)) : QString();
}

void GeneralPageModel::setMenuEntryCount(int count) {
  // A step to 0 stores 1 and a step to 201 stores 200. Only this write applies the limits, so
  // reading never alters the stored count.
  const int bounded = std::clamp(count, minimumMenuEntryCount, maximumMenuEntryCount);
  write([bounded](GeneralSettingsState& g) { g.menuEntryCount = bounded; });
}

QString GeneralPageModel::windowPlacement() const {
  return general() ? raw(general()->windowPlacement) : QString();
}

QString GeneralPageModel::rowHeight() const {
  return general() ? raw(general()->rowHeight) : QString();
}

QString GeneralPageModel::confirmation() const {
  return general() ? raw(general()->confirmation) : QString();
}

void GeneralPageModel::setWindowPlacement(const QString& rawValue) {
  // An unknown name yields no value, so nothing is written, notified or saved. The names accepted
  // here are the ones raw() hands out in windowPlacementOptions.
  if (auto value = fromRawValue<SearchWindowPlacement>(rawValue.toStdString())) {
    write([value](GeneralSettingsState& g) { g.windowPlacement = *value; });
  }
}

void GeneralPageModel::setRowHeight(const QString& rawValue) {
  if (auto value = fromRawValue<SearchRowHeight>(rawValue.toStdString())) {
    write([value](GeneralSettingsState& g) { g.rowHeight = *value; });
  }
}

void GeneralPageModel::setConfirmation(const QString& rawValue) {
  if (auto value = fromRawValue<ClipboardConfirmation>(rawValue.toStdString())) {
    write([value](GeneralSettingsState& g) { g.confirmation = *value; });
  }
}

bool GeneralPageModel::showClipboardPreviewInHUD() const {
  return general() && general()->showClipboardPreviewInHUD;
}

// Stores the choice whatever hudPreviewEnabled says, so it is kept while another confirmation is
// selected.
void GeneralPageModel::setShowClipboardPreviewInHUD(bool on) {
  write([on](GeneralSettingsState& g) { g.showClipboardPreviewInHUD = on; });
}

bool GeneralPageModel::hudPreviewEnabled() const {
  return general() && general()->confirmation == ClipboardConfirmation::headsUpDisplay;
}

QString GeneralPageModel::hudPreviewDisabledReason() const {
  if (hudPreviewEnabled()) return {};
  return tr("Available when \"After choosing an entry\" shows the cycle display.");
}

// Each value is the enum's raw name, which the matching setter parses back; only the title is
// translated, so a translation cannot affect what is stored.
QVariantList GeneralPageModel::windowPlacementOptions() const {
  return {option(raw(SearchWindowPlacement::activeScreen), tr("Active screen")),
          option(raw(SearchWindowPlacement::keyWindowScreen), tr("Focused window's screen")),
          option(raw(SearchWindowPlacement::pointer), tr("At pointer"))};
}

QVariantList GeneralPageModel::rowHeightOptions() const {
  return {option(raw(SearchRowHeight::compact), tr("Compact")),
          option(raw(SearchRowHeight::comfortable), tr("Comfortable")),
          option(raw(SearchRowHeight::spacious), tr("Spacious"))};
}

QVariantList GeneralPageModel::confirmationOptions() const {
  return {option(raw(ClipboardConfirmation::trayFlash), tr("Flash tray icon")),
          option(raw(ClipboardConfirmation::headsUpDisplay), tr("Show cycle display")),
          option(raw(ClipboardConfirmation::none), tr("No visual confirmation"))};
}

}  // namespace pellary::ui

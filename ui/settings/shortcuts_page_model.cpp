/*
 * Feeds the Shortcuts page with rows built from the settings snapshot and the registrar's
 * messages, and carries edits back. Typing changes only the stored text; binding is a separate,
 * later step that reads that stored text, so an edit has to be stored before it is committed. Rows
 * are rebuilt on each read, and a change in either source is passed on as one signal. Both sources
 * are optional, and the methods check for them before use.
 */
#include "ui/settings/shortcuts_page_model.h"

#include <algorithm>

#include "ui/foundation/key_names.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

// Glyphs become key names; text already in key names is shown as typed, so
// that a field being edited keeps its spaces and the cursor its place.
QString fieldText(const QString& shortcut) {
  // One glyph anywhere in the text is enough to convert the whole of it; without one the text
  // passes through untouched.
  const bool hasGlyph = std::any_of(keyGlyphNames.begin(), keyGlyphNames.end(),
                                    [&](const KeyGlyphName& g) { return shortcut.contains(QChar(g.glyph)); });
  return hasGlyph ? joinedKeyNames(shortcut, KeyNameContext::globalHotkey) : shortcut;
}

}  // namespace

ShortcutsPageModel::ShortcutsPageModel(QObject* parent) : QObject(parent) {}

void ShortcutsPageModel::setSettings(SettingsViewModel* settings) {
  if (settings == settings_) return;
  // Drops every connection from the old model to this object, so that a model no longer shown
  // cannot refresh the rows.
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) connect(settings_, &SettingsViewModel::snapshotChanged, this, &ShortcutsPageModel::rowsChanged);
  Q_EMIT settingsChanged();
  // The rows depend on the model, so they change with it; setting null empties them.
  Q_EMIT rowsChanged();
}

void ShortcutsPageModel::setRegistrar(GlobalShortcutRegistrar* registrar) {
  if (registrar == registrar_) return;
  if (registrar_) disconnect(registrar_, nullptr, this, nullptr);
  registrar_ = registrar;
  if (registrar_) {
    connect(registrar_, &GlobalShortcutRegistrar::messagesChanged, this, &ShortcutsPageModel::rowsChanged);
  }
  Q_EMIT registrarChanged();
  Q_EMIT rowsChanged();
}

// Known ids get a translated title in place of the stored one; the id, not the stored title,
// decides.
QString ShortcutsPageModel::displayTitle(const ShortcutSetting& shortcut) {
  if (shortcut.id == "search") return tr("Open search");
  if (shortcut.id == "incognito") return tr("Toggle incognito");
  if (shortcut.id == "older") return tr("Previous older entry");
  if (shortcut.id == "newer") return tr("Return to newer entry");
  return fromStd(shortcut.title);
}

QVariantList ShortcutsPageModel::rows() const {
  QVariantList out;
  if (!settings_) return out;
  for (const ShortcutSetting& shortcut : settings_->snapshot().shortcuts) {
    const QString id = fromStd(shortcut.id);
    const QString conflict = fromStd(shortcut.conflictDescription.value_or(""));
    // Without a registrar there is no outcome to show, and the row still appears with an empty
    // message.
    QString registration = registrar_ ? registrar_->message(id) : QString();
    // The document's own conflict says it already.
    if (registration == conflict) registration.clear();
    out.append(QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), displayTitle(shortcut)},
        {QStringLiteral("keyEquivalent"), fromStd(shortcut.keyEquivalent)},
        {QStringLiteral("fieldText"), fieldText(fromStd(shortcut.keyEquivalent))},
        {QStringLiteral("conflictDescription"), conflict},
        {QStringLiteral("registrationMessage"), registration},
        {QStringLiteral("accessibilityLabel"), tr("Shortcut for ") + fromStd(shortcut.title)},
    });
  }
  return out;
}

QVariantList ShortcutsPageModel::searchWindowKeys() const {
  // Only keys the search window answers to.
  const std::pair<const char*, QString> keys[] = {
      {"↑ ↓", tr("Move selection")},
      {"← →", tr("Change the type filter")},
      {"⏎", tr("Set clipboard and close")},
      {"⌘⏎", tr("Set as plain text")},
      {"⇧⏎", tr("Set clipboard and keep open")},
      {"⌘1…⌘9", tr("Choose entry by number")},
      {"⌘P", tr("Pin or unpin")},
      {"⌦ · ⌘D", tr("Delete entry")},
      {"⎋", tr("Clear search or close")},
  };
  QVariantList out;
  for (const auto& [key, action] : keys) {
    // The key labels are narrow literals with characters outside ASCII, hence the explicit UTF-8
    // conversion.
    out.append(QVariantMap{{QStringLiteral("key"), QString::fromUtf8(key)}, {QStringLiteral("action"), action}});
  }
  return out;
}

// Nothing is bound here, so a half-typed shortcut does not reach the registrar.
void ShortcutsPageModel::edit(const QString& id, const QString& keyEquivalent) {
  if (settings_) settings_->updateShortcut(id.toStdString(), keyEquivalent.toStdString());
}

// Takes the key text from the snapshot and not from the caller. An id that matches no stored
// shortcut binds nothing.
void ShortcutsPageModel::commit(const QString& id) {
  if (!settings_ || !registrar_) return;
  for (const ShortcutSetting& shortcut : settings_->snapshot().shortcuts) {
    if (fromStd(shortcut.id) == id) {
      registrar_->bind(shortcut.id, shortcut.keyEquivalent);
      return;
    }
  }
}

void ShortcutsPageModel::restoreDefaults() {
  if (!settings_) return;
  // Works on a copy of the whole snapshot and replaces only its shortcuts, so the other settings
  // are written back as they were.
  SettingsSnapshot snapshot = settings_->snapshot();
  snapshot.shortcuts = SettingsSnapshot::defaultShortcuts();
  settings_->setSnapshot(std::move(snapshot));
  // The defaults are bound at once, as no field edit ends here that would lead to a commit.
  if (registrar_) registrar_->bindAll(SettingsSnapshot::defaultShortcuts());
}

}  // namespace pellary::ui

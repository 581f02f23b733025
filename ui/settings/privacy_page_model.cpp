#include "ui/settings/privacy_page_model.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <string>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/qt_text.h"
#include "ui/settings/settings_components.h"

namespace pellary::ui {
namespace {

QString translated(const char* text) {
  return QCoreApplication::translate("PrivacyPageModel", text);
}

using Texts = std::map<PrivacyCategorySettingID, const char*>;

// Built once for the process (thread-safe static initialisation), then looked up.
const Texts& categoryTitles() {
  using enum pellary::PrivacyCategory;
  static const Texts titles{
      {privateKey, QT_TRANSLATE_NOOP("PrivacyPageModel", "Private key")},
      {seedPhrase, QT_TRANSLATE_NOOP("PrivacyPageModel", "Recovery or seed phrase")},
      {creditCard, QT_TRANSLATE_NOOP("PrivacyPageModel", "Credit card")},
      {apiKey, QT_TRANSLATE_NOOP("PrivacyPageModel", "API key")},
      {jwt, QT_TRANSLATE_NOOP("PrivacyPageModel", "JSON Web Token")},
      {highEntropy, QT_TRANSLATE_NOOP("PrivacyPageModel", "High-entropy text")},
      {bsn, QT_TRANSLATE_NOOP("PrivacyPageModel", "Dutch citizen service number")},
      {iban, QT_TRANSLATE_NOOP("PrivacyPageModel", "IBAN")},
      {cryptoAddress, QT_TRANSLATE_NOOP("PrivacyPageModel", "Cryptocurrency address")},
      {email, QT_TRANSLATE_NOOP("PrivacyPageModel", "Email address")},
      {phone, QT_TRANSLATE_NOOP("PrivacyPageModel", "Phone number")},
      {passwordManager, QT_TRANSLATE_NOOP("PrivacyPageModel", "Password manager")},
  };
  return titles;
}

// Masked forms only: no real data. Two are sentences and so translated.
const Texts& categoryExamples() {
  using enum pellary::PrivacyCategory;
  static const Texts examples{
      {privateKey, "-----BEGIN PRIVATE KEY-----"},
      {seedPhrase, QT_TRANSLATE_NOOP("PrivacyPageModel", "twelve or twenty-four recovery words")},
      {creditCard, "4242 •••• •••• 4242"},
      {apiKey, "sk-••••••••••••"},
      {jwt, "eyJ••••.eyJ••••.••••"},
      {highEntropy, "q7XvR2mLk9TzW4bN"},
      {bsn, "123•••••9"},
      {iban, "NL91 •••• •••• ••"},
      {cryptoAddress, "bc1q••••••••"},
      {email, "name@example.com"},
      {phone, "+31 6 ••••••••"},
      {passwordManager, QT_TRANSLATE_NOOP("PrivacyPageModel", "a recognized source app or marker")},
  };
  return examples;
}

bool translatedExample(PrivacyCategorySettingID category) {
  return category == PrivacyCategorySettingID::seedPhrase || category == PrivacyCategorySettingID::passwordManager;
}

}  // namespace

QString privacyCategoryTitle(PrivacyCategorySettingID category) {
  const auto found = categoryTitles().find(category);
  return translated(found == categoryTitles().end() ? "Sensitive content" : found->second);
}

QString privacyCategoryExample(PrivacyCategorySettingID category) {
  const auto found = categoryExamples().find(category);
  if (found == categoryExamples().end()) return translated("Sensitive content");
  return translatedExample(category) ? translated(found->second) : QString::fromUtf8(found->second);
}

PrivacyPageModel::PrivacyPageModel(QObject* parent) : QObject(parent) {}

void PrivacyPageModel::setSettings(SettingsViewModel* settings) {
  if (settings == settings_) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) connect(settings_, &SettingsViewModel::snapshotChanged, this, &PrivacyPageModel::changed);
  Q_EMIT settingsChanged();
  Q_EMIT changed();
}

const PrivacySettingsState* PrivacyPageModel::privacy() const {
  return settings_ ? &settings_->snapshot().privacy : nullptr;
}

void PrivacyPageModel::write(const std::function<void(PrivacySettingsState&)>& change) {
  if (!settings_) return;
  settings_->updateSnapshot([&change](SettingsSnapshot& s) { change(s.privacy); });
}

// ---- presets -----------------------------------------------------------------

QString PrivacyPageModel::selectedPreset() const {
  return privacy() && privacy()->selectedPreset ? raw(*privacy()->selectedPreset) : QString();
}

QVariantList PrivacyPageModel::presets() const {
  struct Card {
    PrivacyPreset preset;
    QString title;
    QString symbol;
  };
  const Card cards[] = {
      {PrivacyPreset::strict, tr("Strict"), QStringLiteral("lock.shield")},
      {PrivacyPreset::balanced, tr("Balanced"), QStringLiteral("slider.horizontal.3")},
      {PrivacyPreset::storeEverything, tr("Store everything"), QStringLiteral("books.vertical")},
  };
  QVariantList out;
  for (const Card& card : cards) {
    const bool selected = privacy() && privacy()->selectedPreset == card.preset;
    out.append(QVariantMap{{QStringLiteral("value"), raw(card.preset)},
                           {QStringLiteral("title"), card.title},
                           {QStringLiteral("symbol"), selected ? QStringLiteral("checkmark.circle.fill") : card.symbol},
                           {QStringLiteral("selected"), selected}});
  }
  return out;
}

void PrivacyPageModel::selectPreset(const QString& rawValue) {
  const auto preset = fromRawValue<PrivacyPreset>(rawValue.toStdString());
  if (!preset || !settings_) return;
  if (*preset == PrivacyPreset::storeEverything) {
    setConfirmingStoreEverything(true);
    return;
  }
  settings_->applyPrivacyPreset(*preset);
}

void PrivacyPageModel::acceptStoreEverything() {
  setConfirmingStoreEverything(false);
  if (!settings_) return;
  write([](PrivacySettingsState& p) { p.passwordManagerConfirmationAccepted = true; });
  settings_->applyPrivacyPreset(PrivacyPreset::storeEverything);
}

void PrivacyPageModel::cancelStoreEverything() {
  setConfirmingStoreEverything(false);
}

void PrivacyPageModel::setConfirmingStoreEverything(bool confirming) {
  if (confirming == confirmingStoreEverything_) return;
  confirmingStoreEverything_ = confirming;
  Q_EMIT confirmationsChanged();
}

// ---- category rules ----------------------------------------------------------

int PrivacyPageModel::categoryRuleCount() const {
  return privacy() ? static_cast<int>(privacy()->categoryRules.size()) : 0;
}

QVariantList PrivacyPageModel::categoryRules() const {
  QVariantList rows;
  if (!privacy()) return rows;
  for (const auto& rule : privacy()->categoryRules) {
    const QString name = privacyCategoryTitle(rule.category);
    rows.append(QVariantMap{{QStringLiteral("category"), raw(rule.category)},
                            {QStringLiteral("title"), name},
                            {QStringLiteral("example"), privacyCategoryExample(rule.category)},
                            {QStringLiteral("action"), raw(rule.action)},
                            {QStringLiteral("duration"), raw(rule.duration)},
                            {QStringLiteral("syncEnabled"), rule.syncEnabled},
                            {QStringLiteral("lifetimeEnabled"), rule.action != PrivacyStorageAction::never},
                            {QStringLiteral("lifetimeLabel"), tr("Lifetime for %1").arg(name)},
                            {QStringLiteral("syncLabel"), tr("Sync %1 entries to other computers").arg(name)}});
  }
  return rows;
}

QVariantList PrivacyPageModel::actionOptions() const {
  QVariantList options;
  for (PrivacyStorageAction action : allCases<PrivacyStorageAction>()) {
    options.append(option(raw(action), title(action)));
  }
  return options;
}

QVariantList PrivacyPageModel::durationOptions() const {
  QVariantList options;
  for (TabrelDuration duration : allCases<TabrelDuration>()) options.append(option(raw(duration), title(duration)));
  return options;
}

void PrivacyPageModel::editRule(int index, const std::function<void(PrivacyCategorySetting&)>& change) {
  if (!privacy() || index < 0 || static_cast<std::size_t>(index) >= privacy()->categoryRules.size()) return;
  const auto position = static_cast<std::size_t>(index);
  write([&](PrivacySettingsState& p) {
    // A settingsChanged callback may have shortened the list meanwhile.
    if (position < p.categoryRules.size()) change(p.categoryRules[position]);
  });
  write([](PrivacySettingsState& p) { p.selectedPreset.reset(); });
}

void PrivacyPageModel::setCategoryAction(int index, const QString& rawValue) {
  const auto action = fromRawValue<PrivacyStorageAction>(rawValue.toStdString());
  if (!action || !privacy() || index < 0 || static_cast<std::size_t>(index) >= privacy()->categoryRules.size()) {
    return;
  }
  const PrivacyCategorySetting& rule = privacy()->categoryRules[static_cast<std::size_t>(index)];
  if (rule.category == PrivacyCategorySettingID::passwordManager && *action != PrivacyStorageAction::never &&
      !privacy()->passwordManagerConfirmationAccepted) {
    setPending(*action);
    return;
  }
  editRule(index, [action](PrivacyCategorySetting& r) { r.action = *action; });
}

void PrivacyPageModel::setCategoryDuration(int index, const QString& rawValue) {
  const auto duration = fromRawValue<TabrelDuration>(rawValue.toStdString());
  if (!duration) return;
  editRule(index, [duration](PrivacyCategorySetting& r) { r.duration = *duration; });
}

void PrivacyPageModel::setCategorySync(int index, bool enabled) {
  editRule(index, [enabled](PrivacyCategorySetting& r) { r.syncEnabled = enabled; });
}

QString PrivacyPageModel::pendingPasswordManagerAction() const {
  return pendingPasswordManagerAction_ ? raw(*pendingPasswordManagerAction_) : QString();
}

void PrivacyPageModel::setPending(std::optional<PrivacyStorageAction> action) {
  if (action == pendingPasswordManagerAction_) return;
  pendingPasswordManagerAction_ = action;
  Q_EMIT confirmationsChanged();
}

void PrivacyPageModel::acceptPasswordManager() {
  if (!pendingPasswordManagerAction_) return;
  write([](PrivacySettingsState& p) { p.passwordManagerConfirmationAccepted = true; });
  setPasswordManagerAction(PrivacyStorageAction::storeMasked);
  setPending(std::nullopt);
}

void PrivacyPageModel::cancelPasswordManager() {
  setPending(std::nullopt);
}

void PrivacyPageModel::setPasswordManagerAction(PrivacyStorageAction action) {
  if (!privacy()) return;
  const auto& rules = privacy()->categoryRules;
  const auto found = std::find_if(rules.begin(), rules.end(), [](const PrivacyCategorySetting& r) {
    return r.category == PrivacyCategorySettingID::passwordManager;
  });
  if (found == rules.end()) return;
  editRule(static_cast<int>(found - rules.begin()), [action](PrivacyCategorySetting& r) { r.action = action; });
}

// ---- lists -------------------------------------------------------------------

QVariantList PrivacyPageModel::deniedApplications() const {
  QVariantList rows;
  if (!privacy()) return rows;
  const auto& denied = privacy()->deniedApplications;
  for (const auto& app : denied) {
    rows.append(QVariantMap{{QStringLiteral("bundleIdentifier"), fromStd(app.bundleIdentifier)},
                            {QStringLiteral("appName"), fromStd(app.appName)},
                            {QStringLiteral("hasDivider"), app.bundleIdentifier != denied.back().bundleIdentifier}});
  }
  return rows;
}

QStringList PrivacyPageModel::safePatterns() const {
  QStringList patterns;
  if (privacy()) {
    for (const auto& pattern : privacy()->safePatternAllowlist) patterns.append(fromStd(pattern));
  }
  return patterns;
}

void PrivacyPageModel::removeDeniedApplication(const QString& bundleIdentifier) {
  const std::string id = bundleIdentifier.toStdString();
  write([&id](PrivacySettingsState& p) {
    std::erase_if(p.deniedApplications, [&id](const auto& app) { return app.bundleIdentifier == id; });
  });
}

void PrivacyPageModel::removeSafePattern(const QString& pattern) {
  const std::string value = pattern.toStdString();
  write([&value](PrivacySettingsState& p) { std::erase(p.safePatternAllowlist, value); });
}

// ---- incognito ---------------------------------------------------------------

bool PrivacyPageModel::startIncognitoAtLaunch() const {
  return privacy() && privacy()->startIncognitoAtLaunch;
}

void PrivacyPageModel::setStartIncognitoAtLaunch(bool on) {
  write([on](PrivacySettingsState& p) { p.startIncognitoAtLaunch = on; });
}

QString PrivacyPageModel::incognitoDuration() const {
  return privacy() ? raw(privacy()->incognitoDuration) : QString();
}

void PrivacyPageModel::setIncognitoDuration(const QString& rawValue) {
  if (const auto duration = fromRawValue<TabrelDuration>(rawValue.toStdString())) {
    write([duration](PrivacySettingsState& p) { p.incognitoDuration = *duration; });
  }
}

}  // namespace pellary::ui

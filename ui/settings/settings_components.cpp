/*
 * Turns the state of a settings operation into what a banner shows, and the cases of two settings
 * enumerations into display titles. QML passes plain strings in; they are first parsed into typed
 * values, then mapped by the same functions that C++ callers use, and the banner comes back as a
 * map of named values. Input that does not parse ends as a hidden banner or an empty title rather
 * than an error. Nothing is kept between calls, so they may come in any order.
 */
#include "ui/settings/settings_components.h"

#include <QCoreApplication>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/qt_text.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

// QT_TRANSLATE_NOOP only marks a literal for extraction and returns it unchanged; the lookup
// happens here at run time. The context here and in each macro must stay the same, or the lookup
// misses and the English source text is shown.
QString translated(const char* text) {
  return QCoreApplication::translate("SettingsComponents", text);
}

}  // namespace

// The braces fill the struct by position: leading, symbol, message, tint, fill, hasDismissButton.
// Reordering the fields in the header would therefore change the meaning here.
std::optional<SettingsBannerPresentation> SettingsBannerPresentation::forState(const SettingsOperationState& state) {
  switch (state.kind()) {
    case SettingsOperationState::Kind::idle:
      return std::nullopt;
    // A running operation shows a fixed text and ignores the state's message. It cannot be
    // dismissed; the two finished states can.
    case SettingsOperationState::Kind::running:
      return SettingsBannerPresentation{Leading::progress,
                                        {},
                                        translated(QT_TRANSLATE_NOOP("SettingsComponents", "Working…")),
                                        TabrelPalette::accentForeground(),
                                        TabrelPalette::accentTint(),
                                        false};
    case SettingsOperationState::Kind::succeeded:
      return SettingsBannerPresentation{Leading::symbol,
                                        QStringLiteral("checkmark.circle.fill"),
                                        fromStd(state.message()),
                                        TabrelPalette::accentForeground(),
                                        TabrelPalette::accentTint(),
                                        true};
    case SettingsOperationState::Kind::failed:
      return SettingsBannerPresentation{Leading::symbol,
                                        QStringLiteral("exclamationmark.triangle.fill"),
                                        fromStd(state.message()),
                                        TabrelPalette::warningForeground(),
                                        TabrelPalette::warningTint(),
                                        true};
  }
  // The switch has no default, so a compiler can warn when a new kind is not handled. This line
  // covers a value outside the enumeration.
  return std::nullopt;
}

QString title(PrivacyStorageAction action) {
  switch (action) {
    case PrivacyStorageAction::store:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "Store"));
    case PrivacyStorageAction::storeMasked:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "Store masked"));
    case PrivacyStorageAction::never:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "Never store"));
  }
  return {};
}

QString title(TabrelDuration duration) {
  switch (duration) {
    case TabrelDuration::oneHour:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "1 hour"));
    case TabrelDuration::oneDay:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "1 day"));
    case TabrelDuration::oneWeek:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "1 week"));
    case TabrelDuration::oneMonth:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "1 month"));
    case TabrelDuration::threeMonths:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "3 months"));
    case TabrelDuration::oneYear:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "1 year"));
    case TabrelDuration::never:
      return translated(QT_TRANSLATE_NOOP("SettingsComponents", "Never"));
  }
  return {};
}

// The comparison is exact and case-sensitive: "Failed" gives nothing, while "failed" gives a
// failure carrying the message. For "idle" and "running" the message is dropped.
std::optional<SettingsOperationState> settingsOperationState(const QString& status, const QString& message) {
  if (status == QLatin1String("idle")) return SettingsOperationState::idle();
  if (status == QLatin1String("running")) return SettingsOperationState::running();
  if (status == QLatin1String("succeeded")) return SettingsOperationState::succeeded(message.toStdString());
  if (status == QLatin1String("failed")) return SettingsOperationState::failed(message.toStdString());
  return std::nullopt;
}

QVariantMap SettingsComponentsSingleton::bannerPresentation(const QString& status, const QString& message) const {
  const std::optional<SettingsOperationState> state = settingsOperationState(status, message);
  const std::optional<SettingsBannerPresentation> presentation =
      state ? SettingsBannerPresentation::forState(*state) : std::nullopt;
  // Two cases meet here: a status that did not parse, and "idle", which parses but has no
  // presentation. Both maps hold the same seven keys, so a QML binding finds a value for each of
  // them even while the banner is hidden. A key added to one map belongs in the other too.
  if (!presentation) {
    return {{QStringLiteral("shown"), false},
            {QStringLiteral("leading"), QString()},
            {QStringLiteral("symbol"), QString()},
            {QStringLiteral("message"), QString()},
            {QStringLiteral("tint"), QColor(Qt::transparent)},
            {QStringLiteral("fill"), QColor(Qt::transparent)},
            {QStringLiteral("hasDismissButton"), false}};
  }
  // For example, status "running" with message "abc" gives leading "progress", an empty symbol,
  // the text "Working…" and no dismiss button; "abc" appears nowhere.
  const bool progress = presentation->leading == SettingsBannerPresentation::Leading::progress;
  return {{QStringLiteral("shown"), true},
          {QStringLiteral("leading"), progress ? QStringLiteral("progress") : QStringLiteral("symbol")},
          {QStringLiteral("symbol"), presentation->symbol},
          {QStringLiteral("message"), presentation->message},
          {QStringLiteral("tint"), presentation->tint},
          {QStringLiteral("fill"), presentation->fill},
          {QStringLiteral("hasDismissButton"), presentation->hasDismissButton}};
}

// Parsing comes first, so the overload of title is picked by the enumeration type and not by the
// text.
QString SettingsComponentsSingleton::privacyStorageActionTitle(const QString& rawValue) const {
  const auto action = fromRawValue<PrivacyStorageAction>(rawValue.toStdString());
  return action ? title(*action) : QString();
}

QString SettingsComponentsSingleton::tabrelDurationTitle(const QString& rawValue) const {
  const auto duration = fromRawValue<TabrelDuration>(rawValue.toStdString());
  return duration ? title(*duration) : QString();
}

}  // namespace pellary::ui

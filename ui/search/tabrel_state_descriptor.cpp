/*
 * Describes the states that can fill the whole pane and turns them into a map for QML. Four states
 * are fixed presets kept in function-local statics, while the no-results state is built for each
 * query. The kind decides the hint for the action, and both the hint and the id are worked out
 * again whenever a map is made.
 */
#include "ui/search/tabrel_state_descriptor.h"

#include <QCoreApplication>
#include <QStringList>

#include "ui/foundation/qt_text.h"
#include "ui/search/clip_display_text.h"

namespace pellary::ui {
namespace {

// Translates at the moment of the call; the presets below call it once, so a later change of
// language does not reach them.
QString tr(const char* text) {
  return QCoreApplication::translate("TabrelStateDescriptor", text);
}

}  // namespace

// A missing action title still adds an empty part, so the id of emptyTabrel() ends in "|". The
// texts are translated, so the id depends on the language and should not be stored as a fixed key.
QString TabrelStateDescriptor::id() const {
  return QStringList{raw(kind), symbolName(icon), title, message, actionTitle.value_or(QString())}.join(u'|');
}

// Goes by the kind alone and does not look at actionTitle; a new kind with an action needs its own
// case here.
QString TabrelStateDescriptor::actionHint() const {
  switch (kind) {
    case Kind::noResults:
      return tr("Removes the current search and shows all entries");
    case Kind::error:
      return tr("Attempts to open the encrypted tabrel again");
    case Kind::offline:
      return tr("Checks whether sync can continue");
    case Kind::empty:
    case Kind::loading:
      break;
  }
  return QString();
}

// A missing action title becomes an invalid QVariant, not an empty string, which lets QML tell "no
// action" from an action with an empty title.
QVariantMap TabrelStateDescriptor::toVariantMap() const {
  return {
      {QStringLiteral("kind"), raw(kind)},
      {QStringLiteral("icon"), raw(icon)},
      {QStringLiteral("symbolName"), symbolName(icon)},
      {QStringLiteral("title"), title},
      {QStringLiteral("message"), message},
      {QStringLiteral("actionTitle"), actionTitle ? QVariant(*actionTitle) : QVariant()},
      {QStringLiteral("actionHint"), actionHint()},
      {QStringLiteral("id"), id()},
  };
}

// The static is initialised once, even with several threads calling, and each caller gets its own
// copy to change.
TabrelStateDescriptor TabrelStateDescriptor::emptyTabrel() {
  static const TabrelStateDescriptor preset{Kind::empty, TabrelIcon::emptyTabrel, tr("Your tabrel is empty"),
                                            tr("Copy something in any app to add your first entry."), std::nullopt};
  return preset;
}

TabrelStateDescriptor TabrelStateDescriptor::loadingTabrel() {
  static const TabrelStateDescriptor preset{
      Kind::loading, TabrelIcon::loading, tr("Opening your tabrel"),
      tr("Your encrypted entries stay on this computer while Pellary opens them."), std::nullopt};
  return preset;
}

TabrelStateDescriptor TabrelStateDescriptor::tabrelUnavailable() {
  static const TabrelStateDescriptor preset{Kind::error, TabrelIcon::warning, tr("Pellary could not open your tabrel"),
                                            tr("Try again. If the problem continues, open Settings and check storage."),
                                            tr("Try again")};
  return preset;
}

TabrelStateDescriptor TabrelStateDescriptor::syncOffline() {
  static const TabrelStateDescriptor preset{
      Kind::offline, TabrelIcon::offline, tr("Sync is waiting for a connection"),
      tr("Your local entries are still available. Sync resumes when this computer is online."), tr("Check again")};
  return preset;
}

// Not kept in a static like the presets, because the message depends on the query: "  foo " is
// quoted as “foo”, and a query of spaces alone suggests another filter.
TabrelStateDescriptor TabrelStateDescriptor::noResults(const QString& query) {
  const QString trimmed = trimmedWhitespaceAndNewlines(query);
  const QString message = trimmed.isEmpty() ? tr("Try another type filter.")
                                            : tr("No entries match “%1”. Try a shorter search.").arg(trimmed);
  return {Kind::noResults, TabrelIcon::noResults, tr("No matching entries"), message, tr("Clear search")};
}

}  // namespace pellary::ui

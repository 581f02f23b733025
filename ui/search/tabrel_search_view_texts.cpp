/*
 * Picks the section for an entry and builds the translated texts of the search panel: section and
 * filter titles, the empty state, the footer summary and the labels for screen readers. The
 * functions keep no state and build their text on each call. Longer labels are put together from
 * shorter ones, so a section header reuses the entry count and a filter label reuses the filter
 * title. The same length check that makes the panel refuse a query also picks the first empty
 * state.
 */
#include "ui/search/tabrel_search_view_texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cmath>

#include "core/automation/integration_service.h"
#include "ui/foundation/display_format.h"
#include "ui/foundation/key_names.h"
#include "ui/search/clip_display_text.h"

namespace pellary::ui {
namespace {

// Looks the text up when called, under the same "TabrelSearchView" context as the
// QT_TRANSLATE_NOOP marks below; with a different context the marked strings would not be found.
QString tr(const char* text) {
  return QCoreApplication::translate("TabrelSearchView", text);
}

}  // namespace

// Compares whole local days, so an entry from 23:59 yesterday is `earlier` even two minutes later.
// The result is never `snippets`.
TabrelEntryGroup entryGroup(const Clip& clip, const QDate& today) {
  if (clip.isPinned) return TabrelEntryGroup::pinned;
  // Rounds down rather than towards zero, which matters before 1970: -0.0005 s gives -1 ms, still
  // on the day before in UTC, where a plain cast would give 0.
  const auto milliseconds = static_cast<qint64>(std::floor(clip.createdAt.secondsSince1970 * 1000.0));
  const QDate day = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime).date();
  return day == today ? TabrelEntryGroup::today : TabrelEntryGroup::earlier;
}

QString groupTitle(TabrelEntryGroup group) {
  switch (group) {
    case TabrelEntryGroup::pinned:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Pinned"));
    case TabrelEntryGroup::today:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Today"));
    case TabrelEntryGroup::snippets:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Snippets"));
    // Leaves the switch so that a value outside the enum gets the same title, and with no default
    // label a compiler can warn about a new enumerator.
    case TabrelEntryGroup::earlier:
      break;
  }
  return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Earlier"));
}

// Trims before measuring, so spaces or line breaks around a query never count towards the limit.
bool isPanelQueryTooLong(const QString& query) {
  return isSearchQueryTooLong(trimmedWhitespaceAndNewlines(query).toStdString());
}

TabrelEmptyStateTexts TabrelEmptyStateTexts::make(const QString& query, TabrelTypeFilter filter) {
  // Must come first: a query that is too long is also not empty, and would otherwise be reported
  // as having no matches.
  if (isPanelQueryTooLong(query)) {
    return {QStringLiteral("magnifyingglass"), tr("This search is too long"),
            tr("Use at most %1 characters.")
                .arg(format::integer(static_cast<std::int64_t>(LivePellaryIntegrationService::maximumQueryLength))),
            true};
  }
  // Tests the query as typed, so one made of spaces alone still gets the clear button.
  if (!query.isEmpty()) {
    return {QStringLiteral("magnifyingglass"), tr("No matching entries"),
            tr("Try a shorter query or another type filter."), true};
  }
  if (filter == TabrelTypeFilter::all) {
    return {QStringLiteral("text.append"), tr("Your tabrel is empty"), tr("Copy something in any app to begin."),
            false};
  }
  // Here the query is empty and a type filter is set, so the clear button has a filter to remove.
  return {QStringLiteral("text.append"), tr("Nothing of this type yet"),
          tr("Entries appear here once you copy something of this type."), true};
}

// Only a count of 1 takes the singular; 0 gives "0 results".
QString resultSummary(int resultCount, double durationMilliseconds) {
  const QString word = resultCount == 1 ? tr("result") : tr("results");
  return QStringLiteral("%1 %2 · %3 ms")
      .arg(QString::number(resultCount), word, format::oneFractionDigit(durationMilliseconds));
}

QString filterTitle(TabrelTypeFilter filter) {
  switch (filter) {
    case TabrelTypeFilter::all:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "All"));
    case TabrelTypeFilter::text:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Text"));
    case TabrelTypeFilter::links:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Links"));
    case TabrelTypeFilter::images:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Images"));
    case TabrelTypeFilter::files:
      return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Files"));
    case TabrelTypeFilter::code:
      break;
  }
  return tr(QT_TRANSLATE_NOOP("TabrelSearchView", "Code"));
}

QString filterAccessibilityLabel(TabrelTypeFilter filter) {
  return tr("%1 filter").arg(filterTitle(filter));
}

// The two-argument arg() fills both places in one pass, so a "%2" inside the title would stay as
// it is.
QString sectionHeaderAccessibilityLabel(const QString& title, int count) {
  return tr("%1, %2").arg(title, entryCountText(count));
}

QString entryCountText(int count) {
  return count == 1 ? tr("1 entry") : tr("%1 entries").arg(format::integer(count));
}

QString keyboardHintAccessibilityLabel(const QString& label, const QString& keys) {
  return QStringLiteral("%1, %2").arg(label, joinedKeyNames(keys, KeyNameContext::window));
}

}  // namespace pellary::ui

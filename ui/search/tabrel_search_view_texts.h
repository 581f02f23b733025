#pragma once

#include <QDate>
#include <QString>

#include "core/clip/clip.h"
#include "ui/foundation/export.h"
#include "ui/search/tabrel_search_types.h"

// The texts and groups the search panel shows around its entries: section
// titles, the empty state, the footer's summary, filter titles and hints.
// Pure, so the panel's wording is tested without a window.
namespace pellary::ui {

// The list's sections, in list order.
// Snippets gather in their own section when they follow every copy.
enum class TabrelEntryGroup { pinned, today, earlier, snippets };

// A pinned entry is pinned whatever its date; others fall on `today` (a day
// of the local calendar) or before it.
PELLARY_UI_EXPORT TabrelEntryGroup entryGroup(const Clip& clip, const QDate& today);
// "Pinned", "Today", "Earlier", "Snippets" in the current locale.
PELLARY_UI_EXPORT QString groupTitle(TabrelEntryGroup group);

// Whether the panel refuses `query` (as typed; it is trimmed first): past the
// length any search is served, it searches nothing and says so.
PELLARY_UI_EXPORT bool isPanelQueryTooLong(const QString& query);

// What the list column shows when no entry is visible.
struct PELLARY_UI_EXPORT TabrelEmptyStateTexts {
  QString symbol;
  QString title;
  QString message;
  bool showsClearButton = false;  // "Clear search and filters"

  static TabrelEmptyStateTexts make(const QString& query, TabrelTypeFilter filter);

  bool operator==(const TabrelEmptyStateTexts&) const = default;
};

// "37 results · 12.5 ms": the count in plain digits, the duration with one
// fraction digit in the user's locale.
PELLARY_UI_EXPORT QString resultSummary(int resultCount, double durationMilliseconds);
// The footer's button title of a filter ("All", "Links", …).
PELLARY_UI_EXPORT QString filterTitle(TabrelTypeFilter filter);
// "Links filter".
PELLARY_UI_EXPORT QString filterAccessibilityLabel(TabrelTypeFilter filter);
// "Today, 3 entries", the count grouped as the locale groups it.
PELLARY_UI_EXPORT QString sectionHeaderAccessibilityLabel(const QString& title, int count);
// "1 entry", "1,234 entries".
PELLARY_UI_EXPORT QString entryCountText(int count);
// A keyboard hint read as one element: "Copy, Enter".
PELLARY_UI_EXPORT QString keyboardHintAccessibilityLabel(const QString& label, const QString& keys);

}  // namespace pellary::ui

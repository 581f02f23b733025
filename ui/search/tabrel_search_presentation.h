// ui/search: the model of the search panel and the texts every place that
// shows an entry shares. TabrelSearchViewModel (tabrel_search_view_model.h)
// debounces queries into searches, mixes in snippets and keeps the entry list
// and its selection; clip_display_text.h turns a clip into the text a person
// reads; the entry and tray texts build on it.
#pragma once

#include <QString>
#include <utility>

#include "core/settings/settings_enums.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The two settings the search panel shows, with what the rows derive from
// the row height.
struct PELLARY_UI_EXPORT TabrelSearchPresentation {
  SearchRowHeight rowHeight;
  QString searchShortcut;  // as stored, in key glyphs ("⇧⌥Space")

  TabrelSearchPresentation(SearchRowHeight rowHeight, QString searchShortcut)
      : rowHeight(rowHeight), searchShortcut(std::move(searchShortcut)) {}

  double rowPoints() const;
  double gutterPoints() const;
  bool showsMetadataLine() const;

  bool operator==(const TabrelSearchPresentation&) const = default;
};

}  // namespace pellary::ui

/*
 * Decides which clip kinds each filter of the search panel lets through, as a pure function of the
 * two values.
 */
#include "ui/search/tabrel_search_types.h"

namespace pellary::ui {

bool includes(TabrelTypeFilter filter, ClipKind kind) {
  switch (filter) {
    case TabrelTypeFilter::all:
      return true;
    case TabrelTypeFilter::text:
      return kind == ClipKind::text || kind == ClipKind::richText || kind == ClipKind::snippet;
    case TabrelTypeFilter::links:
      return kind == ClipKind::url;
    case TabrelTypeFilter::images:
      return kind == ClipKind::image || kind == ClipKind::color;
    case TabrelTypeFilter::files:
      return kind == ClipKind::file;
    case TabrelTypeFilter::code:
      return kind == ClipKind::code;
  }
  // A filter value outside the enumerators admits nothing.
  return false;
}

}  // namespace pellary::ui

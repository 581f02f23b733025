/*
 * Maps the chosen row height to the row size, the gutter width and whether the metadata line is
 * shown.
 */
#include "ui/search/tabrel_search_presentation.h"

namespace pellary::ui {

double TabrelSearchPresentation::rowPoints() const {
  switch (rowHeight) {
    case SearchRowHeight::compact:
      return 38;
    case SearchRowHeight::comfortable:
      return 46;
    case SearchRowHeight::spacious:
      return 58;
  }
  // A value not listed above gets the comfortable size, as in gutterPoints.
  return 46;
}

double TabrelSearchPresentation::gutterPoints() const {
  switch (rowHeight) {
    case SearchRowHeight::compact:
      return 52;
    case SearchRowHeight::comfortable:
      return 62;
    case SearchRowHeight::spacious:
      return 68;
  }
  return 62;
}

bool TabrelSearchPresentation::showsMetadataLine() const {
  return rowHeight != SearchRowHeight::compact;
}

}  // namespace pellary::ui

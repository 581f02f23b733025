#pragma once

// Shares of an item's pixels in a grabbed window: how much of it is drawn in
// a colour, or readably against its background.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRectF>

#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::ui::qml_test {

// Share of the item's pixels that pass `test`.
template <class Test>
double coverage(const QImage& picture, QQuickItem* item, Test test) {
  const QRectF box = item->mapRectToScene(item->boundingRect());
  const double ratio = picture.devicePixelRatio();
  int matching = 0;
  int all = 0;
  for (int y = static_cast<int>(box.top() * ratio); y < static_cast<int>(box.bottom() * ratio); ++y) {
    for (int x = static_cast<int>(box.left() * ratio); x < static_cast<int>(box.right() * ratio); ++x) {
      ++all;
      if (test(picture.pixelColor(x, y))) ++matching;
    }
  }
  return all ? static_cast<double>(matching) / all : 0;
}

// Share of the item's pixels that contrast at least 4.5:1 with `background`:
// text drawn readably.
inline double readableInk(const QImage& picture, QQuickItem* item, QColor background) {
  return coverage(picture, item, [&](QColor c) { return contrastRatio(c, background) >= 4.5; });
}

}  // namespace pellary::ui::qml_test

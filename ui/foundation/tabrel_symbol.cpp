/*
 * Draws a named SVG shape in a single colour inside a Qt Quick item. Setting the name loads a
 * renderer and setting the colour just stores it; both then ask for a repaint, as does a change of
 * size. paint() rasterises the shape at device resolution and recolours it. A null renderer_ means
 * there is nothing to draw, for valid() and paint() alike.
 */
#include "ui/foundation/tabrel_symbol.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <cmath>

#include "ui/foundation/tabrel_icon.h"

namespace pellary::ui {

TabrelSymbol::TabrelSymbol(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

TabrelSymbol::~TabrelSymbol() = default;

void TabrelSymbol::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  // No name draws nothing; don't go looking for a drawing called ".svg".
  renderer_ = name.isEmpty() ? nullptr : std::make_unique<QSvgRenderer>(symbolResourcePath(name));
  // A drawing that does not load is dropped here, so a non-null renderer_ can be rendered without
  // another check.
  if (renderer_ && !renderer_->isValid()) renderer_.reset();
  update();
  Q_EMIT nameChanged();
}

void TabrelSymbol::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
  Q_EMIT colorChanged();
}

bool TabrelSymbol::valid() const {
  return renderer_ != nullptr;
}

void TabrelSymbol::paint(QPainter* painter) {
  if (!renderer_ || width() <= 0 || height() <= 0) return;
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // Rounded up so a partial pixel is kept: 15 units at ratio 1.25 is 18.75, hence 19 pixels.
  const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));

  // Draw the shape, then keep its coverage and replace its colour.
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter shape(&image);
    shape.setRenderHint(QPainter::Antialiasing);
    QSizeF fitted = renderer_->defaultSize();
    fitted.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2),
                        fitted);
    renderer_->render(&shape, target);
    // SourceIn multiplies the fill by the alpha already drawn, which keeps antialiased edges soft.
    shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
    shape.fillRect(image.rect(), color_);
  }
  image.setDevicePixelRatio(ratio);
  painter->drawImage(QRectF(0, 0, width(), height()), image);
}

}  // namespace pellary::ui

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QSvgRenderer>
#include <memory>

#include "ui/foundation/export.h"

namespace pellary::ui {

// One of the bundled monochrome symbols, drawn in one colour and fitted into
// the item's bounds. The desktop has no symbol font; these drawings stand in
// for it under the same names ("doc.on.clipboard", …).
class PELLARY_UI_EXPORT TabrelSymbol : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  // False when no drawing exists under the name.
  Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)

 public:
  explicit TabrelSymbol(QQuickItem* parent = nullptr);
  ~TabrelSymbol() override;

  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  bool valid() const;

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void nameChanged();
  void colorChanged();

 private:
  QString name_;
  QColor color_{Qt::black};
  std::unique_ptr<QSvgRenderer> renderer_;
};

}  // namespace pellary::ui

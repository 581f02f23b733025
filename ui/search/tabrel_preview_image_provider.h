#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <optional>

#include "core/foundation/bytes.h"
#include "ui/foundation/export.h"

class QQmlEngine;

namespace pellary::ui {

// The decoded preview images of the search panels, by key, for the image
// provider to hand to QML. Process-wide: a provider may be asked from the
// scene graph's loader thread.
class PELLARY_UI_EXPORT TabrelPreviewImages {
 public:
  static void put(const QString& key, QImage image);
  static void remove(const QString& key);
  static std::optional<QImage> find(const QString& key);
};

// Decodes clipboard image bytes (PNG, TIFF, …) within Qt's image allocation
// limit; a null image when they do not decode. Safe on any thread.
PELLARY_UI_EXPORT QImage decodePreviewImage(const Bytes& bytes);

// "image://tabrel-preview/<key>" in QML.
class PELLARY_UI_EXPORT TabrelPreviewImageProvider : public QQuickImageProvider {
 public:
  static constexpr const char* providerId = "tabrel-preview";

  TabrelPreviewImageProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // Adds a provider to the engine unless it has one.
  static void installInto(QQmlEngine& engine);
};

}  // namespace pellary::ui

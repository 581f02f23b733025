/*
 * Keeps decoded preview pictures in one process-wide map behind a mutex and hands them to QML by
 * key. A caller decodes the bytes, stores the result with put and later ends its stay with remove.
 * In between, requestImage looks the picture up through find and shrinks it if QML asked for a
 * smaller size. Decoding touches none of the shared state, so it can run on a worker.
 */
#include "ui/search/tabrel_preview_image_provider.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QQmlEngine>
#include <map>

#include "core/foundation/mutex.h"

namespace pellary::ui {
namespace {

struct Store {
  Mutex mutex;
  std::map<QString, QImage> images PELLARY_GUARDED_BY(mutex);
};

// Allocated once and never freed, so a lookup from another thread during shutdown still finds a
// live mutex and map.
Store& store() {
  static Store* shared = new Store;
  return *shared;
}

}  // namespace

void TabrelPreviewImages::put(const QString& key, QImage image) {
  Store& s = store();
  MutexLock lock(s.mutex);
  s.images.insert_or_assign(key, std::move(image));
}

void TabrelPreviewImages::remove(const QString& key) {
  Store& s = store();
  MutexLock lock(s.mutex);
  s.images.erase(key);
}

std::optional<QImage> TabrelPreviewImages::find(const QString& key) {
  Store& s = store();
  MutexLock lock(s.mutex);
  const auto found = s.images.find(key);
  if (found == s.images.end()) return std::nullopt;
  // Copied while the lock is held. QImage shares its pixels, so this is cheap and the copy
  // outlives a later remove.
  return found->second;
}

QImage decodePreviewImage(const Bytes& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The reader keeps Qt's allocation limit: the bytes come from any application.
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return reader.read();
}

TabrelPreviewImageProvider::TabrelPreviewImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TabrelPreviewImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  QImage image = TabrelPreviewImages::find(id).value_or(QImage());
  // Only shrinks: a 4000x2000 picture asked for at 400x400 comes out as 400x200, a smaller one
  // stays as it is. An unknown key passes through as a null image.
  if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0 &&
      (image.width() > requestedSize.width() || image.height() > requestedSize.height())) {
    image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (size) *size = image.size();
  return image;
}

void TabrelPreviewImageProvider::installInto(QQmlEngine& engine) {
  // The engine takes ownership of the provider, so it is not deleted here.
  if (!engine.imageProvider(QString::fromLatin1(providerId))) {
    engine.addImageProvider(QString::fromLatin1(providerId), new TabrelPreviewImageProvider);
  }
}

}  // namespace pellary::ui

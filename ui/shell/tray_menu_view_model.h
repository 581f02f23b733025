// What the tray window and its preview bind to, as a type QML checks: the
// rows, the hover and preview state, a failed start, and the window's
// buttons. The shell's tray model implements it; the views see nothing else
// of the shell.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "ui/foundation/export.h"

namespace pellary::ui {

class PELLARY_UI_EXPORT TrayMenuViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the shell's tray")
  // One map per row: id, title, tooltip, systemImage, isMasked, isImage,
  // sourceAppName, size.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
  // How long ago each row was created, by row.
  Q_PROPERTY(QStringList ages READ ages NOTIFY agesChanged)
  Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
  Q_PROPERTY(int listHeight READ listHeight NOTIFY entriesChanged)
  Q_PROPERTY(QString hoveredClipId READ hoveredClipId NOTIFY hoverStateChanged)
  Q_PROPERTY(QString previewClipId READ previewClipId NOTIFY hoverStateChanged)
  Q_PROPERTY(bool previewIsLoading READ previewIsLoading NOTIFY previewChanged)
  Q_PROPERTY(bool hasPreviewImage READ hasPreviewImage NOTIFY previewChanged)
  // An image:// address that changes with every new picture.
  Q_PROPERTY(QString previewImageSource READ previewImageSource NOTIFY previewChanged)
  Q_PROPERTY(bool runtimeFailed READ runtimeFailed NOTIFY runtimeProblemChanged)
  Q_PROPERTY(QString runtimeFailureMessage READ runtimeFailureMessage NOTIFY runtimeProblemChanged)

 public:
  ~TrayMenuViewModel() override;

  virtual QVariantList entries() const = 0;
  virtual QStringList ages() const = 0;
  virtual int entryCount() const = 0;
  virtual int listHeight() const = 0;
  virtual QString hoveredClipId() const = 0;
  virtual QString previewClipId() const = 0;
  virtual bool previewIsLoading() const = 0;
  virtual bool hasPreviewImage() const = 0;
  virtual QString previewImageSource() const = 0;
  virtual bool runtimeFailed() const = 0;
  virtual QString runtimeFailureMessage() const = 0;

  // A click on a row, by its id.
  Q_INVOKABLE virtual void choose(const QString& clipId) = 0;
  // The pointer entered or left a row or its preview.
  Q_INVOKABLE virtual void hoverChanged(const QString& clipId, bool isHovering) = 0;

  // The window's buttons.
  Q_INVOKABLE virtual void requestSearch() = 0;
  Q_INVOKABLE virtual void requestCheckForUpdates() = 0;
  Q_INVOKABLE virtual void requestSettings() = 0;
  Q_INVOKABLE virtual void requestWelcome() = 0;
  Q_INVOKABLE virtual void requestQuit() = 0;
  Q_INVOKABLE virtual void requestTryAgain() = 0;

 Q_SIGNALS:
  void entriesChanged();
  void agesChanged();
  void hoverStateChanged();
  void previewChanged();
  void runtimeProblemChanged();

 protected:
  using QObject::QObject;
};

}  // namespace pellary::ui

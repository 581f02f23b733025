#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "ui/foundation/export.h"

namespace pellary::ui {

// "Version " + short version + ", build " + build, read from the build
// information under "CFBundleShortVersionString" and "CFBundleVersion"; a
// missing map, a missing key or a value that is not a string falls back to
// "0.1.0" and "1".
PELLARY_UI_EXPORT QString appVersionLine(const std::optional<QVariantMap>& info);

// What this build was made as: the project's version and build number, set
// when it was configured, under the two keys appVersionLine reads.
PELLARY_UI_EXPORT QVariantMap buildInfo();

// The About page's version line and link targets.
class PELLARY_UI_EXPORT AboutPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
  Q_PROPERTY(QUrl websiteURL READ websiteURL CONSTANT)
  Q_PROPERTY(QUrl supportURL READ supportURL CONSTANT)
  Q_PROPERTY(QUrl privacyURL READ privacyURL CONSTANT)

 public:
  explicit AboutPageModel(QObject* parent = nullptr);

  QString versionLine() const;
  QUrl websiteURL() const;
  QUrl supportURL() const;
  QUrl privacyURL() const;
};

}  // namespace pellary::ui

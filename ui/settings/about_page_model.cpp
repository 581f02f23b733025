/*
 * Builds the About page's version text and links. Version data flows from the build's macros
 * through buildInfo into appVersionLine, and each link is the product website's address with a
 * fixed path appended.
 */
#include "ui/settings/about_page_model.h"

#include "ui/settings/generated_product_content.h"

#ifndef PELLARY_BUILD_VERSION
#error "PELLARY_BUILD_VERSION comes from the build (ui/settings/views.cmake)"
#endif
#ifndef PELLARY_BUILD_NUMBER
#error "PELLARY_BUILD_NUMBER comes from the build (ui/settings/views.cmake)"
#endif

namespace pellary::ui {
namespace {

// The type is checked before toString because QVariant would otherwise convert: a build number
// stored as the integer 7 would come out as "7" instead of the fallback.
QString stringValue(const std::optional<QVariantMap>& info, const QString& key, const QString& fallback) {
  if (!info) return fallback;
  const auto it = info->constFind(key);
  if (it == info->constEnd() || it->typeId() != QMetaType::QString) return fallback;
  return it->toString();
}

// Joins plain text, so a non-empty path must bring its own leading slash; an empty one gives the
// bare website address.
QUrl websitePage(const QString& path) {
  return QUrl(QString::fromUtf8(GeneratedProductContent::website.data(),
                                static_cast<qsizetype>(GeneratedProductContent::website.size())) +
              path);
}

}  // namespace

QString appVersionLine(const std::optional<QVariantMap>& info) {
  return QStringLiteral("Version ") + stringValue(info, QStringLiteral("CFBundleShortVersionString"), "0.1.0") +
         QStringLiteral(", build ") + stringValue(info, QStringLiteral("CFBundleVersion"), "1");
}

QVariantMap buildInfo() {
  // Both macros must expand to string literals, since QStringLiteral cannot take a number or a
  // variable.
  return {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral(PELLARY_BUILD_VERSION)},
          {QStringLiteral("CFBundleVersion"), QStringLiteral(PELLARY_BUILD_NUMBER)}};
}

AboutPageModel::AboutPageModel(QObject* parent) : QObject(parent) {}

QString AboutPageModel::versionLine() const {
  return appVersionLine(buildInfo());
}

QUrl AboutPageModel::websiteURL() const {
  return websitePage(QString());
}

QUrl AboutPageModel::supportURL() const {
  return websitePage(QStringLiteral("/support"));
}

QUrl AboutPageModel::privacyURL() const {
  return websitePage(QStringLiteral("/privacy"));
}

}  // namespace pellary::ui

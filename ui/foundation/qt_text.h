#pragma once

#include <QString>
#include <QVariantMap>
#include <string_view>

#include "core/foundation/enum_traits.h"

// The few conversions every view model makes between the core's UTF-8 text
// and Qt's strings.
namespace pellary::ui {

inline QString fromStd(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An enumeration's stored name, as the views bind to it.
template <class E>
QString raw(E value) {
  return fromStd(rawValue(value));
}

// One entry of a picker: the stored value and what a person reads.
inline QVariantMap option(const QString& value, const QString& title) {
  return {{QStringLiteral("value"), value}, {QStringLiteral("title"), title}};
}

}  // namespace pellary::ui

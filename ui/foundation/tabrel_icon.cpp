/*
 * Looks up an icon's symbol name and spoken label in the tabrelIcons table and builds the resource
 * path of a drawing.
 */
#include "ui/foundation/tabrel_icon.h"

#include <QCoreApplication>

namespace pellary::ui {
namespace {

constexpr bool listedInCaseOrder() {
  for (std::size_t i = 0; i < tabrelIcons.size(); ++i) {
    if (static_cast<std::size_t>(tabrelIcons[i].icon) != i) return false;
  }
  return true;
}
static_assert(listedInCaseOrder(), "the icon table lists every case once, in case order");

const TabrelIconEntry& entry(TabrelIcon icon) {
  for (const auto& e : tabrelIcons) {
    if (e.icon == icon) return e;
  }
  // Reached only for a value without a row, such as a cast integer; the first row then stands in.
  return tabrelIcons.front();
}

}  // namespace

QString symbolName(TabrelIcon icon) {
  const std::string_view name = entry(icon).symbolName;
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString accessibilityLabel(TabrelIcon icon) {
  // The context must stay equal to the one in the table's QT_TRANSLATE_NOOP marks, or no
  // translation is found.
  return QCoreApplication::translate("TabrelIcon", entry(icon).accessibilityLabel);
}

QString symbolResourcePath(const QString& symbolName) {
  return QStringLiteral(":/qt/qml/Pellary/Foundation/icons/%1.svg").arg(symbolName);
}

}  // namespace pellary::ui

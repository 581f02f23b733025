#pragma once

#include <QCoreApplication>
#include <QString>
#include <array>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/export.h"

// The named state icons. Each carries a symbol name and a spoken label; the
// symbols are small monochrome SVG drawings bundled with the QML module under
// the symbol's name.
namespace pellary::ui {

enum class TabrelIcon { clipboard, emptyTabrel, noResults, loading, warning, encrypted, sync, offline, success };

struct TabrelIconEntry {
  TabrelIcon icon;
  std::string_view rawValue;
  std::string_view symbolName;
  const char* accessibilityLabel;  // English; the key of its translation
};

// In case order; also the raw values QML names the cases by.
inline constexpr std::array<TabrelIconEntry, 9> tabrelIcons{{
    {TabrelIcon::clipboard, "clipboard", "doc.on.clipboard", QT_TRANSLATE_NOOP("TabrelIcon", "Clipboard")},
    {TabrelIcon::emptyTabrel, "emptyTabrel", "books.vertical", QT_TRANSLATE_NOOP("TabrelIcon", "Empty tabrel")},
    {TabrelIcon::noResults, "noResults", "magnifyingglass", QT_TRANSLATE_NOOP("TabrelIcon", "No search results")},
    {TabrelIcon::loading, "loading", "arrow.triangle.2.circlepath", QT_TRANSLATE_NOOP("TabrelIcon", "Loading")},
    {TabrelIcon::warning, "warning", "exclamationmark.triangle.fill", QT_TRANSLATE_NOOP("TabrelIcon", "Warning")},
    {TabrelIcon::encrypted, "encrypted", "lock.shield.fill", QT_TRANSLATE_NOOP("TabrelIcon", "Encrypted")},
    {TabrelIcon::sync, "sync", "arrow.triangle.2.circlepath.cloud", QT_TRANSLATE_NOOP("TabrelIcon", "Syncing")},
    {TabrelIcon::offline, "offline", "wifi.slash", QT_TRANSLATE_NOOP("TabrelIcon", "Offline")},
    {TabrelIcon::success, "success", "checkmark.circle.fill", QT_TRANSLATE_NOOP("TabrelIcon", "Complete")},
}};

PELLARY_UI_EXPORT QString symbolName(TabrelIcon icon);
// The label for the current locale, the English text when untranslated.
PELLARY_UI_EXPORT QString accessibilityLabel(TabrelIcon icon);

// Where the drawing of a symbol lives inside the module's resources.
PELLARY_UI_EXPORT QString symbolResourcePath(const QString& symbolName);

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::TabrelIcon> {
  static constexpr auto table = [] {
    std::array<std::pair<ui::TabrelIcon, std::string_view>, ui::tabrelIcons.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {ui::tabrelIcons[i].icon, ui::tabrelIcons[i].rawValue};
    return out;
  }();
};

}  // namespace pellary

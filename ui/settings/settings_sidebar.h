#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/foundation/enum_traits.h"
#include "core/settings/settings_enums.h"
#include "ui/foundation/export.h"

// The settings window's sidebar: the seven sections in three labelled groups,
// each with its title and symbol, and the rule of the sidebar toggle.
namespace pellary::ui {

enum class SettingsSidebarGroup { app, rules, about };

// Which columns the window shows. `automatic` and `doubleColumn` are what a
// split view may report on its own; the toggle itself sets only the other two.
enum class SettingsColumnVisibility { automatic, all, doubleColumn, detailOnly };

// In the current locale; the English text when there is no translation.
PELLARY_UI_EXPORT QString title(SettingsSidebarGroup group);
PELLARY_UI_EXPORT std::vector<SettingsSection> sections(SettingsSidebarGroup group);
PELLARY_UI_EXPORT QString sidebarTitle(SettingsSection section);
PELLARY_UI_EXPORT QString sidebarSymbol(SettingsSection section);
// Detail only becomes all columns; every other value becomes detail only.
PELLARY_UI_EXPORT SettingsColumnVisibility toggled(SettingsColumnVisibility visibility);
// The section `offset` rows away in sidebar order, kept within the list.
PELLARY_UI_EXPORT SettingsSection sidebarNeighbour(SettingsSection section, int offset);

// The same for QML; sections and visibilities by their raw values.
class PELLARY_UI_EXPORT SettingsSidebarSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SettingsSidebar)
  QML_SINGLETON
  // [{group, title, sections: [{section, title, symbol}]}] in sidebar order.
  Q_PROPERTY(QVariantList groups READ groups CONSTANT)

 public:
  using QObject::QObject;

  QVariantList groups() const;
  // An unknown value counts as one that is not detail only.
  Q_INVOKABLE QString toggledColumnVisibility(const QString& visibility) const;
  // An unknown section stays as it is.
  Q_INVOKABLE QString neighbourSection(const QString& section, int offset) const;
};

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::SettingsSidebarGroup> {
  using E = ui::SettingsSidebarGroup;
  static constexpr std::array table{std::pair{E::app, std::string_view{"app"}},
                                    std::pair{E::rules, std::string_view{"rules"}},
                                    std::pair{E::about, std::string_view{"about"}}};
};

template <>
struct EnumTraits<ui::SettingsColumnVisibility> {
  using E = ui::SettingsColumnVisibility;
  static constexpr std::array table{std::pair{E::automatic, std::string_view{"automatic"}},
                                    std::pair{E::all, std::string_view{"all"}},
                                    std::pair{E::doubleColumn, std::string_view{"doubleColumn"}},
                                    std::pair{E::detailOnly, std::string_view{"detailOnly"}}};
};

}  // namespace pellary

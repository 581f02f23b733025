/*
 * Defines the order, titles and symbols of the settings sidebar and the two rules for moving
 * through it and toggling it. The groups and the sections in each group are the one source of
 * order: both the nested list for QML and the keyboard-style step to a neighbour are built from
 * them, so the two cannot drift apart. The QML methods convert raw strings to enumeration values,
 * call the free functions and convert the result back. No state is held.
 */
#include "ui/settings/settings_sidebar.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <algorithm>

#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

// The context must match the one in the QT_TRANSLATE_NOOP calls below, since the lookup uses both
// context and text.
QString translated(const char* text) {
  return QCoreApplication::translate("SettingsSidebar", text);
}

// Flattens the groups into one list, so a step can cross a group border: the row after snippets is
// tabrel.
std::vector<SettingsSection> sidebarOrder() {
  std::vector<SettingsSection> order;
  for (const SettingsSidebarGroup group : allCases<SettingsSidebarGroup>()) {
    for (const SettingsSection section : sections(group)) order.push_back(section);
  }
  return order;
}

}  // namespace

QString title(SettingsSidebarGroup group) {
  switch (group) {
    case SettingsSidebarGroup::app:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "The app"));
    case SettingsSidebarGroup::rules:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "What is kept"));
    case SettingsSidebarGroup::about:
      // The about case leaves the switch and shares the return below it, which also gives any
      // value outside the enumeration a title.
      break;
  }
  return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "About"));
}

// A section missing from these lists would have no row in the sidebar and could not be reached by
// stepping. A new section needs a place here as well as a title and a symbol.
std::vector<SettingsSection> sections(SettingsSidebarGroup group) {
  switch (group) {
    case SettingsSidebarGroup::app:
      return {SettingsSection::general, SettingsSection::shortcuts, SettingsSection::snippets};
    case SettingsSidebarGroup::rules:
      return {SettingsSection::tabrel, SettingsSection::privacy, SettingsSection::sync};
    case SettingsSidebarGroup::about:
      break;
  }
  return {SettingsSection::about};
}

QString sidebarTitle(SettingsSection section) {
  switch (section) {
    case SettingsSection::general:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "General"));
    case SettingsSection::tabrel:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "Tabrel"));
    case SettingsSection::privacy:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "Privacy"));
    case SettingsSection::sync:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "Sync"));
    case SettingsSection::snippets:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "Snippets"));
    case SettingsSection::shortcuts:
      return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "Shortcuts"));
    case SettingsSection::about:
      break;
  }
  return translated(QT_TRANSLATE_NOOP("SettingsSidebar", "About"));
}

QString sidebarSymbol(SettingsSection section) {
  switch (section) {
    case SettingsSection::general:
      return QStringLiteral("switch.2");
    case SettingsSection::tabrel:
      return QStringLiteral("books.vertical");
    case SettingsSection::privacy:
      return QStringLiteral("hand.raised");
    case SettingsSection::sync:
      return QStringLiteral("arrow.triangle.2.circlepath.cloud");
    case SettingsSection::snippets:
      return QStringLiteral("text.badge.plus");
    case SettingsSection::shortcuts:
      return QStringLiteral("keyboard");
    case SettingsSection::about:
      break;
  }
  return QStringLiteral("info.circle");
}

SettingsColumnVisibility toggled(SettingsColumnVisibility visibility) {
  return visibility == SettingsColumnVisibility::detailOnly ? SettingsColumnVisibility::all
                                                            : SettingsColumnVisibility::detailOnly;
}

// Finds the section's index, adds the offset and clamps the sum to the list, so a step past either
// end stays on the end row instead of wrapping. With seven rows, about is at 6: an offset of 1
// gives 7, clamped to 6, so about again. From privacy at 4, an offset of -2 gives 2, snippets.
SettingsSection sidebarNeighbour(SettingsSection section, int offset) {
  const std::vector<SettingsSection> order = sidebarOrder();
  const auto position = std::find(order.begin(), order.end(), section) - order.begin();
  // The signed type matters: an offset of -1 from the first row must give -1, which clamps to 0,
  // and not a huge unsigned number.
  const auto target = std::clamp<std::ptrdiff_t>(position + offset, 0, static_cast<std::ptrdiff_t>(order.size()) - 1);
  return order[static_cast<std::size_t>(target)];
}

QVariantList SettingsSidebarSingleton::groups() const {
  QVariantList groups;
  for (const SettingsSidebarGroup group : allCases<SettingsSidebarGroup>()) {
    QVariantList rows;
    for (const SettingsSection section : sections(group)) {
      rows.append(QVariantMap{{QStringLiteral("section"), raw(section)},
                              {QStringLiteral("title"), sidebarTitle(section)},
                              {QStringLiteral("symbol"), sidebarSymbol(section)}});
    }
    groups.append(QVariantMap{{QStringLiteral("group"), raw(group)},
                              {QStringLiteral("title"), title(group)},
                              {QStringLiteral("sections"), rows}});
  }
  return groups;
}

QString SettingsSidebarSingleton::toggledColumnVisibility(const QString& visibility) const {
  // Falling back to automatic makes an unknown text toggle to "detailOnly", as any value but
  // "detailOnly" does.
  const auto current =
      fromRawValue<SettingsColumnVisibility>(visibility.toStdString()).value_or(SettingsColumnVisibility::automatic);
  return raw(toggled(current));
}

QString SettingsSidebarSingleton::neighbourSection(const QString& section, int offset) const {
  const auto current = fromRawValue<SettingsSection>(section.toStdString());
  // The text is returned unchanged, without a step, so the caller gets its own value back.
  if (!current) return section;
  return raw(sidebarNeighbour(*current, offset));
}

}  // namespace pellary::ui

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/export.h"
#include "ui/foundation/tabrel_icon.h"

namespace pellary::ui {

// A whole-pane state of the tabrel (nothing stored, no result, opening,
// failing, offline) with its icon, texts and optional action, drawn by
// TabrelStateView.
struct PELLARY_UI_EXPORT TabrelStateDescriptor {
  enum class Kind { empty, noResults, loading, error, offline };

  Kind kind;
  TabrelIcon icon;
  QString title;
  QString message;
  std::optional<QString> actionTitle;

  // The five texts joined with "|": kind, the icon's symbol, title, message,
  // action title ("" when none).
  QString id() const;
  // What the action button tells a screen reader, by kind.
  QString actionHint() const;
  // {kind, icon, symbolName, title, message, actionTitle (null when none),
  // actionHint, id} for QML.
  QVariantMap toVariantMap() const;

  // Built once, on first use, with the texts of the locale of that moment.
  static TabrelStateDescriptor emptyTabrel();
  static TabrelStateDescriptor loadingTabrel();
  static TabrelStateDescriptor tabrelUnavailable();
  static TabrelStateDescriptor syncOffline();
  // Names the trimmed query, or suggests another filter when there is none.
  static TabrelStateDescriptor noResults(const QString& query);

  bool operator==(const TabrelStateDescriptor&) const = default;
};

// The presets for QML: TabrelStates.emptyTabrel, TabrelStates.noResults(q), …
class TabrelStatesSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TabrelStates)
  QML_SINGLETON
  Q_PROPERTY(QVariantMap emptyTabrel READ emptyTabrel CONSTANT)
  Q_PROPERTY(QVariantMap loadingTabrel READ loadingTabrel CONSTANT)
  Q_PROPERTY(QVariantMap tabrelUnavailable READ tabrelUnavailable CONSTANT)
  Q_PROPERTY(QVariantMap syncOffline READ syncOffline CONSTANT)

 public:
  using QObject::QObject;

  QVariantMap emptyTabrel() const { return TabrelStateDescriptor::emptyTabrel().toVariantMap(); }
  QVariantMap loadingTabrel() const { return TabrelStateDescriptor::loadingTabrel().toVariantMap(); }
  QVariantMap tabrelUnavailable() const { return TabrelStateDescriptor::tabrelUnavailable().toVariantMap(); }
  QVariantMap syncOffline() const { return TabrelStateDescriptor::syncOffline().toVariantMap(); }
  Q_INVOKABLE QVariantMap noResults(const QString& query) const {
    return TabrelStateDescriptor::noResults(query).toVariantMap();
  }
};

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::TabrelStateDescriptor::Kind> {
  using E = ui::TabrelStateDescriptor::Kind;
  static constexpr std::array table{
      std::pair{E::empty, std::string_view{"empty"}},     std::pair{E::noResults, std::string_view{"noResults"}},
      std::pair{E::loading, std::string_view{"loading"}}, std::pair{E::error, std::string_view{"error"}},
      std::pair{E::offline, std::string_view{"offline"}},
  };
};

}  // namespace pellary

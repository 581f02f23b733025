#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/date.h"
#include "ui/foundation/export.h"
#include "ui/search/tabrel_search_view_model.h"
#include "ui/search/tabrel_search_view_texts.h"

namespace pellary::ui {

// One visible entry as the panel's list shows it.
struct TabrelEntryListRow {
  std::shared_ptr<const Clip> clip;
  TabrelEntryGroup group = TabrelEntryGroup::earlier;
  int position = 0;  // 1-based, in visible order across the sections
};

// The visible entries of a search view model in list order, with their
// sections: Pinned, Today, Earlier and, for the snippets that follow every
// copy, Snippets (empty ones left out), each keeping the visible order. Since pinned entries come first in the visible
// list while nothing narrows it, the sections follow each other without interleaving; when a search orders them
// otherwise, the rows are regrouped and the positions (and Ctrl+1…Ctrl+9) still follow the visible order.
PELLARY_UI_EXPORT std::vector<TabrelEntryListRow> groupEntries(const std::vector<std::shared_ptr<const Clip>>& visible,
                                                               const QDate& today);

// The rows of the panel's entry list for QML, rebuilt from the view model
// whenever its list, filter, query or presentation changes; selection,
// reveal and title changes update the rows in place.
class PELLARY_UI_EXPORT TabrelEntryListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // Section title → number of its entries.
  Q_PROPERTY(QVariantMap groupCounts READ groupCounts NOTIFY countChanged)

 public:
  enum Role {
    UuidRole = Qt::UserRole + 1,
    GroupRole,  // the section title
    PositionRole,
    CommandKeycapRole,  // "Ctrl+3" for the first nine rows, else ""
    IsSelectedRole,
    IsRevealedRole,
    IsPinnedRole,
    IsMaskedRole,
    CanRevealRole,  // masked and not revealed
    CanDeleteRole,  // not a snippet
    TitleRole,
    SourceNameRole,
    AgeTextRole,
    ExpiryTextRole,  // "" when the entry does not expire
    KindSymbolRole,
    MonospacedRole,
    AccessibilityLabelRole,
    AccessibilityValueRole,
    AccessibilityHintRole,
    AccessibilityIdentifierRole,  // "tabrel-entry-<UUID>"
  };

  // `now` dates the rows' ages and decides which day is today.
  explicit TabrelEntryListModel(TabrelSearchViewModel* model, std::function<Date()> now = &Date::now,
                                QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  QVariantMap groupCounts() const;
  const std::vector<TabrelEntryListRow>& rows() const { return rows_; }
  // The row of the entry, or -1.
  Q_INVOKABLE int indexOf(const QString& uuid) const;
  // The entry of a row; nothing outside the list.
  std::shared_ptr<const Clip> clipAt(int row) const;
  std::shared_ptr<const Clip> clip(const Uuid& uuid) const;
  Q_INVOKABLE QString sectionAccessibilityLabel(const QString& title) const;
  // With the count the header shows, so that the label follows it.
  Q_INVOKABLE QString sectionAccessibilityLabel(const QString& title, int count) const;
  Q_INVOKABLE QString entryCountText(int count) const;

  // Rebuilds the rows now (the model's signals do it on their own).
  void rebuild();

 Q_SIGNALS:
  void countChanged();

 private:
  void refreshRows(const QList<int>& roles);
  QDate today() const;

  QPointer<TabrelSearchViewModel> model_;
  std::function<Date()> now_;
  std::vector<TabrelEntryListRow> rows_;
};

}  // namespace pellary::ui

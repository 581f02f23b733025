/*
 * Turns the search view model's visible clips into the flat, sectioned rows that QML reads by role
 * name. The view model's signals drive it: a change of list, filter, query or presentation runs
 * rebuild(), which numbers and groups the clips, while narrower changes go through refreshRows()
 * with just the roles they touch. The rows share ownership of their clips, but titles, selection
 * and reveal state are read from the view model when data() is called. A row's index and its
 * position are separate numbers, since grouping may move a row without renumbering it.
 */
#include "ui/search/tabrel_entry_list_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "ui/foundation/display_format.h"
#include "ui/foundation/key_names.h"
#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tabrel_preview_state.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

// Both the order of the sections and the list of groups that get rows at all: a group left out
// here would lose its entries in groupEntries() and its count in groupCounts().
constexpr std::array groupOrder{TabrelEntryGroup::pinned, TabrelEntryGroup::today, TabrelEntryGroup::earlier,
                                TabrelEntryGroup::snippets};
constexpr int commandKeycapCount = 9;
// More than a row of the widest panel holds; the row elides the rest.
constexpr int rowTitleCharacters = 200;

// Positions outside 1 to 9 give an empty string. Position 3 builds the command sign followed by 3,
// and keyDisplayText() turns that into the text shown.
QString commandKeycap(int position) {
  if (position < 1 || position > commandKeycapCount) return {};
  return keyDisplayText(QString(QChar(u'\u2318')) + QString::number(position), KeyNameContext::window);
}

}  // namespace

std::vector<TabrelEntryListRow> groupEntries(const std::vector<std::shared_ptr<const Clip>>& visible,
                                             const QDate& today) {
  std::vector<TabrelEntryListRow> all;
  all.reserve(visible.size());
  int position = 0;
  for (const auto& clip : visible) {
    if (!clip) continue;
    // The number is given before grouping and only to clips that exist, so a null pointer leaves
    // no gap in the positions.
    all.push_back({clip, entryGroup(*clip, today), ++position});
  }
  // The snippets after the last copy (all of them in the recent list) keep
  // that place under their own title.
  for (auto row = all.rbegin(); row != all.rend() && row->clip->kind == ClipKind::snippet; ++row) {
    // Replaces whatever entryGroup() chose, but only in the unbroken run of snippets at the end.
    // With copy, snippet, copy, snippet, the last one moves to this section and the second entry
    // keeps its group.
    row->group = TabrelEntryGroup::snippets;
  }
  std::vector<TabrelEntryListRow> rows;
  rows.reserve(all.size());
  // One pass per group keeps the visible order inside each section. Visible entries earlier (1),
  // pinned (2), today (3) come out as pinned (2), today (3), earlier (1), still carrying their
  // first numbers.
  for (TabrelEntryGroup group : groupOrder) {
    for (const TabrelEntryListRow& row : all) {
      if (row.group == group) rows.push_back(row);
    }
  }
  return rows;
}

// Connects first and then builds the rows once, so the list is filled when construction ends. A
// null model leaves it empty and unconnected.
TabrelEntryListModel::TabrelEntryListModel(TabrelSearchViewModel* model, std::function<Date()> now, QObject* parent)
    : QAbstractListModel(parent), model_(model), now_(std::move(now)) {
  if (model_) {
    for (auto signal : {&TabrelSearchViewModel::clipsChanged, &TabrelSearchViewModel::selectedFilterChanged,
                        &TabrelSearchViewModel::queryChanged, &TabrelSearchViewModel::presentationChanged}) {
      connect(model_, signal, this, &TabrelEntryListModel::rebuild);
    }
    // The accessibility value is refreshed along with the selection because it contains the word
    // for a selected entry.
    connect(model_, &TabrelSearchViewModel::selectedUUIDsChanged, this, [this] {
      refreshRows({IsSelectedRole, AccessibilityValueRole});
    });
    // The label embeds the title and the value tells whether masked content is revealed, so both
    // go stale together with the reveal roles.
    connect(model_, &TabrelSearchViewModel::revealedUUIDsChanged, this, [this] {
      refreshRows({IsRevealedRole, CanRevealRole, TitleRole, AccessibilityLabelRole, AccessibilityValueRole});
    });
    connect(model_, &TabrelSearchViewModel::entryTitlesChanged, this, [this] {
      refreshRows({TitleRole, AccessibilityLabelRole});
    });
  }
  rebuild();
}

// The local calendar day of the injected clock. Rounding down keeps times before 1970 on the right
// side: -0.5 ms becomes -1, where a plain cast would give 0. A rebuild asks once, so its rows are
// all sorted against the same day.
QDate TabrelEntryListModel::today() const {
  const auto milliseconds = static_cast<qint64>(std::floor(now_().secondsSince1970 * 1000.0));
  return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime).date();
}

void TabrelEntryListModel::rebuild() {
  std::vector<std::shared_ptr<const Clip>> visible;
  if (model_) {
    // The model's visible list points into its shared entries: keep the
    // entries themselves, so a row never outlives its clip.
    std::unordered_map<const Clip*, std::shared_ptr<const Clip>> shared;
    for (const TabrelSearchViewModel::Entry& entry : model_->entries()) shared.emplace(entry.get(), entry);
    for (const Clip* clip : model_->visibleEntries()) {
      // A visible pointer with no matching entry is skipped, since there would be no owner to keep
      // its clip alive.
      const auto found = shared.find(clip);
      if (found != shared.end()) visible.push_back(found->second);
    }
  }
  std::vector<TabrelEntryListRow> rows = groupEntries(visible, today());
  // Clips are compared by address, not content. That is enough because the old rows still own
  // their clips, so a new clip cannot have taken over an old address. A clip replaced by a new
  // object counts as a change.
  const bool sameEntries = rows.size() == rows_.size() &&
                           std::equal(rows.begin(), rows.end(), rows_.begin(), [](const auto& a, const auto& b) {
                             return a.clip == b.clip && a.group == b.group && a.position == b.position;
                           });
  if (sameEntries) {
    rows_ = std::move(rows);
    // An empty role list tells views that every role may have changed, which renews ages and
    // titles without a reset, so views can keep their delegates and scroll place.
    refreshRows({});
    return;
  }
  // The rows must be swapped between the begin and end calls; otherwise views would read new rows
  // through indexes made for the old ones.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  // Also with the same total: the section counts may have changed.
  Q_EMIT countChanged();
}

void TabrelEntryListModel::refreshRows(const QList<int>& roles) {
  // Without rows there is no valid first or last index to report. With five rows the range is 0 to
  // 4.
  if (rows_.empty()) return;
  Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), roles);
}

int TabrelEntryListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, being a row itself, has no children.
  return parent.isValid() ? 0 : count();
}

// Keyed by the section title, so the titles have to differ from each other. Sections without rows
// have no key.
QVariantMap TabrelEntryListModel::groupCounts() const {
  QVariantMap counts;
  for (TabrelEntryGroup group : groupOrder) {
    const auto n = std::count_if(rows_.begin(), rows_.end(), [group](const auto& row) { return row.group == group; });
    if (n > 0) counts.insert(groupTitle(group), static_cast<int>(n));
  }
  return counts;
}

QString TabrelEntryListModel::sectionAccessibilityLabel(const QString& title) const {
  // A title that is not in the map gives an invalid value, which reads as 0.
  return sectionHeaderAccessibilityLabel(title, groupCounts().value(title).toInt());
}

QString TabrelEntryListModel::sectionAccessibilityLabel(const QString& title, int count) const {
  return sectionHeaderAccessibilityLabel(title, count);
}

QString TabrelEntryListModel::entryCountText(int count) const {
  // The qualified name is needed: unqualified, it would find this method again and recurse without
  // end.
  return pellary::ui::entryCountText(count);
}

// Text that does not parse as a UUID gives -1 without a search. The result is the row index after
// grouping, not the entry's position.
int TabrelEntryListModel::indexOf(const QString& uuid) const {
  const std::optional<Uuid> wanted = Uuid::parse(uuid.toStdString());
  if (!wanted) return -1;
  const auto found =
      std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row.clip->uuid == *wanted; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// The returned pointer shares ownership, so the clip stays valid for the caller even after a
// rebuild drops its row.
std::shared_ptr<const Clip> TabrelEntryListModel::clipAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return rows_[static_cast<std::size_t>(row)].clip;
}

std::shared_ptr<const Clip> TabrelEntryListModel::clip(const Uuid& uuid) const {
  const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row.clip->uuid == uuid; });
  return found == rows_.end() ? nullptr : found->clip;
}

QVariant TabrelEntryListModel::data(const QModelIndex& index, int role) const {
  // The model is checked too because the guarded pointer becomes null when the view model is
  // destroyed, while the rows remain.
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size() || !model_) {
    return {};
  }
  const TabrelEntryListRow& row = rows_[static_cast<std::size_t>(index.row())];
  const Clip& clip = *row.clip;
  const bool revealed = model_->isRevealed(clip.uuid);
  const bool selected = model_->selectedUUIDs().contains(clip.uuid);
  // This and the following helpers run only for the roles that need them, so asking for a UUID
  // formats no date. The clock is read on each call, which is how a refresh yields a new age.
  const auto ageText = [&] {
    return format::relativeDate(clip.createdAt, now_(), format::RelativeDateStyle::named,
                                format::RelativeDateWidth::abbreviated);
  };
  const auto expiryText = [&]() -> std::optional<QString> {
    if (!clip.expiresAt) return std::nullopt;
    return format::remainingTime(*clip.expiresAt, now_(), format::RelativeDateWidth::abbreviated);
  };
  // A row has one line: an entry's text may run to megabytes and many lines.
  const auto title = [&] { return firstLine(model_->entryTitle(clip), rowTitleCharacters); };
  // Passes the position in visible order with the total over all sections, so the first row may be
  // announced as entry 2 of 12 after regrouping.
  const auto content = [&] {
    return TabrelEntryAccessibilityContent(clip, title(), revealed, selected, row.position, count(), ageText(),
                                           expiryText());
  };
  switch (role) {
    case UuidRole:
      return QString::fromStdString(clip.uuid.text());
    case GroupRole:
      return groupTitle(row.group);
    case PositionRole:
      return row.position;
    case CommandKeycapRole:
      return commandKeycap(row.position);
    case IsSelectedRole:
      return selected;
    case IsRevealedRole:
      return revealed;
    case IsPinnedRole:
      return clip.isPinned;
    case IsMaskedRole:
      return clip.isMasked;
    case CanRevealRole:
      return clip.isMasked && !revealed;
    case CanDeleteRole:
      return clip.kind != ClipKind::snippet;
    case TitleRole:
      return title();
    case SourceNameRole:
      return clip.sourceAppName ? QString::fromStdString(*clip.sourceAppName)
                                : QCoreApplication::translate("TabrelEntryTexts", "Unknown app");
    case AgeTextRole:
      return ageText();
    case ExpiryTextRole:
      // The role gives an empty string for no expiry, whereas the accessibility content receives
      // the missing value itself and words it as not expiring.
      return expiryText().value_or(QString());
    case KindSymbolRole:
      return entryKindSymbol(clip.kind);
    case MonospacedRole:
      return isMonospacedKind(clip.kind);
    case AccessibilityLabelRole:
      return content().label;
    case AccessibilityValueRole:
      return content().value;
    case AccessibilityHintRole:
      return content().hint;
    case AccessibilityIdentifierRole:
      return QStringLiteral("tabrel-entry-") + QString::fromStdString(clip.uuid.text());
    default:
      return {};
  }
}

// QML delegates find the roles by these names, so a new role needs an entry here as well as a case
// in data().
QHash<int, QByteArray> TabrelEntryListModel::roleNames() const {
  return {
      {UuidRole, "uuid"},
      {GroupRole, "group"},
      {PositionRole, "position"},
      {CommandKeycapRole, "commandKeycap"},
      {IsSelectedRole, "isSelected"},
      {IsRevealedRole, "isRevealed"},
      {IsPinnedRole, "isPinned"},
      {IsMaskedRole, "isMasked"},
      {CanRevealRole, "canReveal"},
      {CanDeleteRole, "canDelete"},
      {TitleRole, "title"},
      {SourceNameRole, "sourceName"},
      {AgeTextRole, "ageText"},
      {ExpiryTextRole, "expiryText"},
      {KindSymbolRole, "kindSymbol"},
      {MonospacedRole, "monospaced"},
      {AccessibilityLabelRole, "accessibilityLabel"},
      {AccessibilityValueRole, "accessibilityValue"},
      {AccessibilityHintRole, "accessibilityHint"},
      {AccessibilityIdentifierRole, "accessibilityIdentifier"},
  };
}

}  // namespace pellary::ui

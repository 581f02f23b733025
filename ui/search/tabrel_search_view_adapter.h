#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/clip/clip.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/bytes.h"
#include "core/foundation/date.h"
#include "ui/foundation/export.h"
#include "ui/search/tabrel_entry_list_model.h"
#include "ui/search/tabrel_preview_state.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {

// What TabrelSearchView.qml binds to: the search view model's state in the
// shapes QML reads (the entry rows, the preview, empty state, footer and
// alerts), and the view's operations on the model. What leaves the view
// goes to its owner through choose(), close() and openCommandPalette(); the
// view never writes the clipboard or closes the panel itself.
class PELLARY_UI_EXPORT TabrelSearchViewAdapter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the panel's owner over its search view model")

  Q_PROPERTY(TabrelEntryListModel* entries READ entries CONSTANT)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QString selectedFilter READ selectedFilter WRITE setSelectedFilter NOTIFY filterChanged)
  // [{name, title, accessibilityLabel}] in bar order.
  Q_PROPERTY(QVariantList filters READ filters CONSTANT)
  Q_PROPERTY(bool isPreviewVisible READ isPreviewVisible NOTIFY presentationChanged)
  Q_PROPERTY(QString searchShortcut READ searchShortcut NOTIFY presentationChanged)
  Q_PROPERTY(double rowPoints READ rowPoints NOTIFY presentationChanged)
  Q_PROPERTY(double gutterPoints READ gutterPoints NOTIFY presentationChanged)
  Q_PROPERTY(bool showsMetadataLine READ showsMetadataLine NOTIFY presentationChanged)
  Q_PROPERTY(bool hasCommandPalette READ hasCommandPalette WRITE setHasCommandPalette NOTIFY presentationChanged)

  Q_PROPERTY(QString resultSummary READ resultSummary NOTIFY listChanged)
  Q_PROPERTY(QString resultAccessibilityLabel READ resultAccessibilityLabel NOTIFY listChanged)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY listChanged)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY listChanged)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY listChanged)
  Q_PROPERTY(bool emptyShowsClearButton READ emptyShowsClearButton NOTIFY listChanged)
  Q_PROPERTY(QString primarySelectionUUID READ primarySelectionUUID NOTIFY primarySelectionChanged)

  // "placeholder", "text", "image", "loading" or "unavailable".
  Q_PROPERTY(QString previewBody READ previewBody NOTIFY previewChanged)
  Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
  Q_PROPERTY(bool previewMonospaced READ previewMonospaced NOTIFY previewChanged)
  // Finding word breaks in a long unbroken line takes seconds: a long preview
  // wraps anywhere. Told before a longer text and after a shorter one, so a
  // long text is never laid out at word breaks.
  Q_PROPERTY(bool previewWrapsAnywhere READ previewWrapsAnywhere NOTIFY previewWrapChanged)
  Q_PROPERTY(QString previewKindBadge READ previewKindBadge NOTIFY previewChanged)
  Q_PROPERTY(QString previewMaskBadge READ previewMaskBadge NOTIFY previewChanged)
  Q_PROPERTY(QString previewMaskSymbol READ previewMaskSymbol NOTIFY previewChanged)
  // [{title, value, accessibilityLabel}]
  Q_PROPERTY(QVariantList previewDetails READ previewDetails NOTIFY previewChanged)
  Q_PROPERTY(QString previewFooterHint READ previewFooterHint NOTIFY previewChanged)
  Q_PROPERTY(QString previewLoadIdentity READ previewLoadIdentity NOTIFY previewChanged)
  Q_PROPERTY(QUrl previewImageSource READ previewImageSource NOTIFY previewChanged)

  Q_PROPERTY(bool hasDeletionConfirmation READ hasDeletionConfirmation NOTIFY alertsChanged)
  Q_PROPERTY(QString deletionTitle READ deletionTitle NOTIFY alertsChanged)
  Q_PROPERTY(QString deletionMessage READ deletionMessage NOTIFY alertsChanged)
  Q_PROPERTY(bool hasDeletionError READ hasDeletionError NOTIFY alertsChanged)
  Q_PROPERTY(QString errorAlertTitle READ errorAlertTitle NOTIFY alertsChanged)
  Q_PROPERTY(QString errorAlertMessage READ errorAlertMessage NOTIFY alertsChanged)

 public:
  // Asks for an image entry's bytes; `done` runs on the GUI thread.
  using ImageLoader = std::function<void(const Uuid&, std::function<void(std::optional<Bytes>)>)>;

  // `now` dates the rows; the loader defaults to the model's
  // imagePreviewData().
  explicit TabrelSearchViewAdapter(TabrelSearchViewModel* model, std::function<Date()> now = &Date::now,
                                   ImageLoader loader = {}, QObject* parent = nullptr);
  ~TabrelSearchViewAdapter() override;

  TabrelSearchViewModel* model() const { return model_; }
  TabrelEntryListModel* entries() { return &entries_; }

  QString query() const;
  void setQuery(const QString& query);
  QString selectedFilter() const;
  void setSelectedFilter(const QString& name);
  QVariantList filters() const;
  bool isPreviewVisible() const;
  QString searchShortcut() const;
  double rowPoints() const;
  double gutterPoints() const;
  bool showsMetadataLine() const;
  bool hasCommandPalette() const { return hasCommandPalette_; }
  // Whether the owner has a command palette to open: the footer's Transform
  // button shows only then.
  void setHasCommandPalette(bool has);

  QString resultSummary() const;
  QString resultAccessibilityLabel() const;
  QString emptySymbol() const { return emptyTexts().symbol; }
  QString emptyTitle() const { return emptyTexts().title; }
  QString emptyMessage() const { return emptyTexts().message; }
  bool emptyShowsClearButton() const { return emptyTexts().showsClearButton; }
  TabrelEmptyStateTexts emptyTexts() const;
  QString primarySelectionUUID() const { return primarySelectionUUID_; }

  const TabrelPreviewState& preview() const { return preview_; }
  TabrelPreviewImageLoad previewImageLoad() const { return imageLoad_; }
  QString previewBody() const;
  QString previewText() const { return preview_.text; }
  bool previewMonospaced() const { return preview_.monospaced; }
  bool previewWrapsAnywhere() const { return wrapsAnywhere_; }
  // The longest preview text wrapped at word breaks.
  static constexpr qsizetype wordWrapLength = 16384;
  QString previewKindBadge() const { return preview_.kindBadge; }
  QString previewMaskBadge() const { return preview_.maskBadge; }
  QString previewMaskSymbol() const { return preview_.maskSymbol; }
  QVariantList previewDetails() const;
  QString previewFooterHint() const { return preview_.footerHint; }
  QString previewLoadIdentity() const { return loadIdentity_; }
  QUrl previewImageSource() const;

  bool hasDeletionConfirmation() const;
  QString deletionTitle() const;
  QString deletionMessage() const;
  bool hasDeletionError() const;
  QString errorAlertTitle() const;
  QString errorAlertMessage() const;

  // Row operations, by the entry's UUID text; an entry no longer listed is
  // ignored.
  Q_INVOKABLE void select(const QString& uuid);
  Q_INVOKABLE void restore(const QString& uuid, bool plainText);
  Q_INVOKABLE void revealEntry(const QString& uuid);
  // Deletes the entry alone, or the whole selection when it is part of it;
  // asks for confirmation first. Snippets are never deleted here.
  Q_INVOKABLE void deleteEntry(const QString& uuid);

  // Return in the search field: the first selected entry, nothing without.
  Q_INVOKABLE void submit();
  // A key press that reached the view, one the panel's owner let pass or
  // one without an owner: the keyboard map decides, as it does for the
  // panel. True when it was carried out (the key then stops here).
  Q_INVOKABLE bool pressKey(int key, int modifiers, quint32 nativeScanCode);
  Q_INVOKABLE void clearSearch();
  Q_INVOKABLE void clearSearchAndFilters();
  Q_INVOKABLE void confirmDeletion();
  Q_INVOKABLE void cancelDeletion();
  Q_INVOKABLE void dismissDeletionError();
  Q_INVOKABLE void requestCommandPalette();
  // Ctrl+, : the settings window, the panel closing for it.
  Q_INVOKABLE void requestSettings();
  // Asks the view to bring the first selected entry's row into view at once
  // (the panel opens).
  void showSelection();
  // Gives the engine that runs `item` the provider of the preview images.
  Q_INVOKABLE void installImageProvider(QObject* item);

 Q_SIGNALS:
  void queryChanged();
  void filterChanged();
  void presentationChanged();
  void listChanged();
  void primarySelectionChanged();
  void previewChanged();
  void previewWrapChanged();
  void alertsChanged();
  // The search field should take the keyboard focus.
  void focusRequested();
  // The first selected entry's row should come into view without animation.
  void selectionShown();

  void choose(const pellary::Clip& clip, pellary::ClipboardWriteMode mode, bool keepOpen);
  void close();
  void openCommandPalette();
  void openSettings();

 private:
  void updatePrimarySelection();
  void updatePreview();
  // A selected entry is no longer listed: the model is about to select anew.
  bool selectionLeftList() const;
  void startImageLoad(const Uuid& uuid);
  void finishImageLoad(std::uint64_t generation, QImage image);
  void dropImage();
  std::shared_ptr<const Clip> listed(const QString& uuid) const;

  QPointer<TabrelSearchViewModel> model_;
  TabrelEntryListModel entries_;
  ImageLoader loader_;
  bool hasCommandPalette_ = false;
  QString primarySelectionUUID_;
  TabrelPreviewState preview_;
  bool wrapsAnywhere_ = false;
  TabrelPreviewImageLoad imageLoad_ = TabrelPreviewImageLoad::idle;
  QString loadIdentity_ = QStringLiteral("none");
  // Each load identity gets a generation; a load that finishes under an
  // older one is dropped.
  std::uint64_t loadGeneration_ = 0;
  QString imageKey_;
  const std::uint64_t serial_;
};

}  // namespace pellary::ui

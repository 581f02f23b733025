#pragma once

#include <QtQml/qqmlregistration.h>

#include <QQuickItem>
#include <QString>
#include <QStringList>

#include "ui/foundation/export.h"

namespace pellary::ui {

// The item under each row of the panel's entry list. Qt Quick's accessibility
// offers only standard actions; this item gives screen readers the row's
// named actions ("Restore to clipboard", …) and its value text, and reports
// a chosen action through accessibilityActionTriggered().
class PELLARY_UI_EXPORT TabrelEntryRowItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel WRITE setAccessibleLabel NOTIFY accessibleChanged)
  Q_PROPERTY(QString accessibleValue READ accessibleValue WRITE setAccessibleValue NOTIFY accessibleChanged)
  Q_PROPERTY(QString accessibleHint READ accessibleHint WRITE setAccessibleHint NOTIFY accessibleChanged)
  Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY accessibleChanged)
  Q_PROPERTY(bool offersReveal READ offersReveal WRITE setOffersReveal NOTIFY accessibleChanged)
  Q_PROPERTY(bool offersDelete READ offersDelete WRITE setOffersDelete NOTIFY accessibleChanged)

 public:
  explicit TabrelEntryRowItem(QQuickItem* parent = nullptr);

  const QString& accessibleLabel() const { return accessibleLabel_; }
  void setAccessibleLabel(const QString& text);
  const QString& accessibleValue() const { return accessibleValue_; }
  void setAccessibleValue(const QString& text);
  const QString& accessibleHint() const { return accessibleHint_; }
  void setAccessibleHint(const QString& text);
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  // The entry is masked and hidden: "Reveal entry" is offered.
  bool offersReveal() const { return offersReveal_; }
  void setOffersReveal(bool offers);
  // Not a snippet: "Delete entry" is offered.
  bool offersDelete() const { return offersDelete_; }
  void setOffersDelete(bool offers);

  // The named actions in order: both restores, "Reveal entry" while the entry
  // is masked and hidden, "Delete entry" unless it is a snippet.
  QStringList actionNames() const;
  // Runs a named action; false for a name the row does not offer now.
  Q_INVOKABLE bool triggerAccessibilityAction(const QString& name);

  static QString restoreAction();
  static QString restorePlainTextAction();
  static QString revealAction();
  static QString deleteAction();

 Q_SIGNALS:
  void accessibleChanged();
  // "restore", "restorePlainText", "reveal" or "delete".
  void accessibilityActionTriggered(const QString& action);

 private:
  void assign(QString& field, const QString& text);
  void assign(bool& field, bool value);

  QString accessibleLabel_;
  QString accessibleValue_;
  QString accessibleHint_;
  bool selected_ = false;
  bool offersReveal_ = false;
  bool offersDelete_ = true;
};

}  // namespace pellary::ui

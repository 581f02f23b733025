#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "ui/foundation/key_names.h"
#include "ui/foundation/tabrel_icon.h"
#include "ui/foundation/tabrel_keycaps.h"
#include "ui/foundation/tabrel_palette_levels.h"

// The plain C++ vocabulary of ui/foundation as QML singletons. Each is a thin
// view of the process-wide values: nothing here is built per engine but the
// wrapper itself.
namespace pellary::ui {

// The palette's levels for the look of the application's shared environment:
// every binding to a colour follows the theme and the desktop live.
class TabrelPaletteSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TabrelPalette)
  QML_SINGLETON
  Q_PROPERTY(QColor surfacePrimary READ surfacePrimary NOTIFY changed)
  Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY changed)
  Q_PROPERTY(QColor surfaceInset READ surfaceInset NOTIFY changed)
  Q_PROPERTY(QColor text READ text NOTIFY changed)
  Q_PROPERTY(QColor mutedText READ mutedText NOTIFY changed)
  Q_PROPERTY(QColor line READ line NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor warning READ warning NOTIFY changed)
  Q_PROPERTY(QColor accentForeground READ accentForeground NOTIFY changed)
  Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
  Q_PROPERTY(QColor warningForeground READ warningForeground NOTIFY changed)
  Q_PROPERTY(QColor warningTint READ warningTint NOTIFY changed)
  Q_PROPERTY(QColor neutralFill READ neutralFill NOTIFY changed)

 public:
  explicit TabrelPaletteSingleton(QObject* parent = nullptr);

  QColor surfacePrimary() const;
  QColor surfaceRaised() const;
  QColor surfaceInset() const;
  QColor text() const;
  QColor mutedText() const;
  QColor line() const;
  QColor accent() const;
  QColor warning() const;
  QColor accentForeground() const;
  QColor accentTint() const;
  QColor warningForeground() const;
  QColor warningTint() const;
  QColor neutralFill() const;

  Q_INVOKABLE QColor colorFromHex(const QString& text) const;

 Q_SIGNALS:
  // The look of the application's shared environment changed.
  void changed();

 private:
  const TabrelPaletteLevels& levels() const;

  TabrelAppearanceMode mode_ = TabrelAppearanceMode::light;
};

class TabrelTypographySingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TabrelTypography)
  QML_SINGLETON
  Q_PROPERTY(QFont display READ display CONSTANT)
  Q_PROPERTY(QFont title READ title CONSTANT)
  Q_PROPERTY(QFont headline READ headline CONSTANT)
  Q_PROPERTY(QFont bodyEmphasis READ bodyEmphasis CONSTANT)
  Q_PROPERTY(QFont body READ body CONSTANT)
  Q_PROPERTY(QFont callout READ callout CONSTANT)
  Q_PROPERTY(QFont caption READ caption CONSTANT)
  Q_PROPERTY(QFont eyebrow READ eyebrow CONSTANT)
  Q_PROPERTY(QFont label READ label CONSTANT)
  Q_PROPERTY(QFont mono READ mono CONSTANT)
  Q_PROPERTY(QFont monoCaption READ monoCaption CONSTANT)
  Q_PROPERTY(QFont monoEmphasis READ monoEmphasis CONSTANT)

 public:
  using QObject::QObject;

  QFont display() const;
  QFont title() const;
  QFont headline() const;
  QFont bodyEmphasis() const;
  QFont body() const;
  QFont callout() const;
  QFont caption() const;
  QFont eyebrow() const;
  QFont label() const;
  QFont mono() const;
  QFont monoCaption() const;
  QFont monoEmphasis() const;
};

// DesignTokens.color.accent, DesignTokens.space.s4, … as in C++.
class DesignTokensSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(DesignTokens)
  QML_SINGLETON
  Q_PROPERTY(QVariantMap color READ color CONSTANT)
  Q_PROPERTY(QVariantMap font READ font CONSTANT)
  Q_PROPERTY(QVariantMap space READ space CONSTANT)
  Q_PROPERTY(QVariantMap radius READ radius CONSTANT)
  Q_PROPERTY(QVariantMap motion READ motion CONSTANT)

 public:
  using QObject::QObject;

  QVariantMap color() const;
  QVariantMap font() const;
  QVariantMap space() const;
  QVariantMap radius() const;
  QVariantMap motion() const;
};

// Keycap splitting, metrics and faces, and the Linux key names. Sizes and
// contexts are named by their cases: "small", "regular", "large";
// "globalHotkey", "window".
class TabrelKeycapsSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TabrelKeycaps)
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE QStringList keycapTexts(const QString& shortcut) const;
  Q_INVOKABLE QStringList displayTexts(const QString& shortcut, const QString& context) const;
  Q_INVOKABLE QString displayText(const QString& keycapText, const QString& context) const;
  Q_INVOKABLE QString joinedKeyNames(const QString& shortcut, const QString& context) const;
  // {fontSize, cornerRadius, horizontalPadding, minimumSize, rowSpacing}
  Q_INVOKABLE QVariantMap metrics(const QString& size) const;
  Q_INVOKABLE QFont font(const QString& size) const;
};

// Icons are named by their cases: "clipboard", "warning", …
class TabrelIconsSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TabrelIcons)
  QML_SINGLETON
  Q_PROPERTY(QStringList allCases READ allCases CONSTANT)

 public:
  using QObject::QObject;

  QStringList allCases() const;
  Q_INVOKABLE QString symbolName(const QString& icon) const;
  Q_INVOKABLE QString accessibilityLabel(const QString& icon) const;
};

class TabrelMotionSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TabrelMotion)
  QML_SINGLETON

 public:
  using QObject::QObject;

  // {reducesMotion, duration (seconds), insertionScale}
  Q_INVOKABLE QVariantMap profile(bool reducesMotion) const;
};

}  // namespace pellary::ui

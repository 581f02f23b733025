#pragma once

#include <QtQml/qqml.h>

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <optional>

#include "core/settings/settings_enums.h"
#include "ui/foundation/export.h"
#include "ui/foundation/tabrel_appearance.h"
#include "ui/foundation/tabrel_motion_profile.h"
#include "ui/foundation/tabrel_palette_levels.h"

class QQmlEngine;
class QJSEngine;

namespace pellary::ui {

// What the components read from their surroundings: light or dark, the
// contrast, reduced motion, differentiate without colour, and the desktop's
// semantic colours. Qt 6.4 has no colour-scheme or contrast setting, so these
// are plain values: the application's shared environment follows the desktop
// (see DesktopAppearance) and the theme setting, and anyone may create another
// one with fixed values for part of a window, as tests and the gallery do.
// Light or dark is the theme's: "light" and "dark" hold whatever the desktop
// says, "system" follows the desktop's colour scheme.
class PELLARY_UI_EXPORT AppearanceEnvironment : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
  // "system", "light" or "dark".
  Q_PROPERTY(QString theme READ themeName WRITE setThemeName NOTIFY changed)
  Q_PROPERTY(bool desktopDark READ desktopDark WRITE setDesktopDark NOTIFY changed)
  Q_PROPERTY(bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
  // An application switch, off by default: the desktop has no such setting.
  Q_PROPERTY(
      bool differentiateWithoutColor READ differentiateWithoutColor WRITE setDifferentiateWithoutColor NOTIFY changed)

  // "light" or "dark"; "standard" or "increased".
  Q_PROPERTY(QString mode READ modeName NOTIFY changed)
  Q_PROPERTY(QString contrast READ contrastName NOTIFY changed)
  Q_PROPERTY(double separatorOpacity READ separatorOpacity NOTIFY changed)
  Q_PROPERTY(double mutedTextOpacity READ mutedTextOpacity NOTIFY changed)
  Q_PROPERTY(double outlineWidth READ outlineWidth NOTIFY changed)

  // The desktop's semantic colours, from the Qt palette while it is as light
  // or dark as the look; from our palette's levels where it is not.
  Q_PROPERTY(QColor labelColor READ labelColor NOTIFY changed)
  Q_PROPERTY(QColor secondaryLabelColor READ secondaryLabelColor NOTIFY changed)
  Q_PROPERTY(QColor windowBackgroundColor READ windowBackgroundColor NOTIFY changed)
  Q_PROPERTY(QColor controlBackgroundColor READ controlBackgroundColor NOTIFY changed)
  Q_PROPERTY(QColor underPageBackgroundColor READ underPageBackgroundColor NOTIFY changed)
  Q_PROPERTY(QColor systemOrangeColor READ systemOrangeColor CONSTANT)

 public:
  explicit AppearanceEnvironment(QObject* parent = nullptr);

  // The application's environment, following the desktop; created on first
  // use and owned by the application object.
  static AppearanceEnvironment* shared();

  bool dark() const { return mode() == TabrelAppearanceMode::dark; }
  // Pins the look: the theme becomes "dark" or "light".
  void setDark(bool dark);
  TabrelTheme theme() const { return theme_; }
  void setTheme(TabrelTheme theme);
  QString themeName() const;
  void setThemeName(const QString& name);
  bool desktopDark() const { return desktopDark_; }
  void setDesktopDark(bool dark);
  bool increasedContrast() const { return increasedContrast_; }
  void setIncreasedContrast(bool increased);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool reduce);
  bool differentiateWithoutColor() const { return differentiateWithoutColor_; }
  void setDifferentiateWithoutColor(bool differentiate);

  TabrelAppearanceMode mode() const { return resolvedAppearance(theme_, desktopDark_); }
  TabrelContrastLevel contrast() const {
    return increasedContrast_ ? TabrelContrastLevel::increased : TabrelContrastLevel::standard;
  }
  QString modeName() const;
  QString contrastName() const;
  TabrelAppearanceProfile profile() const { return {mode(), contrast()}; }
  TabrelMotionProfile motionProfile() const { return TabrelMotionProfile(reduceMotion_); }
  double separatorOpacity() const { return profile().separatorOpacity(); }
  double mutedTextOpacity() const { return profile().mutedTextOpacity(); }
  double outlineWidth() const { return profile().outlineWidth(); }

  // The application's palette unless one was set here.
  QPalette systemPalette() const;
  // Pins the semantic colours to this palette instead of the application's.
  void setSystemPalette(const QPalette& palette);

  QColor labelColor() const;
  QColor secondaryLabelColor() const;
  QColor windowBackgroundColor() const;
  QColor controlBackgroundColor() const;
  QColor underPageBackgroundColor() const;
  // The desktop has no system orange: a fixed one.
  static QColor systemOrangeColor();

 Q_SIGNALS:
  void changed();

 private:
  void update(bool& field, bool value);
  bool systemPaletteFitsLook() const;
  const TabrelPaletteLevels& levels() const;

  TabrelTheme theme_ = TabrelTheme::system;
  bool desktopDark_ = false;
  bool increasedContrast_ = false;
  bool reduceMotion_ = false;
  bool differentiateWithoutColor_ = false;
  std::optional<QPalette> palette_;
};

// QML's name for the application's shared environment.
struct AppearanceSingleton {
  Q_GADGET
  QML_FOREIGN(pellary::ui::AppearanceEnvironment)
  QML_SINGLETON
  QML_NAMED_ELEMENT(Appearance)

 public:
  static AppearanceEnvironment* create(QQmlEngine* engine, QJSEngine* scriptEngine);
};

}  // namespace pellary::ui

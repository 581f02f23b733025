#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>

#include "ui/foundation/export.h"
#include "ui/foundation/tabrel_appearance.h"

class QQuickWindow;
class QEvent;

namespace pellary::ui {

class AppearanceEnvironment;

// Gives every Qt Quick window the Qt palette of the look its environment
// resolves, so that the style's own controls (fields, lists, scroll bars,
// check boxes, popups) are drawn light or dark with the rest. The
// application palette stays the desktop's: where no portal answers, it is
// what says whether the desktop is dark.
class PELLARY_UI_EXPORT WindowPaletteFollower : public QObject {
  Q_OBJECT

 public:
  // Follows `environment` for the application's windows, those shown later
  // too. Owned by the environment.
  explicit WindowPaletteFollower(AppearanceEnvironment* environment);

  // The desktop's own palette where it is as light or dark as the look,
  // else ours.
  static void apply(QQuickWindow* window, const AppearanceEnvironment& environment);
  static QPalette paletteFor(TabrelAppearanceMode mode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyToAll();

  QPointer<AppearanceEnvironment> environment_;
};

}  // namespace pellary::ui

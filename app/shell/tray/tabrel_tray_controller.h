// The tray presence: the icon (plain, or filled while incognito; in the
// tray's own colour, or light on a dark panel and dark on a light one;
// flashing in the accent colour to confirm a choice) whose left click toggles the tray window and whose menu repeats
// the window's footer,
// the window itself placed at the icon or the pointer, and the notice given
// at launch when the desktop has no tray.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace pellary::app {

class TrayMenuModel;

class TabrelTrayController : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* noTrayNotice =
      "Pellary is running without a tray icon. Press Shift+Alt+Space to open the search panel, or run \"pellary "
      "show-menu\" to open the Pellary menu.";

  struct Dependencies {
    TrayMenuModel* model = nullptr;
    // Makes the tray window over the model; absent without a display.
    std::function<QQuickWindow*()> makeMenuWindow;
    // Whether the desktop shows tray icons; QSystemTrayIcon's answer when absent.
    std::function<bool()> trayAvailable;
    // Shows a desktop notification; false when no notification server took it.
    std::function<bool(const QString& summary, const QString& body)> notify;
    // Where the notice goes without a notification server.
    std::ostream* noticeOutput = nullptr;
    // The notice, naming what opens the search panel; noTrayNotice when empty.
    std::string noTrayNotice;
    // The tray manager's icon colour; trayManagerForeground() when absent.
    std::function<std::optional<QColor>()> trayForeground;
    // The panel's colour in an area of the screen; panelBackground() when absent.
    std::function<std::optional<QColor>(const QRect&)> panelBackground;
  };

  explicit TabrelTrayController(Dependencies dependencies, QObject* parent = nullptr);
  ~TabrelTrayController() override;

  // At launch: the icon when the setting wants it and a tray exists; the
  // notice when there is no tray.
  void start(bool iconVisible);
  // showTrayIcon: off removes the icon.
  void setIconVisible(bool visible);
  void setIncognito(bool incognito);
  bool isIncognito() const { return incognito_; }
  // The desktop is dark: where neither the tray nor the grabbed panel says
  // better, the icon is drawn light.
  void setDarkPanel(bool dark);
  bool isDarkPanel() const { return darkPanel_; }
  // Looks again at the tray's colours and the panel under the icon.
  void refreshIconColor();
  // The colour the icon is drawn in, flashes aside.
  QColor currentIconColor() const { return iconColor_; }
  // Flashes the icon twice; false when there is no icon shown to flash.
  bool flashIcon();
  bool isFlashing() const { return flashSteps_ > 0; }

  void toggleMenu();
  // At the icon when its place is known, else at the pointer.
  void showMenu();
  void showMenuAtPointer();
  void hideMenu();

  QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
  QMenu* contextMenu() const { return contextMenu_.get(); }
  QQuickWindow* menuWindow() const { return menuWindow_; }
  // The name of the symbol the icon shows.
  QString iconSymbol() const;
  bool noticeGiven() const { return noticeGiven_; }

  static QIcon icon(bool incognito, bool darkPanel = false);
  static QIcon icon(bool incognito, const QColor& color);
  // The colour the symbol is drawn in on a panel of that kind.
  static QColor iconColor(bool darkPanel);
  // While flashing.
  static QIcon flashingIcon(bool incognito);
  // Below (or above, at the bottom of the screen) the icon, centred on it;
  // else with its top-left corner at the pointer; always inside `available`.
  static QRect menuGeometry(const QRect& iconGeometry, const QPoint& pointer, const QRect& available,
                            const QSize& size);
  // Through org.freedesktop.Notifications on the session bus.
  static bool sendDesktopNotification(const QString& summary, const QString& body);

 private:
  void ensureTrayIcon();
  bool ensureMenuWindow();
  void showMenuAt(const QRect& iconGeometry, const QPoint& pointer);
  void giveNoTrayNotice();
  void updateIcon();

  Dependencies dependencies_;
  std::unique_ptr<QMenu> contextMenu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  QPointer<QQuickWindow> menuWindow_;
  bool incognito_ = false;
  bool darkPanel_ = false;
  QColor iconColor_;
  // The icon's place is known only once the tray has taken it: its colour is
  // checked a few times after it shows.
  QTimer colorCheck_;
  int colorChecksLeft_ = 0;
  int flashSteps_ = 0;  // icon changes left in the running flash
  QTimer flash_;
  bool iconVisible_ = false;
  bool noticeGiven_ = false;
  bool menuWasActive_ = false;
};

}  // namespace pellary::app

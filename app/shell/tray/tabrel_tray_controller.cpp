/*
 * Owns the tray icon, its context menu and the placement of the tray window. The icon and the
 * window are made on first use, and both may stay absent, so the methods test for them. Everything
 * that changes the icon's look ends in updateIcon(), which picks the symbol from the incognito
 * state and the colour from the flash or the last colour found. Two timers drive it: one steps a
 * flash, the other looks at the panel again for a while after the icon is shown. Hiding the
 * window, however it happens, is reported to the model from one place.
 */
#include "app/shell/tray/tabrel_tray_controller.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <ostream>
#include <utility>

#include "app/shell/tray/tray_menu_model.h"
#include "app/shell/tray/tray_panel_colors.h"
#include "ui/foundation/tabrel_icon.h"

namespace pellary::app {
namespace {

QString symbolFor(bool incognito) {
  return incognito ? QStringLiteral("list.bullet.rectangle.fill") : QStringLiteral("list.bullet.rectangle");
}

// The symbols are drawn in black: each size the tray may ask for is painted
// in the wanted colour instead.
QIcon tinted(const QString& symbol, const QColor& color) {
  const QIcon source(ui::symbolResourcePath(symbol));
  QIcon out;
  for (const int side : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap = source.pixmap(QSize(side, side));
    if (pixmap.isNull()) continue;
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's transparency and replaces its colour, so the smooth edges
    // survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    // Painting has to end before the pixmap is handed on.
    painter.end();
    out.addPixmap(pixmap);
  }
  return out;
}

constexpr int flashChanges = 4;  // on, off, on, off
constexpr std::chrono::milliseconds flashStep{160};
constexpr std::chrono::milliseconds colorCheckStep{1000};
constexpr int colorChecks = 5;

}  // namespace

TabrelTrayController::TabrelTrayController(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  // Absent dependencies get the real desktop functions here, so the calls below need no check.
  // makeMenuWindow has no default and is tested where it is used.
  if (!dependencies_.trayAvailable) dependencies_.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
  if (!dependencies_.notify) dependencies_.notify = &sendDesktopNotification;
  if (!dependencies_.trayForeground) dependencies_.trayForeground = &trayManagerForeground;
  if (!dependencies_.panelBackground) dependencies_.panelBackground = &panelBackground;
  iconColor_ = iconColor(darkPanel_);
  colorCheck_.setInterval(colorCheckStep);
  connect(&colorCheck_, &QTimer::timeout, this, [this] {
    // The count starts at 5 and drops once a second. The fifth tick stops the timer but still
    // refreshes, which makes five checks.
    if (--colorChecksLeft_ <= 0) colorCheck_.stop();
    refreshIconColor();
  });
  flash_.setInterval(flashStep);
  connect(&flash_, &QTimer::timeout, this, [this] {
    // flashIcon() sets 3 steps and shows the accent at once. The ticks then give 2 (plain), 1
    // (accent) and 0 (plain, timer stopped), so a flash lasts three steps of 160 ms, or 480 ms.
    if (--flashSteps_ <= 0) flash_.stop();
    updateIcon();
  });
}

TabrelTrayController::~TabrelTrayController() {
  if (trayIcon_) trayIcon_->hide();
}

QIcon TabrelTrayController::icon(bool incognito, bool darkPanel) {
  return tinted(symbolFor(incognito), iconColor(darkPanel));
}

QIcon TabrelTrayController::icon(bool incognito, const QColor& color) {
  return tinted(symbolFor(incognito), color);
}

QColor TabrelTrayController::iconColor(bool darkPanel) {
  return darkPanel ? lightTraySymbolColor() : darkTraySymbolColor();
}

QIcon TabrelTrayController::flashingIcon(bool incognito) {
  return tinted(symbolFor(incognito), QColor(0x38, 0xC7, 0x94));
}

void TabrelTrayController::updateIcon() {
  if (!trayIcon_) return;
  // Odd steps left: the accent is showing.
  trayIcon_->setIcon(flashSteps_ % 2 == 1 ? flashingIcon(incognito_) : icon(incognito_, iconColor_));
}

void TabrelTrayController::setDarkPanel(bool dark) {
  if (dark == darkPanel_) return;
  darkPanel_ = dark;
  refreshIconColor();
}

void TabrelTrayController::refreshIconColor() {
  // While flashing, the grab would see the accent.
  if (isFlashing()) return;
  // A hidden icon or an unknown place gives an invalid rectangle. The panel is then not looked at,
  // and the colour comes from the tray's own colour or the dark-panel guess.
  const QRect place = trayIcon_ && trayIcon_->isVisible() ? trayIcon_->geometry() : QRect();
  const std::optional<QColor> panel = place.isValid() ? dependencies_.panelBackground(place) : std::optional<QColor>();
  const QColor color = trayIconColor(dependencies_.trayForeground(), panel, darkPanel_);
  // Repeated checks redraw nothing while the colour stays the same.
  if (color == iconColor_) return;
  iconColor_ = color;
  updateIcon();
}

bool TabrelTrayController::flashIcon() {
  if (!trayIcon_ || !trayIcon_->isVisible()) return false;
  // Three steps left is odd, so the update below shows the accent without waiting for a tick. A
  // call during a flash starts it over.
  flashSteps_ = flashChanges - 1;
  flash_.start();
  updateIcon();
  return true;
}

QString TabrelTrayController::iconSymbol() const {
  return symbolFor(incognito_);
}

void TabrelTrayController::start(bool iconVisible) {
  setIconVisible(iconVisible);
  // Asked whether or not the icon is wanted: with the icon switched off and no tray, the notice is
  // still given.
  if (!dependencies_.trayAvailable()) giveNoTrayNotice();
}

void TabrelTrayController::giveNoTrayNotice() {
  if (noticeGiven_) return;
  // Set before anything is sent, so a notice that fails is not tried again.
  noticeGiven_ = true;
  const std::string text = dependencies_.noTrayNotice.empty() ? noTrayNotice : dependencies_.noTrayNotice;
  const QString notice = QString::fromStdString(text);
  // The output stream is only the fallback for a notification that was not accepted.
  if (dependencies_.notify(QStringLiteral("Pellary"), notice)) return;
  if (dependencies_.noticeOutput) *dependencies_.noticeOutput << text << std::endl;
}

bool TabrelTrayController::sendDesktopNotification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify fixes the order and types of its arguments. The 0 must be unsigned and means that no
  // earlier notification is replaced; -1 leaves the display time to the server.
  notify << QStringLiteral("Pellary") << 0u << QString() << summary << body << QStringList() << QVariantMap() << -1;
  // Without a notification server the bus answers at once that none exists.
  const QDBusMessage reply = bus.call(notify, QDBus::Block, 3'000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void TabrelTrayController::ensureTrayIcon() {
  // The icon and its menu are widgets: none in a program without them.
  if (trayIcon_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  contextMenu_ = std::make_unique<QMenu>();
  TrayMenuModel* model = dependencies_.model;
  // Some desktops send no left click: the menu repeats the window's actions.
  contextMenu_->addAction(tr("Search All Entries"), model, &TrayMenuModel::requestSearch);
  contextMenu_->addAction(tr("Open Pellary Menu"), this, &TabrelTrayController::showMenuAtPointer);
  contextMenu_->addSeparator();
  contextMenu_->addAction(tr("Check for Updates…"), model, &TrayMenuModel::requestCheckForUpdates);
  contextMenu_->addAction(tr("Settings"), model, &TrayMenuModel::requestSettings);
  contextMenu_->addAction(tr("Show Welcome"), model, &TrayMenuModel::requestWelcome);
  contextMenu_->addSeparator();
  contextMenu_->addAction(tr("Quit Pellary"), model, &TrayMenuModel::requestQuit);

  trayIcon_ = std::make_unique<QSystemTrayIcon>(icon(incognito_, iconColor_));
  trayIcon_->setToolTip(QStringLiteral("Pellary"));
  // The tray icon does not own the menu. contextMenu_ is declared before trayIcon_, so it is
  // destroyed after the icon that points to it.
  trayIcon_->setContextMenu(contextMenu_.get());
  connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger is the plain click. Opening the context menu is left to Qt.
    if (reason == QSystemTrayIcon::Trigger) toggleMenu();
  });
}

void TabrelTrayController::setIconVisible(bool visible) {
  iconVisible_ = visible;
  if (visible) {
    ensureTrayIcon();
    // Still null in a program without widgets.
    if (!trayIcon_) return;
    trayIcon_->show();
    refreshIconColor();
    // Every call that shows the icon starts the full series of checks again, as its place may not
    // be known at the first refresh above.
    colorChecksLeft_ = colorChecks;
    colorCheck_.start();
  } else if (trayIcon_) {
    trayIcon_->hide();
  }
}

void TabrelTrayController::setIncognito(bool incognito) {
  if (incognito == incognito_) return;
  incognito_ = incognito;
  updateIcon();
}

bool TabrelTrayController::ensureMenuWindow() {
  // The pointer clears itself when the window is destroyed, so a later call makes a new one.
  if (menuWindow_) return true;
  if (!dependencies_.makeMenuWindow) return false;
  menuWindow_ = dependencies_.makeMenuWindow();
  if (!menuWindow_) return false;
  menuWindow_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Focus leaving the window dismisses it, as clicking elsewhere would.
  connect(menuWindow_, &QWindow::activeChanged, this, [this] {
    if (!menuWindow_) return;
    if (menuWindow_->isActive()) {
      menuWasActive_ = true;
    } else if (menuWasActive_) {
      hideMenu();
    }
  });
  connect(menuWindow_, &QWindow::visibleChanged, this, [this] {
    if (menuWindow_ && !menuWindow_->isVisible()) {
      // Reset on every hide, whoever caused it, so the next showing again waits for its first
      // focus.
      menuWasActive_ = false;
      dependencies_.model->windowDisappeared();
    }
  });
  connect(dependencies_.model, &TrayMenuModel::dismissRequested, this, &TabrelTrayController::hideMenu);
  return true;
}

void TabrelTrayController::toggleMenu() {
  if (menuWindow_ && menuWindow_->isVisible()) {
    hideMenu();
  } else {
    showMenu();
  }
}

void TabrelTrayController::showMenu() {
  // An invalid rectangle stands for an icon whose place is unknown, and the pointer is used
  // instead.
  showMenuAt(trayIcon_ && trayIcon_->isVisible() ? trayIcon_->geometry() : QRect(), QCursor::pos());
}

void TabrelTrayController::showMenuAtPointer() {
  showMenuAt(QRect(), QCursor::pos());
}

void TabrelTrayController::showMenuAt(const QRect& iconGeometry, const QPoint& pointer) {
  if (!ensureMenuWindow()) return;
  const QPoint anchor = iconGeometry.isValid() ? iconGeometry.center() : pointer;
  QScreen* screen = QGuiApplication::screenAt(anchor);
  // The anchor may lie on no screen, for example at a stale icon position. The primary screen then
  // serves, and a fixed area if there is no screen at all.
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const QSize size(menuWindow_->width(), menuWindow_->height());
  // Called before the window shows, so its ages are already up to date when it appears.
  dependencies_.model->windowWillAppear();
  menuWindow_->setGeometry(menuGeometry(iconGeometry, pointer, available, size));
  menuWindow_->show();
  menuWindow_->raise();
  menuWindow_->requestActivate();
}

void TabrelTrayController::hideMenu() {
  if (menuWindow_ && menuWindow_->isVisible()) menuWindow_->hide();
}

QRect TabrelTrayController::menuGeometry(const QRect& iconGeometry, const QPoint& pointer, const QRect& available,
                                         const QSize& size) {
  QPoint topLeft;
  if (iconGeometry.isValid()) {
    // Take an available area of 1920 by 1040 at the origin, a 24 by 24 icon at (1800, 1040) and a
    // 300 by 400 window. The icon lies below the middle, so the window goes above it, at x 1800 +
    // 12 - 150 = 1662 and y 1040 - 400 = 640. The clamp below then moves x to 1920 - 300 = 1620.
    const bool iconAtBottom = iconGeometry.center().y() > available.center().y();
    topLeft = QPoint(iconGeometry.x() + iconGeometry.width() / 2 - size.width() / 2,
                     iconAtBottom ? iconGeometry.top() - size.height() : iconGeometry.bottom() + 1);
  } else {
    topLeft = pointer;
  }
  // QRect::right() is one less than left plus width, hence the + 1. The inner max keeps the upper
  // bound from falling below the lower one, which std::clamp does not allow; a window wider than
  // the area starts at its left edge.
  const int x =
      std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width()));
  const int y =
      std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  return QRect(QPoint(x, y), size);
}

}  // namespace pellary::app

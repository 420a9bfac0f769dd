#include "console/qt/panels/TrayIcon.h"

#include <QMenu>

#include "console/qt/ConsoleIcons.h"

namespace identsrv {

TTrayPanel::TTrayPanel(TTrayIcon& tray, QMenu* menu, QObject* parent, std::function<void()> clicked,
                       std::function<void()> shown, std::function<void(const QString&)> noHost)
    : QSystemTrayIcon(TConsoleIcons::Program(), parent), FTray(tray) {
    setContextMenu(menu);
    connect(this, &QSystemTrayIcon::activated, this,
            [clicked, shown](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) clicked();
                if (reason == QSystemTrayIcon::DoubleClick) shown();
            });
    connect(this, &QSystemTrayIcon::messageClicked, this, [shown] { shown(); });
    FTray.SetOnBalloon([this, noHost](const std::string& text, bool error) {
        if (isSystemTrayAvailable() && supportsMessages()) {
            showMessage(QString::fromUtf8("Сервер идентификации"), QString::fromStdString(text),
                        error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
            return;
        }
        noHost(QString::fromStdString(text));
    });
    show();
}

TTrayPanel::~TTrayPanel() {
    FTray.SetOnBalloon({});
}

void TTrayPanel::Render() {
    const QString hint = QString::fromStdString(FTray.Hint());
    if (toolTip() != hint) setToolTip(hint);
}

}  // namespace identsrv

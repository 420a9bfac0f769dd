#include "console/qt/ConsoleIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <unordered_map>

namespace identsrv {

namespace {

// The coordinates in Lamp and Arrow are laid out for this size; changing it alone would leave the
// drawings small or cut off.
constexpr int kSize = 16;

// A new QPixmap has undefined contents, so it is cleared before anything is drawn on it.
QPixmap Blank() {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A lamp: a filled circle with a dark rim; a second colour fills its right half.
QIcon Lamp(const QColor& left, const QColor& right) {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred on (8, 8). The half-pixel edges let the one-pixel rim cover whole pixels: the left
    // edge at 2.5 is drawn from 2 to 3.
    const QRectF circle(2.5, 2.5, 11, 11);
    QPainterPath leftHalf;
    leftHalf.moveTo(circle.center());
    // Qt counts angles counter-clockwise from three o'clock: 90 is the top, and a sweep of 180
    // runs down the left side. The other half starts at the bottom, -90, and runs up the right
    // side.
    leftHalf.arcTo(circle, 90, 180);
    QPainterPath rightHalf;
    rightHalf.moveTo(circle.center());
    rightHalf.arcTo(circle, -90, 180);
    painter.fillPath(leftHalf, left);
    painter.fillPath(rightHalf, right);
    // The rim comes last so that it covers the edges of both fills.
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawEllipse(circle);
    return QIcon(pixmap);
}

QIcon Lamp(const QColor& colour) {
    return Lamp(colour, colour);
}

// An arrow up (sent) or down (received).
QIcon Arrow(bool up, const QColor& colour) {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Mirrors the upward arrow by y' = 16 - y, so its tip at (8, 1) lands on (8, 15).
    if (!up) painter.setTransform(QTransform(1, 0, 0, -1, 0, kSize));
    QPainterPath path;
    path.moveTo(8, 1);
    path.lineTo(14, 8);
    path.lineTo(10, 8);
    path.lineTo(10, 15);
    path.lineTo(6, 15);
    path.lineTo(6, 8);
    path.lineTo(2, 8);
    path.closeSubpath();
    painter.fillPath(path, colour);
    painter.setPen(QPen(colour.darker(150), 1));
    painter.drawPath(path);
    return QIcon(pixmap);
}

// Needs the application object, whose style supplies the picture when the theme has none of this
// name.
QIcon Themed(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

}  // namespace

// Makes each picture once: the views ask for the same few pictures for every row they paint.
// Every caller has a cache of its own (a lambda type of its own); the GUI thread only. The
// pictures stay until the process ends: freeing them after the application object is gone
// would touch Qt's graphics after its end.
template <class Make>
QIcon Cached(int index, Make make) {
    static auto* const icons = new std::unordered_map<int, QIcon>;
    auto found = icons->find(index);
    // An unknown index stores its empty icon too and is not worked out again. The picture is made
    // before the entry is added, so a maker may itself call another cached method, as LogLine
    // does.
    if (found == icons->end()) found = icons->emplace(index, make(index)).first;
    return found->second;
}

QIcon TConsoleIcons::Connection(int index) {
    return Cached(index, [](int image) -> QIcon {
        const QColor idle(160, 160, 160), pending(240, 200, 40), listening(255, 255, 255),
            notListening(210, 210, 210), internal(40, 110, 230), external(40, 170, 60);
        // A two-coloured lamp shows the external side on the left and the internal side on the
        // right: 2 is external green beside listening white, 4 external green beside internal
        // blue.
        switch (image) {
            case 0:
                return Lamp(idle);
            case 1:
                return Lamp(listening);
            case 2:
                return Lamp(external, listening);
            case 3:
                return Lamp(internal);
            case 4:
                return Lamp(external, internal);
            case 9:
                return Lamp(pending);
            case 10:
                return Lamp(notListening);
            case 11:
                return Lamp(external, notListening);
            default:
                return {};
        }
    });
}

QIcon TConsoleIcons::RowKind(int kind) {
    return Cached(kind, [](int image) -> QIcon {
        // Borrows the closed folder of the group tree, so a group looks alike in both views.
        // Object rows, kind 6, get an empty icon.
        if (image == 5) return TreeNode(5);
        if (image == 7) return Themed("go-up", QStyle::SP_FileDialogToParent);
        return {};
    });
}

QIcon TConsoleIcons::Activity(int index) {
    return Cached(index, [](int image) -> QIcon {
        if (image == 5) return Arrow(true, QColor(220, 60, 40));
        if (image == 6) return Arrow(false, QColor(40, 160, 60));
        return {};
    });
}

QIcon TConsoleIcons::LogLine(int index) {
    return Cached(index, [](int image) -> QIcon {
        switch (image) {
            case 5:
            case 6:
                // The arrows are those of the port columns, taken from that method's cache.
                return Activity(image);
            case 7:
                return Themed("dialog-information", QStyle::SP_MessageBoxInformation);
            case 8:
                return Themed("dialog-error", QStyle::SP_MessageBoxCritical);
            default:
                return {};
        }
    });
}

QIcon TConsoleIcons::TreeNode(int index) {
    return Cached(index, [](int image) -> QIcon {
        switch (image) {
            case 11:
                return Themed("network-server", QStyle::SP_ComputerIcon);
            case 12:
                return Themed("folder-open", QStyle::SP_DirOpenIcon);
            // Index 5 and any index not listed above get the closed folder, where the other
            // methods return an empty icon.
            default:
                return Themed("folder", QStyle::SP_DirClosedIcon);
        }
    });
}

QIcon TConsoleIcons::Modem(int index) {
    return Cached(index, [](int image) -> QIcon {
        if (image == 9) return Themed("call-start", QStyle::SP_DriveNetIcon);
        return Themed("network-wired", QStyle::SP_DriveHDIcon);
    });
}

// Drawn anew on each call, in the green and blue of a connection on both sides.
QIcon TConsoleIcons::Program() {
    return Lamp(QColor(40, 170, 60), QColor(40, 110, 230));
}

}  // namespace identsrv

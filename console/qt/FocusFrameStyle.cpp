#include "console/qt/FocusFrameStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyleOption>
#include <algorithm>

namespace identsrv {

TFocusFrameStyle::TFocusFrameStyle(const QString& key) : QProxyStyle(key) {}

void TFocusFrameStyle::Install() {
    QApplication::setStyle(new TFocusFrameStyle(QApplication::style()->name()));
}

void TFocusFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_Frame || !(option->state & State_HasFocus) ||
        !qobject_cast<const QAbstractScrollArea*>(widget))
        return;
    const int width = std::max(1, pixelMetric(PM_DefaultFrameWidth, option, widget));
    QPen pen(option->palette.color(QPalette::Highlight), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->save();
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const qreal half = width / 2.0;
    painter->drawRect(QRectF(option->rect).adjusted(half, half, -half, -half));
    painter->restore();
}

}  // namespace identsrv

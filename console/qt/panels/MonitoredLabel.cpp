#include "console/qt/panels/MonitoredLabel.h"

#include <algorithm>

#include "console/qt/Colours.h"

namespace identsrv {

TMonitoredLabel::TMonitoredLabel(const TSelectObjectLabel& label, TConsoleViews& views)
    : FLabel(label), FViews(views) {
    setObjectName("SelectObjectLabel");
    setAccessibleName(QString::fromUtf8("Выбранный объект"));
}

void TMonitoredLabel::Render() {
    const QString text = QString::fromStdString(FLabel.Text);
    const QColor colour = QColorOf(FLabel.Color);
    if (toolTip() == text && palette().color(QPalette::WindowText) == colour) return;
    setToolTip(text);
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(width(), 100)));
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, colour);
    setPalette(shown);
}

void TMonitoredLabel::mouseDoubleClickEvent(QMouseEvent*) {
    FViews.LabelDoubleClicked();
}

}  // namespace identsrv

#include "console/qt/panels/StatusBarPanel.h"

#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace identsrv {

TStatusBarPanel::TStatusBarPanel(const TStatusBar& bar, TConsoleViews& views)
    : FBar(bar), FViews(views) {
    setObjectName("StatusBar1");
    for (size_t i = 0; i < FPanels.size(); ++i) {
        FPanels[i] = new QLabel;
        FPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        FPanels[i]->setAccessibleName(QString::fromUtf8("Панель состояния %1").arg(i + 1));
        FPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        FPanels[i]->installEventFilter(this);
        FPanels[i]->setMinimumWidth(FBar.Panel(i).Width);
        addWidget(FPanels[i], i + 1 == FPanels.size() ? 1 : 0);
    }
    // The balloons' panel takes the room the others leave and never pushes them aside.
    FPanels.back()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TStatusBarPanel::Render() {
    const QFontMetrics metrics = fontMetrics();
    for (size_t i = 0; i + 1 < FPanels.size(); ++i) {
        const TStatusBar::TPanel& panel = FBar.Panel(i);
        const QString text = QString::fromStdString(panel.Text);
        if (FPanels[i]->text() == text) continue;
        FPanels[i]->setText(text);
        // The model's width counts in its own font size; the screen's font may need more.
        FPanels[i]->setFixedWidth(std::max(
            panel.Width, metrics.horizontalAdvance(text) + 3 * metrics.averageCharWidth()));
    }
}

void TStatusBarPanel::ShowBalloon(const QString& text) {
    FBalloon = text;
    FPanels.back()->setToolTip(text);
    RenderBalloon();
}

void TStatusBarPanel::RenderBalloon() {
    // A text longer than the panel ends in an ellipsis; the tooltip has it whole.
    QLabel* panel = FPanels.back();
    const int room = panel->contentsRect().width() - 2 * panel->margin();
    panel->setText(panel->fontMetrics().elidedText(FBalloon, Qt::ElideRight, std::max(room, 0)));
}

void TStatusBarPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    DoubleClicked(mapTo(window(), event->position().toPoint()).x());
}

bool TStatusBarPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == FPanels.back()) RenderBalloon();
    if (event->type() != QEvent::MouseButtonDblClick)
        return QStatusBar::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    DoubleClicked(static_cast<QWidget*>(watched)->mapTo(window(), mouse->position().toPoint()).x());
    return true;
}

void TStatusBarPanel::DoubleClicked(int x) {
    // The panels' widths on the screen decide which one is under the mouse.
    TStatusPanelEdges edges{};
    for (size_t panel = 0; panel < edges.size(); ++panel)
        edges[panel] = FPanels[panel]->mapTo(window(), QPoint(FPanels[panel]->width(), 0)).x();
    FViews.StatusBarDoubleClicked(x, edges);
}

}  // namespace identsrv

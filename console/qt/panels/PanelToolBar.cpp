#include "console/qt/panels/PanelToolBar.h"

#include <QAction>
#include <QToolBar>

#include "console/qt/QtText.h"

namespace identsrv {

QToolBar* PanelToolBar(const char* name, const char* accessibleName) {
    auto* bar = new QToolBar;
    bar->setObjectName(name);
    bar->setAccessibleName(Text(accessibleName));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return bar;
}

void AddPanelAction(QToolBar& bar, QAction* action) {
    bar.addAction(action);
    QWidget* button = bar.widgetForAction(action);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(action->text());
}

}  // namespace identsrv

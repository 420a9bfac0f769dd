#include "console/qt/panels/ReportView.h"

#include <QHeaderView>
#include <QTableView>

namespace identsrv {

void SetUpReportView(QTableView& view, const QString& accessibleName) {
    view.setAccessibleName(accessibleName);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setShowGrid(true);
    view.setWordWrap(false);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
    view.horizontalHeader()->setHighlightSections(false);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves to the next control; the arrows move within the view.
    view.setTabKeyNavigation(false);
}

}  // namespace identsrv

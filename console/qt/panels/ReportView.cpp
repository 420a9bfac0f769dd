#include "console/qt/panels/ReportView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

namespace identsrv {

namespace {

// Keeps the view's own copy of its current cell from the keys of "Копировать в буфер": the
// window's command answers them, and a disabled command copies nothing.
class TCopyByCommandOnly : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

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
    view.installEventFilter(new TCopyByCommandOnly(&view));
}

}  // namespace identsrv

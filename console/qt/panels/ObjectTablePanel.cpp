#include "console/qt/panels/ObjectTablePanel.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <optional>
#include <utility>

#include "console/qt/ObjectTableModel.h"
#include "console/qt/panels/EditableView.h"
#include "console/qt/panels/IndentedRowDelegate.h"
#include "console/qt/panels/ReportView.h"

namespace identsrv {

TObjectTablePanel::TObjectTablePanel(TConsoleModel& model, TConsoleViews& views,
                                     std::function<void()> chosen)
    : FModel(model), FViews(views), FTableModel(new TObjectTableModel(model.Table, this)) {
    setObjectName("ListView1");
    SetUpReportView(*this, QString::fromUtf8("Объекты"));
    FTableModel->SetOnChanged([this] { FChanged = true; });
    setModel(FTableModel);
    setItemDelegateForColumn(0, new TIndentedRowDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    horizontalHeader()->setStretchLastSection(true);
    const int widths[kObjectColumnCount] = {129, 127, 127, 100, 127, 127, 128};
    for (int column = 0; column < kObjectColumnCount; ++column)
        setColumnWidth(column, widths[column]);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                SelectionChanged(selected, deselected);
            });
    // A press reaches the rules once the view has selected its row, as the rules expect.
    connect(this, &QTableView::pressed, this, [this, chosen](const QModelIndex& index) {
        const bool right = QGuiApplication::mouseButtons() & Qt::RightButton;
        if (right) setCurrentIndex(index);
        FViews.TableMouseDown(static_cast<size_t>(index.row()), right);
        chosen();
    });
    connect(this, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { Activate(static_cast<size_t>(index.row())); });
}

void TObjectTablePanel::SelectionChanged(const QItemSelection& selected,
                                         const QItemSelection& deselected) {
    if (FRendering) return;
    TObjectTable& table = FModel.Table;
    // Only the rows that changed: a click in a table of 100 000 rows touches one or two.
    for (const auto& [ranges, value] :
         {std::pair{&deselected, false}, std::pair{&selected, true}}) {
        for (const QItemSelectionRange& range : *ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                if (static_cast<size_t>(row) < table.Count())
                    table.SetSelected(static_cast<size_t>(row), value);
            }
        }
    }
    const QModelIndex current = selectionModel()->currentIndex();
    table.SetFocusedRow(current.isValid() ? current.row() : -1);
    if (current.isValid()) FViews.TableRowSelected(static_cast<size_t>(current.row()));
}

void TObjectTablePanel::Render() {
    FRendering = true;
    if (std::exchange(FChanged, false)) RenderSelection();
    TObjectTable& table = FModel.Table;
    if (table.ScrollToStart()) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
        table.SetScrollToStart(false);
    }
    if (table.ShownRow() >= 0) {
        scrollTo(FTableModel->index(static_cast<int>(table.ShownRow()), 0));
        table.SetShownRow(-1);
    }
    FRendering = false;
}

void TObjectTablePanel::RenderSelection() {
    const TObjectTable& table = FModel.Table;
    QItemSelection selection;
    // One range for each run of selected rows.
    const auto select = [&](size_t first, size_t last) {
        selection.select(FTableModel->index(static_cast<int>(first), 0),
                         FTableModel->index(static_cast<int>(last), kObjectColumnCount - 1));
    };
    if (table.SelectedCount() > 0) {
        std::optional<size_t> runStart;
        for (size_t row = static_cast<size_t>(table.FirstSelected()); row < table.Count(); ++row) {
            if (table.Row(row).Selected()) {
                if (!runStart) runStart = row;
            } else if (runStart) {
                select(*std::exchange(runStart, std::nullopt), row - 1);
            }
        }
        if (runStart) select(*runStart, table.Count() - 1);
    }
    QItemSelectionModel* model = selectionModel();
    if (model->selection() != selection)
        model->select(selection, QItemSelectionModel::ClearAndSelect);
    const ptrdiff_t focused = table.FocusedRow();
    if (focused >= 0 && model->currentIndex().row() != focused)
        model->setCurrentIndex(FTableModel->index(static_cast<int>(focused), 0),
                               QItemSelectionModel::NoUpdate);
}

void TObjectTablePanel::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // The Enter that ends an edit in place comes here too, while the edit is still open: it only
    // ends the edit.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && current.isValid() && state() != EditingState) {
        Activate(static_cast<size_t>(current.row()));
        return;
    }
    // F2 edits the row's caption, whichever of its cells is current.
    if (event->key() == Qt::Key_F2 && current.isValid() && state() != EditingState) {
        edit(FTableModel->index(current.row(), 0));
        return;
    }
    QTableView::keyPressEvent(event);
}

void TObjectTablePanel::Activate(size_t row) {
    if (FViews.TableRowActivated(row) == TRowActivation::OpenObjectParameters && FOpenParameters)
        FOpenParameters();
}

bool TObjectTablePanel::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Enter) setFocus();
    return QTableView::viewportEvent(event);
}

void TObjectTablePanel::SetEditing(TObjectEditing& editing) {
    FTableModel->SetEditing(&editing);
    SetUpEditableView(*this);
}

void TObjectTablePanel::startDrag(Qt::DropActions supportedActions) {
    StartModelDrag(*this, selectedIndexes(), supportedActions);
}

}  // namespace identsrv

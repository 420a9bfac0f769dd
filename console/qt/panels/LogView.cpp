#include "console/qt/panels/LogView.h"

#include <QHeaderView>

#include "console/qt/LogListModel.h"
#include "console/qt/panels/ReportView.h"

namespace identsrv {

TLogView::TLogView(TLogList& list, const char* textCaption, const char* accessibleName,
                   const char* objectName, TConsoleViews& views)
    : FList(list), FViews(views) {
    setObjectName(objectName);
    SetUpReportView(*this, QString::fromUtf8(accessibleName));
    auto* model = new TLogListModel(list, QString::fromUtf8(textCaption), this);
    setModel(model);
    setColumnWidth(0, 128);
    horizontalHeader()->setStretchLastSection(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (FList.FollowNewest()) scrollToBottom();
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        FViews.FindAtLog(FList, static_cast<size_t>(index.row()));
    });
}

void TLogView::FindAtCurrentRow() {
    if (currentIndex().isValid())
        FViews.FindAtLog(FList, static_cast<size_t>(currentIndex().row()));
}

}  // namespace identsrv

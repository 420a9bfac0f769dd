/*
 * Adapts a log list to Qt by repeating the list's appends and clearings as row signals. FCount is
 * the row count the views have been told of, and it moves only between a begin and an end call, as
 * Qt demands.
 */
#include "console/qt/LogListModel.h"

#include "console/qt/ConsoleIcons.h"

namespace identsrv {

TLogListModel::TLogListModel(TLogList& list, QString textCaption, QObject* parent)
    : QAbstractTableModel(parent),
      FList(list),
      FTextCaption(std::move(textCaption)),
      FCount(static_cast<int>(list.Count())) {
    FList.SetOnAppend([this](const TLogRow&, bool removedOldest) { Appended(removedOldest); });
    FList.SetOnClear([this] { Cleared(); });
}

TLogListModel::~TLogListModel() {
    // Both callbacks capture this adapter and must be gone before it is.
    FList.SetOnAppend({});
    FList.SetOnClear({});
}

int TLogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FCount;
}

int TLogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TLogListModel::data(const QModelIndex& index, int role) const {
    // Checked against FCount, not the list, because the two differ while a change is being
    // announced.
    if (!index.isValid() || index.row() >= FCount) return {};
    const TLogRow& row = FList.Row(static_cast<size_t>(index.row()));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return QString::fromStdString(index.column() == 0 ? row.Time : row.Text);
        case Qt::DecorationRole:
            return index.column() == 0 ? TConsoleIcons::LogLine(row.ImageIndex) : QVariant();
        default:
            return {};
    }
}

QVariant TLogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Время") : FTextCaption;
}

// An append to a full list is announced as two changes. With 1000 rows, row 0 goes and leaves 999,
// then row 999 comes.
void TLogListModel::Appended(bool removedOldest) {
    if (removedOldest && FCount > 0) {
        beginRemoveRows({}, 0, 0);
        --FCount;
        endRemoveRows();
    }
    beginInsertRows({}, FCount, FCount);
    ++FCount;
    // Views act on the insertion here; the window's log pages scroll to the newest row on this
    // signal.
    endInsertRows();
}

void TLogListModel::Cleared() {
    beginResetModel();
    FCount = 0;
    endResetModel();
}

}  // namespace identsrv

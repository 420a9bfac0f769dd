/*
 * Presents the project's object table to a Qt view as a flat table and passes edits and drags back
 * to the editing rules. Values are read from FTable on demand; only the row count is kept here, in
 * FCount, as the number of rows the view has been told about. The table reports its changes
 * through an observer to Changed(), which moves FCount and emits the matching signals. Without
 * FEditing the model is read-only.
 */
#include "console/qt/ObjectTableModel.h"

#include <QBrush>
#include <algorithm>

#include "console/qt/Colours.h"
#include "console/qt/ConsoleIcons.h"

namespace identsrv {

// The first entry is not what the header shows: headerData() takes the caption of column 0 from
// the table.
const char* const TObjectTableModel::kColumnCaptions[kObjectColumnCount] = {
    "Название",   "Идентификатор", "Внутренний порт", "Внешний порт",
    "Телефон №1", "Телефон №2",    "Комментарий"};

namespace {

// A colour of the project (0x00BBGGRR); system colours (negative) are the view's own.
QVariant ColourOf(TColor colour) {
    if (colour < 0) return {};
    return QBrush(QColorOf(colour));
}

}  // namespace

TObjectTableModel::TObjectTableModel(TObjectTable& table, QObject* parent)
    : TDragDropModel(parent), FTable(table), FCount(static_cast<int>(table.Count())) {
    FTable.SetObserver([this](const TTableChange& change) { Changed(change); });
}

TObjectTableModel::~TObjectTableModel() {
    // The observer captures this model, and the table is only borrowed and may live on, so it must
    // be taken off here.
    FTable.SetObserver({});
}

int TObjectTableModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none; FCount is given instead of the table's
    // count, which may already have moved on before Changed() has announced it.
    return parent.isValid() ? 0 : FCount;
}

int TObjectTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kObjectColumnCount;
}

QVariant TObjectTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FCount) return {};
    const TTableRow& row = FTable.Row(static_cast<size_t>(index.row()));
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            if (column == 0) return QString::fromStdString(row.Caption);
            // Column 0 is the caption, so column 1 reads SubItems[0]. A row with fewer sub-items
            // leaves its remaining cells empty.
            if (static_cast<size_t>(column - 1) < row.SubItems.size())
                return QString::fromStdString(row.SubItems[static_cast<size_t>(column - 1)]);
            return {};
        case Qt::DecorationRole:
            if (column == 0) {
                return row.Kind == rkObject ? TConsoleIcons::Connection(row.ImageIndex)
                                            : TConsoleIcons::RowKind(row.Kind);
            }
            // The two port columns carry activity icons: column 2 takes image 0 and column 3 image
            // 1.
            if (column == 2 || column == 3)
                return TConsoleIcons::Activity(row.SubItemImages[static_cast<size_t>(column - 2)]);
            return {};
        case Qt::TextAlignmentRole:
            if (column >= 1 && column <= 5) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            return ColourOf(row.Colour);
        case kIndentRole:
            return column == 0 ? row.Indent : 0;
        default:
            return {};
    }
}

QVariant TObjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kObjectColumnCount) return {};
    if (role == Qt::DisplayRole) {
        if (section == 0) return QString::fromStdString(FTable.ColumnCaption());
        return QString::fromUtf8(kColumnCaptions[section]);
    }
    if (role == Qt::TextAlignmentRole && section >= 1 && section <= 5) return int(Qt::AlignCenter);
    return {};
}

// Brings the view in line with the table. Growth and shrinking are announced at the end of the
// table: going from 10 rows to 7 removes rows 7 to 9, and from 8 to 10 inserts rows 8 and 9.
// Changed contents of the rows that stay are reported separately. FCount must change between the
// begin and end calls, as Qt requires.
void TObjectTableModel::Changed(const TTableChange& change) {
    const int count = static_cast<int>(FTable.Count());
    if (count < FCount) {
        beginRemoveRows({}, count, FCount - 1);
        FCount = count;
        endRemoveRows();
    } else if (count > FCount) {
        beginInsertRows({}, FCount, count - 1);
        FCount = count;
        endInsertRows();
    }
    // Rows behind the old count came in with the insertion.
    const size_t kept = std::min(FTable.Count(), change.OldCount);
    for (const TRowRange& rows : change.Rows) {
        // Stopping at the first range past the kept rows relies on the ranges being in ascending
        // order.
        if (rows.First >= kept) break;
        // End is exclusive. With 10 old rows and 12 now, kept is 10, and a range from 8 to 12 is
        // reported as rows 8 and 9.
        const auto last = static_cast<int>(std::min(rows.End, kept) - 1);
        Q_EMIT dataChanged(index(static_cast<int>(rows.First), 0),
                           index(last, kObjectColumnCount - 1));
    }
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
    if (FOnChanged) FOnChanged();
}

Qt::ItemFlags TObjectTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!FEditing) return flags;
    // Set before the validity check, so the empty space below the rows accepts drops as well.
    flags |= Qt::ItemIsDropEnabled;
    if (!index.isValid()) return flags;
    if (FEditing->Drops().CanDrag()) flags |= Qt::ItemIsDragEnabled;
    if (index.column() == 0 && FEditing->TableCaptionEditable(static_cast<size_t>(index.row())))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Only the caption in column 0 can be edited. The result is the verdict of the editing rules, so
// false tells the view that the text was not taken.
bool TObjectTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!FEditing || !index.isValid() || index.column() != 0 || role != Qt::EditRole) return false;
    return FEditing->EndTableEdit(static_cast<size_t>(index.row()), value.toString().toStdString());
}

QMimeData* TObjectTableModel::mimeData(const QModelIndexList& indexes) const {
    if (!FEditing || indexes.isEmpty()) return nullptr;
    // What is dragged are the selected rows, whichever cell the drag started in.
    return DragData(FEditing->Drops().StartTableDrag());
}

TDropTarget TObjectTableModel::DropTarget(int row, const QModelIndex& parent) const {
    // On a row, or between two: the one below; past the last row, the table itself.
    const size_t at = parent.isValid() ? static_cast<size_t>(parent.row())
                      : row >= 0       ? static_cast<size_t>(row)
                                       : FTable.Count();
    // FEditing is used without a check; flags() offers drops only while it is set.
    return FEditing->Drops().TableTarget(at);
}

}  // namespace identsrv

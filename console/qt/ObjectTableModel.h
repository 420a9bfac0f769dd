// The object table as a Qt item model: rows come from the console model's table where they are,
// on demand, and the adapter follows the table's change notices with its own row count, so a
// view of 100 000 rows only asks for what it shows.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <string>

#include "console/model/ObjectTable.h"
#include "console/qt/DragDropModel.h"

namespace identsrv {

class TObjectTableModel : public TDragDropModel<QAbstractTableModel> {
  public:
    explicit TObjectTableModel(TObjectTable& table, QObject* parent = nullptr);
    ~TObjectTableModel() override;

    // Told after each change notice of the table, once the views know of it.
    void SetOnChanged(std::function<void()> event) { FOnChanged = std::move(event); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Captions edited in place and rows dragged and dropped by the editing rules.
    void SetEditing(TObjectEditing* editing) { FEditing = editing; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The indent steps of a row's first column (an int).
    static constexpr int kIndentRole = Qt::UserRole + 1;

    // The column captions after the first, in column order.
    static const char* const kColumnCaptions[kObjectColumnCount];

  protected:
    TDropTarget DropTarget(int row, const QModelIndex& parent) const override;

  private:
    void Changed(const TTableChange& change);

    TObjectTable& FTable;
    int FCount = 0;
    std::function<void()> FOnChanged;
};

}  // namespace identsrv

// A log list of the console (event log, frame monitor, modem log) as a Qt item model of two
// columns, "Время" and the list's text column; it follows the list's appends, its cap and its
// clearing with its own row count.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "console/model/LogList.h"

namespace identsrv {

class TLogListModel : public QAbstractTableModel {
  public:
    TLogListModel(TLogList& list, QString textCaption, QObject* parent = nullptr);
    ~TLogListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    TLogList& List() { return FList; }

  private:
    void Appended(bool removedOldest);
    void Cleared();

    TLogList& FList;
    const QString FTextCaption;
    int FCount = 0;
};

}  // namespace identsrv

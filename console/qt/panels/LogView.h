// A log list of the console (event log, frame monitor, modem log) in a report view: it follows
// the newest row while the list does, and a double-click finds the row's object.
#pragma once

#include <QTableView>

#include "console/model/ConsoleViews.h"
#include "console/model/LogList.h"

namespace identsrv {

class TLogListModel;

class TLogView : public QTableView {
  public:
    TLogView(TLogList& list, const char* textCaption, const char* accessibleName,
             const char* objectName, TConsoleViews& views);

    TLogList& List() { return FList; }
    // "Найти объект" on the current row.
    void FindAtCurrentRow();

  private:
    TLogList& FList;
    TConsoleViews& FViews;
};

}  // namespace identsrv

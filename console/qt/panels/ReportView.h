// The report view the object table and the log lists share: whole rows selected, several at a
// time, grid lines, no row header, read only; Tab leaves the view and copying is the window's
// command.
#pragma once

#include <QString>

class QTableView;

namespace identsrv {

void SetUpReportView(QTableView& view, const QString& accessibleName);

}  // namespace identsrv

/*
 * Keeps log rows up to a cap and reports an appended row together with the removal it caused, in
 * one call.
 */
#include "console/model/LogList.h"

namespace identsrv {

void TLogList::Append(TLogRow row) {
    FRows.push_back(std::move(row));
    const bool removeOldest = FCap > 0 && FRows.size() > static_cast<size_t>(FCap);
    if (removeOldest) FRows.pop_front();
    if (FOnAppend) FOnAppend(FRows.back(), removeOldest);
}

void TLogList::Clear() {
    FRows.clear();
    if (FOnClear) FOnClear();
}

}  // namespace identsrv

/*
 * Keeps the modem list behind one mutex, with shared pointers as its entries.
 */
#include "project/ModemSettings.h"

#include <algorithm>

namespace identsrv {

void TModemList::Add(TModem modem) {
    if (!modem) return;
    std::lock_guard lock(FLock);
    FItems.push_back(std::move(modem));
}

void TModemList::Remove(const TModemSettings* modem) {
    std::lock_guard lock(FLock);
    // Matches by address, not by settings: two modems with equal texts stay distinct, and a
    // pointer that is not listed changes nothing.
    std::erase_if(FItems, [modem](const TModem& item) { return item.get() == modem; });
}

void TModemList::Clear() {
    std::lock_guard lock(FLock);
    FItems.clear();
}

int TModemList::Count() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FItems.size());
}

std::vector<TModemList::TModem> TModemList::Snapshot() const {
    std::lock_guard lock(FLock);
    return FItems;
}

}  // namespace identsrv

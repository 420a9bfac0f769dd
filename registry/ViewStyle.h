// The view filter of the object table: which objects the table shows, and the index of the view
// list that holds them.
#pragma once

#include <cstdint>

namespace identsrv {

// The view filter of the object table, and the index of its view list.
enum TXViewStyle : uint8_t {
    vsSelected = 0,          // the group selected in the tree (the list stays empty)
    vsTotal = 1,             // the all-objects list
    vsInternalActive = 2,    // internal stream connected
    vsExternalActive = 3,    // external stream connected
    vsAnyConnection = 4,     // either connected
    vsBothConnection = 5,    // both connected
    vsUnknown = 6,           // created for unknown communicators, not moved since
    vsMarkPhoneBook = 7,     // the call queue
    vsUnactive = 8,          // while the server runs: no external connection
    vsBgColor = 9,           // highlighted
    vsBgColorActive = 10,    // highlighted with an external connection
    vsBleachedUnactive = 11  // while the server runs: not highlighted, no external connection
};
inline constexpr int kViewStyleCount = 12;

}  // namespace identsrv

// The console's colours (0x00BBGGRR, as the project and the model keep them) as Qt colours.
#pragma once

#include <QColor>

#include "platform/TextForms.h"

namespace identsrv {

inline QColor QColorOf(TColor colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace identsrv

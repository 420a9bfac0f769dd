// The console's colours (0x00BBGGRR, as the project and the model keep them) as Qt colours.
#pragma once

#include <QColor>

#include "platform/TextForms.h"

namespace identsrv {

inline QColor QColorOf(TColor colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

inline TColor TColorOf(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

}  // namespace identsrv

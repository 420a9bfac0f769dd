#include "shell/QtFrontEnd.h"

#include <QString>

namespace identsrv {

void TQtFrontEnd::ShowMessage(std::string_view text) {
    FBoxes.Error(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TQtFrontEnd::RingRan() {
    if (FWindow) FWindow->Render();
}

}  // namespace identsrv

/*
 * Turns UTF-8 message texts into QStrings for the message boxes and redraws the window after a
 * ring pass.
 */
#include "shell/QtFrontEnd.h"

#include <QString>

namespace identsrv {

void TQtFrontEnd::ShowMessage(std::string_view text) {
    FBoxes.Error(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TQtFrontEnd::ShowFatal(std::string_view title, std::string_view text) {
    FBoxes.Fatal(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                 QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TQtFrontEnd::RingRan() {
    // A QPointer becomes null when its window is deleted.
    if (FWindow) FWindow->Render();
}

}  // namespace identsrv

/*
 * Reads and writes the desktop clipboard as UTF-8 text, looking it up anew on each call; without a
 * GUI application reading gives an empty string and writing throws.
 */
#include "console/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <stdexcept>

namespace identsrv {

namespace {

QClipboard* SystemClipboard() {
    // A plain QCoreApplication fails the cast just as a missing instance does.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

}  // namespace

std::string TQtClipboard::Text() {
    QClipboard* clipboard = SystemClipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

void TQtClipboard::SetText(std::string_view text) {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard) throw std::runtime_error("no clipboard without an application");
    // The length is passed along because a string_view need not end in a null character.
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace identsrv

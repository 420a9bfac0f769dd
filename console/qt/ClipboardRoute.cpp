#include "console/qt/ClipboardRoute.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>

#include "console/model/ConsoleCommands.h"
#include "console/qt/panels/LogTabs.h"
#include "console/qt/panels/LogView.h"
#include "console/qt/panels/ManagerTab.h"
#include "console/qt/panels/ModemTab.h"

namespace identsrv {

TClipboardRoute::TClipboardRoute(TClipboardCommands& commands, TMessageBoxes& boxes,
                                 const TLogTabs& tabs)
    : FCommands(commands), FBoxes(boxes), FTabs(tabs) {}

QLineEdit* TClipboardRoute::FocusedCommandLine() const {
    for (QLineEdit* line : {FTabs.FrameInput(), FTabs.Modem()->CommandLine()}) {
        if (line->hasFocus()) return line;
    }
    return nullptr;
}

void TClipboardRoute::Copy() {
    TCopySource source;
    if (const TLogView* log = FTabs.FocusedLog()) {
        for (const QModelIndex& row : log->selectionModel()->selectedRows())
            source.LogRows.push_back(static_cast<size_t>(row.row()));
    }
    if (const QPlainTextEdit* text = FTabs.Manager()->Text(); text->hasFocus())
        source.Selection = text->textCursor().selection().toPlainText().toStdString();
    else if (const QLineEdit* line = FocusedCommandLine())
        source.Selection = line->selectedText().toStdString();
    Show(FCommands.Copy(FClipboard, source));
}

void TClipboardRoute::Paste() {
    for (const TCommandReply& reply : FCommands.Paste(FClipboard, [this] {
             if (QLineEdit* line = FocusedCommandLine()) line->paste();
         }))
        Show(reply);
}

void TClipboardRoute::MoveByIdList() {
    Show(FCommands.MoveByIdList(FClipboard));
}

void TClipboardRoute::Show(const TCommandReply& reply) {
    using TKind = TCommandReply::TKind;
    if (reply.Kind == TKind::Inform) FBoxes.Inform(QString::fromStdString(reply.Text));
    if (reply.Kind == TKind::Error) FBoxes.Error(QString::fromStdString(reply.Text));
}

}  // namespace identsrv

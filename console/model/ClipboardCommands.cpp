#include "console/model/ClipboardCommands.h"

#include <algorithm>
#include <exception>

#include "console/model/AccessRefusal.h"
#include "console/model/ConsoleCommands.h"
#include "project/ProjectFile.h"
#include "project/TransferText.h"

namespace identsrv {

namespace {

using TKind = TCommandReply::TKind;

// The separator before a log row's text by the text's image.
const char* LogSeparator(int image) {
    switch (image) {
        case liSent:
            return "\t TX\t ";
        case liReceived:
            return "\t RX\t ";
        default:
            return "\t ";
    }
}

}  // namespace

TClipboardCommands::TClipboardCommands(TConsoleModel& model, TCSRProjectFile& project,
                                       const TConsoleViews& views)
    : FModel(model), FProject(project), FViews(views) {}

const TLogList* TClipboardCommands::FocusedLog() const {
    switch (FModel.Focus) {
        case TFocusedControl::EventLog:
            return &FModel.EventLog;
        case TFocusedControl::FrameMonitor:
            return &FModel.FrameMonitor;
        case TFocusedControl::ModemLog:
            return &FModel.ModemLog;
        default:
            return nullptr;
    }
}

TCommandReply TClipboardCommands::Copy(TClipboard& clipboard, const TCopySource& source) {
    if (!FProject.AdminLevel()) return {TKind::Error, kAccessRefusal};
    try {
        if (FModel.Focus == TFocusedControl::ObjectTable) {
            CopyObjectsToClipboard(
                FViews.SelectedObjects(TParentRow::Ignored, TFocusedControl::ObjectTable),
                clipboard);
        } else if (FModel.Focus == TFocusedControl::GroupTree) {
            if (const TTreeNode* node = FModel.Tree.Selected())
                CopyGroupToClipboard(node->GroupPath(), clipboard);
        } else if (const TLogList* log = FocusedLog()) {
            clipboard.SetText(LogRowsText(*log, source.LogRows));
        } else if (source.Selection) {
            clipboard.SetText(*source.Selection);
        }
    } catch (const std::exception&) {
        return {TKind::Error, TClipboardError().what()};
    }
    return {};
}

std::vector<TCommandReply> TClipboardCommands::Paste(TClipboard& clipboard,
                                                     const std::function<void()>& intoEditLine) {
    if (!FProject.AdminLevel()) return {{TKind::Error, kAccessRefusal}};
    if (FModel.Focus != TFocusedControl::ObjectTable &&
        FModel.Focus != TFocusedControl::GroupTree) {
        intoEditLine();
        return {};
    }
    const TPasteResult pasted = PasteObjectsFromClipboard(clipboard, &FProject);
    std::vector<TCommandReply> replies;
    if (!pasted.Error.empty()) replies.push_back({TKind::Error, pasted.Error});
    replies.push_back({TKind::Inform, PastedMessage(pasted.Count)});
    return replies;
}

TCommandReply TClipboardCommands::MoveByIdList(TClipboard& clipboard) {
    if (!FProject.AdminLevel()) return {TKind::Error, kAccessRefusal};
    try {
        MoveObjectsByIdList(clipboard, FViews.FocusedGroup());
    } catch (const std::exception& e) {
        return {TKind::Error, e.what()};
    }
    return {};
}

std::string TClipboardCommands::LogRowsText(const TLogList& list, std::vector<size_t> rows) {
    std::ranges::sort(rows);
    const auto [end, last] = std::ranges::unique(rows);
    rows.erase(end, last);
    std::string text;
    for (const size_t index : rows) {
        if (index >= list.Count()) break;
        const TLogRow& row = list.Row(index);
        text.append(row.Time).append(LogSeparator(row.ImageIndex)).append(row.Text).append("\r\n");
    }
    return text;
}

}  // namespace identsrv

// The console's clipboard commands, each by the control that has the focus: "Копировать в буфер"
// (objects as records, log rows, the selection of a text), "Вставить из буффера" (objects from
// records, or text into an edit line) and "Переместить объекты в папку по списку ID из буффера
// обмена". Each answers what the window must show. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleViews.h"
#include "platform/Clipboard.h"

namespace identsrv {

class TCSRProjectFile;
struct TCommandReply;

// What the focused control has selected that the console model does not keep.
struct TCopySource {
    // The rows selected in the focused log list.
    std::vector<size_t> LogRows;
    // The selected text of the manager text or of an edit line, when one of them has the focus.
    std::optional<std::string> Selection;
};

class TClipboardCommands {
  public:
    TClipboardCommands(TConsoleModel& model, TCSRProjectFile& project, const TConsoleViews& views);

    // "Копировать в буфер": the object table's selected objects or the tree's selected group with
    // its subgroups as records, the focused log list's rows, or the selected text.
    TCommandReply Copy(TClipboard& clipboard, const TCopySource& source);
    // "Вставить из буффера": with the table or the tree focused, objects from the records on the
    // clipboard, then the count; otherwise intoEditLine pastes into the focused edit line.
    std::vector<TCommandReply> Paste(TClipboard& clipboard,
                                     const std::function<void()>& intoEditLine);
    // "Переместить объекты в папку по списку ID из буффера обмена" into the focused group.
    TCommandReply MoveByIdList(TClipboard& clipboard);

    // The text of a log list's rows, in list order: the time, then "\t TX\t " before a sent
    // text, "\t RX\t " before a received one and "\t " before any other, then CR LF.
    static std::string LogRowsText(const TLogList& list, std::vector<size_t> rows);

  private:
    // The log list with the focus; null when no log list has it.
    const TLogList* FocusedLog() const;

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    const TConsoleViews& FViews;
};

}  // namespace identsrv

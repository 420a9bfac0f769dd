// Objects on the clipboard as record text: copying a selection of objects or a group with its
// subgroups, pasting with the clashes of identifiers and internal ports resolved, and moving the
// objects named by a list of identifiers into a group.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clipboard.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

class TCSRProjectFile;
class TTNDFileString;

// The clipboard could not be written.
class TClipboardError : public std::runtime_error {
  public:
    TClipboardError() : std::runtime_error("Can't copy to clipboard ") {}
};

// The group path of the top of the tree: every object belongs to it.
inline constexpr std::string_view kTopGroupPath = "\\\\\\";

// The Object records of the objects, in the order given.
TTNDFileString ObjectsTransferText(const std::vector<std::shared_ptr<TTreeNodeData>>& objects);
// The Object records of a group and its subgroups in registry order: every object whose path
// begins with groupPath; every object for the top path.
TTNDFileString GroupTransferText(std::string_view groupPath);

void CopyObjectsToClipboard(const std::vector<std::shared_ptr<TTreeNodeData>>& objects,
                            TClipboard& clipboard);
void CopyGroupToClipboard(std::string_view groupPath, TClipboard& clipboard);

// What a paste did: the number of objects pasted and, when something stopped it, why.
struct TPasteResult {
    int Count = 0;
    std::string Error;
};

// Creates objects from the Object records on the clipboard, up to the first line that is not a
// record. An object whose identifier (other than the default one) already exists with the same
// binding is left out; one whose internal port is taken gets the next free port. Both are
// reported to the event log. Asks for a rebuild of the object table and, when something was
// pasted, marks the project changed. A text that cannot be read, a line that cannot be read, or
// a port clash with no free port left stops the paste with its error; what was pasted before
// stays.
TPasteResult PasteObjectsFromClipboard(TClipboard& clipboard, TCSRProjectFile* project);
// The message shown after a paste.
std::string PastedMessage(int count);

// Moves every object whose identifier equals a line of the clipboard text (lines split at CR LF,
// not trimmed) into the target group, unless it is there already. Nothing without a target. A
// text that cannot be read raises TRecordError and moves nothing.
void MoveObjectsByIdList(TClipboard& clipboard, const std::shared_ptr<TTreeNodeDataList>& target);

}  // namespace identsrv

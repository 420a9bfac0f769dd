#include "project/TransferText.h"

#include "project/FileString.h"
#include "project/ProjectFile.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

// Another object than self that the search of the all-objects list finds.
std::shared_ptr<TTreeNodeData> FindOther(TTreeNodeDataList& all, const TTreeNodeData* self,
                                         int32_t mode, std::string_view text, int32_t number) {
    // Find moves index on and makes it negative when the search is over; the loop relies on that
    // to end. The result is tested before index, so a match found on the last step still counts.
    int index = 0;
    while (index >= 0) {
        auto found = all.Find(index, mode, text, number);
        if (found && found.get() != self) return found;
    }
    return nullptr;
}

// The first port of the free list that no object holds meanwhile, taken off the list: the list is
// worked out before the paste, so that a port an earlier pasted object kept as its own would
// otherwise be handed out a second time. An empty list raises the integer list's index error.
uint16_t TakeFreePort(TIntList& free, TTreeNodeDataList& all, const TTreeNodeData* self) {
    // Each port leaves the list before it is tested, so the loop ends with a port or with the
    // index error. With 5001, 5002 and 5003 free and 5001 held by another object, it returns 5002
    // and leaves 5003.
    for (;;) {
        const int32_t port = free.GetValue(0);
        free.Remove(port, 0);
        if (!FindOther(all, self, fmPort, {}, port)) return static_cast<uint16_t>(port);
    }
}

std::string Quoted(std::string_view text) {
    return std::string("\"").append(text).append("\"");
}

}  // namespace

TTNDFileString ObjectsTransferText(const std::vector<std::shared_ptr<TTreeNodeData>>& objects) {
    TTNDFileString text;
    for (const auto& object : objects) text.AddTreeNodeData(object.get());
    return text;
}

TTNDFileString GroupTransferText(std::string_view groupPath) {
    TTNDFileString text;
    const auto all = AllObjects();
    if (!all) return text;
    for (const auto& object : all->Snapshot()) {
        // A text prefix match, so objects in subgroups come along; the top group takes every
        // object without comparing.
        if (groupPath == kTopGroupPath || object->Path().starts_with(groupPath))
            text.AddTreeNodeData(object.get());
    }
    return text;
}

void CopyObjectsToClipboard(const std::vector<std::shared_ptr<TTreeNodeData>>& objects,
                            TClipboard& clipboard) {
    ObjectsTransferText(objects).CopyToClipBoard(clipboard);
}

void CopyGroupToClipboard(std::string_view groupPath, TClipboard& clipboard) {
    GroupTransferText(groupPath).CopyToClipBoard(clipboard);
}

TPasteResult PasteObjectsFromClipboard(TClipboard& clipboard, TCSRProjectFile* project) {
    TPasteResult result;
    const auto all = AllObjects();
    if (!all) return result;
    TIntList free =
        FreePortList(project ? std::optional(project->FreePortSettings()) : std::nullopt);
    TTNDFileString text;
    try {
        text.PasteFormClipBoard(clipboard);
        while (!text.List.empty()) {
            auto extracted = text.Extract();
            if (std::holds_alternative<std::monostate>(extracted)) break;
            auto* pasted = std::get_if<std::shared_ptr<TTreeNodeData>>(&extracted);
            if (!pasted) continue;
            const auto object = *pasted;
            const std::string id = object->ID().ID();
            if (id != TIDData::kDefaultID) {
                const uint16_t strict = object->ID().StrictPort();
                const auto existing = strict != 0
                                          ? FindOther(*all, object.get(), fmIDWithPort, id, strict)
                                          : FindOther(*all, object.get(), fmIDWithNoPort, id, 0);
                if (existing) {
                    AddToLogBox("Копируемый объект " + Quoted(object->FullPathAndName()) +
                                    " с идентификатором " + id + " уже существует. Исключён!",
                                lbInfo, existing);
                    object->Destroy();
                    continue;
                }
            }
            if (FindOther(*all, object.get(), fmPort, {}, object->Port())) {
                const uint16_t port = TakeFreePort(free, *all, object.get());
                object->SetPort(port);
                AddToLogBox("В копируемом объекте " + Quoted(object->FullPathAndName()) +
                                " внутренний порт заменен на " + std::to_string(port) + ".",
                            lbInfo, object);
            }
            ++result.Count;
        }
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    // Whatever stopped the paste, the objects pasted so far reach the table and the project file.
    TTreeNodeDataList::Refresh();
    if (result.Count > 0 && project) project->SetChangeData(true);
    return result;
}

std::string PastedMessage(int count) {
    return "Копировано из буфера " + std::to_string(count) + " объектов";
}

void MoveObjectsByIdList(TClipboard& clipboard, const std::shared_ptr<TTreeNodeDataList>& target) {
    const auto all = AllObjects();
    if (!target || !all) return;
    TTNDFileString ids;
    ids.PasteFormClipBoard(clipboard);
    for (const auto& id : ids.List) {
        // All matches for an ID are gathered before the first move, so the search does not run
        // while objects change lists. Several objects may share an ID, and all of them move.
        std::vector<std::shared_ptr<TTreeNodeData>> found;
        for (int index = 0; index >= 0;) {
            if (auto object = all->Find(index, fmID, id)) found.push_back(std::move(object));
        }
        for (const auto& object : found) {
            // An object already in the target is left alone, so an ID listed twice does no more
            // than one listed once.
            if (object->List() != target) object->SetList(target);
        }
    }
}

}  // namespace identsrv

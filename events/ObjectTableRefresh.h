// Keeps the group tree and the object table in step with the registry: the rebuild puts every
// object into its group node, refills the table for the current view filter and keeps the
// selection; the row refresh rewrites the row of one object. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/model/ConsoleModel.h"

namespace identsrv {

class TCSRProjectFile;
class TServerControllerLink;
class TTreeNodeData;

// The rows to select: the objects and tree nodes of the rows selected before a rebuild.
using TSelection = std::unordered_set<const void*>;

class TObjectTableRefresh {
  public:
    TObjectTableRefresh(TConsoleModel& model, const TCSRProjectFile& project);

    void Rebuild(const TSelection& selection);
    // Rewrites the row that shows object; nothing when no row does.
    void RefreshRow(const TTreeNodeData& object);

  private:
    struct TCounts {
        int Groups = 0;
        int Objects = 0;
        int External = 0;
    };

    // Puts every object of the all-objects list into the node of its path.
    void GroupPass();
    // The node of a path below the top node, added where missing.
    TTreeNode* NodeOfPath(const std::string& path, bool& added);
    size_t WriteFiltered(const TSelection& selection, TCounts& counts);
    size_t WriteTree(const TSelection& selection, TCounts& counts);

    // The row at index for writing, appended when the table is that short.
    size_t RowAt(size_t index);
    void WriteGroupRow(size_t index, TTreeNode& node, const TSelection* selection, bool filtered);
    void WriteParentRow(size_t index, TTreeNode& node, const TSelection* selection);
    // server: the server controller, looked up once for all the rows written.
    void WriteObjectRow(size_t index, const std::shared_ptr<TTreeNodeData>& object,
                        const TSelection* selection, bool filtered,
                        const TServerControllerLink* server);
    // The texts of an object row that come from the object's fields, written only when the
    // object has been revised since the row last showed them.
    void WriteObjectTexts(size_t index, const TTreeNodeData& object);

    // An object the group pass found in its node with the node's path, at the revision it had.
    struct TGrouped {
        const TTreeNodeData* Object = nullptr;
        uint64_t Revision = 0;
        const TTreeNode* Node = nullptr;

        bool operator==(const TGrouped&) const = default;
    };

    TConsoleModel& FModel;
    const TCSRProjectFile& FProject;
    // What the last group pass found, by position in the all-objects list, and the paths of the
    // nodes it met.
    std::vector<TGrouped> FGrouped;
    std::unordered_map<const TTreeNode*, std::string> FNodePaths;
    // What the last rebuild showed: its filter and, in the tree view, the selected node (only
    // compared, never followed).
    int FShownStyle = -1;
    const TTreeNode* FShownNode = nullptr;
};

// The external port column of an object: "COM3" or "COM3\5001" for a modem line, the bound or
// the connection's port for a network connection or a bound object, "---" otherwise.
std::string ExternPortText(const TTreeNodeData& object);

}  // namespace identsrv

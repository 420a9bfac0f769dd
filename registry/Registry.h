// The program-wide object lists: the all-objects list and the twelve view lists indexed by the
// view filter, created at start-up and freed at the end in a fixed order; the view filter the
// console shows; and the candidate free internal ports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "registry/IntList.h"
#include "registry/ObjectList.h"
#include "registry/ViewStyle.h"

namespace identsrv {

// The registry's program-wide lists for the lifetime of this object. One at a time: a second
// while one lives is refused (std::logic_error).
class TRegistryLifetime {
  public:
    // Creates the lists in order: the all-objects list, vsSelected, then vsInternalActive to
    // vsBleachedUnactive.
    TRegistryLifetime();
    // Destroys the objects still in the all-objects list, then frees the lists in order:
    // vsBgColorActive, vsBleachedUnactive, vsBgColor, then vsUnactive down to vsInternalActive,
    // vsSelected, and last the all-objects list; the view filter, the monitored object and the
    // user password return to their first values.
    ~TRegistryLifetime();
    TRegistryLifetime(const TRegistryLifetime&) = delete;
    TRegistryLifetime& operator=(const TRegistryLifetime&) = delete;

    // Destroys every object of the all-objects list (main thread).
    static void DestroyObjects();
};

// The view list of a filter (vsTotal: the all-objects list); null while no registry lives.
std::shared_ptr<TTreeNodeDataList> ViewList(TXViewStyle style);
inline std::shared_ptr<TTreeNodeDataList> AllObjects() {
    return ViewList(vsTotal);
}
// The number of objects in the view list of a filter; 0 while no registry lives.
int ViewCount(TXViewStyle style);

// The console's current view filter; vsSelected until set.
TXViewStyle XViewStyle();
void SetXViewStyle(TXViewStyle style);

// The object whose frames the frame monitor shows; null when none.
std::shared_ptr<TTreeNodeData> MonitoredObject();
void SetMonitoredObject(const std::shared_ptr<TTreeNodeData>& object);
// Whether object is the monitored one (cheap: relays ask it for every portion).
bool IsMonitored(const TTreeNodeData* object);

// The user password: the six characters the server sends to communicators that have no object
// of their own. A text that is not six characters long sets the default one.
std::string UserPassword();
void SetUserPassword(std::string_view value);
// Whether a text can be the user password: six characters.
bool IsUserPassword(std::string_view value);

// The project's settings that the free-port list leaves out.
struct TFreePortSettings {
    std::string ExternalListGSM;  // integer-list texts
    std::string UnknownPorts;
    std::string ExternalListEth;
    bool ManagerEnabled = false;
    int32_t ManagerPort = 0;
};

// The candidate internal ports, in ascending order of the ranges.
extern const char* const kFreePortRanges;

// The candidate free internal ports: kFreePortRanges without the ports of the project's lists
// (when there is a project), the manager port while the manager is enabled, and every object's
// port in the all-objects list. A project list that does not parse raises its range error.
TIntList FreePortList(const std::optional<TFreePortSettings>& project);

}  // namespace identsrv

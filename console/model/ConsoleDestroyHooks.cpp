#include "console/model/ConsoleDestroyHooks.h"

#include "console/model/ModemConsole.h"
#include "console/model/forms/ObjectParamsEditing.h"
#include "registry/Registry.h"

namespace identsrv {

void TConsoleDestroyHooks::ClearConsoleReferences(TTreeNodeData& object) {
    if (IsMonitored(&object)) SetMonitoredObject(nullptr);
    if (IsEdited(&object)) SetEditedObject(nullptr);
}

void TConsoleDestroyHooks::ReleaseModems(TTreeNodeData& object) {
    if (FModems) FModems->ReleaseModems(object);
}

}  // namespace identsrv

/*
 * Ends the monitoring of an object whose references are cleared; others change nothing.
 */
#include "events/ConsoleDestroyHooks.h"

#include "registry/Registry.h"

namespace identsrv {

void TConsoleDestroyHooks::ClearConsoleReferences(TTreeNodeData& object) {
    if (IsMonitored(&object)) SetMonitoredObject(nullptr);
}

}  // namespace identsrv

// What the console lets go of when an object is destroyed: it stops being the monitored object.
#pragma once

#include "registry/ServerLink.h"

namespace identsrv {

class TConsoleDestroyHooks : public TObjectDestroyHooks {
  public:
    void ClearConsoleReferences(TTreeNodeData& object) override;
    // The modem controllers are released by the modem layer once it has any.
    void ReleaseModems(TTreeNodeData&) override {}
};

}  // namespace identsrv

// What the console lets go of when an object is destroyed: it stops being the monitored object
// and the object open in the parameters dialog, and the modems working for it get none.
#pragma once

#include "registry/ServerLink.h"

namespace identsrv {

class TModemConsole;

class TConsoleDestroyHooks : public TObjectDestroyHooks {
  public:
    explicit TConsoleDestroyHooks(TModemConsole* modems = nullptr) : FModems(modems) {}

    void ClearConsoleReferences(TTreeNodeData& object) override;
    void ReleaseModems(TTreeNodeData& object) override;

  private:
    TModemConsole* const FModems;
};

}  // namespace identsrv

// The main thread's side of the server's requests: every finished request (entry type 27) goes
// to identification or to reply processing, and a connection from an excepted address (entry
// type 19) is linked as unknown at once. Installed as handlers of the monitor ring.
#pragma once

#include "events/GroupObjConfig.h"
#include "events/Identification.h"
#include "events/ReplyProcessing.h"
#include "events/UnknownCommunicators.h"

namespace identsrv {

class TCSRProjectFile;
class TMonitorRing;
class TServerController;
class TStringItem;

class TFinishedRequests {
  public:
    TFinishedRequests(TServerController& controller, const TCSRProjectFile& project);

    void RequestFinished(const TStringItem& item);
    void LinkWithoutReply(const TStringItem& item);
    void Install(TMonitorRing& ring);

    TUnknownCommunicators& Unknown() { return FUnknown; }
    TGroupObjConfig& GroupObjConfig() { return FGroupObjConfig; }

  private:
    TServerController& FController;
    TUnknownCommunicators FUnknown;
    TIdentification FIdentification;
    TGroupObjConfig FGroupObjConfig;
    TReplyProcessing FReplies;
};

}  // namespace identsrv

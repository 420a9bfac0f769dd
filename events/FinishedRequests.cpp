/*
 * Routes finished requests and address-excepted connections, taken from the monitor ring, to the
 * part that handles them. What a request was sent over decides its way: an object's stream leads
 * to reply processing, a caller's connection to identification or refusal. Entries wait in the
 * ring before they are handled, so each handler checks again that the object or connection still
 * exists. Both handlers take effect once Install has run.
 */
#include "events/FinishedRequests.h"

#include <variant>

#include "events/LogBox.h"
#include "events/MonitorRing.h"
#include "platform/Overloaded.h"
#include "registry/ObjectRecord.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// A context that still serves its connection.
bool LiveContext(const std::shared_ptr<TContextInfo>& context, const TContextList& contexts) {
    // The order matters: the null test guards the calls after it, and Context() is tested before
    // Connected() is asked of it.
    return context && !context->Destroyed() && contexts.Contains(context.get()) &&
           context->Context() && context->Context()->Connected();
}

}  // namespace

// Members are built in the order the header declares them, so FUnknown must stay declared before
// FIdentification, and FGroupObjConfig before FReplies.
TFinishedRequests::TFinishedRequests(TServerController& controller, const TCSRProjectFile& project)
    : FController(controller),
      FUnknown(controller, project),
      FIdentification(controller, FUnknown),
      FReplies(FGroupObjConfig) {}

void TFinishedRequests::RequestFinished(const TStringItem& item) {
    const auto unit = item.Subject<TUserDataUnit>();
    // A cleared entry gives a null unit. Requests that end while the server is not in run mode are
    // dropped without a reply being processed.
    if (!unit || FController.Mode() != smRun) return;
    std::visit(Overloaded{
                   [](const std::monostate&) {},
                   [&](const std::shared_ptr<TIOStream>& stream) {
                       TTreeNodeData* owner = stream ? stream->Owner() : nullptr;
                       // The raw owner becomes a shared pointer, which keeps the object alive
                       // until reply processing returns.
                       const auto object = owner ? owner->weak_from_this().lock() : nullptr;
                       if (object && !object->Destroyed())
                           FReplies.Finished(*unit, object, *stream);
                   },
                   [&](const std::shared_ptr<TContextInfo>& context) {
                       if (!LiveContext(context, FController.Contexts())) return;
                       // The time-out is tested first, so a uidMessage request that timed out
                       // closes with scServerReadTimeOut, not scServerWrongId.
                       if (unit->Mode() == uduTIMEOUT)
                           RefuseConnection(context, scServerReadTimeOut);
                       else if (unit->Id() == uidMessage)
                           // The hang-up told to a refused caller has ended: one that is
                           // still there has no object through which it could be closed.
                           RefuseConnection(context, scServerWrongId);
                       else if (unit->Mode() == uduREADY)
                           FIdentification.Finished(*unit, context);
                   },
                   [](const TTcpConnectionPtr&) {},
               },
               unit->Stream());
}

void TFinishedRequests::LinkWithoutReply(const TStringItem& item) {
    const auto context = item.Subject<TContextInfo>();
    if (!context || !LiveContext(context, FController.Contexts())) return;
    FUnknown.LinkUnknown(context, item.Text());
}

// The handlers capture this, so the ring must not call them after this object is gone.
void TFinishedRequests::Install(TMonitorRing& ring) {
    ring.SetHandler(lbRequestFinished, [this](const TStringItem& item) { RequestFinished(item); });
    ring.SetHandler(lbLinkWithoutReply,
                    [this](const TStringItem& item) { LinkWithoutReply(item); });
}

}  // namespace identsrv

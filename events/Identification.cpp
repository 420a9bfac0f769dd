#include "events/Identification.h"

#include <cstdint>
#include <set>

#include "events/UnknownCommunicators.h"
#include "platform/Encoding.h"
#include "platform/TextForms.h"
#include "protocol/CommunicatorReplies.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

void LinkConnection(const std::shared_ptr<TContextInfo>& context,
                    const std::shared_ptr<TTreeNodeData>& object) {
    object->Extern().SetIOStream(context);
    context->SetOwner(object);
    // The connection leaves identify or open-channel mode here, so a closed-channel reply
    // classified later no longer starts an opening.
    context->SetStatus(scNormal);
}

void RefuseConnection(const std::shared_ptr<TContextInfo>& context, uint8_t status) {
    // The status is set before the close, so the reason is already in place when the connection
    // goes down. The context must still hold a connection, as it is used without a test.
    context->SetStatus(static_cast<TStatusContext>(status));
    context->Context()->Close();
}

TIdentification::TIdentification(TServerController& controller, TUnknownCommunicators& unknown)
    : FController(controller), FUnknown(unknown) {}

std::vector<std::string> TIdentification::OpenChannelItems() {
    std::vector<std::string> items;
    std::set<std::string> seen;
    if (const auto all = AllObjects()) {
        all->ForEach([&](const TTreeNodeDataList::TObject& object) {
            std::string packet = OpenChannelPacket(Utf8ToCp1251(object->ID().Password()));
            // Packets are compared, not objects: passwords A, A, B give two packets, in object
            // order. The set keeps its own copy, so moving the packet afterwards does no harm to
            // it.
            if (seen.insert(packet).second) items.push_back(std::move(packet));
        });
    }
    // With no object there is still one packet to send, so the list has at least two items.
    if (items.empty()) items.push_back(OpenChannelPacket(Utf8ToCp1251(UserPassword())));
    // The identification request goes last because Classify takes the identifier from the last
    // item of the reply.
    items.emplace_back(device::kIdentificationRequest);
    return items;
}

void TIdentification::LinkByIdentifier(const std::shared_ptr<TContextInfo>& context,
                                       const std::string& identifier) {
    std::shared_ptr<TTreeNodeData> object;
    // The default identifier marks objects without one of their own: it is never looked up.
    const auto all = identifier == TIDData::kDefaultID ? nullptr : AllObjects();
    if (all) {
        // The port decides between objects that share an identifier. With one bound to port 5001
        // and one to no port, a call on 5001 gets the first and a call on 5002 the second.
        object = all->FindIDWithPort(identifier, context->Context()->LocalPort());
        if (!object) object = all->FindIDWithNoPort(identifier);
    }
    if (object)
        LinkConnection(context, object);
    else
        FUnknown.LinkUnknown(context, identifier);
}

void TIdentification::OpenChannel(const std::shared_ptr<TContextInfo>& context) {
    // The mode changes before the request is queued, so identifyMode is already false when its
    // reply is classified.
    context->SetStatus(scOpenChannelMode);
    FController.Messenger().AddPacketInQueue(OpenChannelItems(), uidOpenChannel,
                                             context->Settings().ServerReadTimeOut, context);
}

TIdentificationOutcome TIdentification::ClassifyItem(std::string_view item, bool identifyMode) {
    using O = TIdentificationOutcome;
    // A reply that is neither an identifier nor a closed channel still gets an object, under the
    // default identifier. A closed channel is opened in identify mode and refused as a wrong
    // password outside it.
    if (const auto identifier = ReplyIdentifier(item)) return {O::Identified, *identifier, 0};
    if (!ChannelClosedReply(item)) return {O::Unknown, std::string(TIDData::kDefaultID), 0};
    if (identifyMode) return {O::OpenChannel, {}, 0};
    return {O::Refused, {}, scWrongPassword};
}

TIdentificationOutcome TIdentification::Classify(TUserDataId id, std::string_view received,
                                                 bool identifyMode) {
    using O = TIdentificationOutcome;
    const O wrongPacket{O::Refused, {}, scServerWrongPacket};
    switch (id) {
        case uidIdentify: {
            const auto reply = TPacketString::CreateResponse(received, false);
            if (reply->Items().size() != 1) return wrongPacket;
            return ClassifyItem(reply->Items().front(), identifyMode);
        }
        case uidOpenChannel: {
            const auto reply = TPacketString::CreateResponse(received, false);
            const auto& items = reply->Items();
            if (items.size() < 2) return wrongPacket;
            if (ChannelClosedReply(items.back()))
                return {O::Unknown, std::string(TIDData::kDefaultID), 0};
            return ClassifyItem(items.back(), identifyMode);
        }
        case uidEthernetModem:
            // An identifier with a control character inside is no identifier: it never enters
            // the registry.
            if (const auto identifier = EthernetIdentifier(received);
                identifier && !HoldsControlCharacter(*identifier))
                return {O::Identified, *identifier, 0};
            return wrongPacket;
        default:
            return {O::Refused, {}, scUndefine};
    }
}

void TIdentification::Carry(const TIdentificationOutcome& outcome,
                            const std::shared_ptr<TContextInfo>& context) {
    switch (outcome.Kind) {
        case TIdentificationOutcome::Identified:
            LinkByIdentifier(context, outcome.Identifier);
            break;
        case TIdentificationOutcome::Unknown:
            FUnknown.LinkUnknown(context, outcome.Identifier);
            break;
        case TIdentificationOutcome::OpenChannel:
            OpenChannel(context);
            break;
        case TIdentificationOutcome::Refused:
            if (outcome.Status != scUndefine) RefuseConnection(context, outcome.Status);
            break;
    }
}

void TIdentification::Finished(const TUserDataUnit& unit,
                               const std::shared_ptr<TContextInfo>& context) {
    Carry(Classify(unit.Id(), unit.RecievedStr(), context->Status() == scIdentifyMode), context);
}

}  // namespace identsrv

/*
 * Finds or makes an object for a caller and ties the two together. LinkUnknown first looks for an
 * object with the caller's identifier, then falls back on CreateUnknownObject, which takes the
 * first free port of the pool; the result goes to LinkConnection, and a new object may then be
 * asked for its phone numbers. If no object can be had, the caller gets a hang-up message instead.
 * The controller and the project are held by reference and must outlive this object.
 */
#include "events/UnknownCommunicators.h"

#include "events/Identification.h"
#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "project/ProjectFile.h"
#include "protocol/DeviceCommands.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {}  // namespace

TUnknownCommunicators::TUnknownCommunicators(TServerController& controller,
                                             const TCSRProjectFile& project)
    : FController(controller), FProject(project) {}

std::vector<std::string> TUnknownCommunicators::PhoneQueryItems(std::string_view passwordBytes) {
    // The opening packet comes first, followed by the two phone requests. The password is expected
    // as bytes; LinkUnknown converts it to Windows-1251 beforehand.
    return {OpenChannelPacket(passwordBytes), std::string(device::kFirstPhone),
            std::string(device::kSecondPhone)};
}

std::shared_ptr<TTreeNodeData> TUnknownCommunicators::CreateUnknownObject(
    std::string_view identifier, std::string_view nameSuffix) {
    const auto all = AllObjects();
    const auto unknown = ViewList(vsUnknown);
    if (!all || !unknown) return nullptr;
    for (const int32_t port : FProject.UnknownPorts.Values()) {
        // Ports are tried in pool order, and those outside 1 to 65535 or already held by an object
        // are passed over. With a pool of 0, 5001, 5002 and 5001 in use, the new object gets 5002.
        // The range test also keeps the later cast to 16 bits from changing the value.
        if (port <= 0 || port > 0xFFFF || all->FindPort(port)) continue;
        auto object = TTreeNodeData::Create();
        // Raised only once a free port is found and not lowered again, so the numbers in the names
        // do not repeat while the program runs.
        ++FUnknownObjectIndex;
        if (!identifier.empty()) object->ID().SetID(std::string(identifier));
        std::string name = FormatText(kUnknownObjectName, FUnknownObjectIndex);
        if (!nameSuffix.empty()) name.append(" ").append(nameSuffix);
        object->SetName(std::move(name));
        object->SetPort(static_cast<uint16_t>(port));
        object->SetPath(FProject.UnknownObjectPath);
        if (FProject.ListenInternPortUnknComm) object->SetInternPortListened(true);
        unknown->Add(object);
        return object;
    }
    return nullptr;
}

std::shared_ptr<TTreeNodeData> TUnknownCommunicators::LinkUnknown(
    const std::shared_ptr<TContextInfo>& context, std::string_view identifier) {
    std::shared_ptr<TTreeNodeData> object;
    // The default identifier counts as none: callers that send it are not matched to one another's
    // object, and a new object is not given it explicitly.
    const bool identified = !identifier.empty() && identifier != TIDData::kDefaultID;
    if (identified) {
        if (const auto all = AllObjects()) object = all->FindIDWithNoPort(identifier);
    }
    bool created = false;
    if (!object) {
        const std::string suffix =
            context->ExceptedConnection() ? context->Context()->PeerAddress() : std::string();
        object = CreateUnknownObject(identified ? identifier : std::string_view(), suffix);
        created = object != nullptr;
    }
    // Reached when the pool is used up or one of the object lists is absent.
    if (!object) {
        // The communicator is told to hang up; one that does not is closed by the time-out.
        context->SetStatus(scServerWrongId);
        FController.Messenger().AddPacketInQueue(
            TContextInfo::HangUpItems(Utf8ToCp1251(UserPassword())), uidMessage,
            context->Settings().ServerReadTimeOut, context);
        return nullptr;
    }
    LinkConnection(context, object);
    // An object found by its identifier is not queried again. The query comes after LinkConnection
    // because it is sent on the object's external stream, not on the context itself.
    if (created && FProject.RequestPhonesUnknComm && !context->ExceptedConnection() &&
        !context->EthernetModem()) {
        FController.Messenger().AddPacketInQueue(
            PhoneQueryItems(Utf8ToCp1251(object->ID().Password())), uidQuery,
            context->Settings().ServerReadTimeOut, ObjectStream(object, object->Extern()));
    }
    return object;
}

}  // namespace identsrv

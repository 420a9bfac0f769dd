#include "server/ContextInfo.h"

#include <array>
#include <utility>

#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "protocol/DeviceCommands.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// The reason of each status, the last part of a closing line.
constexpr std::array<const char*, kStatusContextCount> kReasons = {
    "неизвестной причине",
    "",
    "",
    "",
    "инициативе клиента",
    "инициативе сервера",
    "причине окончания тайм-аута ожидания ответа на запрос",
    "причине неправильного ответа на запрос идентификации объекта",
    "команде оператора",
    "причине отсутствия объекта в таблице идентификации",
    "причине ответа коммуникатора на открытие канала связи \"Низкий уровень доступа\"",
    "команде оператора, клиентом",
    "причине того, что этот порт не сопоставлен ни с одним объектом",
    "команде диспетчерской службы",
    "команде диспетчерской службы, клиентом",
    "причине того, что внутренний порт объекта уже занят",
};

// The ending completes the Russian verb: "то" gives "Закрыто" for a connection that is closed,
// "вается" gives "Закрывается" for one still being closed.
std::string Closed(const char* ending, int32_t index, const std::string& name,
                   const std::string& portKind, const char* reason) {
    return FormatText("Закры%s соединение № %d %s по %s, по %s", ending, index, name.c_str(),
                      portKind.c_str(), reason);
}

}  // namespace

void TContextList::Add(const std::shared_ptr<TContextInfo>& context) {
    std::lock_guard lock(FLock);
    FContexts.emplace(context->FSequence, context);
}

void TContextList::Remove(const TContextInfo* context) {
    std::lock_guard lock(FLock);
    // Erasing by number makes removal of an absent context harmless.
    FContexts.erase(context->FSequence);
}

bool TContextList::Contains(const TContextInfo* context) const {
    std::lock_guard lock(FLock);
    // The number is read through the pointer, so the context must still be alive even when it is
    // no longer listed.
    return FContexts.count(context->FSequence) != 0;
}

// Copies the shared pointers, so callers can walk the contexts without the lock and none of them
// vanishes meanwhile. A context in the copy may have been destroyed since and has to be checked
// with Destroyed().
std::vector<std::shared_ptr<TContextInfo>> TContextList::Snapshot() const {
    std::lock_guard lock(FLock);
    std::vector<std::shared_ptr<TContextInfo>> contexts;
    contexts.reserve(FContexts.size());
    for (const auto& [key, context] : FContexts) contexts.push_back(context);
    return contexts;
}

size_t TContextList::Count() const {
    std::lock_guard lock(FLock);
    return FContexts.size();
}

std::shared_ptr<TContextInfo> TContextInfo::Create(const TTcpConnectionPtr& connection,
                                                   std::shared_ptr<const TServerSettings> settings,
                                                   TContextList& list,
                                                   TUserDataMessenger& messenger) {
    auto context = std::make_shared<TContextInfo>(TPrivate{}, connection, std::move(settings), list,
                                                  messenger);
    // The user data is what GetContextInfo() later finds in the connection's event handlers.
    connection->SetUserData(context);
    list.Add(context);
    return context;
}

// The first port list that matches decides the kind, so the order of the tests matters. A port in
// none of the lists is taken as an object's internal port; whether such an object exists is found
// out later, when the client is linked.
TContextInfo::TContextInfo(TPrivate, const TTcpConnectionPtr& connection,
                           std::shared_ptr<const TServerSettings> settings, TContextList& list,
                           TUserDataMessenger& messenger)
    : FSequence(list.NextSequence()),
      FIndex(static_cast<int32_t>(static_cast<uint32_t>(FSequence))),
      FContext(connection),
      FSettings(std::move(settings)),
      FList(list),
      FMessenger(messenger) {
    const uint16_t port = connection->LocalPort();
    if (FSettings->IsUnknownPort(port)) {
        const auto all = AllObjects();
        // A port from the pool for unknown communicators may have been given to an object since
        // the start; then it serves that object's clients. Without an object the connection is
        // marked as not allowed.
        if (all && all->FindPort(port)) {
            FConnectionType = ctInternal;
        } else {
            FConnectionType = ctUndefine;
            FAllowed = false;
        }
    } else if (FSettings->IsManagerPort(port)) {
        FConnectionType = ctManager;
    } else if (FSettings->IsGsmPort(port)) {
        FConnectionType = ctExternal;
        FExceptedConnection = FSettings->IsExceptedAddress(connection->PeerAddress());
    } else if (FSettings->IsEthernetPort(port)) {
        FConnectionType = ctExternal;
        FEthernetModem = true;
    } else {
        FConnectionType = ctInternal;
    }
}

TContextInfo::~TContextInfo() = default;

std::shared_ptr<TContextInfo> TContextInfo::GetContextInfo(const TTcpConnectionPtr& connection) {
    if (!connection) return nullptr;
    auto context = std::static_pointer_cast<TContextInfo>(connection->UserData());
    // A destroyed context counts as none, even in the short time before its user data is cleared.
    return context && !context->Destroyed() ? context : nullptr;
}

// The caller must hold its own shared pointer: the list's reference is dropped before the
// connection is used for the last time.
void TContextInfo::Destroy() {
    // The exchange lets one caller through, and it marks the context before taking it apart, so
    // other threads see it as gone from here on.
    if (FDestroyed.exchange(true)) return;
    FMessenger.RemoveStream(this);
    ClearFieldsData(static_cast<const void*>(this));
    FList.Remove(this);
    FContext->SetUserData(nullptr);
}

std::shared_ptr<TTreeNodeData> TContextInfo::Owner() const {
    std::lock_guard lock(FOwnerLock);
    // The reference is weak: a connection does not keep its object alive, and the result is null
    // once the object is deleted.
    return FOwner.lock();
}

void TContextInfo::SetOwner(const std::shared_ptr<TTreeNodeData>& owner) {
    std::lock_guard lock(FOwnerLock);
    FOwner = owner;
}

void TContextInfo::SetStatus(TStatusContext value) {
    if (FStatus.exchange(value) == value) return;
    Report(value);
}

void TContextInfo::ChangeStatus(TStatusContext from, TStatusContext to) {
    if (from == to || !FStatus.compare_exchange_strong(from, to)) return;
    Report(to);
}

void TContextInfo::Report(TStatusContext value) {
    Count(value);
    try {
        TStatusLine line = BuildStatusLine(value);
        if (line.Text.empty()) return;
        TLogBoxData data;
        if (line.WithContext)
            data = shared_from_this();
        else
            data = Owner();
        AddToLogBox(line.Text, line.Type, std::move(data));
    } catch (...) {
        // Only the line is lost; the status stays set.
    }
}

void TContextInfo::Count(TStatusContext status) const {
    const auto owner = Owner();
    // Reaching scNormal on an external connection is what counts as an identification; on an
    // internal port it is just a client connecting.
    if (status == scNormal && FConnectionType == ctExternal) {
        ServerCounters().CountIdentification();
        if (owner) owner->Counters().Get().CountIdentification(SystemNowMs());
    } else if (const auto refusal = RefusalOf(status)) {
        // Without an owner the server's counter alone moves. A busy internal port is such a case,
        // so LinkInternal() in the controller counts it for the object itself.
        ServerCounters().CountRefusal(*refusal);
        if (owner) owner->Counters().Get().CountRefusal(*refusal);
    }
}

TContextInfo::TStatusLine TContextInfo::BuildStatusLine(TStatusContext status) const {
    const uint16_t localPort = FContext->LocalPort();
    const bool bound = !FContext->PeerAddress().empty();
    const std::string address =
        bound ? FContext->PeerAddress() + ":" + std::to_string(localPort) : std::string("???");
    const auto owner = Owner();
    const std::string name =
        owner ? std::string("\"").append(owner->Name()).append("\"") : std::string();
    std::string portKind;
    switch (FConnectionType) {
        case ctUndefine:
            portKind = FormatText("порту %d", localPort);
            break;
        case ctInternal:
            portKind = "внутреннему порту";
            break;
        case ctExternal:
            portKind = "внешнему порту";
            break;
        case ctManager:
            break;
    }
    switch (status) {
        case scOpenChannelMode:
            if (bound) {
                return {FormatText("Канал связи закрыт с коммуникатором GSM Nadir-1. Открываем "
                                   "канал связи № %d по внешнему порту %d.",
                                   FIndex, localPort),
                        lbInfo, true};
            }
            // A connection that has lost its peer writes the opening line with "???" in both
            // modes.
            [[fallthrough]];
        case scIdentifyMode:
            return {FormatText("Открыто внешнее соединение № %d %s. Запускается процедура "
                               "идентификации.",
                               FIndex, address.c_str()),
                    lbInfo, true};
        case scNormal:
            if (FConnectionType == ctInternal) {
                return {FormatText("Открыто соединение № %d %s по внутреннему порту %d.", FIndex,
                                   name.c_str(), owner ? owner->Port() : 0),
                        lbNotice, false};
            }
            if (FConnectionType == ctExternal) {
                if (owner && !owner->MarkAsUnknown()) {
                    return {FormatText("Идентифицирован объект по соединению № %d %s.", FIndex,
                                       name.c_str()),
                            lbNotice, false};
                }
                return {FormatText("Произведено подключение неизвестного коммуникатора %s по "
                                   "соединению № %d.",
                                   name.c_str(), FIndex),
                        lbNotice, false};
            }
            return {};
        case scServerReadTimeOut:
            if (owner) {
                return {Closed("то", FIndex, name, portKind, "причине \"зависания\" процесса"),
                        lbNotice, false};
            }
            return {Closed("то", FIndex, name, portKind, kReasons[status]), lbNotice, true};
        case scServerWrongId:
        case scServerOperatorInitClient:
            return {Closed("вается", FIndex, name, portKind, kReasons[status]), lbInfo, false};
        case scInternPortBusy:
            return {
                FormatText("Закрыто соединение №%d по внутреннему порту %d по причине того, что "
                           "внутренний порт объекта уже занят",
                           FIndex, localPort),
                lbInfo, false};
        default:
            return {Closed("то", FIndex, name, portKind,
                           status < kStatusContextCount ? kReasons[status] : kReasons[0]),
                    lbNotice, false};
    }
}

bool TContextInfo::Connected() {
    return FContext->Connected();
}

bool TContextInfo::InputBufferIsEmpty() {
    return FContext->InputSize() == 0;
}

bool TContextInfo::Read(std::string& s) {
    s = FContext->Read();
    return !s.empty();
}

bool TContextInfo::Write(std::string_view s) {
    // A write over the high-water mark is queued all the same; only a closing connection
    // refuses it.
    return FContext->Write(s) || FContext->Connected();
}

// The string may be moved from whatever the result, so callers must not use it again.
bool TContextInfo::WriteOwned(std::string&& s) {
    return FContext->WriteOwned(std::move(s)) || FContext->Connected();
}

void TContextInfo::Close(TStatusContext status, TIOStream& stream) {
    if (Destroyed()) return;
    // The status goes first: the disconnect handler keeps a closing reason it finds, but would
    // replace scNormal with the client's initiative.
    SetStatus(status);
    switch (status) {
        case scUndefine:
        case scIdentifyMode:
        case scOpenChannelMode:
        case scNormal:
            // These are not closing statuses, so the connection stays open and just the status
            // changes.
            return;
        case scServerWrongId:
        case scServerOperatorInitClient:
        case scManagerOperatorInitClient: {
            TTreeNodeData* owner = stream.Owner();
            // Turns the raw owner pointer into a shared one for the life of the request; it is
            // null for a stream without an object or when the object is already being deleted.
            const auto keeper = owner ? owner->weak_from_this().lock() : nullptr;
            // The object's own password opens the channel; without an object the general user
            // password is used. Both are converted from UTF-8 to CP1251.
            const std::string password =
                keeper ? Utf8ToCp1251(keeper->ID().Password()) : Utf8ToCp1251(UserPassword());
            TUserDataStream target;
            if (keeper)
                target = ObjectStream(keeper, stream);
            else
                target = std::shared_ptr<TIOStream>(std::shared_ptr<TIOStream>(), &stream);
            // The socket is not closed here. The device is told to end the connection, and
            // OnDisconnect() finishes the work when it does.
            FMessenger.AddPacketInQueue(HangUpItems(password), uidMessage,
                                        FSettings->ServerReadTimeOut, std::move(target));
            return;
        }
        default:
            FContext->Close();
            return;
    }
}

std::optional<TStatusContext> TContextInfo::ContextStatus() const {
    if (Destroyed()) return std::nullopt;
    return Status();
}

void TContextInfo::Poke() {
    // Bytes already buffered raise no new event, so the handler is scheduled by hand, with no
    // delay but not from within this call.
    if (FContext->InputSize() > 0) FContext->RunDataHandlerAfter(std::chrono::milliseconds(0));
}

// Stops reading from source while this connection has too much unsent output, so a fast sender
// cannot fill memory through a slow receiver.
void TContextInfo::Throttle(const std::shared_ptr<TIOEndpoint>& source) {
    if (!FContext->Congested()) return;
    // Pausing comes before the drain callback is set; the other way round a quick drain could
    // resume first and leave source paused. The weak pointers keep neither side alive. The
    // progress function reports the last send, or the present time once this connection is gone.
    source->PauseInput([weak = std::weak_ptr<TTcpConnection>(FContext)] {
        const auto connection = weak.lock();
        return connection ? connection->LastSent() : std::chrono::steady_clock::now();
    });
    FContext->OnDrained([weak = std::weak_ptr<TIOEndpoint>(source)] {
        if (const auto paused = weak.lock()) paused->ResumeInput();
    });
}

void TContextInfo::PauseInput(TDrainProgress progress) {
    FContext->PauseReading(std::move(progress));
}

void TContextInfo::ResumeInput() {
    FContext->ResumeReading();
}

std::vector<std::string> TContextInfo::HangUpItems(std::string_view password) {
    return {OpenChannelPacket(password), std::string(device::kEndConnection)};
}

}  // namespace identsrv

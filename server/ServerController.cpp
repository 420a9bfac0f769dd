#include "server/ServerController.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/FormatText.h"
#include "platform/LocalTime.h"
#include "platform/MainThreadDispatcher.h"
#include "project/ProjectFile.h"
#include "protocol/DeviceCommands.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

// Takes the kind of port, its number and whose it is, in that order; the last may be empty.
constexpr const char* kPortTaken = "%s %d %s уже занят или исключён данным приложением";
constexpr const char* kManagerRefused =
    "Отклонено подключение к порту диспетчерской службы с адреса %s: адрес не в списке "
    "разрешённых";
constexpr const char* kManagerFlooded =
    "Закрыто подключение к порту диспетчерской службы с адреса %s: команда длиннее %d байт";
constexpr const char* kStalledClient =
    "Внутренний порт %d объекта \"%s\" освобождён: данные клиента не были приняты "
    "коммуникатором за %d мс";
// How often a connection whose bytes wait for the messenger looks again.
constexpr std::chrono::milliseconds kBusyRecheck{5};

// Runs work on the main thread and waits; on the calling thread when there is no main loop.
void OnMainThread(const std::function<void()>& work) {
    // Both ways return after work has run, so callers may capture their locals by reference.
    if (MainThreadDispatcher* dispatcher = MainDispatcher())
        dispatcher->RunAndWait(work);
    else
        work();
}

void PostTaken(const char* what, uint16_t port, const std::string& whose, TLogBoxData data = {}) {
    AddToLogBox(FormatText(kPortTaken, what, port, whose.c_str()), lbError, std::move(data));
}

}  // namespace

TServerController::TServerController(TCSRProjectFile& project, TUserDataMessenger& messenger,
                                     TContextList& contexts, TTcpLimits limits, unsigned threads)
    : FProject(project),
      FMessenger(messenger),
      FContexts(contexts),
      FServer(
          TTcpHandlers{
              [this](const TTcpConnectionPtr& connection) { OnConnect(connection); },
              [this](const TTcpConnectionPtr& connection) { OnData(connection); },
              [this](const TTcpConnectionPtr& connection) { OnDisconnect(connection); },
              [this](const TTcpConnectionPtr& connection, const std::string& message) {
                  OnException(connection, message);
              },
              [this](const std::shared_ptr<TTcpBinding>& binding) { return PartnerOf(binding); }},
          limits, threads),
      FSettings(std::make_shared<TServerSettings>()) {
    Launch();
}

TServerController::~TServerController() {
    // The service ends before the server stops; in the other order a start step could still run on
    // a server just stopped.
    Terminate();
    FServer.Stop();
}

// Reads the project on the caller's thread and leaves the result for DoStart(). When the project
// cannot be read, the error is logged and no start is requested.
void TServerController::Start() {
    try {
        auto settings = std::make_shared<TServerSettings>(TServerSettings::FromProject(FProject));
        std::lock_guard lock(FSettingsLock);
        // The allowed addresses do not come from the project, so they are merged in here. A later
        // change of the list waits for the next Start().
        settings->ManagerAllowedAddresses = FManagerAllowedAddresses;
        FPending = std::move(settings);
        FPendingFreePorts = FProject.FreePortSettings();
    } catch (const std::exception& e) {
        AddToLogBox(e.what(), lbError);
        return;
    }
    TCustomThreadService::Start();
}

// Holds the worker in the running and idle modes until WakeUp().
void TServerController::WaitNextStep() {
    std::unique_lock lock(FWakeLock);
    const TThreadServiceMode mode = Mode();
    // Starting and stopping move on by themselves; an ending worker does not wait.
    if (!FWoken && !Terminated() && (mode == smRun || mode == smIdle))
        FWake.wait(lock, [this] { return FWoken; });
    FWoken = false;
}

void TServerController::WakeUp() {
    {
        std::lock_guard lock(FWakeLock);
        // Set under the lock, so it cannot slip in between the worker's test of the flag and its
        // falling asleep.
        FWoken = true;
    }
    FWake.notify_one();
}

void TServerController::SetManagerAllowedAddresses(std::vector<std::string> addresses) {
    std::lock_guard lock(FSettingsLock);
    FManagerAllowedAddresses = std::move(addresses);
}

void TServerController::TakeRunningSettings() {
    TServerSettings taken;
    try {
        taken = TServerSettings::FromProject(FProject);
    } catch (const std::exception& e) {
        AddToLogBox(e.what(), lbError);
        return;
    }
    std::lock_guard lock(FSettingsLock);
    auto settings = std::make_shared<TServerSettings>(*FSettings);
    settings->ServerReadTimeOut = taken.ServerReadTimeOut;
    settings->ExceptionIpList = std::move(taken.ExceptionIpList);
    settings->ExceptionPorts = std::move(taken.ExceptionPorts);
    FSettings = std::move(settings);
}

// The caller's pointer stays valid when a later start or stop puts another set in place.
std::shared_ptr<const TServerSettings> TServerController::Settings() const {
    std::lock_guard lock(FSettingsLock);
    return FSettings;
}

bool TServerController::ServerActive() const {
    return FActive.load();
}

// Binds the objects' ports first, then the external ones and the manager's, and fills the pool for
// unknown communicators from what is left. A port that cannot be bound is reported and skipped.
// Nothing listens until FServer.Start().
void TServerController::DoStart() {
    if (FActive.load()) {
        Stop();
        return;
    }
    std::shared_ptr<TServerSettings> settings;
    std::optional<TFreePortSettings> freePorts;
    {
        std::lock_guard lock(FSettingsLock);
        // Works on a copy, so filling the pool below does not alter the pending settings. Without
        // pending ones the defaults apply.
        settings = FPending ? std::make_shared<TServerSettings>(*FPending)
                            : std::make_shared<TServerSettings>();
        freePorts = FPendingFreePorts;
        // Published before the first AddPort(), because that takes the excluded ports and the
        // interface from Settings().
        FSettings = settings;
    }
    // The GSM list is required, even when Ethernet ports are set.
    if (settings->ExternalListGSM.empty()) {
        AddToLogBox("Ошибка! список внешних портов пуст", lbError);
        Stop();
        return;
    }

    size_t objectCount = 0;
    if (const auto all = AllObjects()) {
        const auto objects = all->Snapshot();
        objectCount = objects.size();
        for (const auto& object : objects) {
            // Objects without a port, or whose internal port is not kept open at all times, get no
            // binding at the start.
            if (object->Port() == 0 || object->InternPortMode() != ipmAlways) continue;
            if (auto binding = AddPort(*object))
                object->SetInternBinding(std::move(binding));
            else
                PostTaken("Внутренний порт", object->Port(), "объекта " + object->FullPathAndName(),
                          object);
        }
    }
    for (const uint16_t port : settings->ExternalListGSM) {
        if (!AddPort(port)) PostTaken("Внешний порт GSM коммуникатора ", port, "");
    }
    for (const uint16_t port : settings->ExternalListEth) {
        if (!AddPort(port)) PostTaken("Внешний порт Ethernet модема ", port, "");
    }
    // The range is checked before narrowing: 65537 would otherwise become port 1.
    if (settings->ManagerEnabled && settings->ManagerPort > 0 && settings->ManagerPort <= 0xFFFF) {
        const auto port = static_cast<uint16_t>(settings->ManagerPort);
        if (!AddPort(port)) PostTaken("Порт службы диспетчера", port, "");
    }
    // Comes after the fixed ports are bound, so that the pool cannot take one of them.
    FillUnknownPorts(*settings, freePorts);
    if (settings->UnknownPorts.empty() && objectCount == 0) {
        AddToLogBox("Не задан ни один порт для прослушивания", lbError);
        ClearBindings();
        Stop();
        return;
    }

    if (!FServer.Bindings().empty()) {
        // The views are filled before the server starts: at this point no object has a connection,
        // and afterwards clients may arrive at once.
        if (const auto all = AllObjects()) {
            const auto unactive = ViewList(vsUnactive);
            const auto bleached = ViewList(vsBleachedUnactive);
            all->ForEach([&](const TTreeNodeDataList::TObject& object) {
                if (unactive) unactive->AddWithoutRefresh(object);
                if (bleached && object->BrushingColor() == clWindow)
                    bleached->AddWithoutRefresh(object);
            });
        }
        if (FServer.Start()) {
            // Clients may be accepted before this is set; OnConnect() goes by the mode, not by
            // this flag.
            FActive.store(true);
        } else {
            AddToLogBox(
                "Не удалось запустить сервер. Возможно, что заданные внутренние или внешние порты "
                "уже заняты другими приложениями",
                lbError);
            // Reports the bindings that failed, before Stop() closes those that did open.
            for (const auto& binding : FServer.Bindings()) {
                if (!binding->LastError().empty() && !binding->Listening())
                    AddToLogBox(binding->LastError(), lbError);
            }
            FServer.Stop();
        }
    }
    if (FActive.load()) {
        ChangeMode(smStart, smRun);
    } else {
        // Frees the ports in the books too, or the next start would find them taken.
        ClearBindings();
        Stop();
    }
}

// Closes the server, then empties the views, the pool, the messenger's queue and the objects'
// streams. A failure to close does not skip the cleaning up; it is thrown again at the end.
void TServerController::DoStop() {
    std::string failure;
    try {
        FServer.Stop();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    FActive.store(false);
    try {
        if (const auto list = ViewList(vsUnactive)) list->ClearWithoutRefresh();
        if (const auto list = ViewList(vsBleachedUnactive)) list->ClearWithoutRefresh();
        ClearBindings();
        {
            std::lock_guard lock(FSettingsLock);
            // A changed copy replaces the settings, so a handler still holding the old set sees no
            // change under its hands.
            auto settings = std::make_shared<TServerSettings>(*FSettings);
            settings->UnknownPorts.clear();
            FSettings = std::move(settings);
        }
        // The project's pool is touched on the main thread, here as in FillUnknownPorts().
        OnMainThread([this] { FProject.UnknownPorts.Clear(); });
        FMessenger.Clear();
        if (const auto all = AllObjects()) {
            for (const auto& object : all->Snapshot()) {
                object->Extern().Clear();
                object->Intern().Clear();
                // ClearBindings() has removed the binding from the server, so the object must not
                // go on using it.
                object->SetInternBinding(nullptr);
            }
        }
    } catch (...) {
        AddToLogBox("Error message \"TServerController.DoStop\"", lbError);
    }
    // Reached after a failed cleaning up as well, so the service does not stay in smStop.
    ChangeMode(smStop, smIdle);
    // The exception's text is kept but not its type.
    if (!failure.empty()) throw std::runtime_error(failure);
}

// Picks up to BeginWithUnknownCount free ports from BeginWithUnknown on, in the order of the
// candidate list. With 5000 and a count of 3, candidates 4998, 5000, 5001, 5002, 5003 and port
// 5001 already bound, the pool is 5000, 5002, 5003. The ports are listed here, not bound.
void TServerController::FillUnknownPorts(TServerSettings& settings,
                                         const std::optional<TFreePortSettings>& freePorts) {
    settings.UnknownPorts.clear();
    // A zero first port or a count of zero or less leaves the pool empty.
    if (settings.BeginWithUnknown != 0 && settings.BeginWithUnknownCount > 0) {
        const TIntList candidates = FreePortList(freePorts);
        for (const int32_t value : candidates.Values()) {
            if (settings.UnknownPorts.size() >= static_cast<size_t>(settings.BeginWithUnknownCount))
                break;
            if (value < settings.BeginWithUnknown) continue;
            const auto port = static_cast<uint16_t>(value);
            bool available = false;
            {
                // The lock covers the look into the controller's own books; the server's check of
                // the port runs without it.
                std::lock_guard lock(FBindingsLock);
                available = PortAvailable(port);
            }
            if (available && FServer.PortAvailable(settings.IpInterface, port))
                settings.UnknownPorts.push_back(port);
        }
    }
    TIntList pool;
    for (const uint16_t port : settings.UnknownPorts) pool.Add(port);
    // An empty pool is handed over too, and replaces one left from before.
    OnMainThread([this, &pool] { FProject.UnknownPorts = pool; });
}

// The caller must hold FBindingsLock, since FBoundPorts is read here. Port 0 means no port and is
// never available.
bool TServerController::PortAvailable(uint16_t port) const {
    if (port == 0) return false;
    return !Settings()->ExceptionPorts.count(port) && !FBoundPorts.count(port);
}

// Checks and takes the port under one lock, so two threads cannot bind the same one. Null means
// the port is excluded or already bound.
std::shared_ptr<TTcpBinding> TServerController::AddBinding(uint16_t port) {
    std::lock_guard lock(FBindingsLock);
    if (!PortAvailable(port)) return nullptr;
    auto binding = FServer.AddBinding(Settings()->IpInterface, port);
    // Recorded after the server has accepted the binding: if that throws, the port stays free.
    FBoundPorts.insert(port);
    return binding;
}

// An exception and a taken port give the same false, and the caller reports both with one message.
bool TServerController::AddPort(uint16_t port) {
    try {
        return AddBinding(port) != nullptr;
    } catch (...) {
        return false;
    }
}

// The binding is returned, not stored: the caller hands it to the object, which needs it to open
// and close the port later.
std::shared_ptr<TServerBinding> TServerController::AddPort(TTreeNodeData& object) {
    try {
        auto binding = AddBinding(object.Port());
        return binding ? std::make_shared<TServerBinding>(std::move(binding)) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool TServerController::StartListeningSocket(TServerBinding& binding) {
    return FServer.StartListening(binding.Tcp);
}

bool TServerController::StopListeningSocket(TServerBinding& binding) {
    FServer.StopListening(binding.Tcp);
    return true;
}

bool TServerController::Listening(const TServerBinding& binding) const {
    return FServer.Listening(binding.Tcp);
}

void TServerController::DeleteBinding(TServerBinding& binding) {
    std::lock_guard lock(FBindingsLock);
    // The port is freed only when the server still had this binding, so deleting it twice cannot
    // free a port that a newer binding has taken.
    if (FServer.RemoveBinding(binding.Tcp)) FBoundPorts.erase(binding.Tcp->Port());
}

// Clears the server's bindings and the record of ports together, under the lock that AddBinding()
// takes.
void TServerController::ClearBindings() {
    std::lock_guard lock(FBindingsLock);
    FServer.RemoveAllBindings();
    FBoundPorts.clear();
}

// Tries the configured ports without binding them for use, and goes on after a failure so that one
// run reports every unusable port. The settings are read afresh from the project, not taken from
// the running server. onWait runs before each port, which lets the caller stay responsive or show
// progress.
bool TServerController::Test(const std::function<void()>& onWait) {
    TServerSettings settings;
    try {
        settings = TServerSettings::FromProject(FProject);
    } catch (const std::exception& e) {
        AddToLogBox(e.what(), lbError);
        return false;
    }
    const auto wait = [&] {
        if (onWait) onWait();
    };
    // Goes by the exclusions and the server's own check; FBoundPorts is not consulted.
    const auto usable = [&](uint16_t port) {
        return !settings.ExceptionPorts.count(port) &&
               FServer.PortAvailable(settings.IpInterface, port);
    };
    bool result = true;
    if (const auto all = AllObjects()) {
        for (const auto& object : all->Snapshot()) {
            wait();
            if (!usable(object->Port())) {
                AddToLogBox(FormatText("Внутренний порт %d объекта \"%s\" уже занят системой или "
                                       "исключен",
                                       object->Port(), object->FullPathAndName().c_str()),
                            lbError, object);
                result = false;
            }
        }
    }
    for (const auto* ports : {&settings.ExternalListGSM, &settings.ExternalListEth}) {
        for (const uint16_t port : *ports) {
            wait();
            if (!usable(port)) {
                AddToLogBox(FormatText("Внешний порт %d уже занят системой или исключен", port),
                            lbError);
                result = false;
            }
        }
    }
    return result;
}

void TServerController::OnConnect(const TTcpConnectionPtr& connection) {
    // The first ports listen while the start opens the others: what they accept is served as
    // when running, so that no communicator waits for a request that never comes.
    const TThreadServiceMode mode = Mode();
    // A connection arriving in another mode gets no context: OnData() closes it when bytes come,
    // and OnDisconnect() passes over it.
    if (mode != smRun && mode != smStart) return;
    std::shared_ptr<TContextInfo> context;
    try {
        context = TContextInfo::Create(connection, Settings(), FContexts, FMessenger);
        // Counted before the checks below, so connections that are then refused are included.
        ServerCounters().CountAccepted(context->ConnectionType());
        if (!context->Allowed()) {
            // Set before closing, so that OnDisconnect() keeps this reason and does not put it
            // down to the client.
            context->SetStatus(scNotAllowedConnection);
            connection->Close();
            return;
        }
        switch (context->ConnectionType()) {
            case ctInternal:
                LinkInternal(context);
                break;
            case ctExternal:
                // A connection from an excepted address is not asked to identify itself; the log
                // box gets the default ID together with the context.
                if (context->ExceptedConnection())
                    AddToLogBox(TIDData::kDefaultID, lbLinkWithoutReply, context);
                else
                    QueueIdentification(context);
                break;
            case ctManager:
                if (!context->Settings().IsManagerAddressAllowed(connection->PeerAddress())) {
                    // No status stands for this refusal, so it is counted directly.
                    ServerCounters().CountRefusal(TRefusal::ManagerAddress);
                    AddToLogBox(FormatText(kManagerRefused, connection->PeerAddress().c_str()),
                                lbError);
                    // Without its context the connection reports no closing to the manager.
                    context->Destroy();
                    connection->Close();
                    return;
                }
                // The manager protocol works on the connection itself, so the entry carries that
                // and not the context.
                AddToLogBox("", lbManagerOpened, connection);
                break;
            case ctUndefine:
                break;
        }
    } catch (...) {
        // The context is already listed and tied to the connection, so it has to be taken out
        // before the exception goes on.
        if (context) {
            AddToLogBox(
                FormatText("Закрыто соединение № %d по инициативе клиента", context->Index()),
                lbInfo);
            context->Destroy();
        }
        throw;
    }
}

TTcpConnectionPtr TServerController::PartnerOf(const std::shared_ptr<TTcpBinding>& binding) {
    const auto all = AllObjects();
    const auto object = all ? all->FindPort(binding->Port()) : nullptr;
    if (!object) return nullptr;
    const auto external = std::dynamic_pointer_cast<TContextInfo>(object->Extern().IOStream());
    return external ? external->Context() : nullptr;
}

// Attaches a client to the object whose internal port it came in on, one client per object.
void TServerController::LinkInternal(const std::shared_ptr<TContextInfo>& context) {
    const auto all = AllObjects();
    const auto object = all ? all->FindPort(context->Context()->LocalPort()) : nullptr;
    if (!object) {
        // The port may belong to no object, since the context takes unlisted ports as internal.
        context->SetStatus(scServerInit);
        context->Context()->Close();
        return;
    }
    {
        // Testing the stream and attaching to it must be one step: two clients connecting together
        // would otherwise both find it free.
        std::lock_guard lock(FInternAttachLock);
        if (object->Intern().TypeIOStream() != tioNoObject) {
            // The context takes no owner: the refusal is the object's all the same.
            object->Counters().Get().CountRefusal(TRefusal::InternPortBusy);
            context->SetStatus(scInternPortBusy);
            context->Context()->Close();
            return;
        }
        // The owner is set first: OnData() relays only when the owner is known and its stream
        // holds this very context.
        context->SetOwner(object);
        object->Intern().SetIOStream(context);
    }
    // A client whose bytes the communicator does not take (it may have left meanwhile, which
    // cannot be seen while it is not read) holds the port no longer than the server read
    // time-out.
    context->Context()->SetStallLimit(
        std::chrono::milliseconds(context->Settings().ServerReadTimeOut));
    // Comes after the owner is set, because the log line names the object and its port.
    context->SetStatus(scNormal);
}

// Queues the first exchange with a communicator. An Ethernet modem gets an empty request and a
// text reply is expected; a GSM one is sent the identification packet. Both have the server read
// time-out to reply.
void TServerController::QueueIdentification(const std::shared_ptr<TContextInfo>& context) {
    const uint32_t timeOut = context->Settings().ServerReadTimeOut;
    if (context->EthernetModem())
        FMessenger.AddInQueue("", uidEthernetModem, TReplyForm::Text, timeOut, context);
    else
        FMessenger.AddPacketInQueue({std::string(device::kIdentificationRequest)}, uidIdentify,
                                    timeOut, context);
    context->SetStatus(scIdentifyMode);
}

void TServerController::OnData(const TTcpConnectionPtr& connection) {
    if (connection->InputSize() == 0) return;
    const auto context = TContextInfo::GetContextInfo(connection);
    // The connection was refused or its context destroyed, so nobody is left to take the bytes.
    if (!context) {
        connection->Close();
        return;
    }
    switch (context->ConnectionType()) {
        case ctInternal: {
            const auto owner = context->Owner();
            // A client that is not the one attached to the object must not feed its stream.
            if (!owner || owner->Intern().IOStream() != context) return;
            // New bytes from the client end the pause between answers: with the time at 0 the test
            // for external data lets the next answer through at once.
            owner->SetInterAnswerFixTime(0);
            // The communicator's answer held back by the pause may go now.
            if (const auto external = owner->Extern().IOStream()) external->Poke();
            owner->Intern().SendDataTo(&owner->Extern());
            return;
        }
        case ctExternal: {
            const auto owner = context->Owner();
            if (!owner || owner->Extern().IOStream() != context) {
                // Being identified, or parked behind another connection: the messenger reads
                // the reply; a parked connection is relayed once it is attached.
                FMessenger.InputArrived(context.get());
                return;
            }
            // Spaces out the answers passed to the client. The time is in days, so the difference
            // times 86,400,000 gives milliseconds: with a pause of 200 and 150.4 ms gone, 49.6
            // remain.
            const double fixTime = owner->InterAnswerFixTime();
            const int32_t pause = owner->InterAnswerTimeout();
            if (fixTime > 0 && pause > 0) {
                const double elapsed = (Now() - fixTime) * 86'400'000.0;
                if (elapsed < pause) {
                    // Rounded up, 49.6 to 50, so the handler does not come back just before the
                    // pause is over. The bytes stay in the connection's buffer until then.
                    connection->RunDataHandlerAfter(std::chrono::milliseconds(
                        static_cast<int64_t>(std::ceil(pause - elapsed))));
                    return;
                }
            }
            owner->SetInterAnswerFixTime(Now());
            TIOStream& external = owner->Extern();
            // While the messenger has a request on this stream the bytes may be its reply, so they
            // are offered to it and not relayed. The recheck picks up what it leaves.
            if (FMessenger.StreamBusy(&external)) {
                FMessenger.InputArrived(&external);
                connection->RunDataHandlerAfter(kBusyRecheck);
                return;
            }
            external.SendDataTo(&owner->Intern());
            return;
        }
        case ctManager:
            TakeManagerCommand(connection);
            return;
        case ctUndefine:
            return;
    }
}

void TServerController::TakeManagerCommand(const TTcpConnectionPtr& connection) {
    // The limit applies to what has gathered unread, and is tested first, so an oversized command
    // ends the connection even when replies are piling up.
    if (connection->InputSize() > kManagerCommandCap) {
        AddToLogBox(FormatText(kManagerFlooded, connection->PeerAddress().c_str(),
                               static_cast<int>(kManagerCommandCap)),
                    lbError);
        connection->Abort("a manager command longer than the limit");
        return;
    }
    if (connection->Congested()) {
        // Replies pile up on a client that does not read them: nothing more is read from it until
        // they have gone out.
        connection->PauseReading();
        // Bytes that arrived before the pause raise no new event, so the handler is run again by
        // hand after reading resumes.
        connection->OnDrained([connection] {
            connection->ResumeReading();
            connection->RunDataHandlerAfter(std::chrono::milliseconds(0));
        });
        return;
    }
    // One command at a time waits for the main thread; the manager protocol resumes reading once
    // it has answered.
    connection->PauseReading();
    // Posted after the pause, so the answer's resume cannot come before it and leave the
    // connection unread.
    AddToLogBox(connection->Read(), lbManagerCommand, connection);
}

void TServerController::OnDisconnect(const TTcpConnectionPtr& connection) {
    const auto context = TContextInfo::GetContextInfo(connection);
    if (!context) return;
    try {
        if (context->ConnectionType() == ctManager) {
            FMessenger.RemoveStream(connection.get());
            AddToLogBox("", lbManagerClosed, connection);
        } else {
            FMessenger.RemoveStream(context.get());
            // A close reason the main thread sets meanwhile wins over the peer's close.
            switch (const TStatusContext status = context->Status()) {
                case scIdentifyMode:
                case scOpenChannelMode:
                case scNormal:
                    context->ChangeStatus(
                        status, Mode() == smRun ? scClientInit : scServerOperatorInitServer);
                    break;
                case scServerWrongId:
                case scServerOperatorInitClient:
                    context->ChangeStatus(status, scClientInit);
                    break;
                default:
                    break;
            }
            if (const auto owner = context->Owner();
                owner && connection->CloseReason() == TTcpConnection::kStalledWhilePaused) {
                AddToLogBox(FormatText(kStalledClient, owner->Port(), owner->Name().c_str(),
                                       static_cast<int>(context->Settings().ServerReadTimeOut)),
                            lbError, owner);
            }
            if (const auto owner = context->Owner()) {
                TIOStream& stream =
                    context->ConnectionType() == ctInternal ? owner->Intern() : owner->Extern();
                if (context->ConnectionType() == ctInternal ||
                    context->ConnectionType() == ctExternal) {
                    // The object's requests go with the connection that carries them; a parked
                    // connection leaves those of the attached one alone.
                    if (stream.IOStream() == context) FMessenger.RemoveStream(&stream);
                    stream.Release(context.get());
                }
            }
        }
    } catch (...) {
        context->Destroy();
        throw;
    }
    context->Destroy();
}

void TServerController::OnException(const TTcpConnectionPtr& connection,
                                    const std::string& message) {
    // An error without a connection comes from the server as a whole and is logged as it is.
    if (connection)
        AddToLogBox(FormatText("Client %s:%d exception %s", connection->LocalAddress().c_str(),
                               connection->LocalPort(), message.c_str()),
                    lbError);
    else
        AddToLogBox(message, lbError);
}

}  // namespace identsrv

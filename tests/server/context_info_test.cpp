// Connection contexts on real loopback connections: the kind each port gives, and the event-log
// line of every status, also of a connection without a peer.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FormatText.h"
#include "platform/TcpServer.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/UserDataMessenger.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using test::Client;
using test::WaitFor;

// Accepts connections on loopback ports and gives each accepted connection a context under the
// settings of the test.
class ContextInfoThreaded : public ::testing::Test {
  protected:
    void SetUp() override {
        TTcpHandlers handlers;
        handlers.OnConnect = [this](const TTcpConnectionPtr& connection) {
            // The handler runs on a thread of the server while the test reads the same list, hence
            // the lock.
            std::lock_guard lock(FLock);
            FAccepted.push_back(connection);
        };
        FServer = std::make_unique<TTcpServer>(handlers, TTcpLimits{}, 1);
    }
    // FServer is declared before the lock and the list that its handler uses, so it would be
    // destroyed after them. Stopping it here comes while both still exist.
    void TearDown() override { FServer->Stop(); }

    // Picks a free loopback port and binds it. The tests bind their ports before the first
    // ContextOn, which starts the server.
    uint16_t Listen() {
        const uint16_t port = test::FreeFixedPort();
        FServer->AddBinding(test::kLoopback, port);
        return port;
    }

    // Connects to port and makes the context of the accepted connection.
    std::shared_ptr<TContextInfo> ContextOn(uint16_t port) {
        if (!FServer->Running()) FServer->Start();
        // Counted before the client connects: the server accepts on its own thread, so the
        // connection may show up only later. The tests connect one client at a time, so the last
        // entry is then the new one.
        const size_t before = Accepted().size();
        FClients.push_back(std::make_unique<Client>(port));
        EXPECT_TRUE(WaitFor([&] { return Accepted().size() > before; }));
        return TContextInfo::Create(Accepted().back(), Settings, Contexts, Messenger);
    }

    // Returns a copy made under the lock, so the caller can use it while the server adds more.
    std::vector<TTcpConnectionPtr> Accepted() {
        std::lock_guard lock(FLock);
        return FAccepted;
    }

    std::shared_ptr<test::TRecordingLogBox> LogBox = std::make_shared<test::TRecordingLogBox>();
    std::shared_ptr<TServerSettings> Settings = std::make_shared<TServerSettings>();
    TContextList Contexts;
    TUserDataMessenger Messenger;

  private:
    std::unique_ptr<TTcpServer> FServer;
    std::mutex FLock;
    std::vector<TTcpConnectionPtr> FAccepted;
    // Keeps the client ends open for the whole test; a closed client would end the connection
    // under its context.
    std::vector<std::unique_ptr<Client>> FClients;
    // The objects go before the connections and contexts.
    TLogBoxInstallation FLogBoxInstallation{LogBox};
    TRegistryLifetime FRegistry;
};

TEST_F(ContextInfoThreaded, ThePortDecidesTheKindOfConnection) {
    const uint16_t gsm = Listen(), eth = Listen(), manager = Listen(), pooled = Listen(),
                   strayPool = Listen(), objectPort = Listen(), both = Listen();
    // The last port is both in the GSM list and in the pool of unknown ports, to show which of the
    // two settings wins.
    Settings->ExternalListGSM = {gsm, both};
    Settings->ExternalListEth = {eth};
    Settings->ManagerEnabled = true;
    Settings->ManagerPort = manager;
    Settings->UnknownPorts = {pooled, strayPool, both};
    // Each client here comes from this address, so the exception can show for any port; the cases
    // expect it for the GSM port alone.
    Settings->ExceptionIpList = {"127.0.0.1"};
    const auto pooledObject = TTreeNodeData::Create();
    pooledObject->SetPort(pooled);
    // An object takes the manager's port too, so the manager case shows that the manager setting
    // goes before the objects.
    TTreeNodeData::Create()->SetPort(manager);

    struct Case {
        const char* name;
        uint16_t port;
        TConnectionType kind;
        bool allowed, ethernet, excepted;
    };
    // A pool port counts as internal once an object has it. A pool port without an object is
    // refused, even when it is in the GSM list as well, so the pool rule goes before the GSM list.
    const Case cases[] = {
        {"GSM port from an excepted address", gsm, ctExternal, true, false, true},
        {"Ethernet port: never excepted", eth, ctExternal, true, true, false},
        {"manager port, also an object's port", manager, ctManager, true, false, false},
        {"pool port of an object", pooled, ctInternal, true, false, false},
        {"pool port of no object", strayPool, ctUndefine, false, false, false},
        {"pool port that is a GSM port too", both, ctUndefine, false, false, false},
        {"any other port", objectPort, ctInternal, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto context = ContextOn(c.port);
        EXPECT_EQ(context->ConnectionType(), c.kind);
        EXPECT_EQ(context->Allowed(), c.allowed);
        EXPECT_EQ(context->EthernetModem(), c.ethernet);
        EXPECT_EQ(context->ExceptedConnection(), c.excepted);
        // Making a context settles its kind but leaves the status alone; a status comes through
        // SetStatus.
        EXPECT_EQ(context->Status(), scUndefine);
        // A context can be reached through the list and through its connection, and Destroy must
        // undo both. The local pointer keeps the context in memory, so its address can still be
        // looked up afterwards.
        EXPECT_TRUE(Contexts.Contains(context.get()));
        EXPECT_EQ(TContextInfo::GetContextInfo(context->Context()), context);
        context->Destroy();
        EXPECT_FALSE(Contexts.Contains(context.get()));
        EXPECT_EQ(TContextInfo::GetContextInfo(context->Context()), nullptr);
    }

    // With the manager switched off its port is an object's port like any other.
    Settings->ManagerEnabled = false;
    const auto objectClient = ContextOn(manager);
    EXPECT_EQ(objectClient->ConnectionType(), ctInternal);
    objectClient->Destroy();
}

TEST_F(ContextInfoThreaded, EveryStatusWritesItsLine) {
    const uint16_t gsm = Listen();
    Settings->ExternalListGSM = {gsm};
    const auto object = TTreeNodeData::Create();
    object->SetName("Котельная");
    const auto context = ContextOn(gsm);
    const int n = context->Index();
    // Builds the common closing line. The ending completes the verb: "то" gives "Закрыто" for a
    // closed connection and "вается" gives "Закрывается" for one that is being closed.
    const auto line = [&](const char* ending, const char* reason) {
        return FormatText("Закры%s соединение № %d \"Котельная\" по внешнему порту, по %s", ending,
                          n, reason);
    };
    struct Case {
        TStatusContext status;
        std::string text;
        int32_t type;
        bool aboutContext;
    };
    // Neighbouring rows must have different statuses, because setting the current one again writes
    // nothing. The first row follows scIdentifyMode, set before the loop.
    const std::vector<Case> withOwner = {
        {scOpenChannelMode,
         FormatText("Канал связи закрыт с коммуникатором GSM Nadir-1. Открываем канал связи № %d "
                    "по внешнему порту %d.",
                    n, gsm),
         lbInfo, true},
        {scNormal, FormatText("Идентифицирован объект по соединению № %d \"Котельная\".", n),
         lbNotice, false},
        {scClientInit, line("то", "инициативе клиента"), lbNotice, false},
        {scServerInit, line("то", "инициативе сервера"), lbNotice, false},
        {scServerReadTimeOut, line("то", "причине \"зависания\" процесса"), lbNotice, false},
        {scServerWrongPacket,
         line("то", "причине неправильного ответа на запрос идентификации объекта"), lbNotice,
         false},
        {scServerOperatorInitServer, line("то", "команде оператора"), lbNotice, false},
        {scServerWrongId, line("вается", "причине отсутствия объекта в таблице идентификации"),
         lbInfo, false},
        {scWrongPassword,
         line("то",
              "причине ответа коммуникатора на открытие канала связи \"Низкий уровень "
              "доступа\""),
         lbNotice, false},
        {scServerOperatorInitClient, line("вается", "команде оператора, клиентом"), lbInfo, false},
        {scNotAllowedConnection,
         line("то", "причине того, что этот порт не сопоставлен ни с одним объектом"), lbNotice,
         false},
        {scManagerInit, line("то", "команде диспетчерской службы"), lbNotice, false},
        {scManagerOperatorInitClient, line("то", "команде диспетчерской службы, клиентом"),
         lbNotice, false},
        {scInternPortBusy,
         FormatText("Закрыто соединение №%d по внутреннему порту %d по причине того, что "
                    "внутренний порт объекта уже занят",
                    n, gsm),
         lbInfo, false},
        {scUndefine, line("то", "неизвестной причине"), lbNotice, false},
    };
    // Set while the context has no owner, so the line gives the address and port in place of an
    // object's name.
    context->SetStatus(scIdentifyMode);
    EXPECT_EQ(LogBox->Entries().back().Text,
              FormatText("Открыто внешнее соединение № %d 127.0.0.1:%d. Запускается процедура "
                         "идентификации.",
                         n, gsm));
    // From here the lines can name the object, and the entries are about it except where a row
    // says otherwise.
    context->SetOwner(object);
    for (const auto& c : withOwner) {
        SCOPED_TRACE(StatusContextName(c.status));
        // Drops what earlier steps wrote, so the count below covers this row alone.
        LogBox->Forget();
        context->SetStatus(c.status);
        context->SetStatus(c.status);
        ASSERT_EQ(LogBox->Entries().size(), 1u) << "the same status again writes nothing";
        const auto entry = LogBox->Entries()[0];
        EXPECT_EQ(entry.Text, c.text);
        EXPECT_EQ(entry.Type, c.type);
        // The casts bring the two unrelated pointer types to one type, which the conditional
        // operator needs.
        EXPECT_EQ(entry.Address(), c.aboutContext ? static_cast<const void*>(context.get())
                                                  : static_cast<const void*>(object.get()));
    }

    // Without an object the time-out gives its own reason, and the line is about the context.
    context->SetOwner(nullptr);
    LogBox->Forget();
    // The last row left scUndefine, so this is a change of status and writes a line.
    context->SetStatus(scServerReadTimeOut);
    ASSERT_EQ(LogBox->Entries().size(), 1u);
    // The two spaces after the number are where the quoted name would stand; without an object
    // that place stays empty.
    EXPECT_EQ(LogBox->Entries()[0].Text,
              FormatText("Закрыто соединение № %d  по внешнему порту, по причине окончания "
                         "тайм-аута ожидания ответа на запрос",
                         n));
    EXPECT_EQ(LogBox->Entries()[0].Address(), static_cast<const void*>(context.get()));
    // The status that reported an identified object above reports an unknown communicator when
    // there is no owner.
    context->SetStatus(scNormal);
    EXPECT_EQ(
        LogBox->Entries().back().Text,
        FormatText("Произведено подключение неизвестного коммуникатора  по соединению № %d.", n));
    context->Destroy();
}

// A connection without a peer (its socket never had one) writes the opening line with "???", in
// the channel-opening mode as well.
TEST_F(ContextInfoThreaded, AConnectionWithoutAPeerWritesTheOpeningLineWithQuestionMarks) {
    const auto core = std::make_shared<TTcpServerCore>(TTcpHandlers{}, TTcpLimits{});
    asio::ip::tcp::socket socket(core->Io());
    socket.open(asio::ip::tcp::v4());
    const auto connection = std::make_shared<TTcpConnection>(core, nullptr, std::move(socket), 1);
    ASSERT_EQ(connection->PeerAddress(), "");
    const auto context = TContextInfo::Create(connection, Settings, Contexts, Messenger);
    const std::string line =
        FormatText("Открыто внешнее соединение № %d ???. Запускается процедура идентификации.",
                   context->Index());
    for (const TStatusContext status : {scIdentifyMode, scOpenChannelMode}) {
        SCOPED_TRACE(StatusContextName(status));
        LogBox->Forget();
        context->SetStatus(status);
        ASSERT_EQ(LogBox->Entries().size(), 1u);
        EXPECT_EQ(LogBox->Entries()[0].Text, line);
        EXPECT_EQ(LogBox->Entries()[0].Address(), static_cast<const void*>(context.get()));
    }
    context->Destroy();
}

}  // namespace
}  // namespace identsrv

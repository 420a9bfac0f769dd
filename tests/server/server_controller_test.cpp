// The relay server on loopback: start and stop with their reports, internal and external
// connections with their status lines, the relay in both directions with its pause rule and
// backpressure, parked connections, the manager port, the pool for unknown communicators.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/FormatText.h"
#include "server/ServerOperations.h"
#include "tests/server/server_test_support.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::WaitFor;

class ServerControllerThreaded : public test::ServerTest {
  protected:
    // A first client on an object's internal port, a second one that is refused, and the first
    // one relaying both ways afterwards; the communicator is online from the start or comes
    // afterwards.
    void ExpectTheSecondClientRefused(bool communicatorFirst);
};

// Returns the 256 byte values 0 to 255 in order, so a relay that stops at a zero byte or alters
// line ends or high bytes is caught. The counter is an int because an 8-bit one could never reach
// 256.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

TEST_F(ServerControllerThreaded, RelaysBothWaysByteForByteAndLogsEachConnection) {
    const auto object = AddObject("Котельная");
    ASSERT_TRUE(StartServer());
    EXPECT_TRUE(Client::CanConnect(GsmPort));

    Client client(object->Port());
    const auto clientContext = NewContextOn(object->Port());
    // The socket is connected before the server has linked it to the object, so the link is
    // awaited before anything is expected of it.
    ASSERT_TRUE(WaitFor([&] { return object->Intern().IOStream() == clientContext; }));
    EXPECT_TRUE(
        WaitLogged(FormatText("Открыто соединение № %d \"Котельная\" по внутреннему "
                              "порту %d.",
                              clientContext->Index(), object->Port())));

    auto communicator = ConnectCommunicator(object);
    EXPECT_TRUE(
        Logged(FormatText("Открыто внешнее соединение № %d 127.0.0.1:%d. "
                          "Запускается процедура идентификации.",
                          communicator.Context->Index(), GsmPort)));
    EXPECT_TRUE(
        Logged(FormatText("Идентифицирован объект по соединению № %d "
                          "\"Котельная\".",
                          communicator.Context->Index())));

    const std::string bytes = AllBytes();
    client.Send(bytes);
    EXPECT_EQ(communicator.Socket->Receive(bytes.size()), bytes);
    // The way back carries 512 bytes against 256 on the way out, so the two directions cannot be
    // mistaken for each other by length.
    communicator.Socket->Send(bytes + bytes);
    EXPECT_EQ(client.Receive(2 * bytes.size()), bytes + bytes);

    // The two sides are closed one after the other. The client's leaving must free only the
    // internal side; the communicator's context stays until its own shutdown, and only then can
    // the count reach 0.
    client.Shutdown();
    EXPECT_TRUE(
        WaitLogged(FormatText("Закрыто соединение № %d \"Котельная\" по внутреннему "
                              "порту, по инициативе клиента",
                              clientContext->Index())));
    EXPECT_TRUE(WaitFor([&] { return object->Intern().TypeIOStream() == tioNoObject; }));
    communicator.Socket->Shutdown();
    EXPECT_TRUE(
        WaitLogged(FormatText("Закрыто соединение № %d \"Котельная\" по внешнему "
                              "порту, по инициативе клиента",
                              communicator.Context->Index())));
    EXPECT_TRUE(WaitFor([&] { return Contexts.Count() == 0; }));
}

// Whether bytes go from the client to the communicator and back, unchanged.
void ExpectRelayBothWays(Client& client, Client& communicator, const std::string& tag) {
    const std::string up = "up " + tag, down = "down " + tag;
    client.Send(up);
    EXPECT_EQ(communicator.Receive(up.size()), up);
    communicator.Send(down);
    EXPECT_EQ(client.Receive(down.size()), down);
}

void ServerControllerThreaded::ExpectTheSecondClientRefused(bool communicatorFirst) {
    const auto object = AddObject("Насосная");
    ASSERT_TRUE(StartServer());
    std::optional<Communicator> communicator;
    if (communicatorFirst) communicator = ConnectCommunicator(object);
    Client first(object->Port());
    const auto firstContext = NewContextOn(object->Port());
    ASSERT_TRUE(firstContext);
    ASSERT_TRUE(WaitFor([&] { return object->Intern().IOStream() == firstContext; }));
    if (communicator) ExpectRelayBothWays(first, *communicator->Socket, "before");

    // No other connection comes meanwhile: the refused one takes the next number.
    const int32_t secondIndex =
        std::max(firstContext->Index(), communicator ? communicator->Context->Index() : 0) + 1;
    Client second(object->Port());
    EXPECT_TRUE(second.WaitClosed()) << "the second client was not closed";
    const std::string refused = FormatText(
        "Закрыто соединение №%d по внутреннему порту %d по причине того, что внутренний порт "
        "объекта уже занят",
        secondIndex, object->Port());
    EXPECT_TRUE(WaitFor([&] {
        const auto information = LogBox->OfType(lbInfo);
        return std::any_of(information.begin(), information.end(),
                           [&](const auto& entry) { return entry.Text == refused; });
    })) << refused;

    EXPECT_EQ(object->Intern().IOStream(), firstContext);
    EXPECT_EQ(firstContext->Status(), scNormal);
    if (!communicator) communicator = ConnectCommunicator(object);
    ExpectRelayBothWays(first, *communicator->Socket, "after");
    std::string rest;
    EXPECT_TRUE(first.Poll(rest)) << "the first client was closed";
    const std::string firstClosed = FormatText("Закрыто соединение № %d ", firstContext->Index());
    for (const auto& entry : LogBox->Entries()) EXPECT_FALSE(entry.Text.starts_with(firstClosed));

    // The operator's close of the internal connection closes the first client.
    CloseConnections(TCloseCommand::CloseIntern, {object});
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_TRUE(
        WaitLogged(firstClosed + "\"Насосная\" по внутреннему порту, по команде оператора"));
    EXPECT_TRUE(WaitFor([&] { return object->Intern().TypeIOStream() == tioNoObject; }));
}

TEST_F(ServerControllerThreaded, ASecondClientIsRefusedAndTheFirstKeepsRelayingBothWays) {
    ExpectTheSecondClientRefused(true);
}

TEST_F(ServerControllerThreaded, ASecondClientBeforeTheCommunicatorIsRefusedAndTheFirstStays) {
    ExpectTheSecondClientRefused(false);
}

TEST_F(ServerControllerThreaded, AConnectionAcceptedWhileTheServerStartsIsServed) {
    // A thousand ports to open make the start long; the first object's port listens first.
    const auto first = AddObject("Первый");
    // Below the range the other tests take their ports from, so that a test process running
    // beside this one cannot take one of them between a probe and the server's bind; a port that
    // something else holds is only reported.
    constexpr int kQuietPorts = 10000;
    // Takes the ports 10000 to 10999, one for each object.
    for (int i = 0; i < 1000; ++i) {
        const auto object = TTreeNodeData::Create();
        object->SetName("Объект " + std::to_string(i));
        object->SetPort(kQuietPorts + i);
        object->SetInternPortMode(2);
    }
    // The controller is created ahead of StartServer because the client thread needs a pointer to
    // it while the start is still running.
    CreateController();
    // Both flags cross threads: the client thread sets connected, and the test sets done to let
    // that thread finish.
    std::atomic<bool> connected{false}, done{false};
    std::atomic<TThreadServiceMode> modeAtConnect{smIdle};
    std::jthread client([&, controller = Controller.get()] {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(test::kLoopback),
                                               first->Port());
        // A failed connect closes the socket, and the next connect opens it afresh. An open socket
        // after the attempt therefore means success and ends the wait.
        WaitFor([&] {
            std::error_code error;
            socket.connect(endpoint, error);
            if (error) socket.close(error);
            return socket.is_open();
        });
        // Sampled right after the connect and before connected is set, so the test thread sees a
        // final value once it has seen the flag.
        modeAtConnect = controller->Mode();
        connected = true;
        // Keeps the socket in scope. Returning here would destroy it and close the connection
        // before the test has checked the link.
        WaitFor([&] { return done.load(); });
    });
    // The client is let go however the test ends, before its thread is joined.
    const std::shared_ptr<void> release(nullptr, [&done](void*) { done = true; });
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(WaitFor([&] { return connected.load(); }));
    EXPECT_TRUE(WaitFor([&] { return first->Intern().Connected(); }))
        << "a client accepted during the start was never linked";
    // Set by hand before the join, since the release guard acts only at the end of the scope and
    // the join would otherwise sit out the client's wait.
    done = true;
    client.join();
    // A connect that came after the start says nothing about accepting during it, so such a run
    // counts as skipped and not as passed.
    if (modeAtConnect != smStart) GTEST_SKIP() << "the client was first accepted after the start";
}

TEST_F(ServerControllerThreaded, ASecondCommunicatorIsParkedAndTakesOverWhenTheFirstHasGone) {
    const auto object = AddObject("Подстанция");
    ASSERT_TRUE(StartServer());
    Client client(object->Port());
    auto first = ConnectCommunicator(object);
    // Both communicators belong to the same object, and the second arrives while the first is
    // still attached.
    auto second = ConnectCommunicator(object);

    EXPECT_TRUE(first.Socket->WaitClosed()) << "the older connection is closed";
    ASSERT_TRUE(WaitFor([&] { return object->Extern().IOStream() == second.Context; }));
    // With the older connection gone nothing may stay parked under the new one.
    EXPECT_EQ(object->Extern().Pushed()->IOStream(), nullptr);
    // The relay is tried both ways after the takeover, 16 bytes to the client and 14 back, to show
    // that the internal side now works with the new connection.
    second.Socket->Send("from the new one");
    EXPECT_EQ(client.Receive(16), "from the new one");
    client.Send("to the new one");
    EXPECT_EQ(second.Socket->Receive(14), "to the new one");
}

TEST_F(ServerControllerThreaded, AParkedConnectionThatGoesLeavesTheAttachedOnesRequestAlone) {
    const auto object = AddObject("Водозабор");
    ASSERT_TRUE(StartServer());
    auto network = ConnectCommunicator(object);
    // A CSD call takes the object's external side and parks the network connection.
    const auto modem = std::make_shared<test::TTestEndpoint>(tioModemCtrl);
    object->Extern().SetIOStream(modem);
    // Confirms the starting position: the network connection sits in the parked slot while the
    // modem is the current stream.
    ASSERT_EQ(object->Extern().Pushed()->IOStream(), network.Context);
    Messenger.AddInQueue("query", uidQuery, TReplyForm::Text, 60000,
                         ObjectStream(object, object->Extern()));
    // The query must be out on the modem before the network connection goes, so that there is a
    // request in progress which the close could wrongly drop.
    ASSERT_TRUE(WaitFor([&] { return modem->Output() == "query"; }));

    network.Socket->Shutdown();
    // An empty parked slot shows that the server has handled the close. Only then is the answer
    // fed, so the request has to outlive that handling.
    ASSERT_TRUE(WaitFor([&] { return object->Extern().Pushed()->IOStream() == nullptr; }));
    modem->Feed("answer");
    // The endpoint is fed by the test and not by a socket, so the test also has to tell the
    // messenger that input has arrived.
    Messenger.InputArrived(&object->Extern());
    const auto reply = FinishedRequest(&object->Extern());
    ASSERT_TRUE(reply) << "the query on the call was dropped with the parked connection";
    EXPECT_EQ(reply->Mode(), uduREADY);
    EXPECT_EQ(reply->RecievedStr(), "answer");
}

TEST_F(ServerControllerThreaded, RelaysGoOnWhileAModemLineIsReadSlowly) {
    const auto relayed = AddObject("Котельная");
    const auto called = AddObject("Насосная");
    ASSERT_TRUE(StartServer());
    Client client(relayed->Port());
    auto communicator = ConnectCommunicator(relayed);
    ASSERT_TRUE(WaitFor([&] { return relayed->Intern().Connected(); }));

    // A query on a CSD line whose answer takes its time to read.
    const auto line = std::make_shared<test::TSlowEndpoint>(tioModemCtrl);
    called->Extern().SetIOStream(line);
    Messenger.AddInQueue("query", uidQuery, TReplyForm::Text, 60000,
                         ObjectStream(called, called->Extern()));
    ASSERT_TRUE(WaitFor([&] { return line->Output() == "query"; }));
    line->Feed("answer");
    Messenger.InputArrived(&called->Extern());
    // The rounds below start only once the line is being read and end before Open is called, so
    // all 20 of them fall within the slow read.
    ASSERT_TRUE(line->WaitReading());

    // Each round needs an answer both ways before the next begins, and the first lost one ends the
    // test. The text is 9 bytes up to round 9 and 10 bytes after it, so its length is taken from
    // the string.
    for (int round = 0; round < 20; ++round) {
        const std::string up = "reading " + std::to_string(round);
        communicator.Socket->Send(up);
        ASSERT_EQ(client.Receive(up.size()), up);
        client.Send("ack");
        ASSERT_EQ(communicator.Socket->Receive(3), "ack");
    }
    line->Open();
    const auto reply = FinishedRequest(&called->Extern());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->RecievedStr(), "answer");
}

TEST_F(ServerControllerThreaded, AClientThatLeavesWhileItsBytesWaitFreesThePortInTheReadTimeOut) {
    // Set before the start; the log line checked below must name the same 2000 ms.
    Project.ServerReadTimeOut = 2000;
    const auto object = AddObject("Котельная");
    ASSERT_TRUE(StartServer());
    // The communicator never reads.
    auto communicator = ConnectCommunicator(object);
    auto client = std::make_unique<Client>(object->Port());
    ASSERT_TRUE(WaitFor([&] { return object->Intern().Connected(); }));

    // The client sends until the server has stopped reading it for a good while, then leaves.
    const std::string chunk(1 << 20, 'x');
    int idle = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Counts tries in a row that could send nothing. One that gets even a few bytes
            // through sets the count back to 0, so 199 empty tries and one good one start over.
            // Reaching 200 means the whole path to the communicator is full.
            idle = client->SendWhatFits(chunk) > 0 ? 0 : idle + 1;
            return idle >= 200;
        },
        60s));
    client->Shutdown();
    client.reset();

    // The communicator takes nothing, so the waiting bytes cannot drain and the port can come free
    // only through the time-out.
    EXPECT_TRUE(WaitFor([&] { return !object->Intern().Connected(); }))
        << "the departed client holds the port";
    EXPECT_TRUE(WaitLogged(FormatText(
        "Внутренний порт %d объекта \"Котельная\" освобождён: данные клиента не были приняты "
        "коммуникатором за 2000 мс",
        object->Port())));
    // A new client must be linked on the same port, which shows that it was really given up and
    // not just marked as free.
    Client next(object->Port());
    EXPECT_TRUE(WaitFor([&] { return object->Intern().Connected(); }));
}

TEST_F(ServerControllerThreaded, AClientOfACommunicatorThatReadsSlowlyKeepsItsPort) {
    // Far less than the transfer takes: only a communicator that takes nothing may cost a client.
    Project.ServerReadTimeOut = 1000;
    const auto object = AddObject("Котельная");
    ASSERT_TRUE(StartServer());
    auto communicator = ConnectCommunicator(object);
    Client client(object->Port());
    ASSERT_TRUE(WaitFor([&] { return object->Intern().Connected(); }));

    // 3 << 20 is 3145728 bytes, which makes 3072 portions of 1024.
    const std::string bytes = test::Pattern(3 << 20, 3);
    // Sending runs on its own thread because the data is far larger than one portion, and the
    // reader below has to drain it while it is still being sent.
    std::thread sender([&] { client.TrySend(bytes); });
    std::string got;
    // A kilobyte at a time: a megabyte takes longer than the read time-out.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor(
        [&] {
            // The limit is what got already holds plus 1024, so it moves on with the bytes
            // received: at 2048 bytes the next limit is 3072. It never passes the full length. A
            // failed Poll ends the wait at once and leaves the size check to report the shortfall.
            if (!communicator.Socket->Poll(got, std::min(bytes.size(), got.size() + 1024)))
                return true;
            return got.size() >= bytes.size();
        },
        120s));
    sender.join();
    // Checks the test itself: a transfer that ends within the 1000 ms time-out would not show that
    // a slow reader is tolerated.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 1000ms) << "the reader was not slow";
    EXPECT_EQ(got.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(got == bytes);
    EXPECT_TRUE(object->Intern().Connected());
}

TEST_F(ServerControllerThreaded, ThePauseRuleHoldsTheAnswerUntilTheClientSpeaksAgain) {
    const auto object = AddObject("Ввод");
    // Ten minutes, far longer than the test runs, so the second answer can get through only
    // because the client spoke and not because the pause ran out.
    object->SetInterAnswerTimeout(600000);
    ASSERT_TRUE(StartServer());
    Client client(object->Port());
    auto communicator = ConnectCommunicator(object);

    communicator.Socket->Send("a");
    EXPECT_EQ(client.Receive(1), "a") << "the first answer goes at once";
    communicator.Socket->Send("b");
    // Makes sure that "b" has reached the server and is held there. Without this wait the empty
    // poll below would also pass when the byte was merely still on its way.
    ASSERT_TRUE(WaitFor([&] { return communicator.Context->Context()->InputSize() == 1; }))
        << "the next one waits in the server";
    std::string early;
    client.Poll(early);
    EXPECT_EQ(early, "");

    client.Send("?");
    EXPECT_EQ(communicator.Socket->Receive(1), "?");
    EXPECT_EQ(client.Receive(1), "b") << "client data lift the pause";
}

TEST_F(ServerControllerThreaded, ThePausePassesAnswersInPortionsAtLeastThePauseApart) {
    const auto object = AddObject("Учёт");
    object->SetInterAnswerTimeout(300);
    ASSERT_TRUE(StartServer());
    Client client(object->Port());
    auto communicator = ConnectCommunicator(object);

    // The first portion cannot go out before its byte is sent; the next one goes a pause later,
    // kept on the wall clock, which may run a little apart from the steady one.
    const auto first = std::chrono::steady_clock::now();
    communicator.Socket->Send("a");
    EXPECT_EQ(client.Receive(1), "a");
    communicator.Socket->Send("b");
    communicator.Socket->Send("c");
    EXPECT_EQ(client.Receive(2), "bc");
    EXPECT_GE(std::chrono::steady_clock::now() - first, 295ms);
}

TEST_F(ServerControllerThreaded, CommunicatorDataWaitForTheMessengerWhileAReplyIsAwaited) {
    const auto object = AddObject("Опрос");
    ASSERT_TRUE(StartServer());
    Client client(object->Port());
    auto communicator = ConnectCommunicator(object);

    Messenger.AddInQueue("Q", uidQuery, TReplyForm::Text, 60000,
                         ObjectStream(object, object->Extern()));
    EXPECT_EQ(communicator.Socket->Receive(1), "Q");
    // Seeing the query at the communicator does not yet prove that the messenger is waiting for a
    // reply, so its busy state is awaited before "R" is sent.
    ASSERT_TRUE(WaitFor([&] { return Messenger.StreamBusy(&object->Extern()); }));
    communicator.Socket->Send("R");
    const auto reply = FinishedRequest(&object->Extern());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Mode(), uduREADY);
    EXPECT_EQ(reply->RecievedStr(), "R");

    // Sent once the request is finished, so it takes the relay again. Had "R" been passed to the
    // client as well, it would come first and this check would fail.
    communicator.Socket->Send("S");
    EXPECT_EQ(client.Receive(1), "S") << "the reply went to the messenger only";
}

TEST_F(ServerControllerThreaded, StoppingClosesEveryConnectionByTheOperator) {
    const auto object = AddObject("Склад");
    ASSERT_TRUE(StartServer());
    Client client(object->Port());
    auto communicator = ConnectCommunicator(object);
    Client waiting(GsmPort);
    // The three are the client, the attached communicator and a connection on GsmPort that sends
    // nothing and so belongs to no object.
    ASSERT_TRUE(WaitFor([&] { return Contexts.Count() == 3; }));
    // Taken before the stop, because the list is empty afterwards and the indexes are still needed
    // to find the log lines.
    const auto contexts = Contexts.Snapshot();

    ASSERT_TRUE(StopServer());
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(communicator.Socket->WaitClosed());
    EXPECT_TRUE(waiting.WaitClosed());
    for (const auto& context : contexts) {
        EXPECT_NE(
            LogBox->Entries().end(),
            std::find_if(LogBox->Entries().begin(), LogBox->Entries().end(),
                         [&](auto& e) {
                             // The space after the number matters: a search for connection 1 must
                             // not be satisfied by the line of connection 12.
                             return e.Text.find(FormatText("соединение № %d ", context->Index())) !=
                                        std::string::npos &&
                                    e.Text.ends_with(", по команде оператора");
                         }))
            << context->Index();
    }
    EXPECT_EQ(Contexts.Count(), 0u);
    EXPECT_EQ(object->Extern().TypeIOStream(), tioNoObject);
    EXPECT_EQ(object->InternBinding(), nullptr);
    EXPECT_FALSE(Client::CanConnect(GsmPort));
    EXPECT_TRUE(ViewList(vsUnactive)->Count() == 0);

    ASSERT_TRUE(StartServer()) << "a restart binds the same ports at once";
    Client again(object->Port());
    EXPECT_TRUE(WaitFor([&] { return object->Intern().Connected(); }));
}

TEST_F(ServerControllerThreaded, StartReportsEachPortItCannotTakeAndRunsWithTheOthers) {
    const uint16_t excluded = test::FreeFixedPort();
    const uint16_t eth = test::FreeFixedPort();
    // GsmPort stands in both lists, and the GSM list also holds an excluded port. Each list thus
    // has one port that opens and one that must be reported.
    Project.ExternalListGSM = TIntList(std::to_string(GsmPort) + "," + std::to_string(excluded));
    Project.ExternalListEth = TIntList(std::to_string(eth) + "," + std::to_string(GsmPort));
    Project.ExceptionPortList = std::to_string(excluded);
    const auto object = AddObject("Котёл");
    object->SetPath("\\\\Город\\");
    ASSERT_TRUE(StartServer());

    EXPECT_TRUE(
        Logged(FormatText("Внешний порт GSM коммуникатора  %d  уже занят или "
                          "исключён данным приложением",
                          excluded)));
    EXPECT_TRUE(
        Logged(FormatText("Внешний порт Ethernet модема  %d  уже занят или исключён "
                          "данным приложением",
                          GsmPort)));
    EXPECT_TRUE(Client::CanConnect(eth));
    EXPECT_TRUE(Client::CanConnect(object->Port()));
    EXPECT_FALSE(Client::CanConnect(excluded));
    EXPECT_EQ(ViewList(vsUnactive)->Count(), 1);
    EXPECT_EQ(ViewList(vsBleachedUnactive)->Count(), 1);
}

TEST_F(ServerControllerThreaded, StartIsAbandonedWithItsReason) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no GSM port", [this] { Project.ExternalListGSM.Clear(); },
         "Ошибка! список внешних портов пуст"},
        {"no object and no pool",
         [this] { Project.ExternalListGSM = TIntList(std::to_string(GsmPort)); },
         "Не задан ни один порт для прослушивания"},
    };
    // The cases build on one another, so their order counts: the first empties the GSM list, and
    // the second fills it again and fails only for want of an object or a pool.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log so that a message from the case before cannot satisfy this one.
        LogBox->Forget();
        c.arrange();
        EXPECT_FALSE(StartServer());
        EXPECT_TRUE(Logged(c.message));
        EXPECT_TRUE(WaitFor([&] { return Controller->Mode() == smIdle; }));
        EXPECT_FALSE(Controller->ServerActive());
        EXPECT_TRUE(Controller->Server().Bindings().empty());
    }
}

TEST_F(ServerControllerThreaded, APortTakenByAnotherProgramStopsTheStart) {
    const auto object = AddObject("Занято");
    asio::io_context io;
    asio::ip::tcp::acceptor other(
        io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(test::kLoopback), object->Port()));
    // Unlike an external port that is taken or excluded, an internal port held elsewhere makes the
    // whole start fail, and GsmPort must not stay open after it.
    EXPECT_FALSE(StartServer());
    EXPECT_TRUE(
        Logged("Не удалось запустить сервер. Возможно, что заданные внутренние или "
               "внешние порты уже заняты другими приложениями"));
    EXPECT_TRUE(WaitFor([&] { return Controller->Mode() == smIdle; }));
    EXPECT_FALSE(Client::CanConnect(GsmPort));
}

TEST_F(ServerControllerThreaded,
       ThePoolForUnknownCommunicatorsHoldsOnlyFreePortsAndRefusesStrangers) {
    const uint16_t first = test::FreeFixedPort();
    asio::io_context io;
    asio::ip::tcp::acceptor other(
        io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(test::kLoopback), first));
    // The range begins at a port held by the acceptor above, and the next one is excluded. With
    // first at 40000, the earliest possible pool is 40002, 40003 and 40004.
    Project.BeginWithUnknown = first;
    Project.BeginWithUnknownCount = 3;
    Project.ExceptionPortList = std::to_string(first + 1);
    ASSERT_TRUE(StartServer());

    const auto& pool = Project.UnknownPorts.Values();
    ASSERT_EQ(pool.size(), 3u);
    for (const int32_t port : pool) {
        EXPECT_GT(port, first + 1) << "neither the taken nor the excluded port";
        EXPECT_NE(port, GsmPort);
    }
    // The pool is not bound; a port of it bound by an object brings strangers no luck either.
    const auto stray = AddObject("Пул");
    stray->SetPort(static_cast<uint16_t>(pool[0]));
    stray->SetInternPortListened(true);
    // An object can listen on a pool port only if the server itself is not holding it.
    ASSERT_TRUE(stray->InternPortListened());
    // Moving the object to another port must end its listening and not carry it over to the new
    // one.
    stray->SetPort(static_cast<uint16_t>(pool[1]));
    ASSERT_FALSE(stray->InternPortListened());
    // Listen on the second pool port through a binding of its own, with no object on it.
    ASSERT_TRUE(Controller->AddPort(static_cast<uint16_t>(pool[2])));
    // AddPort alone does not open the port, so its binding is looked up by number and told to
    // listen.
    for (const auto& binding : Controller->Server().Bindings()) {
        if (binding->Port() == pool[2]) {
            ASSERT_TRUE(Controller->Server().StartListening(binding));
        }
    }
    Client stranger(static_cast<uint16_t>(pool[2]));
    EXPECT_TRUE(stranger.WaitClosed());
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& entry : LogBox->Entries()) {
            if (entry.Text.ends_with(FormatText(" по порту %d, по причине того, что этот "
                                                "порт не сопоставлен ни с одним объектом",
                                                pool[2])))
                return true;
        }
        return false;
    }));

    ASSERT_TRUE(StopServer());
    EXPECT_EQ(Project.UnknownPorts.Count(), 0);
}

TEST_F(ServerControllerThreaded, ManagerConnectionsPostTheirOpeningTextAndClosing) {
    Project.ManagerEnabled = true;
    Project.ManagerPort = test::FreeFixedPort();
    AddObject("Диспетчер");
    ASSERT_TRUE(StartServer());
    Client manager(static_cast<uint16_t>(Project.ManagerPort));
    ASSERT_TRUE(WaitFor([&] { return LogBox->Count(lbManagerOpened) == 1; }));
    manager.Send("LIST\r\n");
    // The text is joined over all command entries, so the check does not depend on how many of
    // them carry it.
    ASSERT_TRUE(WaitFor([&] {
        std::string text;
        for (const auto& entry : LogBox->OfType(lbManagerCommand)) text += entry.Text;
        return text == "LIST\r\n";
    }));
    // Nothing more is read from the connection until the main thread has taken the command.
    LogBox->OfType(lbManagerCommand)[0].Subject<TTcpConnection>()->ResumeReading();
    manager.Shutdown();
    ASSERT_TRUE(WaitFor([&] { return LogBox->Count(lbManagerClosed) == 1; }));
    // Both entries must carry the same Data, which is what ties a closing to its opening.
    EXPECT_EQ(LogBox->OfType(lbManagerClosed)[0].Data, LogBox->OfType(lbManagerOpened)[0].Data);
}

TEST_F(ServerControllerThreaded, HangUpThroughTheCommunicatorLeavesTheConnectionOpen) {
    const auto object = AddObject("Отбой");
    object->ID().SetPassword("123456");
    ASSERT_TRUE(StartServer());
    auto communicator = ConnectCommunicator(object);

    object->Extern().Close(scServerOperatorInitClient);
    // The expected bytes are built with the packet encoder from the password given to the object,
    // so the check follows the wire format instead of repeating it.
    TPacketString packet;
    packet.Items() = TContextInfo::HangUpItems("123456");
    const std::string hangUp = packet.EncodeRequest();
    EXPECT_EQ(communicator.Socket->Receive(hangUp.size()), hangUp);
    EXPECT_EQ(communicator.Context->Status(), scServerOperatorInitClient);
    EXPECT_TRUE(
        Logged(FormatText("Закрывается соединение № %d \"Отбой\" по внешнему порту, "
                          "по команде оператора, клиентом",
                          communicator.Context->Index())));
    EXPECT_TRUE(object->Extern().Connected());

    // The operator's status stays until the device acts; its own shutdown then replaces it with
    // scClientInit.
    communicator.Socket->Shutdown();
    EXPECT_TRUE(WaitFor([&] { return communicator.Context->Status() == scClientInit; }));

    auto second = ConnectCommunicator(object);
    // The other way to close: here the server drops the socket itself, so the communicator sees
    // the end without doing anything.
    object->Extern().Close(scServerOperatorInitServer);
    EXPECT_TRUE(second.Socket->WaitClosed());
}

TEST_F(ServerControllerThreaded, ThePortTestNamesEveryPortThatCannotBeOpened) {
    const auto object = AddObject("Тест");
    int waits = 0;
    // Runs on a controller of its own without StartServer, so the ports are free and the test must
    // succeed.
    ASSERT_TRUE(
        std::make_shared<TServerController>(Project, Messenger, Contexts)->Test([&] { ++waits; }));
    EXPECT_EQ(waits, 2);

    asio::io_context io;
    asio::ip::tcp::acceptor other(
        io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(test::kLoopback), object->Port()));
    // One port is now held by a socket and the other excluded by the settings. Both must be named,
    // so the check may not stop at the first failure.
    Project.ExceptionPortList = std::to_string(GsmPort);
    EXPECT_FALSE(std::make_shared<TServerController>(Project, Messenger, Contexts)->Test({}));
    EXPECT_TRUE(
        Logged(FormatText("Внутренний порт %d объекта \"Тест\" уже занят системой "
                          "или исключен",
                          object->Port())));
    EXPECT_TRUE(Logged(FormatText("Внешний порт %d уже занят системой или исключен", GsmPort)));
}

}  // namespace
}  // namespace identsrv

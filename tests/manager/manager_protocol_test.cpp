// The manager protocol on a running server: replies read off real manager sockets, effects seen
// on the objects, their connections and the communicators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "manager/ManagerItem.h"
#include "manager/ManagerProtocol.h"
#include "platform/CommaText.h"
#include "platform/FormatText.h"
#include "protocol/PacketString.h"
#include "registry/IntList.h"
#include "tests/manager/manager_test_support.h"

namespace identsrv {
namespace {

using test::Client;
using test::ManagerTest;

// The reply to a command whose selector parses but which then has nothing to report, as when no
// object matches. A malformed selector gets kError instead.
constexpr const char* kOkEmpty = "200 Ok\r\n.\r\n";
constexpr const char* kError = "400 Error in command line\r\n.\r\n";

// Ends each line with CRLF, the last one included, so that blocks can be concatenated and followed
// directly by the closing "." line.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

TEST_F(ManagerTest, ConnectionsGetTheGreetingAndARowEachThatGoesWithThem) {
    AddPorted("Объект");
    ASSERT_TRUE(StartServer());

    // Connected by hand because ConnectManager would already have consumed the greeting that is
    // checked here.
    auto first = std::make_unique<Client>(ManagerPort());
    // The greeting has no line end and no "." line: the first reply follows it at once.
    EXPECT_EQ(Read(*first, 19), "204 Kestrelix ready");
    // The command carries no line end and is still answered: what arrives in one chunk is taken as
    // a command.
    EXPECT_EQ(Ask(*first, "GETVERSION"), "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n");
    auto second = ConnectManager();
    ASSERT_EQ(Model.ManagerPanel.Count(), 2u);
    EXPECT_EQ(Model.ManagerPanel.Row(0).Caption, "SOCKET #1");
    EXPECT_EQ(Model.ManagerPanel.Row(1).Caption, "SOCKET #2");
    EXPECT_EQ(Model.ManagerPanel.Row(1).ImageIndex, 3);
    EXPECT_EQ(Model.ManagerPanel.Selected(), 0);
    EXPECT_TRUE(EventLogged(" Подключение по порту диспетчерской службы SOCKET #2"));

    first->Shutdown();
    // The row goes only when the ring runs, so the count has to be waited for. The deleted row 0
    // was the selected one, which leaves the selection at -1 instead of moving it to the remaining
    // row.
    ASSERT_TRUE(RingUntil([&] { return Model.ManagerPanel.Count() == 1; }));
    EXPECT_EQ(Model.ManagerPanel.Row(0).Caption, "SOCKET #2");
    EXPECT_EQ(Model.ManagerPanel.Selected(), -1);
    EXPECT_TRUE(EventLogged(" Отключение порта диспетчерской службы SOCKET #1"));

    // The number keeps growing; with no row selected the new one is.
    auto third = ConnectManager();
    ASSERT_EQ(Model.ManagerPanel.Count(), 2u);
    EXPECT_EQ(Model.ManagerPanel.Row(1).Caption, "SOCKET #3");
    EXPECT_EQ(Model.ManagerPanel.Selected(), 1);
    // The counter follows the connections ever made, not the rows: it is 3 while two rows exist.
    EXPECT_EQ(Protocol->ManagerSocketIndex(), 3);
}

TEST_F(ManagerTest, CommandsWithoutObjectEffectsGetTheirExactReplies) {
    // Five objects take the indexes 0 to 4, so INDEX=7 below is well formed but names none of
    // them.
    for (int i = 0; i < 5; ++i) AddPorted("Объект " + std::to_string(i));
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();

    // The cases separate a bad selector from one that finds nothing. An empty, non-numeric,
    // negative or oversized value is an error, as is port 70000, which is above 65535; an unused
    // ID or an unknown key gives an empty Ok. "FOO INDEX=" fails although "FOO INDEX=0" passes, so
    // the selector is checked even for an unknown command. The last three rows are valid commands
    // with an unknown option or no connection to close.
    const struct {
        const char* Command;
        const char* Reply;
    } cases[] = {
        {"getversion\r\n", "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n"},
        {"  GetVersion \t\r\n", "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n"},
        {"GETVERSION NOW\r\n", kOkEmpty},
        {"GETITEM INDEX=7\r\n", kOkEmpty},
        {"GETITEM INDEX=\r\n", kError},
        {"GETITEM INDEX=abc\r\n", kError},
        {"GETITEM INDEX=0,,1\r\n", kError},
        {"GETITEM INDEX=-1\r\n", kError},
        {"GETITEM INDEX=0...2000000000\r\n", kError},
        {"GETITEM IPORT=70000\r\n", kError},
        {"GETITEM IPORT=\r\n", kError},
        {"GETITEM ID=\r\n", kError},
        {"GETITEM ID=999\r\n", kOkEmpty},
        {"GETITEM FOO=1\r\n", kOkEmpty},
        {"FOO INDEX=0\r\n", kOkEmpty},
        {"FOO INDEX=\r\n", kError},
        {"ILISTEN INDEX=0 PAUSE\r\n", kOkEmpty},
        {"ICLOSE INDEX=0\r\n", kOkEmpty},
        {"ECLOSE INDEX=0\r\n", kOkEmpty},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask(*manager, c.Command), c.Reply) << c.Command;
}

TEST_F(ManagerTest, CommandsThatGetNoReplyLeaveTheNextReplyAlone) {
    AddPorted("Объект");
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();
    for (const char* silent : {"HELLO\r\n", "\r\n", "   \t  "}) {
        manager->Send(silent);
        // The traffic text shows when the chunk was handled.
        const size_t before = Model.ManagerPanel.Lines().size();
        // The ring runs only inside RingUntil, so the chunk sent above cannot have been handled
        // before the count was taken. Without this wait the silent text and the next command could
        // reach the server as one chunk and be read as a single command.
        ASSERT_TRUE(RingUntil([&] { return Model.ManagerPanel.Lines().size() > before; }));
        EXPECT_EQ(Ask(*manager, "GETVERSION"), "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n") << silent;
    }
}

TEST_F(ManagerTest, ItemBlocksShowNamesInBase64OfWindows1251AndTheConnectionState) {
    const auto boiler = AddPorted("Котельная №1");
    boiler->SetPath("\\\\Город\\Север\\");
    boiler->ID().SetID("0000012345");
    boiler->PhoneBook().SetPhone0("+79001234567");
    boiler->SetCommaText(WriteCommaText({"ул. Ленина, 5", "ввод 2"}));
    // The pump differs from the boiler in each state field: listen mode 0 shows as DUMB where mode
    // 2 shows LISTEN, and its strict port appears in State_EPort even while offline, where the
    // boiler shows 0. Its identifier is never set and reads 4200000000.
    const auto pump = AddPorted("Pump 2", 0);
    pump->SetPath("\\\\Насосы\\");
    pump->ID().SetStrictPort(GsmPort);
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();

    const std::string boilerBlock = Lines({
        "ITEM[0]",
        "Path=XFzD7vDu5FzR5eLl8Fw=",
        "Name=yu7y5ev87eD/ILkx",
        "IPort=" + std::to_string(boiler->Port()),
        "ID=0000012345",
        "Phone0=+79001234567",
        "Phone1=",
        "Comment=8+suIMvl7ejt4CwgNSDi4u7kIDIg",
        // No connection, listened on, not queued: an empty call text leaves a trailing blank.
        "State_EPort=0 OFFLINE ",
        "State_IPort=" + std::to_string(boiler->Port()) + " OFFLINE LISTEN",
    });
    const std::string pumpBlock = Lines({
        "ITEM[1]",
        "Path=XFzN4PHu8ftc",
        "Name=UHVtcCAy",
        "IPort=" + std::to_string(pump->Port()),
        "ID=4200000000",
        "Phone0=",
        "Phone1=",
        "Comment=",
        "State_EPort=" + std::to_string(GsmPort) + " OFFLINE ",
        "State_IPort=" + std::to_string(pump->Port()) + " OFFLINE DUMB",
    });
    EXPECT_EQ(Ask(*manager, "GETITEM INDEX=0,1\r\n"),
              "200 Ok\r\n" + boilerBlock + pumpBlock + ".\r\n");
    // Blocks follow the order of the request, while each keeps the index of its own object: 1,0
    // yields ITEM[1] and then ITEM[0].
    EXPECT_EQ(Ask(*manager, "getitem index=1,0\r\n"),
              "200 Ok\r\n" + pumpBlock + boilerBlock + ".\r\n");
    EXPECT_EQ(Ask(*manager, "GETITEM IPORT=" + std::to_string(pump->Port()) + "\r\n"),
              "200 Ok\r\n" + pumpBlock + ".\r\n");

    // A client on the internal port and a communicator on the external side.
    Client client(boiler->Port());
    // The server has to notice the client before the state is asked for, or State_IPort could
    // still read OFFLINE.
    ASSERT_TRUE(RingUntil([&] { return boiler->Intern().Connected(); }));
    auto communicator = ConnectCommunicator(boiler);
    ASSERT_TRUE(communicator.Context);
    // Only the boiler has this identifier, so its state lines are directly followed by the end of
    // the reply. State_EPort now shows the port of the live connection instead of 0.
    const std::string reply = Ask(*manager, "GETITEM ID=0000012345\r\n");
    EXPECT_NE(reply.find("\r\nState_EPort=" + std::to_string(GsmPort) + " ONLINE \r\nState_IPort=" +
                         std::to_string(boiler->Port()) + " ONLINE LISTEN\r\n.\r\n"),
              std::string::npos)
        << reply;

    // Stopped: no state lines.
    ASSERT_TRUE(StopServer());
    manager.reset();
    // With the server stopped there is no manager port to ask, so the block is built directly and
    // compared with the earlier one cut off before its first state line.
    EXPECT_EQ(Lines(ManagerItemBlock(*pump, 1)), pumpBlock.substr(0, pumpBlock.find("State_")));
}

TEST_F(ManagerTest, ExternalConnectionsCloseByTheServerOrThroughTheCommunicator) {
    const auto object = AddPorted("Узел");
    // The hang-up packet carries this password; the expected frame below is built with the same
    // one.
    object->ID().SetPassword("123456");
    const std::string port = std::to_string(object->Port());
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();
    auto communicator = ConnectCommunicator(object);
    ASSERT_TRUE(communicator.Context);

    // Four words: no close kind, nothing closed.
    EXPECT_EQ(Ask(*manager, "ECLOSE IPORT=" + port + " CLIENT NOW\r\n"), kOkEmpty);
    EXPECT_EQ(communicator.Context->Status(), scNormal);
    // Three words, but the option is neither CLIENT nor SERVER, so the link stays up here too.
    EXPECT_EQ(Ask(*manager, "ECLOSE IPORT=" + port + " LATER\r\n"), kOkEmpty);
    EXPECT_EQ(communicator.Context->Status(), scNormal);

    // CLIENT: the communicator is told to hang up and the connection stays for it to do so.
    EXPECT_EQ(Ask(*manager, "ECLOSE IPORT=" + port + " CLIENT\r\n"),
              "200 Ok\r\n202 The external connection IPort=" + port + " will be closed\r\n.\r\n");
    TPacketString packet;
    packet.Items() = TContextInfo::HangUpItems("123456");
    const std::string hangUp = packet.EncodeRequest();
    // Read takes exactly the length of the expected frame, so the comparison covers the whole
    // packet, framing included.
    EXPECT_EQ(Read(*communicator.Socket, hangUp.size()), hangUp);
    EXPECT_EQ(communicator.Context->Status(), scManagerOperatorInitClient);
    communicator.Socket->Shutdown();
    // The stream lets the connection go once the server has seen it end; until then a new one
    // would be parked behind it.
    ASSERT_TRUE(RingUntil([&] { return !object->Extern().IOStream(); }));

    // No option, or SERVER: the server closes it.
    for (const std::string option : {"", " SERVER", " server extra"}) {
        // Each option closes its link, so each needs a new communicator. The last option shows
        // that SERVER still works with a word after it, unlike CLIENT above.
        auto next = ConnectCommunicator(object);
        ASSERT_TRUE(next.Context);
        // The object has no identifier set and is found by 4200000000, yet the reply puts its
        // internal port after "ID=".
        EXPECT_EQ(Ask(*manager, "ECLOSE ID=4200000000" + option + "\r\n"),
                  "200 Ok\r\n202 The external connection ID=" + port + " will be closed\r\n.\r\n")
            << option;
        EXPECT_TRUE(next.Socket->WaitClosed()) << option;
        // The status records who ended the link: scManagerInit when the server closes it,
        // scManagerOperatorInitClient when the communicator was told to hang up.
        EXPECT_EQ(next.Context->Status(), scManagerInit) << option;
        ASSERT_TRUE(RingUntil([&] { return !object->Extern().IOStream(); }));
    }
}

TEST_F(ManagerTest, InternalListeningStartsAndStopsAndItsClientCloses) {
    const auto first = AddPorted("Первый", 0);
    first->ID().SetID("0000012345");
    const auto bound = AddPorted("Привязанный", 0);
    bound->ID().SetID("0000012345");
    bound->ID().SetStrictPort(GsmPort);
    const auto second = AddPorted("Второй", 0);
    second->ID().SetID("0000012345");
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();
    const std::string p1 = std::to_string(first->Port());
    const std::string p2 = std::to_string(second->Port());

    // ID= names every unbound object of the identifier, labelled with its internal port.
    EXPECT_EQ(Ask(*manager, "ILISTEN ID=0000012345 START\r\n"),
              "200 Ok\r\n202 The listening of internal connection ID=" + p1 +
                  " will be started\r\n202 The listening of internal connection ID=" + p2 +
                  " will be started\r\n.\r\n");
    EXPECT_TRUE(first->InternPortListened());
    EXPECT_TRUE(second->InternPortListened());
    EXPECT_FALSE(bound->InternPortListened());
    Client client(first->Port());
    ASSERT_TRUE(RingUntil([&] { return first->Intern().Connected(); }));
    // A second client is refused; the close is the first one's.
    Client refused(first->Port());
    EXPECT_TRUE(refused.WaitClosed());
    std::string nothing;
    ASSERT_TRUE(client.Poll(nothing));

    EXPECT_EQ(Ask(*manager, "ICLOSE INDEX=0,2\r\n"),
              "200 Ok\r\n202 The internal connection ITEM[0] will be closed\r\n.\r\n");
    EXPECT_TRUE(client.WaitClosed());

    EXPECT_EQ(Ask(*manager, "ILISTEN IPORT=" + p2 + " STOP\r\n"),
              "200 Ok\r\n202 The listening of internal connection IPort=" + p2 +
                  " will be stoped\r\n.\r\n");
    EXPECT_FALSE(second->InternPortListened());
    EXPECT_FALSE(Client::CanConnect(second->Port()));
}

TEST_F(ManagerTest, CallsQueueObjectsWithACallModeAndMarkTheOthersFailed) {
    Project.ModemWaitAnswer = 6500;  // (6500 + 4000) div 1000 = 10 seconds per queued object
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(AddPorted("Объект " + std::to_string(i)));
    objects[1]->PhoneBook().SetMode(pmVoice1);
    // A failure left from earlier must not show once the object is queued: its state is expected
    // to read CALLING further down.
    objects[1]->PhoneBook().SetCallFailed(true);
    objects[4]->PhoneBook().SetMode(pmCSD1);
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();
    // Object 1 is linked before the call so that the test can see queueing close an existing
    // connection.
    auto communicator = ConnectCommunicator(objects[1]);
    ASSERT_TRUE(communicator.Context);

    const std::string p4 = std::to_string(objects[4]->Port());
    // Object 3 has no call mode, so it gets no reply line and is marked failed instead. Object 1
    // is alone in the queue, which makes the wait 1 * 10 seconds; the next command adds object 4
    // and gets 2 * 10 = 20.
    EXPECT_EQ(Ask(*manager, "CALL INDEX=3,1\r\n"),
              "200 Ok\r\n202 ITEM[1] in qeueu. Max time of waiting=10 seconds\r\n.\r\n");
    EXPECT_EQ(Ask(*manager, "CALL IPORT=" + p4 + "\r\n"),
              "200 Ok\r\n202 IPort=" + p4 + " in qeueu. Max time of waiting=20 seconds\r\n.\r\n");
    // A queued object's external connection is closed by the server.
    EXPECT_TRUE(communicator.Socket->WaitClosed());
    EXPECT_EQ(communicator.Context->Status(), scServerInit);
    // Until the connection is gone State_EPort could still show its port; the states below expect
    // 0.
    ASSERT_TRUE(RingUntil([&] { return !objects[1]->Extern().Connected(); }));

    // Cuts the State_EPort line, without its line end, out of the object's reply. The line must be
    // there: if find fails, substr throws std::out_of_range.
    const auto stateOf = [&](int index) {
        const std::string reply = Ask(*manager, FormatText("GETITEM INDEX=%d\r\n", index));
        const size_t at = reply.find("State_EPort=");
        return reply.substr(at, reply.find("\r\n", at) - at);
    };
    EXPECT_EQ(stateOf(3), "State_EPort=0 OFFLINE CALL_FAILED");
    EXPECT_EQ(stateOf(1), "State_EPort=0 OFFLINE CALLING");
    // Object 0 was never called, so it is neither queued nor failed and its call text is empty.
    EXPECT_EQ(stateOf(0), "State_EPort=0 OFFLINE ");
}

TEST_F(ManagerTest, TheSelectedRowShowsItsTrafficUpToTheCap) {
    Project.MaxFrameCount = 32;
    AddPorted("Объект");
    ASSERT_TRUE(StartServer());
    auto selected = ConnectManager();
    auto other = ConnectManager();
    ASSERT_EQ(Model.ManagerPanel.Selected(), 0);

    // The second client's row is not selected, so its command is answered without leaving anything
    // in the traffic text.
    Ask(*other, "GETVERSION\r\n");
    EXPECT_TRUE(Traffic().empty());
    // Sent in lower case so that this first command can be told from the later ones when the
    // oldest lines are dropped. It takes four lines: one for the command and three for the reply.
    Ask(*selected, "getversion\r\n");
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"CLIENT:\tgetversion", "SERVER:\t200 Ok",
                                                   "SERVER:\tVERSION=20.04.06.05", "SERVER:\t."}));

    // Eight commands make 32 lines; the next line leaves 32 * 15 / 16 - 1 = 29.
    for (int i = 0; i < 7; ++i) Ask(*selected, "GETVERSION\r\n");
    EXPECT_EQ(Traffic().size(), 32u);
    // A single unknown word gets no reply, so this adds exactly one line, the 33rd. Trimming to 29
    // drops the four oldest, which are the whole first exchange, and the upper-case command comes
    // to the front.
    selected->Send("FOO=\r\n");
    ASSERT_TRUE(RingUntil([&] { return Traffic().back() == "CLIENT:\tFOO="; }));
    EXPECT_EQ(Traffic().size(), 29u);
    EXPECT_EQ(Traffic().front(), "CLIENT:\tGETVERSION");

    // One command line and two reply lines bring 29 back to exactly 32, which is within the cap,
    // so nothing is trimmed.
    EXPECT_EQ(Ask(*selected, "GETITEM INDEX=x\r\n"), kError);
    const auto lines = Traffic();
    EXPECT_EQ(lines.size(), 32u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"CLIENT:\tGETITEM INDEX=x",
                                        "SERVER:\t400 Error in command line", "SERVER:\t."}));
}

TEST_F(ManagerTest, AReplyThatAsksForMuchIsMadeAsTheClientReadsIt) {
    // One short command names each of 2 000 objects 19 times: 5 MB of reply.
    constexpr int kObjects = 2000;
    constexpr int kRounds = 19;
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 0; i < kObjects; ++i) objects.push_back(AddObject("Объект " + std::to_string(i)));
    ASSERT_TRUE(StartServer());
    auto greedy = ConnectManager();
    const auto connection = RowConnection(0);
    ASSERT_TRUE(connection);
    std::string command = "GETITEM INDEX=0..." + std::to_string(kObjects - 1);
    for (int i = 1; i < kRounds; ++i) command += ",0..." + std::to_string(kObjects - 1);
    greedy->Send(command + "\r\n");

    // While the greedy client reads nothing, what waits for it stays small and another manager
    // is answered.
    size_t most = 0;
    const auto watch = [&] {
        most = std::max(most, connection->OutputSize());
        return most;
    };
    auto other = ConnectManager();
    other->Send("GETVERSION\r\n");
    std::string answer;
    ASSERT_TRUE(RingUntil([&] {
        watch();
        return !other->Poll(answer) || answer.ends_with(test::kReplyEnd);
    }));
    EXPECT_EQ(answer, "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n");

    // Read at last, the reply is whole and in order.
    std::string reply;
    ASSERT_TRUE(RingUntil([&] {
        watch();
        return !greedy->Poll(reply) || reply.ends_with(test::kReplyEnd);
    }));
    // Below the low-water mark the next slice is made: the connection holds no more than that
    // and a slice or two.
    EXPECT_LE(most, TTcpLimits{}.OutputLowWater + 2 * TManagerProtocol::kSliceBytes);
    std::string expected = "200 Ok\r\n";
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kObjects; ++i) expected += Lines(ManagerItemBlock(*objects[i], i));
    }
    expected += ".\r\n";
    EXPECT_EQ(reply.size(), expected.size());
    EXPECT_TRUE(reply == expected);
    // The connection is read again: the next command is answered.
    EXPECT_EQ(Ask(*greedy, "GETVERSION\r\n"), "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n");
}

TEST_F(ManagerTest, AHugeChunkIsOneCommandAnsweredWithoutBlowingUp) {
    const auto object = AddPorted("Объект");
    // A one-character identifier keeps each further ",7" at two bytes, so the same size limit
    // serves both lists.
    object->ID().SetID("7");
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();
    // The chunks below are put into the log box under this connection instead of being sent,
    // because a socket could deliver such a text in pieces.
    const auto connection = RowConnection(0);
    ASSERT_TRUE(connection);

    // A chunk of more two-byte values than an integer list holds.
    constexpr size_t kHuge = 2 * (static_cast<size_t>(TIntList::kMaxCount) + 1024);
    // The 15 characters of the opening take room from the values, which the extra 1024 makes up
    // for: the loop ends with kMaxCount + 1018 values, still more than the list holds.
    std::string positions = "GETITEM INDEX=0";
    while (positions.size() < kHuge) positions += ",0";
    AddToLogBox(positions, lbManagerCommand, connection);
    // Read stops at the length of the error reply, so surplus bytes would stay unread and spoil
    // the next comparison.
    EXPECT_EQ(Read(*manager, strlen(kError)), kError);

    // As many identifiers that all name the object: more values than a selector takes.
    std::string ids = "GETITEM ID=7";
    while (ids.size() < kHuge) ids += ",7";
    AddToLogBox(ids, lbManagerCommand, connection);
    EXPECT_EQ(Read(*manager, strlen(kError)), kError);

    // As many bytes of one word (no reply), and of many words (the first three count).
    AddToLogBox(std::string(kHuge, 'x'), lbManagerCommand, connection);
    std::string words;
    while (words.size() < kHuge) words += "FOO INDEX=0 ";
    AddToLogBox(words, lbManagerCommand, connection);
    // An ordinary command last shows that the connection survived the huge ones. Three chunks give
    // two replies, since the single long word gets none.
    AddToLogBox("GETVERSION", lbManagerCommand, connection);
    const std::string replies = std::string(kOkEmpty) + "200 Ok\r\nVERSION=20.04.06.05\r\n.\r\n";
    EXPECT_EQ(Read(*manager, replies.size()), replies);
}

}  // namespace
}  // namespace identsrv

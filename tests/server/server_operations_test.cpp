// The operator's server commands: command files turned into request packets and queued, frame
// monitor input, closing connections, internal-port listening, start, stop, the mode messages and
// the port test, against the real server, messenger and libprotokit.so.
#include "server/ServerOperations.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "tests/server/server_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

using test::Client;
using test::TTestEndpoint;
using test::WaitFor;

const std::string kStartText = "Инициализация TCP сервера. Процедура может быть длительной, ждите.";
const std::string kRunText = "TCP cервер работает.";
const std::string kStopText = "TCP сервер останавливается. Процедура может быть длительной, ждите.";
const std::string kIdleText = "TCP сервер остановлен.";
const std::string kTestStarts = "Запускается процедура тестирования сервера идентификации";
const std::string kTestPassed = "Процедура тестирования сервера идентификации закончена успешно";
const std::string kTestFailed =
    "Процедура тестирования сервера идентификации закончена  с ошибками";

std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Gives the item as it stands in a decoded packet. The checksum adds two bytes, so FD 08 1F
// becomes five bytes.
std::string Item(std::initializer_list<unsigned char> bytes) {
    return AppendCheckSum(Bytes(bytes), ctsCrc16Modbus);
}

// The items of a request packet, decoded as a communicator would.
std::vector<std::string> ItemsOf(const std::string& request) {
    const auto packet = TPacketString::CreateRequest(request);
    EXPECT_FALSE(packet->ErrorFrame());
    return packet->Items();
}

TEST(ServerOperationsCommandFile, EachLineWithBytesBecomesOneItemWithItsChecksum) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> items;
    };
    // The pieces of a line are read up to the first one that is no byte: of FD 123 08 only FD
    // stays, because 123 has three digits, and the 08 behind it is lost. In the last case the tab
    // is taken out before the line is split, so 01 and 02 become 0102, which is no byte, and the
    // whole line gives no item.
    const std::vector<Case> cases = {
        {"comment after the bytes, comment-only line",
         {"FD 08 1F ; identify", "; comment only"},
         {Item({0xFD, 0x08, 0x1F})}},
        {"tabs removed, blanks trimmed, short and lower-case digits",
         {"\t  fd 8\t 1f  \t"},
         {Item({0xFD, 0x08, 0x1F})}},
        {"the bytes end at the first piece that is no byte",
         {"FD 123 08", "01 zz 02"},
         {Item({0xFD}), Item({0x01})}},
        {"lines keep their order, lines without bytes are dropped",
         {"", "01 02", "   ", "xx", ";", "03"},
         {Item({0x01, 0x02}), Item({0x03})}},
        {"a tab inside a line joins its pieces", {"01\t02 03", "04"}, {Item({0x04})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = CommandFileRequest(c.lines);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(ItemsOf(*request), c.items);
    }
}

TEST(ServerOperationsCommandFile, NoLineWithBytesGivesNoRequest) {
    // These give nullopt and not a request with no items: a file without lines, blank lines,
    // comments, and lines whose first piece is already no byte, as G1 and -1 are.
    const std::vector<std::vector<std::string>> files = {
        {}, {"", " \t "}, {"; only a comment", "  ; another"}, {"G1", "-1"}};
    for (const auto& lines : files) {
        EXPECT_EQ(CommandFileRequest(lines), std::nullopt) << ::testing::PrintToString(lines);
    }
}

TEST(ServerOperationsCommandFile, AFileThatDoesNotFitInOnePacketIsRefused) {
    const auto line = [](size_t bytes) {
        std::string text;
        for (size_t i = 0; i < bytes; ++i) text += "AB ";
        return text;
    };
    // The limit holds for the item with its checksum, which takes two bytes, so a line may bring
    // two bytes fewer than kMaxItemSize.
    const size_t largest = TPacketString::kMaxItemSize - 2;
    const auto fits = CommandFileRequest({line(largest)});
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(ItemsOf(*fits).at(0).size(), TPacketString::kMaxItemSize);
    // One byte too many in the second line refuses the whole file; the good first line is not sent
    // on its own.
    EXPECT_THROW(CommandFileRequest({"01", line(largest + 1)}), std::runtime_error);

    // A packet holds at most 256 items: the 256 lines are accepted, and the line added below,
    // number 257, makes the call throw.
    std::vector<std::string> lines(256, "01");
    EXPECT_EQ(ItemsOf(CommandFileRequest(lines).value()).size(), 256u);
    lines.push_back("02");
    EXPECT_THROW(CommandFileRequest(lines), std::runtime_error);
}

TEST(ServerOperationsCommandFile, ReadsWindows1251AndTextsWithAByteOrderMark) {
    test::TempFolder folder("commands");
    // Mixes three kinds of line end: CR LF after the first line, a lone CR after FE 01 and a lone
    // LF after FF. The CR LF at the end closes the fourth line and must not add an empty fifth,
    // hence the size check below.
    const std::string text = "FD 08 1F ; опрос счётчика\r\n\tFE 01\rFF\n; конец\r\n";
    for (const auto encoding : {TFileEncoding::Ansi, TFileEncoding::Utf8, TFileEncoding::Utf16LE}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const auto file = folder.path() / "commands.txt";
        // Binary mode keeps the line ends and the two-byte characters as encoded. The stream is a
        // temporary, so the file is written out and closed before ReadCommandFile opens it; each
        // round truncates what the round before left.
        std::ofstream(file, std::ios::binary) << EncodeFileText(text, encoding);

        const auto lines = ReadCommandFile(file);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "FD 08 1F ; опрос счётчика");
        EXPECT_EQ(lines[3], "; конец");
        EXPECT_EQ(ItemsOf(CommandFileRequest(lines).value()),
                  (std::vector{Item({0xFD, 0x08, 0x1F}), Item({0xFE, 0x01}), Item({0xFF})}));
    }
}

TEST(ServerOperationsCommandFile, AFileThatCannotBeReadNamesItselfAndTheReason) {
    test::TempFolder folder("commands");
    try {
        ReadCommandFile(folder.path() / "absent.txt");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("absent.txt"), std::string::npos) << e.what();
    }
}

// The real server, messenger and registry around each test; every test runs beside their threads.
class ServerOperationsThreaded : public test::ServerTest {
  protected:
    // An object with endpoints attached to its streams as asked.
    static std::shared_ptr<TTreeNodeData> ObjectWith(std::shared_ptr<TTestEndpoint> intern,
                                                     std::shared_ptr<TTestEndpoint> external) {
        // A null argument leaves that side without a stream, which is how the tests get objects
        // with one side only.
        auto object = TTreeNodeData::Create();
        if (intern) object->Intern().SetIOStream(intern);
        if (external) object->Extern().SetIOStream(external);
        return object;
    }

    std::vector<std::string> TextsOf(int32_t type) const {
        std::vector<std::string> texts;
        for (const auto& entry : LogBox->OfType(type)) texts.push_back(entry.Text);
        return texts;
    }
    // Whether every entry of the type is followed at once by a list refresh.
    bool EachFollowedByListRefresh(int32_t type) const {
        // Works on one copy of the log, so entries posted meanwhile cannot shift the pairs. A last
        // entry of the type fails, as nothing follows it. With no entry of the type the answer is
        // true, so a caller has to check the texts as well.
        const auto entries = LogBox->Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].Type != type) continue;
            if (i + 1 == entries.size() || entries[i + 1].Type != lbTableCommand ||
                !entries[i + 1].Text.empty())
                return false;
        }
        return true;
    }
    // Whether a list refresh was posted after the entry with the text (any entry when empty).
    bool ListRefreshedAfter(const std::string& text) const {
        // The flag is set after the refresh check of the same entry, so only a refresh later in
        // the log than the text counts. With an empty text it starts true and a refresh anywhere
        // is enough.
        bool found = text.empty();
        for (const auto& entry : LogBox->Entries()) {
            if (found && entry.Type == lbTableCommand && entry.Text.empty()) return true;
            if (entry.Text == text) found = true;
        }
        return false;
    }
    bool OnlyAListRefresh() const {
        const auto entries = LogBox->Entries();
        return entries.size() == 1 && entries[0].Type == lbTableCommand && entries[0].Text.empty();
    }
};

TEST_F(ServerOperationsThreaded, TheSentRequestReachesEverySelectedObjectWithTheProjectTimeOut) {
    // Nobody answers the endpoints, so the requests can finish only by time-out. The fixture's
    // 60000 would hold them far too long for FinishedRequest; 50 ends them soon and is also the
    // value the units must carry.
    Project.ServerReadTimeOut = 50;
    const auto first = std::make_shared<TTestEndpoint>();
    const auto second = std::make_shared<TTestEndpoint>();
    const auto a = ObjectWith(nullptr, first);
    const auto b = ObjectWith(nullptr, second);
    const auto request = CommandFileRequest({"FD 08 1F ; identify", "; comment only"}).value();

    QueueCommandRequest(Messenger, Project, request, {a, b});

    EXPECT_TRUE(WaitFor([&] { return first->Output() == request && second->Output() == request; }));
    for (const auto& object : {a, b}) {
        const auto unit = FinishedRequest(StreamKey(ObjectStream(object, object->Extern())));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Command(), request);
        EXPECT_EQ(unit->Id(), 3);
        EXPECT_EQ(unit->ReplyForm(), TReplyForm::Packet);
        EXPECT_EQ(unit->TimeOut(), 50u);
        EXPECT_EQ(unit->Mode(), uduTIMEOUT);
    }
}

TEST_F(ServerOperationsThreaded, FrameMonitorInputIsSentToTheMonitoredObjectAndShownAsTyped) {
    struct Case {
        std::string typed;
        std::string shown;  // in the input line afterwards
        std::string sent;
    };
    // Blank-separated pieces count up to the first that is no byte, so FD 123 08 sends FD alone. A
    // comma, tab or semicolon refuses the whole input: nothing is sent and the input line shows
    // kWrongDataFormat. This is stricter than a command file, where tabs and comments are
    // accepted.
    const std::vector<Case> cases = {
        {"fd 8 1f", "fd 8 1f", Bytes({0xFD, 0x08, 0x1F})},
        {"FD 123 08", "FD 123 08", Bytes({0xFD})},
        {"  0A  ", "  0A  ", Bytes({0x0A})},
        {"FD,08", std::string(kWrongDataFormat), ""},
        {"fd\t08", std::string(kWrongDataFormat), ""},
        {"FD 08 ; x", std::string(kWrongDataFormat), ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LogBox->Forget();
        const auto endpoint = std::make_shared<TTestEndpoint>();
        const auto object = ObjectWith(nullptr, endpoint);
        SetMonitoredObject(object);

        EXPECT_EQ(FrameTreeNodeDataUserSend(c.typed), c.shown);
        // Checked without a wait: the bytes must be at the endpoint when the call returns, unlike
        // requests that go through the messenger's queue.
        EXPECT_EQ(endpoint->Output(), c.sent);
        const auto shown = LogBox->OfType(lbFrameToObject);
        if (c.sent.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            // The entry holds the typed text, not the bytes sent: for FD 123 08 it shows all three
            // pieces although one byte went out.
            EXPECT_EQ(shown[0].Text, c.typed);
            EXPECT_EQ(shown[0].Subject<TTreeNodeData>(), object);
        }
    }
}

TEST_F(ServerOperationsThreaded, FrameMonitorInputWithoutAMonitoredObjectSendsNothing) {
    SetMonitoredObject(nullptr);
    EXPECT_EQ(FrameTreeNodeDataUserSend("FD 08"), "FD 08");
    EXPECT_EQ(FrameTreeNodeDataUserSend("FD;08"), kWrongDataFormat);
    EXPECT_EQ(LogBox->Count(lbFrameToObject), 0u);
}

TEST_F(ServerOperationsThreaded, EachCloseCommandClosesItsConnectionsWithItsReason) {
    using TCloses = std::vector<TStatusContext>;
    struct Case {
        TCloseCommand command;
        TCloses intern;  // of an object with network connections on both sides
        TCloses external;
        TCloses modem;  // of an object whose external stream holds a CSD modem
    };
    // CloseIntern touches the internal side alone. The other two act on the external side and
    // differ in the reason they give and in the modem: CloseByServer closes it, CloseByClient
    // leaves it open.
    const std::vector<Case> cases = {
        {TCloseCommand::CloseIntern, {scServerOperatorInitServer}, {}, {}},
        {TCloseCommand::CloseByServer,
         {},
         {scServerOperatorInitServer},
         {scServerOperatorInitServer}},
        {TCloseCommand::CloseByClient, {}, {scServerOperatorInitClient}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        const auto intern = std::make_shared<TTestEndpoint>();
        const auto external = std::make_shared<TTestEndpoint>();
        const auto modem = std::make_shared<TTestEndpoint>(tioModemCtrl);
        // An object with no streams stands between the others, so the command has to pass over it
        // and still reach the modem behind it.
        const auto idle = TTreeNodeData::Create();

        CloseConnections(c.command,
                         {ObjectWith(intern, external), idle, ObjectWith(nullptr, modem)});

        EXPECT_EQ(intern->Closes(), c.intern);
        EXPECT_EQ(external->Closes(), c.external);
        EXPECT_EQ(modem->Closes(), c.modem);
        EXPECT_EQ(idle->Intern().TypeIOStream(), tioNoObject);
        EXPECT_EQ(idle->Extern().TypeIOStream(), tioNoObject);
    }
}

TEST_F(ServerOperationsThreaded, ListenCommandsSwitchEachInternalPortAndRefreshTheList) {
    const auto a = AddObject("Насосная");
    const auto b = AddObject("Котельная");
    const auto busy = AddObject("Занято");
    // AddObject sets mode 2, which would open the ports together with the server. Mode 0 leaves
    // them closed, so that the acceptor below can take one and the command has something to
    // switch.
    for (const auto& object : {a, b, busy}) object->SetInternPortMode(0);
    ASSERT_TRUE(StartServer());
    asio::io_context io;
    asio::ip::tcp::acceptor other(
        io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(test::kLoopback), busy->Port()));
    LogBox->Forget();

    // The failing object comes first: its error must not keep a and b behind it from being
    // switched.
    SetInternPortsListened({busy, a, b}, true);
    const std::string failure =
        "Не удалось запустить прослушку порта " + std::to_string(busy->Port()) + ".";
    EXPECT_TRUE(ListRefreshedAfter(failure));
    EXPECT_TRUE(a->InternPortListened());
    EXPECT_TRUE(b->InternPortListened());
    EXPECT_FALSE(busy->InternPortListened());
    EXPECT_TRUE(Client::CanConnect(a->Port()));

    LogBox->Forget();
    SetInternPortsListened({a, b}, false);
    EXPECT_TRUE(ListRefreshedAfter({}));
    EXPECT_FALSE(a->InternPortListened());
    EXPECT_FALSE(b->InternPortListened());
    EXPECT_FALSE(Client::CanConnect(a->Port()));
}

TEST_F(ServerOperationsThreaded, StopWhileIdleOnlyRefreshesTheList) {
    const auto controller = CreateController();
    SetServerModeMessages(*controller);
    for (TCustomThreadService* target : {static_cast<TCustomThreadService*>(controller.get()),
                                         static_cast<TCustomThreadService*>(nullptr)}) {
        LogBox->Forget();
        // The qualified name is needed: inside the fixture a plain StopServer means the inherited
        // member, which takes no argument and hides the server command.
        identsrv::StopServer(target);
        EXPECT_EQ(controller->Mode(), smIdle);
        EXPECT_TRUE(OnlyAListRefresh());
    }
}

TEST_F(ServerOperationsThreaded, StartAndStopPostEachModeFollowedByAListRefresh) {
    const auto controller = CreateController();
    SetServerModeMessages(*controller);
    AddObject("Склад");
    LogBox->Forget();

    identsrv::StartServer(controller.get());
    // Starting goes on after the call returns. The second notice is the run text, so the mode is
    // read only once that has been posted.
    ASSERT_TRUE(WaitFor([&] { return TextsOf(lbNotice).size() == 2; }));
    EXPECT_EQ(controller->Mode(), smRun);
    identsrv::StopServer(controller.get());
    ASSERT_TRUE(WaitFor([&] { return TextsOf(lbNotice).size() == 4; }));
    EXPECT_EQ(controller->Mode(), smIdle);

    EXPECT_EQ(TextsOf(lbNotice), (std::vector{kStartText, kRunText, kStopText, kIdleText}));
    EXPECT_TRUE(EachFollowedByListRefresh(lbNotice));
    for (const auto& entry : LogBox->OfType(lbNotice)) EXPECT_EQ(entry.Address(), nullptr);
}

TEST_F(ServerOperationsThreaded, ThePortTestReportsItsStartAndOutcome) {
    const auto object = AddObject("Тест");
    struct Case {
        const char* name;
        bool occupy;
        std::string outcome;
    };
    for (const auto& c : {Case{"free ports", false, kTestPassed},
                          Case{"a port taken by another program", true, kTestFailed}}) {
        SCOPED_TRACE(c.name);
        LogBox->Forget();
        asio::io_context io;
        // Stays closed unless the case occupies the port. It is declared outside the if so that
        // the port is held until the round ends.
        asio::ip::tcp::acceptor other(io);
        if (c.occupy) {
            other = asio::ip::tcp::acceptor(
                io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(test::kLoopback),
                                            object->Port()));
        }
        int waits = 0;

        // Each round gets a fresh controller. The callback only counts its calls, which shows that
        // the port test calls back to its caller while it waits.
        EXPECT_EQ(ServerPortTest(CreateController().get(), [&] { ++waits; }), !c.occupy);

        EXPECT_GT(waits, 0);
        const auto texts = TextsOf(lbInfo);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.front(), kTestStarts);
        EXPECT_EQ(texts.back(), c.outcome);
    }
    LogBox->Forget();
    // Without a controller the start is still reported, the result is false and no outcome line
    // follows.
    EXPECT_FALSE(ServerPortTest(nullptr, {}));
    EXPECT_EQ(TextsOf(lbInfo), std::vector{kTestStarts});
}

}  // namespace
}  // namespace identsrv

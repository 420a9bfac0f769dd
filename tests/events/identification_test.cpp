// Identification on a real server: communicators and Ethernet modems played over loopback
// sockets, linked to their objects, to unknown objects of the pool, or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/Identification.h"
#include "events/ReplyProcessing.h"
#include "platform/FormatText.h"
#include "protocol/CommunicatorReplies.h"
#include "tests/events/pipeline_test_support.h"

namespace identsrv {
namespace {

using test::PipelineTest;
using test::TestCommunicator;
using test::WaitFor;

TEST(IdentificationTexts, RepliesDecideTheOutcome) {
    using O = TIdentificationOutcome;
    const std::string closedA(device::kChannelClosedA);
    const std::string closedB(device::kChannelClosedB);
    struct TCase {
        TUserDataId Id;
        std::string Received;
        bool IdentifyMode;
        O Expected;
    };
    const std::vector<TCase> cases{
        {uidIdentify,
         test::Reply({test::IdentificationReply(5)}),
         true,
         {O::Identified, "0000000005", 0}},
        {uidIdentify, test::Reply({closedA}), true, {O::OpenChannel, "", 0}},
        {uidIdentify, test::Reply({closedB}), false, {O::Refused, "", scWrongPassword}},
        {uidIdentify, test::Reply({"\xFD\x01\x02"}), true, {O::Unknown, "4200000000", 0}},
        {uidIdentify, test::Reply({closedA, closedA}), true, {O::Refused, "", scServerWrongPacket}},
        {uidIdentify, "garbage", true, {O::Refused, "", scServerWrongPacket}},
        {uidOpenChannel, test::Reply({"\x01", closedB}), false, {O::Unknown, "4200000000", 0}},
        {uidOpenChannel,
         test::Reply({"\x01", test::IdentificationReply(7)}),
         false,
         {O::Identified, "0000000007", 0}},
        {uidOpenChannel,
         test::Reply({test::IdentificationReply(7)}),
         false,
         {O::Refused, "", scServerWrongPacket}},
        {uidEthernetModem, "987654321\n", true, {O::Identified, "0987654321", 0}},
        {uidEthernetModem, "98765", true, {O::Refused, "", scServerWrongPacket}},
        // Line breaks and other control characters inside: no identifier.
        {uidEthernetModem, "1\r\n.\r\n200", true, {O::Refused, "", scServerWrongPacket}},
        {uidEthernetModem,
         std::string("12345\0006789", 10),
         true,
         {O::Refused, "", scServerWrongPacket}},
        {uidEthernetModem, "123456789\x7F", true, {O::Refused, "", scServerWrongPacket}},
        {uidEthernetModem, "12345\t6789", true, {O::Refused, "", scServerWrongPacket}},
        {uidEthernetModem, "ABC-12345Z", true, {O::Identified, "ABC-12345Z", 0}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        EXPECT_EQ(TIdentification::Classify(c.Id, c.Received, c.IdentifyMode), c.Expected)
            << "case " << i;
    }
}

TEST_F(PipelineTest, CommunicatorIsIdentifiedAndRelayedByteForByte) {
    const auto object = AddObject("Котельная", "0000012345");
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    EXPECT_EQ(communicator.ReceiveRequest(),
              std::vector<std::string>{std::string(device::kIdentificationRequest)});
    communicator.Send({test::IdentificationReply(12345)});
    const auto context = ContextOn(GsmPort);
    ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; }));
    EXPECT_EQ(context->Owner(), object);
    EXPECT_TRUE(WaitLogged(
        FormatText("Идентифицирован объект по соединению № %d \"Котельная\".", context->Index())));

    test::Client client(object->Port());
    const std::string toSite = test::Pattern(100000, 1);
    client.Send(toSite);
    EXPECT_EQ(communicator.Socket.Receive(toSite.size()), toSite);
    const std::string fromSite = test::Pattern(100000, 2);
    communicator.Socket.Send(fromSite);
    EXPECT_EQ(client.Receive(fromSite.size()), fromSite);
}

TEST_F(PipelineTest, StrictPortObjectIsFoundOnlyOnItsPort) {
    const uint16_t otherPort = test::FreeFixedPort();
    Project.ExternalListGSM = TIntList(std::to_string(GsmPort) + "," + std::to_string(otherPort));
    const auto any = AddObject("Любой порт", "0000000777");
    const auto strict = AddObject("Свой порт", "0000000777");
    strict->ID().SetStrictPort(GsmPort);
    ASSERT_TRUE(StartServer());
    struct TCase {
        uint16_t Port;
        std::shared_ptr<TTreeNodeData> Expected;
    };
    for (const TCase& c : {TCase{GsmPort, strict}, TCase{otherPort, any}}) {
        TestCommunicator communicator(c.Port);
        ASSERT_FALSE(communicator.ReceiveRequest().empty());
        communicator.Send({test::IdentificationReply(777)});
        const auto context = ContextOn(c.Port);
        ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; })) << c.Port;
        EXPECT_EQ(context->Owner(), c.Expected) << c.Port;
    }
}

TEST_F(PipelineTest, ClosedChannelIsOpenedWithOnePacketPerDistinctPassword) {
    const auto first = AddObject("Первый", "0000000001");
    first->ID().SetPassword("111111");
    AddObject("Второй", "0000000002")->ID().SetPassword("222222");
    AddObject("Третий", "0000000003")->ID().SetPassword("111111");
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    ASSERT_FALSE(communicator.ReceiveRequest().empty());
    communicator.Send({std::string(device::kChannelClosedB)});
    const auto request = communicator.ReceiveRequest();
    EXPECT_EQ(request,
              (std::vector<std::string>{OpenChannelPacket("111111"), OpenChannelPacket("222222"),
                                        std::string(device::kIdentificationRequest)}));
    const auto context = ContextOn(GsmPort);
    EXPECT_EQ(context->Status(), scOpenChannelMode);
    communicator.Send(
        {std::string(device::kChannelClosedA), "\xFD\x01", test::IdentificationReply(1)});
    ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; }));
    EXPECT_EQ(context->Owner(), first);
}

TEST_F(PipelineTest, EmptyRegistryOpensWithTheUserPasswordAndAStillClosedChannelIsUnknown) {
    const uint16_t pool = test::FreeFixedPort();
    Project.BeginWithUnknown = pool;
    Project.BeginWithUnknownCount = 1;
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    ASSERT_FALSE(communicator.ReceiveRequest().empty());
    communicator.Send({std::string(device::kChannelClosedA)});
    EXPECT_EQ(communicator.ReceiveRequest(),
              (std::vector<std::string>{OpenChannelPacket(UserPassword()),
                                        std::string(device::kIdentificationRequest)}));
    const auto context = ContextOn(GsmPort);
    communicator.Send({OpenChannelPacket(UserPassword()), std::string(device::kChannelClosedA)});
    ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; }));
    EXPECT_EQ(context->Owner()->Port(), pool);
    EXPECT_EQ(context->Owner()->ID().ID(), std::string(TIDData::kDefaultID));

    // With the pool taken, the next such caller is refused.
    TestCommunicator second(GsmPort);
    ASSERT_FALSE(second.ReceiveRequest().empty());
    second.Send({std::string(device::kChannelClosedA)});
    ASSERT_FALSE(second.ReceiveRequest().empty());
    second.Send({std::string(device::kChannelClosedA), std::string(device::kChannelClosedA)});
    // Told to hang up with the user password, it does.
    EXPECT_EQ(second.ReceiveRequest(), TContextInfo::HangUpItems(UserPassword()));
    second.Socket.Shutdown();
    EXPECT_TRUE(WaitFor(
        [&] { return LoggedContaining("по причине отсутствия объекта в таблице идентификации"); }));
}

TEST_F(PipelineTest, ARefusedCallerThatAnswersTheHangUpButStaysConnectedIsClosed) {
    // No port for unknown communicators: every stranger is refused.
    AddObject("Котельная", "0000000001");
    ASSERT_TRUE(StartServer());
    const std::vector<std::vector<std::string>> answers{
        {std::string(device::kChannelClosedA)},
        {OpenChannelPacket(UserPassword()), "\x01\x02"},
    };
    for (const auto& answer : answers) {
        TestCommunicator stranger(GsmPort);
        ASSERT_FALSE(stranger.ReceiveRequest().empty());
        stranger.Send({test::IdentificationReply(777)});
        EXPECT_EQ(stranger.ReceiveRequest(), TContextInfo::HangUpItems(UserPassword()));
        stranger.Send(answer);
        EXPECT_TRUE(stranger.Socket.WaitClosed());
    }
}

TEST_F(PipelineTest, BadRepliesAreRefused) {
    struct TCase {
        std::vector<std::string> Elements;
        TStatusContext Status;
    };
    const std::vector<TCase> cases{
        {{test::IdentificationReply(1), test::IdentificationReply(2)}, scServerWrongPacket},
        {{"\x01", "\x02", "\x03"}, scServerWrongPacket},
    };
    AddObject("Объект", "0000000001");
    ASSERT_TRUE(StartServer());
    for (const TCase& c : cases) {
        TestCommunicator communicator(GsmPort);
        ASSERT_FALSE(communicator.ReceiveRequest().empty());
        const auto context = ContextOn(GsmPort);
        communicator.Send(c.Elements);
        ASSERT_TRUE(WaitFor([&] { return context->Status() == c.Status; })) << c.Elements.size();
        EXPECT_TRUE(communicator.Socket.WaitClosed());
    }
}

TEST_F(PipelineTest, SilentCommunicatorTimesOut) {
    Project.ServerReadTimeOut = 300;
    AddObject("Объект", "0000000001");
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    ASSERT_FALSE(communicator.ReceiveRequest().empty());
    const auto context = ContextOn(GsmPort);
    EXPECT_TRUE(communicator.Socket.WaitClosed());
    EXPECT_EQ(context->Status(), scServerReadTimeOut);
}

TEST_F(PipelineTest, RacingCommunicatorsOfOneIdentifierAreLoggedAsClosedByTheServer) {
    AddObject("Котельная", "0000012345");
    ASSERT_TRUE(StartServer());
    constexpr size_t kRacers = 12;
    std::vector<std::unique_ptr<TestCommunicator>> racers;
    for (size_t i = 0; i < kRacers; ++i) {
        racers.push_back(std::make_unique<TestCommunicator>(GsmPort));
        ASSERT_FALSE(racers.back()->ReceiveRequest().empty());
    }
    for (const auto& racer : racers) racer->Send({test::IdentificationReply(12345)});

    // Each newer one takes the older one's place: the server closes all but one, and none of
    // them closes by itself.
    const auto lines = [&](const std::string& reason) {
        size_t count = 0;
        for (size_t i = 0; i < Model.EventLog.Count(); ++i) {
            const std::string& text = Model.EventLog.Row(i).Text;
            if (text.starts_with("Закрыто соединение") && text.ends_with(reason)) ++count;
        }
        return count;
    };
    std::vector<bool> closed(kRacers, false);
    ASSERT_TRUE(WaitFor([&] {
        std::string ignored;
        for (size_t i = 0; i < kRacers; ++i) {
            if (!closed[i] && !racers[i]->Socket.Poll(ignored)) closed[i] = true;
        }
        return std::count(closed.begin(), closed.end(), true) == kRacers - 1 &&
               lines("инициативе сервера") + lines("инициативе клиента") == kRacers - 1;
    }));
    EXPECT_EQ(lines("по инициативе сервера"), kRacers - 1);
    EXPECT_EQ(lines("по инициативе клиента"), 0u);
}

TEST_F(PipelineTest, EthernetModemIsIdentifiedByItsText) {
    const uint16_t ethernetPort = test::FreeFixedPort();
    Project.ExternalListEth = TIntList(std::to_string(ethernetPort));
    const auto object = AddObject("Модем", "0123456789");
    ASSERT_TRUE(StartServer());
    test::Client modem(ethernetPort);
    modem.Send("123456789\r\n");
    const auto context = ContextOn(ethernetPort);
    ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; }));
    EXPECT_EQ(context->Owner(), object);

    test::Client shortModem(ethernetPort);
    shortModem.Send("12345678");
    EXPECT_TRUE(shortModem.WaitClosed());
}

TEST_F(PipelineTest, AnEthernetModemWhoseIdentifierBreaksLinesMakesNoObject) {
    const uint16_t ethernetPort = test::FreeFixedPort();
    Project.ExternalListEth = TIntList(std::to_string(ethernetPort));
    Project.BeginWithUnknown = test::FreeFixedPort();
    Project.BeginWithUnknownCount = 1;
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(Project.UnknownPorts.Count(), 1);
    // Put into a manager's item line, this one would end the reply and forge the next.
    for (const std::string forged : {"1\r\n.\r\n200", "0\r\n.\r\n2000"}) {
        const auto known = Contexts.Snapshot();
        test::Client modem(ethernetPort);
        // The refused context is gone soon after its text comes: it is held before the text is
        // sent, so that a slow look cannot miss it.
        std::shared_ptr<TContextInfo> context;
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& candidate : Contexts.Snapshot()) {
                if (std::find(known.begin(), known.end(), candidate) == known.end())
                    context = candidate;
            }
            return context != nullptr;
        }));
        modem.Send(forged);
        ASSERT_TRUE(WaitFor([&] {
            return context->Status() != scUndefine && context->Status() != scIdentifyMode;
        }));
        ASSERT_EQ(context->Status(), scServerWrongPacket);
        EXPECT_EQ(context->Owner(), nullptr);
        EXPECT_TRUE(modem.WaitClosed());
    }
    EXPECT_EQ(ViewCount(vsUnknown), 0);
}

TEST_F(PipelineTest, UnknownCallerGetsAPoolPortAndGoesWhenBothSidesAreGone) {
    const uint16_t taken = test::FreeFixedPort();
    const uint16_t pool = test::FreeFixedPort();
    Project.BeginWithUnknown = taken;
    Project.BeginWithUnknownCount = 0;
    auto holder = AddObject("Занял порт", "0000000005");
    holder->SetPort(taken);
    ASSERT_TRUE(StartServer());
    Project.UnknownPorts = TIntList(std::to_string(taken) + "," + std::to_string(pool));
    Project.ListenInternPortUnknComm = true;

    auto communicator = std::make_unique<TestCommunicator>(GsmPort);
    ASSERT_FALSE(communicator->ReceiveRequest().empty());
    communicator->Send({test::IdentificationReply(99)});
    const auto context = ContextOn(GsmPort);
    ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; }));
    const auto object = context->Owner();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Name(), "Неизвестный объект №001");
    EXPECT_EQ(object->Port(), pool);
    EXPECT_EQ(object->ID().ID(), "0000000099");
    EXPECT_TRUE(object->MarkAsUnknown());
    EXPECT_TRUE(WaitLogged(FormatText(
        "Произведено подключение неизвестного коммуникатора \"Неизвестный объект №001\" по "
        "соединению № %d.",
        context->Index())));

    // A second unknown caller finds the pool full.
    TestCommunicator second(GsmPort);
    ASSERT_FALSE(second.ReceiveRequest().empty());
    second.Send({test::IdentificationReply(98)});
    EXPECT_EQ(second.ReceiveRequest(), TContextInfo::HangUpItems(UserPassword()));
    const auto refused = ContextOn(GsmPort);
    EXPECT_EQ(refused->Status(), scServerWrongId);
    second.Socket.Shutdown();
    ASSERT_TRUE(WaitFor([&] { return refused->Status() == scClientInit; }));

    // The unknown object is reachable on its port, and goes when both sides are gone.
    auto client = std::make_unique<test::Client>(pool);
    client->Send("ping");
    EXPECT_EQ(communicator->Socket.Receive(4), "ping");
    communicator.reset();
    ASSERT_TRUE(WaitFor([&] { return !object->Extern().Connected(); }));
    EXPECT_FALSE(object->Destroyed());
    client.reset();
    ASSERT_TRUE(WaitFor([&] { return object->Destroyed(); }));

    // The next caller gets the port again with the next number.
    TestCommunicator third(GsmPort);
    ASSERT_FALSE(third.ReceiveRequest().empty());
    third.Send({test::IdentificationReply(97)});
    ASSERT_TRUE(WaitFor([&] {
        const auto found = AllObjects()->FindPort(pool);
        return found && found->Name() == "Неизвестный объект №002";
    }));
}

TEST_F(PipelineTest, UnknownCommunicatorIsAskedForItsPhoneNumbers) {
    const uint16_t pool = test::FreeFixedPort();
    Project.RequestPhonesUnknComm = true;
    Project.BeginWithUnknown = pool;
    Project.BeginWithUnknownCount = 1;
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    ASSERT_FALSE(communicator.ReceiveRequest().empty());
    communicator.Send({test::IdentificationReply(4321)});
    const auto query = communicator.ReceiveRequest();
    EXPECT_EQ(query, (std::vector<std::string>{OpenChannelPacket("739251"),
                                               std::string(device::kFirstPhone),
                                               std::string(device::kSecondPhone)}));
    communicator.Send({AppendCheckSum("\xFD\x01", ctsCrc16Modbus),
                       AppendCheckSum("\xFD+79001112233", ctsCrc16Modbus),
                       AppendCheckSum("\xFD+79004445566", ctsCrc16Modbus)});
    const auto object = ContextOn(GsmPort)->Owner();
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(WaitFor([&] { return object->PhoneBook().Phone1() == "+79004445566"; }));
    EXPECT_EQ(object->PhoneBook().Phone0(), "+79001112233");
    // The comment of a reply with neither model nor meter data: an empty quoted part.
    EXPECT_EQ(object->CommaText(), "\"\"");
}

TEST_F(PipelineTest, ExceptedAddressIsLinkedAsUnknownWithoutQuestions) {
    const uint16_t pool = test::FreeFixedPort();
    Project.ExceptionIpList = "10.0.0.5, 127.0.0.1";
    Project.ListenInternPortUnknComm = true;
    Project.RequestPhonesUnknComm = true;
    Project.BeginWithUnknown = pool;
    Project.BeginWithUnknownCount = 1;
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    const auto context = ContextOn(GsmPort);
    ASSERT_TRUE(WaitFor([&] { return context->Status() == scNormal; }));
    EXPECT_EQ(context->Owner()->Name(), "Неизвестный объект №001 127.0.0.1");
    EXPECT_EQ(context->Owner()->ID().ID(), std::string(TIDData::kDefaultID));
    test::Client client(pool);
    ASSERT_TRUE(WaitFor([&] { return context->Owner()->Intern().Connected(); }));
    communicator.Socket.Send("data");
    EXPECT_EQ(client.Receive(4), "data");
}

// A communicator linked to its object, as identification links it.
class LinkedTest : public PipelineTest {
  protected:
    void Link(uint32_t id) {
        Object = AddObject("Котельная", FormatText("%010u", id));
        Object->ID().SetPassword("246810");
        ASSERT_TRUE(StartServer());
        Communicator = std::make_unique<TestCommunicator>(GsmPort);
        ASSERT_FALSE(Communicator->ReceiveRequest().empty());
        Communicator->Send({test::IdentificationReply(id)});
        ASSERT_TRUE(WaitFor([&] { return Object->Extern().Connected(); }));
        // The object's row in the tree view, selected.
        ASSERT_TRUE(WaitFor([&] { return Model.Table.IndexOf(Object.get()) >= 0; }));
        Model.Table.SetSelected(static_cast<size_t>(Model.Table.IndexOf(Object.get())), true);
    }

    std::shared_ptr<TTreeNodeData> Object;
    std::unique_ptr<TestCommunicator> Communicator;
};

TEST_F(LinkedTest, GroupConfigurationWritesPhoneNumbersAndTheComment) {
    Link(555);
    TGroupObjConfig& config = Requests.GroupObjConfig();
    config.NameTemplate = "Котельная-";
    config.FirstNumber = "01";
    config.CommentTemplate = "ТП ";
    config.QueryPhones = true;
    config.QueryModelAndVersion = true;
    Object->SetCommaText("старый");
    config.Apply(Model.Table, Messenger, Project);
    EXPECT_EQ(Object->Name(), "Котельная-01");
    EXPECT_EQ(Communicator->ReceiveRequest(),
              (std::vector<std::string>{
                  OpenChannelPacket("246810"), std::string(device::kFirstPhone),
                  std::string(device::kSecondPhone), std::string(device::kIdentificationRequest),
                  std::string(device::kVersion), std::string(device::kFiller)}));
    const auto sign = [](const std::string& bytes) {
        return AppendCheckSum(bytes, ctsCrc16Modbus);
    };
    Communicator->Send({sign("\xFD\x01"), sign("\xFD+79001112233"), sign("\xFD+79004445566"),
                        test::IdentificationReply(555, 0, 0x20),
                        sign(std::string("\xFD\x01\x02\x0A\x00", 5)), sign("\xFD\x01")});
    ASSERT_TRUE(WaitFor([&] { return Object->PhoneBook().Phone1() == "+79004445566"; }));
    EXPECT_EQ(Object->PhoneBook().Phone0(), "+79001112233");
    EXPECT_EQ(Object->CommaText(),
              "старый,\"ТП " + CommunicatorModelText(0, 0x20) + "V01.02.0A; \"");
    EXPECT_TRUE(Project.ChangeData());
}

TEST_F(LinkedTest, UnansweredQueryEndsTheExternalConnection) {
    Project.ServerReadTimeOut = 300;
    Link(556);
    TGroupObjConfig& config = Requests.GroupObjConfig();
    config.Rename = false;
    config.QueryBaseStation = true;
    config.Apply(Model.Table, Messenger, Project);
    EXPECT_FALSE(Communicator->ReceiveRequest().empty());
    EXPECT_TRUE(Communicator->Socket.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return !Object->Extern().Connected(); }));
}

}  // namespace
}  // namespace identsrv

// Calls through the simulated modem on a pseudo-terminal beside a running server: a voice call
// that wakes a simulated communicator, CSD calls that become an object's external stream and
// relay byte for byte, the escape and return to data mode, the far end hanging up, unknown CSD
// callers, the CSD test, the second number of a two-number mode, one modem's call ending beside
// another's on the same object, and two modems sharing a call queue.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/events/modem_test_support.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/ModemsimProcess.h"
#include "tests/tools/TestListener.h"

namespace identsrv::test {
namespace {

std::string EveryByte() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

class ModemCallTest : public ModemPipelineTest {
  protected:
    // A simulated modem on a COM number, with its arguments.
    TModemsimProcess& StartModemsim(uint32_t comIndex, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--guard-time", "200"});
        auto& sim = *Sims.emplace_back(std::make_unique<TModemsimProcess>(arguments));
        const std::string device = sim.Device();
        EXPECT_FALSE(device.empty()) << sim.Output();
        Route(comIndex, device);
        return sim;
    }
    std::shared_ptr<TTreeNodeData> AddCalled(const std::string& name, const std::string& id,
                                             const std::string& phone, TPhoneCallMode mode) {
        auto object = AddObject(name, id);
        object->PhoneBook().SetPhone0(phone);
        object->PhoneBook().SetMode(mode);
        return object;
    }
    bool WaitCSD(const std::shared_ptr<TTreeNodeData>& object) {
        return WaitFor([&] { return object->Extern().TypeIOStream() == tioModemCtrl; });
    }

    std::vector<std::unique_ptr<TModemsimProcess>> Sims;
};

TEST_F(ModemCallTest, AScheduledVoiceCallWakesTheCommunicatorWhichConnectsByItself) {
    auto& sim = StartModemsim(1, {"--voice", "100=OK"});
    const auto modem = AddModem(1, true);
    const auto object = AddCalled("Котельная", "0010000001", "100", pmVoice1);
    object->PhoneBook().SetCheckByDayWeek(true);
    object->PhoneBook().SetTypeOfDay(ptEveryDay);
    Project.AutoCallEnabled = true;
    Project.AutoCallInterval = 60000;
    AutoCall.ApplySettings();
    ASSERT_TRUE(StartServer());
    AutoCall.AutoCallTick();
    ASSERT_TRUE(object->PhoneBook().MarkPhoneBook());

    // The communicator wakes up when its number rings.
    std::optional<CommsimProcess> communicator;
    std::thread wake([&] {
        if (sim.WaitForLine("dial number=100 mode=voice result=OK"))
            communicator.emplace(std::vector<std::string>{
                "--server", "127.0.0.1:" + std::to_string(GsmPort), "--id", "10000001"});
    });
    AutoCall.MarkPhoneCallTick();
    wake.join();
    EXPECT_TRUE(WaitFor([&] { return object->Extern().TypeIOStream() == tioTIdContext; }))
        << sim.Output();
    EXPECT_FALSE(object->PhoneBook().CallFailed());
    EXPECT_FALSE(object->PhoneBook().MarkPhoneBook());
    EXPECT_TRUE(WaitFor([&] {
        for (size_t i = 0; i < Model.ModemLog.Count(); ++i) {
            if (Model.ModemLog.Row(i).Text.starts_with("Автодозвон с \"")) return true;
        }
        return false;
    }));
    EXPECT_TRUE(sim.WaitForLine("command=AT+CHUP"));
    EXPECT_TRUE(WaitModemLogged("Порт COM1 закрыт"));
    EXPECT_EQ(modem->PhoneCallState(), psDisable);
}

TEST_F(ModemCallTest, VoiceCallResultsMarkTheObjectFailedOrNot) {
    StartModemsim(1, {"--voice", "1=BUSY", "--voice", "2=NO CARRIER", "--voice", "3=NO DIALTONE",
                      "--voice", "4=NONE", "--voice", "5=ERROR"});
    const auto modem = AddModem(1, true);
    struct TCase {
        const char* Phone;
        bool Failed;
    };
    // An unanswered dial is hung up, and the hang-up's OK is the call's outcome.
    const TCase cases[] = {{"1", true}, {"2", false}, {"3", true}, {"4", false}, {"5", true}};
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Phone);
        const std::string id = "00100000" + std::to_string(10 + index++);
        AddCalled(id, id, c.Phone, pmVoice1);
    }
    ASSERT_TRUE(StartServer());
    index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Phone);
        const auto object = AllObjects()->Items(index++);
        ViewList(vsMarkPhoneBook)->Add(object);
        AutoCall.MarkPhoneCallTick();
        EXPECT_EQ(object->PhoneBook().CallFailed(), c.Failed);
        EXPECT_FALSE(object->PhoneBook().MarkPhoneBook());
        EXPECT_TRUE(WaitFor([&] { return !modem->Active(); }));
    }
}

// Closing the modem after the first number's call clears its call state; the object's next call
// is on its second number all the same, and then it leaves the queue.
TEST_F(ModemCallTest, ATwoNumberModeCallsTheSecondNumberAfterTheModemClosedOnTheFirst) {
    auto& sim = StartModemsim(1, {"--voice", "1=BUSY", "--voice", "2=BUSY", "--data-result",
                                  "3=BUSY", "--data-result", "4=BUSY"});
    const auto modem = AddModem(1, true);
    const struct {
        TPhoneCallMode Mode;
        const char* First;
        const char* Second;
        const char* Kind;
        const char* Id;
    } cases[] = {{pmVoice1Or2, "1", "2", "voice", "0010000001"},
                 {pmCSD1or2, "3", "4", "data", "0010000002"}};
    for (const auto& c : cases) {
        AddCalled(c.Id, c.Id, c.First, c.Mode)->PhoneBook().SetPhone1(c.Second);
    }
    ASSERT_TRUE(StartServer());
    const auto queue = ViewList(vsMarkPhoneBook);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        const auto object = AllObjects()->FindName(c.Id);
        ASSERT_TRUE(object);
        queue->Add(object);
        const std::string dialled = std::string(" mode=") + c.Kind + " result=BUSY";
        AutoCall.MarkPhoneCallTick();
        EXPECT_TRUE(sim.WaitForLine("dial number=" + std::string(c.First) + dialled));
        EXPECT_TRUE(queue->Contains(object.get()));
        ASSERT_TRUE(WaitFor([&] { return !modem->Active(); }));
        EXPECT_EQ(modem->PhoneCallState(), psDisable);

        AutoCall.MarkPhoneCallTick();
        EXPECT_TRUE(sim.WaitForLine("dial number=" + std::string(c.Second) + dialled))
            << sim.Output();
        EXPECT_FALSE(queue->Contains(object.get()));
        EXPECT_TRUE(object->PhoneBook().CallFailed());
        ASSERT_TRUE(WaitFor([&] { return !modem->Active(); }));
    }
}

TEST_F(ModemCallTest, AnObjectThatLeftTheQueueOtherwiseStartsAgainOnItsFirstNumber) {
    auto& sim = StartModemsim(1, {"--voice", "1=BUSY", "--voice", "2=BUSY"});
    const auto modem = AddModem(1, true);
    const auto object = AddCalled("Котельная", "0010000001", "1", pmVoice1Or2);
    object->PhoneBook().SetPhone1("2");
    ASSERT_TRUE(StartServer());
    const auto queue = ViewList(vsMarkPhoneBook);
    queue->Add(object);
    AutoCall.MarkPhoneCallTick();
    EXPECT_TRUE(sim.WaitForLine("dial number=1 mode=voice result=BUSY"));
    ASSERT_TRUE(queue->Contains(object.get())) << "the second number is still to be called";

    // The operator takes it out of the queue, a second goes by, and it is put back.
    queue->Remove(object.get());
    ASSERT_TRUE(WaitFor([&] { return !modem->Active(); }));
    AutoCall.MarkPhoneCallTick();
    queue->Add(object);
    AutoCall.MarkPhoneCallTick();
    const auto dials = [&] {
        const std::string output = sim.Output();
        size_t count = 0;
        for (size_t at = output.find("dial number="); at != std::string::npos;
             at = output.find("dial number=", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return dials() == 2; })) << sim.Output();
    EXPECT_EQ(sim.Output().find("dial number=2"), std::string::npos)
        << "the next call went to the second number";
}

TEST_F(ModemCallTest, ACsdCallRelaysByteForByteAndGivesTheParkedConnectionBackWhenItEnds) {
    TestListener meter;
    auto& sim = StartModemsim(1, {"--data", "200=127.0.0.1:" + std::to_string(meter.Port())});
    const auto modem = AddModem(1, false);
    const auto object = AddCalled("Котельная", "0010000001", "200", pmCSD1);
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    ASSERT_FALSE(communicator.ReceiveRequest().empty());
    communicator.Send({IdentificationReply(10000001)});
    ASSERT_TRUE(WaitFor([&] { return object->Extern().TypeIOStream() == tioTIdContext; }));

    SetMonitoredObject(object);
    Modems.Click(0);
    ASSERT_EQ(modem->Owner(), object);
    EXPECT_EQ(Modems.ExecuteModemAction(TCommand::ATDCSD1, modem), maConnect);
    const auto far = meter.Accept();
    ASSERT_TRUE(far);
    ASSERT_TRUE(WaitCSD(object));
    EXPECT_TRUE(
        WaitLogged("Открыто CSD соединение с объектом \"Котельная\" по внешнему порту COM1"));
    EXPECT_TRUE(modem->Captured());

    Client client(object->Port());
    const std::string bytes = EveryByte();
    client.Send(bytes);
    EXPECT_EQ(far->Receive(bytes.size()), bytes);
    far->Send(bytes);
    EXPECT_EQ(client.Receive(bytes.size()), bytes);

    // Back to command mode and online again; the call goes on.
    EXPECT_EQ(Modems.ExecuteModemAction(TCommand::ModemCmdLine, modem, "ATO"), maConnect);
    EXPECT_TRUE(sim.WaitForLine("escape"));
    EXPECT_TRUE(sim.WaitForLine("online"));
    EXPECT_FALSE(modem->CSDCommandMode());
    client.Send("after ATO");
    EXPECT_EQ(far->Receive(9), "after ATO");

    // The far end hangs up: the modem says so, and the parked communicator comes back.
    far->Close();
    EXPECT_TRUE(WaitFor([&] { return !modem->CSDMode(); })) << sim.Output();
    EXPECT_TRUE(WaitLogged("Закрыто CSD соединение с объектом \"Котельная\" по порту COM1"));
    EXPECT_TRUE(WaitFor([&] { return object->Extern().TypeIOStream() == tioTIdContext; }));
    EXPECT_TRUE(WaitFor([&] { return !modem->Active(); }));
    communicator.Socket.Send("still here");
    std::string got;
    EXPECT_TRUE(WaitFor([&] {
        client.Poll(got);
        return got.find("still here") != std::string::npos;
    })) << got;
}

// Two modems called the same object by turns: the second call took the object's external stream.
// The first modem's call ending lets go of its own call only; the second one's goes on.
TEST_F(ModemCallTest, AModemWhoseCallEndsLeavesAnotherModemsCallOnTheObject) {
    TestListener firstMeter;
    TestListener secondMeter;
    StartModemsim(1, {"--data", "200=127.0.0.1:" + std::to_string(firstMeter.Port())});
    StartModemsim(2, {"--data", "200=127.0.0.1:" + std::to_string(secondMeter.Port())});
    const auto first = AddModem(1, false);
    const auto second = AddModem(2, false);
    const auto object = AddCalled("Котельная", "0010000001", "200", pmCSD1);
    ASSERT_TRUE(StartServer());
    for (const auto& modem : {first, second}) {
        modem->SetOwner(object);
        ASSERT_EQ(Modems.ExecuteModemAction(TCommand::ATDCSD1, modem), maConnect);
        ASSERT_TRUE(WaitFor([&] { return object->Extern().IOStream() == modem; }));
    }
    const auto far = secondMeter.Accept();
    ASSERT_TRUE(far);

    // The operator closes the first modem: its call is hung up and its CSD mode ends.
    first->Close();
    EXPECT_TRUE(WaitModemLogged("Порт COM1 закрыт"));
    EXPECT_FALSE(first->CSDMode());
    EXPECT_FALSE(ModemLogged("Закрыто CSD соединение с объектом \"Котельная\" по порту COM1"));
    EXPECT_TRUE(object->Extern().IOStream() == second) << "the second call was let go";
    EXPECT_TRUE(second->CSDMode());
    Client client(object->Port());
    client.Send("still relayed");
    EXPECT_EQ(far->Receive(13), "still relayed");
}

TEST_F(ModemCallTest, AClientFasterThanTheCsdLineIsHeldBackAndLosesNoByte) {
    TestListener meter;
    StartModemsim(1, {"--data", "300=127.0.0.1:" + std::to_string(meter.Port())});
    const auto modem = AddModem(1, false);
    const auto object = AddCalled("Котельная", "0010000001", "300", pmCSD1);
    ASSERT_TRUE(StartServer());
    SetMonitoredObject(object);
    Modems.Click(0);
    EXPECT_EQ(Modems.ExecuteModemAction(TCommand::ATDCSD1, modem), maConnect);
    const auto far = meter.Accept();
    ASSERT_TRUE(far);
    ASSERT_TRUE(WaitCSD(object));
    SetMonitoredObject(nullptr);

    // Far more than the line's queue holds, sent at once.
    Client client(object->Port());
    const std::string bytes = Pattern(8 << 20, 11);
    std::thread sender([&] { client.Send(bytes); });
    const std::string got = far->Receive(bytes.size());
    sender.join();
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the bytes came changed";
}

TEST_F(ModemCallTest, AnUnknownCsdCallerGetsAPoolPortOrTheCallIsHungUp) {
    TestListener meter;
    StartModemsim(1, {"--data", "300=127.0.0.1:" + std::to_string(meter.Port()), "--data",
                      "301=127.0.0.1:" + std::to_string(meter.Port())});
    const auto modem = AddModem(1, false);
    Modems.Click(0);
    AddObject("Котельная", "0010000001");
    Project.BeginWithUnknown = FreeFixedPort();
    Project.BeginWithUnknownCount = 1;
    Project.ListenInternPortUnknComm = true;
    ASSERT_TRUE(StartServer());

    TModemResponse result = maNoResponse;
    ASSERT_TRUE(Modems.CommandLine("ATD300", result));
    EXPECT_EQ(result, maConnect);
    const auto far = meter.Accept();
    ASSERT_TRUE(far);
    std::shared_ptr<TTreeNodeData> unknown;
    ASSERT_TRUE(WaitFor([&] {
        unknown = AllObjects()->FindPhone("300");
        return unknown && unknown->Extern().TypeIOStream() == tioModemCtrl;
    }));
    EXPECT_EQ(unknown->Name(), "Неизвестный объект №001");
    EXPECT_EQ(unknown->Port(), Project.BeginWithUnknown);
    EXPECT_TRUE(WaitLogged(
        "Открыто CSD соединение с объектом \"Неизвестный объект №001\" по внешнему порту COM1"));
    Client client(unknown->Port());
    client.Send("meter?");
    EXPECT_EQ(far->Receive(6), "meter?");

    // The caller hangs up and its object goes; with the pool's only port taken by another
    // unknown object the next caller is refused.
    far->Close();
    EXPECT_TRUE(WaitFor([&] { return !modem->Active(); }));
    client.Shutdown();
    EXPECT_TRUE(WaitFor([&] { return !AllObjects()->FindPhone("300"); }));
    const auto squatter = AddObject("Занявший порт", "0010000009");
    squatter->SetPort(static_cast<uint16_t>(Project.BeginWithUnknown));
    ASSERT_TRUE(Modems.CommandLine("ATD301", result));
    EXPECT_TRUE(WaitLogged(kNoPortForCSDCaller));
    EXPECT_TRUE(WaitFor([&] { return !modem->Active(); }));
}

TEST_F(ModemCallTest, TheCsdTestPassesOnAChecksummedAnswerAndFailsOnSilence) {
    TestListener meter;
    StartModemsim(1, {"--data", "400=127.0.0.1:" + std::to_string(meter.Port())});
    const auto modem = AddModem(1, false);
    const auto object = AddCalled("Котельная", "0010000001", "400", pmCSD1);
    ASSERT_TRUE(StartServer());
    SetMonitoredObject(object);
    Modems.Click(0);

    struct TCase {
        bool Answers;
        const char* Verdict;
    };
    const TCase cases[] = {
        {true, "Тестирование режима CSD прошло УСПЕШНО: Котельная"},
        {false, "Тестирование режима CSD прошло НЕУДАЧНО: Котельная"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Verdict);
        object->SetTestCSDMode(true);
        modem->SetOwner(object);
        EXPECT_EQ(Modems.ExecuteModemAction(TCommand::ATDCSD1, modem), maConnect);
        const auto far = meter.Accept();
        ASSERT_TRUE(far);
        // The meter answers the test request once it is waiting.
        ASSERT_TRUE(WaitFor([&] { return Messenger.StreamBusy(&object->Extern()); }));
        if (c.Answers) far->Send(AppendCheckSum(std::string("\x01\x02", 2), ctsCrc16Modbus));
        EXPECT_TRUE(WaitModemLogged(c.Verdict));
        EXPECT_FALSE(object->TestCSDMode());
        EXPECT_TRUE(WaitFor([&] { return !modem->Active(); }));
    }
}

TEST_F(ModemCallTest, TwoModemsPlaceOneCallPerTickOnTheFirstModemNotCaptured) {
    TestListener meter;
    const std::string endpoint = "127.0.0.1:" + std::to_string(meter.Port());
    std::vector<std::string> numbers;
    for (const char* phone : {"501", "502", "503"}) {
        numbers.push_back("--data");
        numbers.push_back(std::string(phone) + "=" + endpoint);
    }
    auto& first = StartModemsim(1, numbers);
    auto& second = StartModemsim(2, numbers);
    AddModem(1, true);
    AddModem(2, true);
    const auto queue = ViewList(vsMarkPhoneBook);
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "001000000" + std::to_string(i);
        objects.push_back(AddCalled(id, id, "50" + std::to_string(i), pmCSD1));
        queue->Add(objects.back());
    }
    ASSERT_TRUE(StartServer());

    std::vector<std::unique_ptr<Peer>> far;
    AutoCall.MarkPhoneCallTick();
    far.push_back(meter.Accept());
    ASSERT_TRUE(WaitCSD(objects[0]));
    AutoCall.MarkPhoneCallTick();
    far.push_back(meter.Accept());
    ASSERT_TRUE(WaitCSD(objects[1]));
    AutoCall.MarkPhoneCallTick();

    EXPECT_TRUE(first.WaitForLine("dial number=501 mode=data result=CONNECT"));
    EXPECT_TRUE(second.WaitForLine("dial number=502 mode=data result=CONNECT"));
    EXPECT_EQ(first.Output().find("number=503"), std::string::npos);
    EXPECT_EQ(second.Output().find("number=503"), std::string::npos);
    EXPECT_EQ(queue->Count(), 1);
    EXPECT_TRUE(objects[2]->PhoneBook().MarkPhoneBook());
}

}  // namespace
}  // namespace identsrv::test

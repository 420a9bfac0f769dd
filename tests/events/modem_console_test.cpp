// The modem tab's engine with a scripted modem: the settings dialog, choosing a modem and its
// owner, the command line, dialling without an owner, closing a busy modem, and the autocall
// rules that need no call to go through.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "console/model/ConsoleDestroyHooks.h"
#include "tests/events/modem_test_support.h"
#include "tests/modem/ScriptedModem.h"

namespace identsrv::test {
namespace {

class ModemConsoleTest : public ModemPipelineTest {
  protected:
    void SetUp() override {
        ModemPipelineTest::SetUp();
        Route(3, Line.Path());
    }

    TPseudoModem Line;
    TScriptedModem Script{Line};
    std::optional<TObjectDestroyHooksInstallation> DestroyHooks;
};

TEST_F(ModemConsoleTest, TheSettingsDialogTakesItsValuesAndKeepsAnOpenPortOpen) {
    const auto modem = AddModem(3, false);
    EXPECT_TRUE(Project.ChangeData());
    ASSERT_EQ(Project.ModemList.Count(), 1);
    ASSERT_EQ(Model.ModemRows.Rows.size(), 1u);
    EXPECT_EQ(Model.ModemRows.Rows[0].Caption, "COM3");
    EXPECT_EQ(Model.ModemRows.Rows[0].Image, 2);

    modem->ModemInfo().SetBaudrate(14400);
    TModemDialog dialog = TModemDialog::Of(*modem);
    EXPECT_EQ(dialog.PortIndex, 2);
    EXPECT_EQ(dialog.BaudRateText, "");  // not a rate of the list

    EXPECT_EQ(TModemDialog::FilterSystemTimeOut("abc"), "1");
    EXPECT_EQ(TModemDialog::FilterSystemTimeOut("0"), "30");
    EXPECT_EQ(TModemDialog::FilterSystemTimeOut("45"), "45");

    Modems.ExecuteModemAction(TCommand::ListenModem, modem);
    ASSERT_TRUE(modem->Active());
    dialog.SystemTimeOutText = "x";
    dialog.CallMode = true;
    dialog.InitStr = "ATZ";
    Modems.EditModemSettings(*modem, dialog);
    EXPECT_TRUE(modem->Active());
    EXPECT_EQ(modem->ModemInfo().Baudrate(), 9600u);
    EXPECT_EQ(modem->ModemInfo().SystemTimeOut(), 30u);
    EXPECT_EQ(modem->ModemInfo().AnswerTimeOut(), 0u);
    EXPECT_EQ(Model.ModemRows.Rows[0].Image, 9);
    const auto stored = Project.ModemList.Snapshot().front();
    EXPECT_EQ(stored->SerialText(), modem->ModemInfo().AsString());
    EXPECT_EQ(stored->SerialText().substr(0, 2), "3,");
    EXPECT_EQ(stored->InitStr(), "ATZ");

    // The stored form makes the same modem again, chosen when it was the chosen one.
    Modems.Click(0);
    Modems.Fill();
    ASSERT_EQ(Modems.Count(), 1);
    EXPECT_EQ(Modems.GetModemDefault()->ModemInfo().AsString(), stored->SerialText());
    EXPECT_EQ(Modems.GetModemDefault()->InitStr(), "ATZ");
}

TEST_F(ModemConsoleTest, TheChosenModemWorksForTheMonitoredObjectUntilTheCommandLineIsUsed) {
    const auto modem = AddModem(3, false);
    const auto object = AddObject("Котельная", "0010000001");
    object->PhoneBook().SetPhone0("+79001234567");
    SetMonitoredObject(object);
    Modems.Click(0);
    EXPECT_EQ(Modems.GetModemDefault(), modem);
    EXPECT_TRUE(modem->ModemInfo().UseDefault());
    EXPECT_EQ(modem->Owner(), object);
    const auto snapshot = Modems.DefaultSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->HasOwner);
    EXPECT_EQ(snapshot->OwnerPhone0, "+79001234567");

    Script.Answer("ATD123", "\r\nNO CARRIER\r\n");
    TModemResponse result = maOk;
    EXPECT_TRUE(Modems.CommandLine("ATD123", result));
    EXPECT_EQ(result, maNoCarrier);
    EXPECT_EQ(Script.Commands().back(), "ATD123");
    EXPECT_EQ(modem->Owner(), nullptr);

    // An object that goes lets go of the modem working for it.
    modem->SetOwner(object);
    ASSERT_EQ(modem->Owner(), object);
    DestroyHooks.emplace(std::make_shared<TConsoleDestroyHooks>(&Modems));
    object->Destroy();
    DestroyHooks.reset();
    EXPECT_EQ(modem->Owner(), nullptr);

    Modems.RemoveSelected();
    EXPECT_EQ(Modems.Count(), 0);
    EXPECT_EQ(Project.ModemList.Count(), 0);
    EXPECT_FALSE(Modems.CommandLine("AT", result));
}

TEST_F(ModemConsoleTest, ADialWithoutAnOwnerIsRefusedInTheModemLog) {
    const auto modem = AddModem(3, false);
    EXPECT_EQ(Modems.ExecuteModemAction(TCommand::ATD1, modem), maNoResponse);
    EXPECT_TRUE(WaitModemLogged("Нет выделенного объекта"));
    EXPECT_TRUE(Script.Commands().empty());
}

TEST_F(ModemConsoleTest, AModemAskedToCloseDuringADialClosesOnceTheDialHasReturned) {
    const auto modem = AddModem(3, false);
    const auto object = AddObject("Насосная", "0010000002");
    object->PhoneBook().SetPhone0("555");
    modem->SetOwner(object);
    Script.Answer("AT+CHUP", "\r\nOK\r\n");
    std::atomic<bool> askedToClose{false};
    std::atomic<bool> closedDuringDial{false};
    Modems.SetProcessMessages([&] {
        if (!askedToClose.exchange(true)) modem->Close();
        Main.Dispatcher().ProcessPendingWork(std::chrono::milliseconds(1));
        if (!modem->Active()) closedDuringDial = true;
    });
    // The hang-up after the unanswered dial may lose its answer to the break that the repeated
    // close request sets; either way the port stays open until the dial has returned.
    Modems.ExecuteModemAction(TCommand::ATD1, modem);
    EXPECT_TRUE(askedToClose);
    EXPECT_FALSE(closedDuringDial);
    EXPECT_TRUE(WaitModemLogged("Порт COM3 закрыт"));
    EXPECT_FALSE(modem->Active());
    EXPECT_EQ(modem->PhoneCallState(), psDisable);
}

TEST_F(ModemConsoleTest, OpeningAndClosingTheModemPortIsLoggedAndAMissingDeviceFails) {
    const auto modem = AddModem(3, false);
    Modems.ExecuteModemAction(TCommand::ListenModem, modem);
    EXPECT_TRUE(WaitModemLogged("Порт COM3 открыт"));
    Modems.ExecuteModemAction(TCommand::StopModem, modem);
    EXPECT_TRUE(WaitModemLogged("Порт COM3 закрыт"));

    const auto missing = AddModem(9, true);
    const size_t before = Model.ModemLog.Count();
    Modems.ExecuteModemAction(TCommand::ListenModem, missing);
    EXPECT_FALSE(missing->Active());
    EXPECT_TRUE(WaitFor([&] { return Model.ModemLog.Count() > before; }));

    // An object called through it fails at once and leaves the call queue.
    const auto object = AddObject("Котельная", "0010000001");
    object->PhoneBook().SetPhone0("100");
    object->PhoneBook().SetMode(pmVoice1);
    ASSERT_TRUE(StartServer());
    ViewList(vsMarkPhoneBook)->Add(object);
    EXPECT_FALSE(AutoCall.CallObject(missing, object));
    EXPECT_TRUE(object->PhoneBook().CallFailed());
    EXPECT_FALSE(object->PhoneBook().MarkPhoneBook());
}

TEST_F(ModemConsoleTest, WithoutAModemMarkedForCallingTheCallQueueFailsAtTheNextTick) {
    AddModem(3, false);
    const auto queue = ViewList(vsMarkPhoneBook);
    for (const char* id : {"0010000001", "0010000002"}) {
        const auto object = AddObject(id, id);
        object->PhoneBook().SetMode(pmVoice1);
        object->PhoneBook().SetPhone0("1");
        queue->Add(object);
    }
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(queue->Count(), 2);
    AutoCall.MarkPhoneCallTick();
    EXPECT_EQ(queue->Count(), 0);
    for (const auto& object : AllObjects()->Snapshot())
        EXPECT_TRUE(object->PhoneBook().CallFailed());
    EXPECT_TRUE(Script.Commands().empty());
}

TEST_F(ModemConsoleTest, TheSchedulePassSkipsConnectedObjectsAndAZeroIntervalSwitchesItOff) {
    Project.AutoCallEnabled = true;
    Project.AutoCallInterval = 0;
    AutoCall.ApplySettings();
    EXPECT_FALSE(Project.AutoCallEnabled);
    EXPECT_FALSE(AutoCall.AutoCallTimerEnabled());

    Project.AutoCallEnabled = true;
    Project.AutoCallInterval = 60000;
    AutoCall.ApplySettings();
    EXPECT_TRUE(AutoCall.AutoCallTimerEnabled());
    const auto due = AddObject("Котельная", "0010000001");
    const auto connected = AddObject("Насосная", "0010000002");
    for (const auto& object : {due, connected}) {
        object->PhoneBook().SetMode(pmVoice1);
        object->PhoneBook().SetCheckByDayWeek(true);
        object->PhoneBook().SetTypeOfDay(ptEveryDay);
    }
    ASSERT_TRUE(StartServer());
    TestCommunicator communicator(GsmPort);
    ASSERT_FALSE(communicator.ReceiveRequest().empty());
    communicator.Send({IdentificationReply(10000002)});
    ASSERT_TRUE(WaitFor([&] { return connected->Extern().Connected(); }));

    AutoCall.AutoCallTick();
    EXPECT_TRUE(due->PhoneBook().MarkPhoneBook());
    EXPECT_FALSE(connected->PhoneBook().MarkPhoneBook());
    due->PhoneBook().SetMode(pmDisable);
    AutoCall.AutoCallTick();
    EXPECT_FALSE(due->PhoneBook().MarkPhoneBook());
}

}  // namespace
}  // namespace identsrv::test

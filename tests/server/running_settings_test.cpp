// The settings a running server takes from the project when the server parameters change: the
// connections to come get them, the connections there are and the listening ports stay.
#include <gtest/gtest.h>

#include "tests/server/server_test_support.h"

namespace identsrv {
namespace {

class RunningSettingsThreaded : public test::ServerTest {};

TEST_F(RunningSettingsThreaded, NewConnectionsTakeThemAndTheOldOnesStay) {
    const auto object = AddObject("Котельная");
    ASSERT_TRUE(StartServer());
    auto communicator = ConnectCommunicator(object);
    ASSERT_EQ(communicator.Context->Settings().ServerReadTimeOut, 60000u);

    Project.ServerReadTimeOut = 5000;
    Project.ExceptionIpList = "10.1.2.3";
    Project.ExceptionPortList = "40000";
    // Ports do not change while the server runs.
    Project.ExternalListGSM = TIntList("1");
    Controller->TakeRunningSettings();

    const auto settings = Controller->Settings();
    EXPECT_EQ(settings->ServerReadTimeOut, 5000u);
    EXPECT_TRUE(settings->IsExceptedAddress("10.1.2.3"));
    EXPECT_TRUE(settings->ExceptionPorts.count(40000));
    EXPECT_TRUE(settings->IsGsmPort(GsmPort));
    EXPECT_EQ(communicator.Context->Settings().ServerReadTimeOut, 60000u);
    EXPECT_TRUE(test::Client::CanConnect(GsmPort));
    Project.ExceptionPortList = "1024,q";
    Controller->TakeRunningSettings();
    EXPECT_EQ(Controller->Settings(), settings);

    test::Client client(object->Port());
    ASSERT_TRUE(test::WaitFor([&] { return object->Intern().Connected(); }));
    client.Send("still here");
    EXPECT_EQ(communicator.Socket->Receive(10), "still here");
    EXPECT_TRUE(object->Extern().Connected());
}

}  // namespace
}  // namespace identsrv

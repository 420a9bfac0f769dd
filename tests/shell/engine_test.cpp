// The engine both front ends hold: it starts, serves a communicator through the whole event
// pipeline and stops; a second engine starts afresh in the same process once the first is gone,
// and one beside a living engine is refused without disturbing it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/SafeFile.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "shell/Engine.h"
#include "shell/HeadlessFrontEnd.h"
#include "tests/events/pipeline_test_support.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

namespace identsrv::test {
namespace {

constexpr uint32_t kIdentifier = 4242;

class EngineTest : public ::testing::Test {
  protected:
    // An empty project in the temporary folder with a GSM port and one object; the server runs.
    void Serve(TEngine& engine) {
        ASSERT_TRUE(engine.OpenProject({}, Folder.path() / "engine.csr"));
        TCSRProjectFile& project = engine.Project();
        project.IpInterface = kLoopback;
        GsmPort = FreeFixedPort();
        project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        project.ManagerEnabled = false;
        auto object = TTreeNodeData::Create();
        object->SetName("Котельная");
        object->ID().SetID("0000004242");
        object->SetPort(FreeFixedPort());
        object->SetInternPortMode(2);
        Object = object;
        const TAppSettings settings;
        engine.ApplySettings(settings);
        engine.Start([] { ADD_FAILURE() << "the server did not start"; });
        ASSERT_TRUE(WaitFor([&] { return engine.Controller().Mode() == smRun; }));
    }

    // A communicator that answers identification is linked to the object, and bytes go both
    // ways between it and a client of the object's internal port.
    void Relay(TEngine& engine) {
        TestCommunicator communicator(GsmPort);
        ASSERT_EQ(communicator.ReceiveRequest().size(), 1u);
        communicator.Send({IdentificationReply(kIdentifier)});
        ASSERT_TRUE(WaitFor([&] { return Object->Extern().Connected(); }));
        Client client(Object->Port());
        ASSERT_TRUE(WaitFor([&] { return Object->Intern().Connected(); }));
        client.Send("ping");
        EXPECT_EQ(communicator.Socket.Receive(4), "ping");
        communicator.Socket.Send("pong");
        EXPECT_EQ(client.Receive(4), "pong");
        EXPECT_GT(engine.Model().EventLog.Count(), 0u) << "the ring writes the console model";
    }

    TempFolder Folder{"engine"};
    THeadlessFrontEnd FrontEnd;
    uint16_t GsmPort = 0;
    std::shared_ptr<TTreeNodeData> Object;
};

TEST_F(EngineTest, ServesStopsAndASecondEngineStartsAfresh) {
    {
        TEngine engine(FrontEnd, {});
        Serve(engine);
        Relay(engine);
        engine.Stop();
        EXPECT_EQ(engine.Controller().Mode(), smIdle);
    }
    EXPECT_EQ(AllObjects(), nullptr) << "the registry goes with its engine";
    EXPECT_EQ(ServerController(), nullptr);
    EXPECT_EQ(MainDispatcher(), nullptr);
    Object.reset();

    TEngine second(FrontEnd, {});
    ASSERT_NE(AllObjects(), nullptr);
    EXPECT_EQ(AllObjects()->Count(), 0) << "nothing of the first engine's project is left";
    Serve(second);
    Relay(second);
    bool numberedAfresh = false;
    for (size_t i = 0; i < second.Model().EventLog.Count(); ++i)
        numberedAfresh |=
            second.Model().EventLog.Row(i).Text.starts_with("Открыто внешнее соединение № 1 ");
    EXPECT_TRUE(numberedAfresh) << "the second server's connections count from 1";
}

// A start-up project that cannot be read still names the tray; one that is missing leaves an empty
// project under its own name, which the settings saved at the close keep.
TEST_F(EngineTest, TheStartUpProjectNamesTheTrayAndAMissingOneKeepsItsName) {
    TEngine engine(FrontEnd, {});
    const auto damaged = Folder.path() / "Котельные.csr";
    WriteFileAtomically(damaged, "hello\r\n");
    EXPECT_FALSE(engine.OpenProject({}, damaged));
    EXPECT_EQ(engine.Model().TrayIcon.Hint(), "Котельные");

    const auto missing = Folder.path() / "later.csr";
    EXPECT_TRUE(engine.OpenProject({}, missing));
    EXPECT_EQ(engine.Model().TrayIcon.Hint(), "later");
    EXPECT_EQ(engine.SettingsToSave(TAppSettings{}).AutoLoad, missing);
}

TEST_F(EngineTest, ASecondEngineBesideALivingOneIsRefusedAndTheFirstServesOn) {
    TEngine engine(FrontEnd, {});
    Serve(engine);
    EXPECT_THROW(TEngine(FrontEnd, {}), std::logic_error);
    EXPECT_EQ(MainDispatcher(), &FrontEnd.Dispatcher());
    Relay(engine);
}

}  // namespace
}  // namespace identsrv::test

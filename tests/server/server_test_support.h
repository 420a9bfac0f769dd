// A running relay server on loopback for tests: a project with free ports, the registry, the
// request messenger and the controller, a recording log box, and communicators that answer the
// identification request and are linked to their objects as identification links them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "project/ProjectFile.h"
#include "protocol/PacketString.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/ResponseFrames.h"
#include "tests/support/TestEndpoint.h"
#include "tests/support/WaitFor.h"

namespace identsrv::test {

// The identification request as the server frames it.
inline std::string IdentificationRequestFrame() {
    TPacketString packet;
    packet.Items() = {std::string("\xFD\x08\x1F\x0D\x00\x7E\xE2", 7)};
    return packet.EncodeRequest();
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Project.IpInterface = kLoopback;
        GsmPort = FreeFixedPort();
        Project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        Project.ManagerEnabled = false;
        Project.ServerReadTimeOut = 60000;
    }

    // An object with its own free internal port that listens whenever the server runs.
    std::shared_ptr<TTreeNodeData> AddObject(const std::string& name) {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetPort(FreeFixedPort());
        object->SetInternPortMode(2);
        return object;
    }

    // Creates a controller and makes it the program's.
    std::shared_ptr<TServerController> CreateController(TTcpLimits limits = {}) {
        Controller = std::make_shared<TServerController>(Project, Messenger, Contexts, limits, 2);
        ControllerInstallation.emplace(Controller);
        return Controller;
    }

    // Creates the controller unless there is one, and starts it; whether it came to run.
    bool StartServer(TTcpLimits limits = {}) {
        if (!Controller) CreateController(limits);
        Controller->Start();
        return WaitFor([&] {
                   const auto mode = Controller->Mode();
                   return mode == smRun || (mode == smIdle && !Controller->ServerActive() &&
                                            LogBox->Count(lbError) > 0);
               }) &&
               Controller->Mode() == smRun;
    }

    bool StopServer() {
        Controller->Stop();
        return WaitFor([&] { return Controller->Mode() == smIdle; });
    }

    // The request finished on the stream with the given key, once it is posted.
    std::shared_ptr<TUserDataUnit> FinishedRequest(const TUserDataStreamKey& key) {
        std::shared_ptr<TUserDataUnit> found;
        WaitFor([&] {
            for (const auto& entry : LogBox->OfType(lbRequestFinished)) {
                auto unit = entry.Subject<TUserDataUnit>();
                if (unit && StreamKey(unit->Stream()) == key) found = unit;
            }
            return found != nullptr;
        });
        return found;
    }

    // The live context of the newest connection on a local port that is not among known.
    std::shared_ptr<TContextInfo> NewContextOn(
        uint16_t port, const std::vector<std::shared_ptr<TContextInfo>>& known = {}) {
        std::shared_ptr<TContextInfo> found;
        WaitFor([&] {
            for (const auto& context : Contexts.Snapshot()) {
                if (context->Context()->LocalPort() == port &&
                    std::find(known.begin(), known.end(), context) == known.end())
                    found = context;
            }
            return found != nullptr;
        });
        return found;
    }

    // A communicator on the GSM port that answers the identification request and is linked to
    // the object, as identification does with a reply that names it.
    struct Communicator {
        std::unique_ptr<Client> Socket;
        std::shared_ptr<TContextInfo> Context;
    };
    Communicator ConnectCommunicator(const std::shared_ptr<TTreeNodeData>& object) {
        Communicator communicator;
        const auto known = Contexts.Snapshot();
        communicator.Socket = std::make_unique<Client>(GsmPort);
        const std::string request = IdentificationRequestFrame();
        EXPECT_EQ(communicator.Socket->Receive(request.size()), request);
        communicator.Context = NewContextOn(GsmPort, known);
        communicator.Socket->Send(ResponseFrame(Element("\x01\x02")));
        const auto reply = FinishedRequest(communicator.Context.get());
        EXPECT_TRUE(reply && reply->Mode() == uduREADY);
        communicator.Context->SetOwner(object);
        object->Extern().SetIOStream(communicator.Context);
        communicator.Context->SetStatus(scNormal);
        return communicator;
    }

    // Whether a line with exactly this text was posted.
    bool Logged(const std::string& text) const {
        for (const auto& entry : LogBox->Entries()) {
            if (entry.Text == text) return true;
        }
        return false;
    }
    bool WaitLogged(const std::string& text) const {
        return WaitFor([&] { return Logged(text); });
    }

    MainThreadScope Main;
    std::shared_ptr<TRecordingLogBox> LogBox = std::make_shared<TRecordingLogBox>();
    TCSRProjectFile Project;
    TContextList Contexts;
    TUserDataMessenger Messenger;
    TLogBoxInstallation LogBoxInstallation{LogBox};
    TRegistryLifetime Registry;
    // The controller goes before the registry destroys the objects.
    std::shared_ptr<TServerController> Controller;
    std::optional<TServerControllerInstallation> ControllerInstallation;
    uint16_t GsmPort = 0;
};

}  // namespace identsrv::test

// The event pipeline on a real server: a running server controller on loopback, the log box
// whose consumer is the monitor ring on this thread with the handlers of finished requests, and
// communicators played by the test over real sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/ConsoleModel.h"
#include "events/FinishedRequests.h"
#include "events/LogBox.h"
#include "events/MonitorRing.h"
#include "project/ProjectFile.h"
#include "protocol/CheckSum.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "tests/events/ring_test_support.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/ResponseFrames.h"
#include "tests/support/WaitFor.h"

namespace identsrv::test {

// The 13-byte identification reply of a communicator with an identifier.
inline std::string IdentificationReply(uint32_t id, uint8_t family = 0, uint8_t code = 0x20) {
    std::string reply(device::kIdentificationReplySize, '\0');
    reply[0] = device::kCommunicatorMark;
    for (int i = 0; i < 4; ++i)
        reply[static_cast<size_t>(1 + i)] = static_cast<char>(id >> (24 - 8 * i));
    reply[9] = static_cast<char>(family);
    reply[10] = static_cast<char>(code);
    return AppendCheckSum(reply.substr(0, 11), ctsCrc16Modbus);
}

// A response frame carrying elements.
inline std::string Reply(const std::vector<std::string>& elements) {
    std::string body;
    for (const auto& element : elements) body += Element(element);
    return ResponseFrame(body);
}

// A communicator on an external port, played by the test.
class TestCommunicator {
  public:
    explicit TestCommunicator(uint16_t port) : Socket(port) {}

    // The items of the next request frame; empty when none came before the deadline.
    std::vector<std::string> ReceiveRequest() {
        std::vector<std::string> items;
        WaitFor([&] {
            if (!Socket.Poll(FPending)) return true;
            const size_t end = FPending.find('\x03', 1);
            if (end == std::string::npos) return false;
            const auto request = TPacketString::CreateRequest(FPending.substr(0, end + 1));
            items = request->Items();
            FPending.erase(0, end + 1);
            return true;
        });
        return items;
    }
    void Send(const std::vector<std::string>& elements) { Socket.Send(Reply(elements)); }

    Client Socket;

  private:
    std::string FPending;
};

class PipelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetXViewStyle(vsSelected);
        Project.IpInterface = kLoopback;
        GsmPort = FreeFixedPort();
        Project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        Project.ManagerEnabled = false;
        Project.ServerReadTimeOut = 60000;
        Model.Tree.AddTop("test.csr");
        Requests.Install(Ring);
        Box->SetSyncEvent([this] { Ring.Run(); });
    }

    void TearDown() override {
        Controller->Stop();
        WaitFor([&] { return Controller->Mode() == smIdle; });
        Box->SetSyncEvent({});
        // The tree and then the registry destroy the objects without a server controller.
        ControllerInstallation.reset();
        Model.Tree.Clear();
    }

    bool StartServer() {
        Controller->Start();
        return WaitFor([&] { return Controller->Mode() != smStart; }) &&
               Controller->Mode() == smRun;
    }

    // An object with an identifier and its own internal port, listened on while the server runs.
    std::shared_ptr<TTreeNodeData> AddObject(const std::string& name, const std::string& id) {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->ID().SetID(id);
        object->SetPort(FreeFixedPort());
        object->SetInternPortMode(2);
        return object;
    }

    // The context of the only connection on a local port that is not among known.
    std::shared_ptr<TContextInfo> ContextOn(uint16_t port) {
        std::shared_ptr<TContextInfo> found;
        WaitFor([&] {
            for (const auto& context : Contexts.Snapshot()) {
                if (context->Context()->LocalPort() == port) found = context;
            }
            return found != nullptr;
        });
        return found;
    }

    bool Logged(const std::string& text) const {
        for (size_t i = 0; i < Model.EventLog.Count(); ++i) {
            if (Model.EventLog.Row(i).Text == text) return true;
        }
        return false;
    }
    bool LoggedContaining(const std::string& part) const {
        for (size_t i = 0; i < Model.EventLog.Count(); ++i) {
            if (Model.EventLog.Row(i).Text.find(part) != std::string::npos) return true;
        }
        return false;
    }
    bool WaitLogged(const std::string& text) const {
        return WaitFor([&] { return Logged(text); });
    }

    MainThreadScope Main;
    std::shared_ptr<TStringBox> Box = std::make_shared<TStringBox>();
    TCSRProjectFile Project;
    TContextList Contexts;
    TUserDataMessenger Messenger;
    std::shared_ptr<TServerController> Controller =
        std::make_shared<TServerController>(Project, Messenger, Contexts, TTcpLimits{}, 2);
    TConsoleModel Model;
    TRingTestHost Host;
    TMonitorRing Ring{*Box, Model, Project, Host};
    TFinishedRequests Requests{*Controller, Project};
    uint16_t GsmPort = 0;
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    std::optional<TServerControllerInstallation> ControllerInstallation{std::in_place, Controller};
};

}  // namespace identsrv::test

// The manager protocol on a running server for tests: the monitor ring on a real log box with the
// protocol installed, a started server controller whose manager port listens on loopback, manager
// clients that read the replies off their sockets, and communicators linked to their objects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "manager/ManagerProtocol.h"
#include "tests/events/ring_test_support.h"
#include "tests/server/server_test_support.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/WaitFor.h"

namespace identsrv::test {

inline constexpr std::string_view kReplyEnd = "\r\n.\r\n";

class ManagerTest : public RingTest {
  protected:
    void SetUp() override {
        RingTest::SetUp();
        Protocol = std::make_unique<TManagerProtocol>(Model, Project, Messenger);
        Protocol->Install(*Ring);
        Project.IpInterface = kLoopback;
        GsmPort = FreeFixedPort();
        Project.ExternalListGSM = TIntList(std::to_string(GsmPort));
        Project.ManagerEnabled = true;
        Project.ManagerPort = FreeFixedPort();
        Project.ServerReadTimeOut = 60000;
    }

    void TearDown() override {
        Controller->Stop();
        WaitFor([&] { return Controller->Mode() == smIdle; });
        Protocol.reset();
        RingTest::TearDown();
    }

    // An object on its own free internal port; mode 2 listens whenever the server runs.
    std::shared_ptr<TTreeNodeData> AddPorted(const std::string& name, uint8_t listenMode = 2) {
        auto object = AddObject(name);
        object->SetPort(FreeFixedPort());
        object->SetInternPortMode(listenMode);
        return object;
    }

    // Runs the ring until the condition holds; false when the deadline passed first.
    bool RingUntil(const std::function<bool()>& condition) {
        return WaitFor([&] {
            Ring->Run();
            return condition();
        });
    }

    bool StartServer() {
        Controller->Start();
        return RingUntil([&] { return Controller->Mode() == smRun; });
    }

    bool StopServer() {
        Controller->Stop();
        return RingUntil([&] { return Controller->Mode() == smIdle; });
    }

    uint16_t ManagerPort() const { return static_cast<uint16_t>(Project.ManagerPort); }

    // A manager client past the greeting.
    std::unique_ptr<Client> ConnectManager() {
        auto manager = std::make_unique<Client>(ManagerPort());
        EXPECT_EQ(Read(*manager, TManagerProtocol::kGreeting.size()), TManagerProtocol::kGreeting);
        return manager;
    }

    // Exactly n bytes, or what came before the deadline, running the ring meanwhile.
    std::string Read(Client& client, size_t n) {
        std::string got;
        RingUntil([&] { return !client.Poll(got, n) || got.size() >= n; });
        return got;
    }

    // Sends a command and reads its reply up to its "." line.
    std::string Ask(Client& client, std::string_view command) {
        client.Send(command);
        std::string got;
        RingUntil([&] { return !client.Poll(got) || got.ends_with(kReplyEnd); });
        return got;
    }

    // The network connection of a manager row.
    TTcpConnectionPtr RowConnection(size_t row) const {
        return Model.ManagerPanel.Row(row).Connection.lock();
    }

    // The traffic text's lines.
    std::vector<std::string> Traffic() const {
        const auto& lines = Model.ManagerPanel.Lines();
        return {lines.begin(), lines.end()};
    }

    // Whether the event log shows a line with exactly this text.
    bool EventLogged(const std::string& text) const {
        const auto texts = Texts(Model.EventLog);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // A communicator on the GSM port linked to the object, as identification links it.
    struct Communicator {
        std::unique_ptr<Client> Socket;
        std::shared_ptr<TContextInfo> Context;
    };
    Communicator ConnectCommunicator(const std::shared_ptr<TTreeNodeData>& object) {
        Communicator communicator;
        const auto known = Contexts.Snapshot();
        communicator.Socket = std::make_unique<Client>(GsmPort);
        const std::string request = IdentificationRequestFrame();
        EXPECT_EQ(Read(*communicator.Socket, request.size()), request);
        WaitFor([&] {
            for (const auto& context : Contexts.Snapshot()) {
                if (context->Context()->LocalPort() == GsmPort &&
                    std::find(known.begin(), known.end(), context) == known.end())
                    communicator.Context = context;
            }
            // The controller marks the context as identifying after it queued the request, which
            // may be after the request came: the link below must not be overwritten by that.
            return communicator.Context != nullptr &&
                   communicator.Context->Status() == scIdentifyMode;
        });
        if (!communicator.Context) return communicator;
        // The identification request is dropped; the link is what its reply would make.
        Messenger.RemoveStream(communicator.Context.get());
        communicator.Context->SetOwner(object);
        object->Extern().SetIOStream(communicator.Context);
        communicator.Context->SetStatus(scNormal);
        return communicator;
    }

    MainThreadScope Main;
    std::unique_ptr<TManagerProtocol> Protocol;
    uint16_t GsmPort = 0;
};

}  // namespace identsrv::test

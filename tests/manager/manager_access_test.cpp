// Who may use the manager port and how much of the server a manager client may take: the settings
// file's list of allowed addresses, how a peer's address is matched against it, the server refusing
// a manager connection from elsewhere, and the limits on what a flooding client costs.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FormatText.h"
#include "project/Settings.h"
#include "server/ServerSettings.h"
#include "tests/manager/manager_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

using test::Client;
using test::kReplyEnd;
using test::ManagerTest;
using Addresses = std::vector<std::string>;

TEST(ManagerAllowedAddresses, AreReadFromTheSettingsFileAndWrittenBack) {
    test::TempFolder folder("manager-settings");
    const auto file = folder.path() / "identsrv.ini";
    EXPECT_EQ(LoadAppSettings(file).ManagerAllowedAddresses, Addresses{});

    const struct {
        const char* Text;
        Addresses Expected;
    } cases[] = {
        {"[Manager]\nAllowedAddresses=10.0.0.1, 127.0.0.1\n", {"10.0.0.1", "127.0.0.1"}},
        {"[Manager]\nAllowedAddresses=\n", {}},
        {"[Manager]\nAllowedAddresses= , ,\n", {}},
        {"[Main]\nHistory=0\n", {}},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.Text;
        EXPECT_EQ(LoadAppSettings(file).ManagerAllowedAddresses, c.Expected) << c.Text;
    }

    TAppSettings settings;
    settings.ManagerAllowedAddresses = {"10.0.0.1", "::1"};
    SaveAppSettings(file, settings);
    EXPECT_EQ(LoadAppSettings(file).ManagerAllowedAddresses, settings.ManagerAllowedAddresses);
}

TEST(ManagerAllowedAddresses, MatchAddressesInAnyWrittenForm) {
    const struct {
        Addresses Allowed;
        const char* Peer;
        bool Expected;
    } cases[] = {
        {{}, "192.168.1.5", true},
        {{"10.0.0.1"}, "127.0.0.1", false},
        {{"10.0.0.1", "127.0.0.1"}, "127.0.0.1", true},
        {{"127.0.0.1"}, "::ffff:127.0.0.1", true},
        {{"::FFFF:127.0.0.1"}, "127.0.0.1", true},
        {{"fe80::0001"}, "FE80::1", true},
        {{"localhost"}, "127.0.0.1", false},  // names are not looked up
    };
    for (const auto& c : cases) {
        TServerSettings settings;
        settings.ManagerAllowedAddresses = c.Allowed;
        EXPECT_EQ(settings.IsManagerAddressAllowed(c.Peer), c.Expected) << c.Peer;
    }
}

TEST_F(ManagerTest, AManagerFromAnAddressNotAllowedIsClosedAtOnce) {
    AddPorted("Объект");
    const std::string refused = FormatText(
        "Отклонено подключение к порту диспетчерской службы с адреса %s: адрес не в списке "
        "разрешённых",
        test::kLoopback);
    const struct {
        Addresses Allowed;
        bool Served;
    } cases[] = {
        {{"10.0.0.1"}, false},
        {{"10.0.0.1", test::kLoopback}, true},
        {{}, true},
    };
    for (const auto& c : cases) {
        Controller->SetManagerAllowedAddresses(c.Allowed);
        ASSERT_TRUE(StartServer());
        Client manager(ManagerPort());
        if (c.Served) {
            EXPECT_EQ(Read(manager, TManagerProtocol::kGreeting.size()),
                      TManagerProtocol::kGreeting);
            EXPECT_EQ(Model.ManagerPanel.Count(), 1u);
        } else {
            EXPECT_TRUE(manager.WaitClosed());
            EXPECT_TRUE(RingUntil([&] { return EventLogged(refused); }));
            EXPECT_EQ(Model.ManagerPanel.Count(), 0u);
        }
        manager.Shutdown();
        ASSERT_TRUE(StopServer());
        EXPECT_EQ(Model.ManagerPanel.Count(), 0u);
    }
}

TEST_F(ManagerTest, AManagerThatFloodsIsClosedWithALineAndHoldsNoBacklog) {
    AddPorted("Объект");
    ASSERT_TRUE(StartServer());
    auto flood = ConnectManager();
    // Far more than any command, without a space: a command that never ends.
    const std::string bytes(64 << 20, 'A');
    std::atomic<bool> sent{false}, refused{false};
    std::thread sender([&] {
        refused = !flood->TrySend(bytes);
        sent = true;
    });
    const std::string line = FormatText(
        "Закрыто подключение к порту диспетчерской службы с адреса %s: команда длиннее %d байт",
        test::kLoopback, static_cast<int>(TServerController::kManagerCommandCap));
    size_t largestBacklog = 0;
    EXPECT_TRUE(RingUntil([&] {
        largestBacklog = std::max(largestBacklog, Box->Count());
        return sent.load();
    }));
    sender.join();
    EXPECT_TRUE(refused) << "the server took every byte";
    EXPECT_TRUE(RingUntil([&] { return EventLogged(line) && Model.ManagerPanel.Count() == 0; }));
    // At most one chunk of the client ever waited for the main thread.
    EXPECT_LE(largestBacklog, 2u);
}

TEST_F(ManagerTest, ACommandUpToTheCapIsAnsweredAndOneByteLongerClosesTheClient) {
    const std::string line = FormatText(
        "Закрыто подключение к порту диспетчерской службы с адреса %s: команда длиннее %d байт",
        test::kLoopback, static_cast<int>(TServerController::kManagerCommandCap));
    const std::string version = "GETVERSION\r\n";
    const struct {
        size_t Length;
        bool Answered;
    } cases[] = {
        {TServerController::kManagerCommandCap, true},
        {TServerController::kManagerCommandCap + 1, false},
        {(16 << 10) + (4 << 10), false},
    };
    AddPorted("Объект");
    ASSERT_TRUE(StartServer());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Length);
        Model.EventLog.Clear();
        auto manager = ConnectManager();
        // While one command waits for the main thread the server reads nothing more of its
        // client, so the long command that follows is all there when reading resumes.
        manager->Send(version);
        ASSERT_TRUE(test::WaitFor([&] { return Box->Count() > 0; }));
        std::string command = "GETVERSION";
        command.resize(c.Length - 2, ' ');
        manager->Send(command + "\r\n");
        std::string got;
        const auto replies = [&] {
            size_t count = 0;
            for (size_t at = got.find(kReplyEnd); at != std::string::npos;
                 at = got.find(kReplyEnd, at + 1))
                ++count;
            return count;
        };
        bool open = true;
        EXPECT_TRUE(RingUntil([&] {
            open = manager->Poll(got);
            return !open || replies() == 2;
        }));
        EXPECT_EQ(open, c.Answered) << got;
        EXPECT_EQ(replies() == 2, c.Answered) << got;
        EXPECT_TRUE(RingUntil([&] { return EventLogged(line) != c.Answered; }));
        manager->Shutdown();
        EXPECT_TRUE(RingUntil([&] { return Model.ManagerPanel.Count() == 0; }));
    }
}

TEST_F(ManagerTest, AManagerThatDoesNotReadItsRepliesIsNotReadEitherAndLosesNoReply) {
    for (int i = 0; i < 100; ++i) AddPorted("Объект с длинным именем номер " + std::to_string(i));
    ASSERT_TRUE(StartServer());
    auto manager = ConnectManager();
    ASSERT_TRUE(RingUntil([&] { return Model.ManagerPanel.Count() == 1; }));
    const TTcpConnectionPtr connection = RowConnection(0);
    ASSERT_TRUE(connection);
    const std::string command = "GETITEM INDEX=0...99\r\n";
    const std::string kEnd = "\r\n.\r\n";

    // The row is selected, so each command taken shows in the traffic text.
    int taken = 0;
    Model.ManagerPanel.SetOnChange([&] {
        const auto& lines = Model.ManagerPanel.Lines();
        if (!lines.empty() && lines.back().starts_with("CLIENT:")) ++taken;
    });
    // Commands one at a time, none of the replies read, until the server leaves one unread. The
    // next command goes once the messenger has handed the last reply to the connection: a reply
    // still in the messenger is not yet in the queue that the server looks at before reading.
    bool held = false;
    for (int i = 0; i < 5000 && !held; ++i) {
        manager->Send(command);
        ASSERT_TRUE(RingUntil([&] {
            held = connection->InputSize() > 0 && connection->Congested();
            return held || (taken > i && Messenger.QueuedCount() == 0) || !connection->Connected();
        }));
        ASSERT_TRUE(connection->Connected()) << connection->CloseReason();
    }
    ASSERT_TRUE(held) << "every command was taken";
    const size_t queued = connection->OutputSize();
    const int answered = taken;

    // Once the client reads, the held command is answered too, and no reply is missing.
    std::string replies;
    size_t count = 0;
    EXPECT_TRUE(RingUntil([&] {
        manager->Poll(replies);
        count = 0;
        for (size_t at = replies.find(kEnd); at != std::string::npos;
             at = replies.find(kEnd, at + 1))
            ++count;
        return count == static_cast<size_t>(answered) + 1;
    })) << count
        << " replies for " << answered + 1 << " commands";
    // What waited for the client was the high-water mark and the replies already on their way.
    const size_t reply = replies.size() / count;
    EXPECT_LE(queued, TTcpLimits{}.OutputHighWater + 2 * reply);
}

}  // namespace
}  // namespace identsrv

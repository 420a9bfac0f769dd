// Who may use the manager port: the settings file's list of allowed addresses, how a peer's
// address is matched against it, and the server refusing a manager connection from elsewhere.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/FormatText.h"
#include "project/Settings.h"
#include "server/ServerSettings.h"
#include "tests/manager/manager_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

using test::Client;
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

}  // namespace
}  // namespace identsrv

// Messages to the service manager: one datagram each on a real socket at a path or an abstract
// name, nothing without a usable socket, never waiting on a manager that does not read, and the
// watchdog interval read from the environment.
#include "platform/ServiceNotifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/NotifySocket.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

using std::chrono::microseconds;

// A socket address holds 108 bytes: a path and its closing zero, or a zero and an abstract name.
constexpr size_t kLongestName = 108;

// A fresh abstract name, padded to size characters when given.
std::string AbstractName(size_t size = 0) {
    // The counter separates names within this process and the process id separates processes,
    // because abstract names have no folder to keep them apart.
    static int counter = 0;
    std::string name =
        "@identsrv-notify-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // The size includes the leading @, which takes the place of the zero byte in the address.
    // AbstractName(108) therefore fills the name field to its last byte, and a size below the
    // natural length changes nothing.
    if (name.size() < size) name += std::string(size - name.size(), 'a');
    return name;
}

constexpr const char* kStatus = "Активных - 1, всего объектов - 3, неизвестных - 0";

// The tests that receive these messages expect them in exactly this order. With no usable socket,
// the calls only have to return without an error.
void SendEveryMessage(const TServiceNotifier& notifier) {
    notifier.Ready();
    notifier.Status(kStatus);
    notifier.WatchdogPing();
    notifier.Stopping();
}

class ServiceNotifier : public testing::Test {
  protected:
    test::TempFolder folder_{"notify"};
    // Must stay below folder_: members are initialised in the order of declaration, and this one
    // asks folder_ for its path.
    const std::string path_ = (folder_.path() / "notify").string();
};

TEST_F(ServiceNotifier, SendsEachMessageAsOneDatagramToAPathOrAnAbstractSocket) {
    const std::string folder = folder_.path().string() + "/";
    // Pads the path to 107 characters, which leaves one byte for the closing zero. With a folder
    // prefix of 30 characters, 77 letters are added.
    const std::string longestPath = folder + std::string(kLongestName - 1 - folder.size(), 'n');
    for (const std::string& name :
         {path_, longestPath, AbstractName(), AbstractName(kLongestName)}) {
        SCOPED_TRACE(name);
        test::NotifySocket manager(name);
        ASSERT_TRUE(manager.Bound());
        // The three values are the socket name, the watchdog interval and the process id it is
        // meant for, each empty when its variable is unset.
        const TServiceNotifier notifier({name, std::nullopt, std::nullopt});
        EXPECT_TRUE(notifier.Enabled());
        SendEveryMessage(notifier);
        EXPECT_EQ(manager.Receive(), "READY=1");
        EXPECT_EQ(manager.Receive(), std::string("STATUS=") + kStatus);
        EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
        EXPECT_EQ(manager.Receive(), "STOPPING=1");
    }
}

TEST_F(ServiceNotifier, LineBreaksInAStatusCannotStartAnotherMessage) {
    test::NotifySocket manager(path_);
    ASSERT_TRUE(manager.Bound());
    TServiceNotifier({path_, std::nullopt, std::nullopt}).Status("один\nREADY=1\n");
    // Each line break becomes a space, the last one included, so the whole text stays in one
    // STATUS line and READY=1 is not read as a message of its own.
    EXPECT_EQ(manager.Receive(), "STATUS=один READY=1 ");
}

TEST_F(ServiceNotifier, WithoutAUsableSocketNameDoesNothing) {
    // Unset, empty and bare names, relative paths, and names one step too long. The slash with 107
    // letters makes 108 characters and leaves no room for the closing zero; the @ with 108 letters
    // makes 109, one more than the field holds.
    const std::optional<std::string> names[] = {
        std::nullopt,
        "",
        "@",
        "/",
        "notify.sock",
        "./notify.sock",
        "/" + std::string(kLongestName - 1, 'a'),
        "@" + std::string(kLongestName, 'a'),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.value_or("(unset)"));
        const TServiceNotifier notifier({name, std::nullopt, std::nullopt});
        EXPECT_FALSE(notifier.Enabled());
        SendEveryMessage(notifier);
    }
}

TEST_F(ServiceNotifier, AManagerThatIsGoneOrDoesNotReadNeitherFailsNorHoldsTheService) {
    const TServiceNotifier gone({path_, std::nullopt, std::nullopt});
    // Nothing is bound to the path yet, so Enabled depends on the form of the name and not on
    // whether anyone listens there.
    EXPECT_TRUE(gone.Enabled());
    gone.Ready();

    // Far more messages than a datagram queue holds: the ones it cannot take are dropped.
    test::NotifySocket manager(path_);
    ASSERT_TRUE(manager.Bound());
    const TServiceNotifier notifier({path_, std::nullopt, std::nullopt});
    // Nobody reads until the loop is over, so a send that waited for room in the queue would hang
    // the test here.
    for (int i = 0; i < 10000; ++i) notifier.WatchdogPing();
    // What was queued before the overflow is still delivered; only the surplus is lost.
    EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
}

TEST_F(ServiceNotifier, WatchdogIntervalComesFromTheEnvironmentForThisProcessOnly) {
    const std::string self = std::to_string(getpid());
    // Only has to differ from this process's id; no process with that number needs to exist.
    const std::string other = std::to_string(getpid() + 1);
    // The interval must be plain digits above zero: signs, spaces and units are refused, leading
    // zeros are not. 9223372036854775807 is the largest signed 64-bit value and is accepted, while
    // one more is refused instead of wrapping round. A process id that is set must match this
    // process in full, so an empty one rules the interval out just as a foreign one does.
    const struct {
        std::optional<std::string> usec;
        std::optional<std::string> pid;
        std::optional<microseconds> interval;
    } cases[] = {
        {"2000000", std::nullopt, microseconds(2000000)},
        {"30000000", self, microseconds(30000000)},
        {"0000500", std::nullopt, microseconds(500)},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, self, std::nullopt},
        {"0", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"garbage", std::nullopt, std::nullopt},
        {"20s", std::nullopt, std::nullopt},
        {" 2000000", std::nullopt, std::nullopt},
        {"+2000000", std::nullopt, std::nullopt},
        {"-2000000", std::nullopt, std::nullopt},
        {"9223372036854775807", std::nullopt, microseconds(9223372036854775807)},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"99999999999999999999999999999", std::nullopt, std::nullopt},
        {"2000000", other, std::nullopt},
        {"2000000", "0", std::nullopt},
        {"2000000", "", std::nullopt},
        {"2000000", "garbage", std::nullopt},
        {"2000000", self + "x", std::nullopt},
        {"2000000", "99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("WATCHDOG_USEC=" + c.usec.value_or("(unset)") +
                     " WATCHDOG_PID=" + c.pid.value_or("(unset)"));
        EXPECT_EQ(TServiceNotifier({std::nullopt, c.usec, c.pid}).WatchdogInterval(), c.interval);
        // The same result with a usable socket name shows that the interval does not depend on the
        // socket.
        EXPECT_EQ(TServiceNotifier({path_, c.usec, c.pid}).WatchdogInterval(), c.interval);
    }
}

// Puts the service manager's variables back as they were.
class ServiceVariables : public ServiceNotifier {
  protected:
    void SetUp() override { saved_ = TServiceEnvironment::OfThisProcess(); }
    void TearDown() override {
        Restore("NOTIFY_SOCKET", saved_.NotifySocket);
        Restore("WATCHDOG_USEC", saved_.WatchdogUsec);
        Restore("WATCHDOG_PID", saved_.WatchdogPid);
    }
    // Unset and empty are different states, so a variable that was absent is removed and not set
    // to an empty string. The last argument of setenv makes it overwrite the value the test left.
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    TServiceEnvironment saved_;
};

TEST_F(ServiceVariables, ANotifierTakesThisProcesssVariables) {
    test::NotifySocket manager(path_);
    ASSERT_TRUE(manager.Bound());
    setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    setenv("WATCHDOG_USEC", "2000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
    // Without arguments the notifier takes its settings from the process environment, so the
    // variables have to be set before this line.
    const TServiceNotifier notifier;
    EXPECT_EQ(notifier.WatchdogInterval(), microseconds(2000000));
    notifier.Ready();
    EXPECT_EQ(manager.Receive(), "READY=1");

    unsetenv("NOTIFY_SOCKET");
    // WATCHDOG_PID stays set and still matches, so the missing interval below comes from
    // WATCHDOG_USEC alone.
    unsetenv("WATCHDOG_USEC");
    const TServiceNotifier unset;
    EXPECT_FALSE(unset.Enabled());
    EXPECT_EQ(unset.WatchdogInterval(), std::nullopt);
}

}  // namespace
}  // namespace identsrv

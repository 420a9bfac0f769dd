// The modem tab's engine on the event pipeline: the modem list, its ring events and the autocall
// scheduler beside a running server, with modems on pseudo-terminals.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "console/model/AutoCall.h"
#include "console/model/ModemConsole.h"
#include "events/ModemEvents.h"
#include "project/ModemSettings.h"
#include "tests/events/pipeline_test_support.h"

namespace identsrv::test {

// Runs a modem console, its ring event handlers and the autocall scheduler beside the server of
// the base fixture. A test first names a device for a COM number with Route, then adds a modem on
// that number. The resolver given to Modems looks the number up under the same lock that Route
// takes, so the two may run on different threads. Events and AutoCall refer to Modems and are
// therefore declared after it. The route members are destroyed before Modems, so TearDown empties
// the modem list while they still exist.
class ModemPipelineTest : public PipelineTest {
  protected:
    void SetUp() override {
        PipelineTest::SetUp();
        Project.ModemWaitAnswer = 2000;
        Modems.SetProcessMessages(
            [this] { Main.Dispatcher().ProcessPendingWork(std::chrono::milliseconds(1)); });
        // True means that the stream had something pending and it was handed on; false means that
        // this call did nothing.
        Modems.SetRequestWaiter([this](TIOStream& stream) {
            if (!Messenger.StreamBusy(&stream)) return false;
            Messenger.InputArrived(&stream);
            return true;
        });
        Events.Install(Ring);
    }
    void TearDown() override {
        // The modems go before the base fixture takes down what they work with.
        Modems.Clear();
        PipelineTest::TearDown();
    }

    // The device a COM number opens.
    void Route(uint32_t comIndex, const std::string& device) {
        std::lock_guard lock(FRoutesLock);
        FRoutes[comIndex] = device;
    }

    // A modem of the project on a COM number, in the modem list.
    std::shared_ptr<TModemCtrl> AddModem(uint32_t comIndex, bool callMode) {
        TModemDialog dialog;
        // COM numbers count from 1 and the dialog's index from 0, so COM3 becomes index 2.
        dialog.PortIndex = static_cast<int>(comIndex) - 1;
        dialog.BaudRateText = "9600";
        dialog.SystemTimeOutText = "20";
        dialog.CallMode = callMode;
        return Modems.Add(dialog);
    }

    bool ModemLogged(const std::string& text) const {
        for (size_t i = 0; i < Model.ModemLog.Count(); ++i) {
            if (Model.ModemLog.Row(i).Text == text) return true;
        }
        return false;
    }
    bool WaitModemLogged(const std::string& text) const {
        return WaitFor([&] { return ModemLogged(text); });
    }

    TModemConsole Modems{Model, Project, [this](uint32_t comIndex) {
                             std::lock_guard lock(FRoutesLock);
                             const auto found = FRoutes.find(comIndex);
                             // A number without a route gets a fixed device path, not an empty
                             // string.
                             return found == FRoutes.end() ? std::string("/dev/identsrv-no-port")
                                                           : found->second;
                         }};
    TModemEvents Events{Model, Modems, *Controller, Requests.Unknown()};
    TAutoCallScheduler AutoCall{Project, Modems, *Controller};

  private:
    std::mutex FRoutesLock;
    std::map<uint32_t, std::string> FRoutes;
};

}  // namespace identsrv::test

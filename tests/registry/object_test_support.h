// Test stand-ins for the layers above the registry (the log box, what serves a stream) and a
// fixture that sets up the program-wide lists around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "registry/IOStream.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/TestEndpoint.h"

namespace identsrv {

namespace test {

// The test server of test_server.h, which only the registry's own tests include: a program that
// links the server keeps the server's binding class alone.
class TTestServer;

// The program-wide lists and a recording log box around each test, and the server controller and
// the destroy hooks that a test installs; the objects still in the registry are destroyed while
// they are installed.
class RegistryTest : public ::testing::Test {
  protected:
    RegistryTest() = default;
    // With a log box that keeps up to logBoxCap entries.
    explicit RegistryTest(size_t logBoxCap)
        : LogBox(std::make_shared<TRecordingLogBox>(logBoxCap)) {}

    static std::shared_ptr<TTreeNodeDataList> View(TXViewStyle style) { return ViewList(style); }
    static bool In(TXViewStyle style, const std::shared_ptr<TTreeNodeData>& object) {
        return ViewList(style)->Contains(object.get());
    }
    template <class Server = TTestServer>
    std::shared_ptr<Server> InstallServer() {
        auto server = std::make_shared<Server>();
        ServerInstallation.emplace(server);
        return server;
    }
    void InstallDestroyHooks(std::shared_ptr<TObjectDestroyHooks> hooks) {
        DestroyHooksInstallation.emplace(std::move(hooks));
    }
    // Empties the registry as opening a project does.
    void ResetRegistry() {
        Registry.reset();
        Registry.emplace();
    }

    std::shared_ptr<TRecordingLogBox> LogBox = std::make_shared<TRecordingLogBox>();
    TLogBoxInstallation LogBoxInstallation{LogBox};
    std::optional<TServerControllerInstallation> ServerInstallation;
    std::optional<TObjectDestroyHooksInstallation> DestroyHooksInstallation;
    std::optional<TRegistryLifetime> Registry{std::in_place};
};

}  // namespace test
}  // namespace identsrv

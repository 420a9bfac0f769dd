// The monitor ring on a real log box and a real (stopped) server controller, with a console
// model whose top node is the project's, for tests that post entries and run the ring.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "console/model/ConsoleModel.h"
#include "events/LogBox.h"
#include "events/MonitorRing.h"
#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv::test {

// What the ring asks of the program: counts set by the test, restarts counted.
class TRingTestHost : public TMonitorRingHost {
  public:
    int AuthorizedCount() const override { return Authorized; }
    int ThreadCount() const override { return Threads; }
    std::optional<TModemSnapshot> DefaultModem() const override { return Modem; }
    void RestartApplication() override { ++Restarts; }

    int Authorized = 0;
    int Threads = 3;
    std::optional<TModemSnapshot> Modem;
    int Restarts = 0;
};

class RingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetXViewStyle(vsSelected);
        Model.Tree.AddTop("demo.csr");
        Ring = std::make_unique<TMonitorRing>(*Box, Model, Project, Host);
    }

    // The objects go after the ring and the tree, while the server controller is installed.
    void TearDown() override {
        Ring.reset();
        Model.Tree.Clear();
        TRegistryLifetime::DestroyObjects();
    }

    // An object of a group path; it joins its group node at the next rebuild.
    std::shared_ptr<TTreeNodeData> AddObject(const std::string& name,
                                             const std::string& path = "\\\\") {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetPath(path);
        return object;
    }

    // The texts of a log list's rows.
    static std::vector<std::string> Texts(const TLogList& list) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < list.Count(); ++i) texts.push_back(list.Row(i).Text);
        return texts;
    }

    // The captions of the object table's rows (the window must be visible).
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (size_t i = 0; i < Model.Table.Count(); ++i)
            captions.push_back(Model.Table.Row(i).Caption);
        return captions;
    }

    std::shared_ptr<TStringBox> Box = std::make_shared<TStringBox>();
    TCSRProjectFile Project;
    TUserDataMessenger Messenger;
    TContextList Contexts;
    TConsoleModel Model;
    TRingTestHost Host;
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    const std::shared_ptr<TServerController> Controller =
        std::make_shared<TServerController>(Project, Messenger, Contexts);
    std::optional<TServerControllerInstallation> ControllerInstallation{std::in_place, Controller};
    std::unique_ptr<TMonitorRing> Ring;
};

}  // namespace identsrv::test

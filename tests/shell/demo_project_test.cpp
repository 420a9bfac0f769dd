// The demo project shipped in resources/ reads back with its objects and ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

// Reads the shipped demo project and compares it with values written out in the test. One
// ReadProject call fills two places: the project's own fields, checked first, and the registry of
// objects, whose snapshot is then compared with a table, row by row and in the same order.
class DemoProject : public test::RegistryTest {};

TEST_F(DemoProject, ReadsWithTwoGroupsOfListenedObjectsAndItsPorts) {
    test::TempFolder keys("demo-keys");
    // Set before the read, so that the password store works in a temporary folder for this test.
    SetPasswordKeyFolder(keys.path());
    const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
    // Without the variable the path is relative, and the test must then run from the source
    // folder.
    const std::filesystem::path file =
        std::filesystem::path(source ? source : ".") / "resources/demo.csr";
    TCSRProjectFile project;
    ASSERT_TRUE(project.ReadProject(file.string()));

    EXPECT_EQ(project.ExternalListGSM.ResultString(), "5001");
    EXPECT_EQ(project.ExternalListEth.ResultString(), "5002");
    EXPECT_EQ(project.ManagerPort, 7000);
    EXPECT_TRUE(project.ManagerEnabled);
    EXPECT_EQ(project.BeginWithUnknown, 6100);
    EXPECT_EQ(project.BeginWithUnknownCount, 200);
    EXPECT_TRUE(project.SetAdminLevel(kBuiltInAdminPassword));

    const struct {
        const char* name;
        const char* path;
        const char* id;
        uint16_t port;
    } expected[] = {
        {"Насосная №1", "\\\\Водоканал\\", "5001,0010000001", 6001},
        {"Насосная №2", "\\\\Водоканал\\", "5001,0010000002", 6002},
        {"Котельная", "\\\\Теплосеть\\", "0,0020000001", 6003},
        {"ЦТП-4", "\\\\Теплосеть\\", "0,0020000002", 6004},
    };
    const auto objects = AllObjects()->Snapshot();
    // Fatal, because the loop indexes the table by the object's position: a fifth object would
    // read past its four rows.
    ASSERT_EQ(objects.size(), std::size(expected));
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(objects[i]->Name(), expected[i].name);
        EXPECT_EQ(objects[i]->Path(), expected[i].path);
        EXPECT_EQ(objects[i]->ID().AsString(), expected[i].id);
        EXPECT_EQ(objects[i]->Port(), expected[i].port);
        EXPECT_EQ(objects[i]->InternPortMode(), 2);
    }
}

}  // namespace
}  // namespace identsrv

// The settings of the Server record through the legacy INI form and from one project to another.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CommaText.h"
#include "project/FileString.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "tests/registry/object_test_support.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRememberedPassField = 22;
// Written as 0 by every project.
constexpr size_t kUnusedField = 28;

class ServerRecordTest : public test::RegistryTest {
  protected:
    void SetUp() override {
        Folder = fs::temp_directory_path() /
                 ("identsrv-server-record-" + TCustomProjectFile::NewGuidText());
        fs::create_directories(Folder);
        SetPasswordKeyFolder(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    // The fields of the project's Server record.
    static std::vector<std::string> ServerFields(const TCSRProjectFile& project) {
        TTNDFileString records;
        records.AddServer(&project);
        return ReadCommaText(records.List.front());
    }

    fs::path Folder;
};

// Every key of the INI form (a UTF-8 file here) is read into its setting, a missing one gives its
// default, and the settings the form lacks keep their values.
TEST_F(ServerRecordTest, LegacyIniFormReadsEveryKeyItHas) {
    struct TCase {
        std::string Ini;
        std::vector<std::pair<size_t, std::string>> Fields;  // record fields after the reading
        std::string RememberedPass;
        std::string AdminPass;
        int32_t OperationTime;
    };
    const std::vector<std::pair<size_t, std::string>> kept = {
        {29, "10.0.0.9"}, {31, "10.0.0.1"}, {32, "80"}, {33, "-1"}, {34, "-1"}, {35, "12345"}};
    const std::vector<TCase> cases = {
        {"\xEF\xBB\xBF[ExternalPorts]\r\nValue=5000...5002\r\n"
         "[ExternalPortsEth]\r\nValue=4000,4002\r\n"
         "[Server]\r\nReadTimeOut=15000\r\nModemWaitAnswer=26000\r\n"
         "BeginWithUnknown.Value=7100\r\nBeginWithUnknown.Count=10\r\nMaxLogCount=500\r\n"
         "MaxFrameCount=400\r\nManager.Port=7005\r\nAutoCall.Interval=60000\r\n"
         "DefaultPassFlag=1\r\nHideApp=0\r\nIgnoreDefaultPass=1\r\nTrafficEnabled=1\r\n"
         "AutoCall.Enabled=1\r\nSort=1\r\nManager.Enabled=1\r\nBalloon.Enabled=0\r\n"
         "UserApp.CheckByDayWeek=1\r\nUserApp.Enabled=1\r\nUserApp.TimeBefore=8:30:00\r\n"
         "UserApp.TimeAfter=17:45:10\r\nDefaultPass=remember\r\nAdmin=secret\r\n"
         "UnknownObjectPath=\\\\Новые\\\r\nUserApp.ExeName=/usr/bin/отчёт\r\n"
         "UserApp.ExePath=/var/tmp\r\nUserApp.ExeCommand=-a \"b c\"\r\nOperationTime=42\r\n",
         {{1, "15000"},
          {2, "26000"},
          {3, "7100"},
          {4, "10"},
          {5, "500"},
          {6, "400"},
          {7, "7005"},
          {8, "60000"},
          {9, "-1"},
          {10, "0"},
          {11, "-1"},
          {12, "-1"},
          {13, "-1"},
          {14, "-1"},
          {15, "-1"},
          {16, "0"},
          {17, "-1"},
          {18, "-1"},
          {19, "8:30:00"},
          {20, "17:45:10"},
          {21, "5000...5002"},
          {24, "\\\\Новые\\"},
          {25, "/usr/bin/отчёт"},
          {26, "/var/tmp"},
          {27, "-a \"b c\""},
          {30, "4000,4002"}},
         "remember",
         "secret",
         42},
        {"[Server]\r\n",
         {{1, "12000"},    {2, "25000"},
          {3, "0"},        {4, "0"},
          {5, "300"},      {6, "300"},
          {7, "0"},        {8, "5"},
          {9, "0"},        {10, "-1"},
          {11, "0"},       {12, "0"},
          {13, "0"},       {14, "0"},
          {15, "0"},       {16, "-1"},
          {17, "0"},       {18, "0"},
          {19, "0:00:00"}, {20, "0:00:00"},
          {21, ""},        {24, "\\\\Неизвестные подключения\\"},
          {25, ""},        {26, ""},
          {27, ""},        {30, ""}},
         "739251",
         "739251",
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ini);
        TCSRProjectFile project;
        project.IpInterface = "10.0.0.9";
        project.ExceptionIpList = "10.0.0.1";
        project.ExceptionPortList = "80";
        project.ListenInternPortUnknComm = true;
        project.RequestPhonesUnknComm = true;
        project.BrushingColor = 12345;
        project.ReadProjectData(c.Ini, "legacy.csr");
        const auto fields = ServerFields(project);
        for (const auto& expected : {c.Fields, kept}) {
            for (const auto& [field, text] : expected) EXPECT_EQ(fields[field], text) << field;
        }
        EXPECT_EQ(project.DefaultPass(), c.RememberedPass);
        EXPECT_TRUE(project.SetAdminLevel(c.AdminPass));
        EXPECT_EQ(project.OperationTime, c.OperationTime);
    }
}

// Every setting of the record is taken over, the administrator password as the source holds it.
TEST_F(ServerRecordTest, AssignServerSettingsTakesOverEverySetting) {
    TTNDFileString records;
    // A record whose every field but the unused one differs from a new project's, so that a
    // setting the copy leaves out shows.
    records.List.push_back(
        "Server,4000000000,1,65000,-3,1,2,9000,120000,-1,0,-1,-1,-1,-1,0,0,-1,-1,7:30:00,21:00:05,"
        "5000...5010,remember,secret,\\\\Новые\\,/usr/bin/отчёт,/var/tmp,\"-a \"\"b c\"\"\",0,"
        "127.0.0.1,\"4000,4002\",\"10.0.0.1,10.0.0.2\",\"80,443\",-1,-1,12345");
    const auto source = std::get<std::unique_ptr<TCSRProjectFile>>(records.Extract());
    TCSRProjectFile target;
    const auto before = ServerFields(target);
    auto expected = ServerFields(*source);
    for (size_t field = 1; field < expected.size(); ++field) {
        if (field == kUnusedField) continue;
        EXPECT_NE(before[field], expected[field]) << field;
    }
    target.AssignServerSettings(*source);
    auto after = ServerFields(target);
    // The protected remembered password differs by its nonce from write to write.
    EXPECT_EQ(target.DefaultPass(), "remember");
    after[kRememberedPassField] = expected[kRememberedPassField] = {};
    EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace identsrv

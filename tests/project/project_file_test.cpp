/*
 * Checks how projects are read, written and refused, using real files in a scratch folder.
 * ReadProject puts the objects of a file into the shared registry behind AllObjects() and the
 * settings and modems into the project itself; WriteProject gathers both again. Because the
 * registry outlives a project, a test that reads back what it wrote calls ResetRegistry first, or
 * old objects would mix with the new ones. A write goes through only at administrator level, which
 * tests get from SetAdminLevel or from IgnoreDefaultPass while the password is still the default
 * one. Single records are tried through TTNDFileString without a whole project.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

#include "platform/CommaText.h"
#include "platform/DateTimeText.h"
#include "platform/SafeFile.h"
#include "project/FileString.h"
#include "project/PasswordStore.h"
#include "project/ProjectContainer.h"
#include "project/ProjectFile.h"
#include "tests/registry/object_test_support.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Without IDENTSRV_SOURCE_DIR the path is relative to the working directory, so the tests then
// have to be started from the root of the source tree.
fs::path Fixture(const std::string& name) {
    const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/project/fixtures" / name;
}

// Gives each test its own folder for project files and password keys on top of the registry that
// RegistryTest supplies. Whatever a test writes through Path() lands in that folder and goes away
// with it.
class ProjectFileTest : public test::RegistryTest {
  protected:
    void SetUp() override {
        // A fresh GUID in the name keeps test processes running at the same time out of each
        // other's files.
        Folder =
            fs::temp_directory_path() / ("identsrv-project-" + TCustomProjectFile::NewGuidText());
        fs::create_directories(Folder / "keys");
        // The key folder is set for the process, not for one project, so it is pointed here before
        // any test protects a password. A test may switch it again to play another user; the next
        // SetUp sets it anew.
        SetPasswordKeyFolder(Folder / "keys");
    }
    void TearDown() override { fs::remove_all(Folder); }

    // Turns the registry into the field lists that a file would hold, in registry order. Comparing
    // two such results covers each field written for an object, and a changed order of objects
    // shows up too.
    static std::vector<std::vector<std::string>> ObjectRecords() {
        std::vector<std::vector<std::string>> records;
        for (const auto& object : AllObjects()->Snapshot())
            records.push_back(TTNDFileString::ObjectFields(*object));
        return records;
    }
    std::string Path(const std::string& name) const { return (Folder / name).string(); }

    // Writes bytes to the file name in the folder and reads it as a project into an emptied
    // registry: the reason it was refused for, which comes with the file name; nothing when it
    // was read.
    std::optional<std::string> Refusal(const std::string& name, const std::string& bytes) {
        // Emptying the registry before the read lets callers take AllObjects()->Count() afterwards
        // as the number of objects this one file left behind, whether it was accepted or refused.
        ResetRegistry();
        const std::string file = Path(name);
        WriteFileAtomically(file, bytes);
        TCSRProjectFile project;
        try {
            project.ReadProject(file);
            return std::nullopt;
        } catch (const TProjectFileError& e) {
            // The message names only the file, and the cause is fetched separately with Reason().
            // Other exception types are not caught here, so a read that lets a lower-level error
            // escape fails the test.
            EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл " + file) << name;
            return e.Reason();
        }
    }

    fs::path Folder;
};

// Every kind of file other tools make: the plain Windows-1251 text, zlib, gzip and bare deflate
// streams of it, and the text in UTF-16 and UTF-8 with their byte-order marks.
class ProjectFixtureTest : public ProjectFileTest,
                           public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

// One body serves all the fixtures, since each holds the same project in another form. The second
// half of the parameter is the value that WriteWithCompress must have after the read.
TEST_P(ProjectFixtureTest, ReadsObjectsModemsAndServerRecord) {
    const auto [name, compressed] = GetParam();
    TCSRProjectFile project;
    ASSERT_TRUE(project.ReadProject(Fixture(name).string()));
    // Reading sets the flag from the form it found, so the next write keeps that form. The UTF-16
    // and UTF-8 files count as uncompressed. Filling a project from a file must not mark it as
    // changed either.
    EXPECT_EQ(project.WriteWithCompress, compressed);
    EXPECT_FALSE(project.ChangeData());

    const auto objects = AllObjects()->Snapshot();
    ASSERT_EQ(objects.size(), 2u);
    const auto& first = *objects[0];
    EXPECT_EQ(first.Name(), "Насосная №1");
    EXPECT_EQ(first.Path(), "\\\\Водоканал\\Север\\");
    EXPECT_EQ(first.ID().AsString(), "0,12345678");
    EXPECT_EQ(first.ID().Password(), "111111");
    EXPECT_EQ(first.Port(), 6001);
    EXPECT_EQ(first.PhoneBook().AsString(), "+79001234567,,3,-1,0,,8:00:00,17:30:00");
    EXPECT_EQ(first.CommaText(), "Ввод1");
    EXPECT_EQ(first.InternPortMode(), 2);
    EXPECT_EQ(WriteDateTimeText(first.DateCreate()), "14.12.2023 9:05:00");
    EXPECT_EQ(first.InterAnswerTimeout(), 150);
    EXPECT_EQ(first.BrushingColor(), 255);
    // Ten fields: the optional ones keep the values of a new object.
    const auto& second = *objects[1];
    EXPECT_EQ(second.Name(), "Котельная");
    EXPECT_EQ(second.ID().AsString(), "5001,87654321");
    EXPECT_EQ(second.InternPortMode(), 1);
    EXPECT_EQ(second.BrushingColor(), clWindow);
    // The short record carries no date, so the object keeps the moment it was made. With dates
    // counted in days, the tolerance of 1.0 / 24 is one hour.
    EXPECT_NEAR(second.DateCreate(), Now(), 1.0 / 24);

    const auto modems = project.ModemList.Snapshot();
    ASSERT_EQ(modems.size(), 1u);
    EXPECT_EQ(modems[0]->SerialText(), "COM3,9600,8,N,1");
    EXPECT_EQ(modems[0]->InitStr(), "ATZ");

    EXPECT_EQ(project.ServerReadTimeOut, 15000u);
    EXPECT_EQ(project.ModemWaitAnswer, 30000u);
    EXPECT_EQ(project.BeginWithUnknown, 7100);
    EXPECT_EQ(project.BeginWithUnknownCount, 10);
    EXPECT_EQ(project.MaxLogCount, 500);
    EXPECT_EQ(project.MaxFrameCount, 400);
    EXPECT_EQ(project.ManagerPort, 7001);
    EXPECT_EQ(project.AutoCallInterval, 60000u);
    EXPECT_TRUE(project.DefaultPassFlag);
    EXPECT_FALSE(project.HideIfNotAdmin);
    EXPECT_TRUE(project.IgnoreDefaultPass);
    EXPECT_FALSE(project.TrafficEnabled);
    EXPECT_TRUE(project.AutoCallEnabled);
    EXPECT_FALSE(project.SortData);
    EXPECT_TRUE(project.ManagerEnabled);
    EXPECT_FALSE(project.BalloonEnabled);
    EXPECT_TRUE(project.UserAppTimeTable.CheckByDayWeek());
    EXPECT_TRUE(project.UserAppTimeTable.Enabled());
    EXPECT_EQ(WriteTimeText(project.UserAppTimeTable.TimeBefore()), "8:00:00");
    EXPECT_EQ(WriteTimeText(project.UserAppTimeTable.TimeAfter()), "20:00:00");
    EXPECT_EQ(project.ExternalListGSM.ResultString(), "5000...5002,5005");
    EXPECT_EQ(project.DefaultPass(), "123456");
    EXPECT_EQ(project.UnknownObjectPath, "\\\\Неизвестные\\");
    EXPECT_EQ(project.UserAppTimeTable.ExeName(), "app.exe");
    EXPECT_EQ(project.UserAppTimeTable.ExePath(), "/opt/app");
    EXPECT_EQ(project.UserAppTimeTable.ExeCommand(), "--run");
    // A record of 29 fields: the later settings take their defaults for such records.
    EXPECT_EQ(project.IpInterface, "");
    EXPECT_EQ(project.ExternalListEth.Count(), 0);
    EXPECT_EQ(project.ExceptionIpList, "");
    EXPECT_EQ(project.ExceptionPortList, "");
    EXPECT_TRUE(project.ListenInternPortUnknComm);
    EXPECT_FALSE(project.RequestPhonesUnknComm);
    EXPECT_EQ(project.BrushingColor, clWindow);
    // The plain administrator password still logs in.
    EXPECT_FALSE(project.SetAdminLevel("123456"));
    EXPECT_TRUE(project.SetAdminLevel("654321"));
}

// A new container form or encoding needs a fixture with the same contents and a row here; the test
// body then applies unchanged.
INSTANTIATE_TEST_SUITE_P(Files, ProjectFixtureTest,
                         ::testing::Values(std::pair{"plain_cp1251.csr", false},
                                           std::pair{"zlib.csr", true}, std::pair{"gzip.csr", true},
                                           std::pair{"raw_deflate.csr", true},
                                           std::pair{"utf16le.csr", false},
                                           std::pair{"utf8_bom.csr", false}));

TEST_F(ProjectFileTest, PlainPasswordsAreStoredProtectedOnTheNextWrite) {
    TCSRProjectFile project;
    ASSERT_TRUE(project.ReadProject(Fixture("plain_cp1251.csr").string()));
    // The administrator password in this fixture is not the default, so IgnoreDefaultPass gives no
    // level and the write below would be refused without this login.
    ASSERT_TRUE(project.SetAdminLevel("654321"));
    project.WriteWithCompress = false;
    ASSERT_TRUE(project.WriteProject(Path("p.csr")));
    TTNDFileString written;
    written.Read(Path("p.csr"));
    // The Server record is the last line of the file, after the objects, hence back(). It now has
    // 36 fields although the fixture's record had 29: a write puts out the full set.
    const auto server = ReadCommaText(written.List.back());
    ASSERT_EQ(server.size(), 36u);
    // The two passwords are kept in different ways. Field 22 has to be turned back into text for
    // later use, so it is protected with a key; field 23 only has to be compared at login, so a
    // hash is enough. The searches that follow cover the whole line, so a plain copy in some other
    // field would be found too.
    EXPECT_TRUE(IsProtectedPassword(server[22]));
    EXPECT_TRUE(IsAdminPasswordHash(server[23]));
    EXPECT_EQ(written.List.back().find("654321"), std::string::npos);
    EXPECT_EQ(written.List.back().find("123456"), std::string::npos);

    ResetRegistry();
    TCSRProjectFile again;
    ASSERT_TRUE(again.ReadProject(Path("p.csr")));
    EXPECT_EQ(again.DefaultPass(), "123456");
    EXPECT_FALSE(again.SetAdminLevel("65432"));
    EXPECT_TRUE(again.SetAdminLevel("654321"));

    // Another user's key cannot recover the remembered password: it reads as the default.
    ResetRegistry();
    fs::create_directories(Folder / "other-keys");
    SetPasswordKeyFolder(Folder / "other-keys");
    TCSRProjectFile elsewhere;
    ASSERT_TRUE(elsewhere.ReadProject(Path("p.csr")));
    // A password that cannot be recovered does not fail the read: the rest of the project loads
    // and only this value falls back.
    EXPECT_EQ(elsewhere.DefaultPass(), "739251");
}

TEST_F(ProjectFileTest, RoundTripKeepsEveryField) {
    for (const bool compressed : {false, true}) {
        ResetRegistry();
        auto a = TTreeNodeData::Create();
        // Quotes, commas and backslashes in the names, lists and paths of this test are the
        // characters that can upset comma-separated text, so they show that quoting on write and
        // unquoting on read match.
        a->SetName("Объект \"А\", первый");
        a->SetPath("\\\\Группа\\Подгруппа\\");
        a->ID().SetAsString("5003,99887766");
        a->ID().SetPassword("abc123");
        a->SetPort(6100);
        a->PhoneBook().SetAsString("+7900,8900,5,0,3,\"1,5...7\",9:05:00,23:59:59");
        a->SetCommaText(WriteCommaText({"строка 1", "строка, 2"}));
        a->SetInternPortMode(1);
        a->SetDateCreate(*ReadDateTimeText("01.02.2020 13:14:15"));
        a->SetInterAnswerTimeout(250);
        a->SetBrushingColor(0x00FF00);
        auto b = TTreeNodeData::Create();
        // Only the date is set on the second object, so its other fields travel with the values of
        // a new object. A fixed date also keeps its record the same from run to run.
        b->SetDateCreate(*ReadDateTimeText("03.04.2021"));

        TCSRProjectFile project;
        project.IgnoreDefaultPass = true;
        project.WriteWithCompress = compressed;
        project.ModemList.Add(std::make_shared<TModemSettings>("COM1,115200", "AT&F"));
        // A modem with both texts empty must still come back as an entry, which is why two modems
        // are expected after the read.
        project.ModemList.Add(std::make_shared<TModemSettings>("", ""));
        // This is above 2147483647, the largest signed 32-bit value, so the round trip fails if
        // the field is ever read through a signed 32-bit number.
        project.ServerReadTimeOut = 4000000000u;
        project.ModemWaitAnswer = 1;
        project.BeginWithUnknown = 65000;
        project.BeginWithUnknownCount = -3;
        project.MaxLogCount = 1;
        project.MaxFrameCount = 2;
        project.ManagerPort = 9000;
        project.AutoCallInterval = 120000;
        project.DefaultPassFlag = true;
        project.HideIfNotAdmin = false;
        project.TrafficEnabled = true;
        project.AutoCallEnabled = true;
        project.SortData = true;
        project.ManagerEnabled = false;
        project.BalloonEnabled = false;
        project.UserAppTimeTable.SetCheckByDayWeek(true);
        project.UserAppTimeTable.SetEnabled(true);
        project.UserAppTimeTable.SetTimeBefore(TimeOfDay(7, 30));
        project.UserAppTimeTable.SetTimeAfter(TimeOfDay(21, 0, 5));
        project.UserAppTimeTable.SetExeName("/usr/bin/отчёт");
        project.UserAppTimeTable.SetExePath("/var/tmp");
        project.UserAppTimeTable.SetExeCommand("-a \"b c\"");
        project.ExternalListGSM.SetResultString("5000...5010");
        project.ExternalListEth.SetResultString("4000,4002");
        project.SetDefaultPass("remember");
        project.UnknownObjectPath = "\\\\Новые\\";
        project.IpInterface = "127.0.0.1";
        project.ExceptionIpList = "10.0.0.1,10.0.0.2";
        project.ExceptionPortList = "80,443";
        project.ListenInternPortUnknComm = false;
        project.RequestPhonesUnknComm = true;
        project.BrushingColor = 12345;
        ASSERT_TRUE(project.WriteProject(Path("round.csr")));
        const std::string bytes = ReadWholeFile(Path("round.csr"));
        if (compressed) {
            // 0x78 is the usual first byte of a zlib stream, so the compressed form is written
            // with the zlib header and not as bare deflate data.
            EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x78);
        } else {
            EXPECT_TRUE(bytes.ends_with("\r\n"));
        }

        // The records have to be taken before the registry is emptied on the next line, since the
        // objects live there and not in the project.
        const auto records = ObjectRecords();
        ResetRegistry();
        TCSRProjectFile read;
        ASSERT_TRUE(read.ReadProject(Path("round.csr")));
        EXPECT_EQ(read.WriteWithCompress, compressed);
        EXPECT_EQ(ObjectRecords(), records);
        // Both projects are turned into Server records and compared field by field, so a setting
        // added to the record is covered without a new check here. A setting that AddServer does
        // not write stays unseen by this comparison.
        TTNDFileString before, after;
        before.AddServer(&project);
        after.AddServer(&read);
        auto fieldsBefore = ReadCommaText(before.List.front());
        auto fieldsAfter = ReadCommaText(after.List.front());
        // The protected remembered password differs by its nonce from write to write.
        EXPECT_EQ(read.DefaultPass(), "remember");
        fieldsBefore[22] = fieldsAfter[22] = {};
        EXPECT_EQ(fieldsAfter, fieldsBefore);
        const auto modems = read.ModemList.Snapshot();
        ASSERT_EQ(modems.size(), 2u);
        EXPECT_EQ(modems[0]->SerialText(), "COM1,115200");
        EXPECT_EQ(modems[0]->InitStr(), "AT&F");
    }
}

TEST_F(ProjectFileTest, EmptyProjectIsOneServerLine) {
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    ASSERT_TRUE(project.WriteProject(Path("empty.csr")));
    const std::string text = ReadWholeFile(Path("empty.csr"));
    // Pins the defaults of a new project as they appear in the file. Changing a default, or the
    // order of the first fields, breaks this line on purpose.
    EXPECT_TRUE(text.starts_with("Server,20000,40000,0,0,300,300,7000,5,0,-1,-1,0,0,0,-1,-1,0,0,"))
        << text;
    // The first line break found is also the last two bytes of the text, which proves that there
    // is exactly one line and that it is ended.
    EXPECT_EQ(text.find("\r\n"), text.size() - 2);
}

TEST_F(ProjectFileTest, UnknownObjectsAreNotWritten) {
    auto known = TTreeNodeData::Create();
    known->SetName("known");
    auto unknown = TTreeNodeData::Create();
    unknown->SetName("unknown");
    // Create() already enters an object in AllObjects(), so both objects would be written.
    // Membership in the vsUnknown view is what keeps the second one out of the file.
    ViewList(vsUnknown)->Add(unknown);
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    ASSERT_TRUE(project.WriteProject(Path("u.csr")));
    ResetRegistry();
    ASSERT_TRUE(TCSRProjectFile().ReadProject(Path("u.csr")));
    ASSERT_EQ(AllObjects()->Count(), 1);
    EXPECT_EQ(AllObjects()->Items(0)->Name(), "known");
}

TEST_F(ProjectFileTest, TextOutsideTheCodePageIsWrittenAsUtf8) {
    auto object = TTreeNodeData::Create();
    object->SetName("Ω-станция 😀");
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    ASSERT_TRUE(project.WriteProject(Path("u8.csr")));
    // Neither the Greek letter nor the emoji has a code in Windows-1251, so the whole file changes
    // to UTF-8. The byte-order mark at the start tells the reader so.
    EXPECT_TRUE(ReadWholeFile(Path("u8.csr")).starts_with("\xEF\xBB\xBF"));
    ResetRegistry();
    ASSERT_TRUE(TCSRProjectFile().ReadProject(Path("u8.csr")));
    EXPECT_EQ(AllObjects()->Items(0)->Name(), "Ω-станция 😀");
}

TEST_F(ProjectFileTest, NulAndLineBreaksInFieldsNeverBreakTheFile) {
    auto object = TTreeNodeData::Create();
    // The explicit length 6 is needed because the literal alone would end at the NUL. On writing,
    // the NUL is dropped while CR and LF each become a space, so the name comes back as "ab", two
    // spaces and "c". A raw line break would have split the record in two.
    object->SetName(std::string("a\0b\r\nc", 6));
    object->SetCommaText("x\ny");
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    ASSERT_TRUE(project.WriteProject(Path("nul.csr")));
    ResetRegistry();
    ASSERT_TRUE(TCSRProjectFile().ReadProject(Path("nul.csr")));
    ASSERT_EQ(AllObjects()->Count(), 1);
    EXPECT_EQ(AllObjects()->Items(0)->Name(), "ab  c");
    EXPECT_EQ(AllObjects()->Items(0)->CommaText(), "x y");
}

TEST_F(ProjectFileTest, WriteReportsAndClearsTheChangeFlag) {
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    project.SetChangeData(true);
    project.SetChangeData(true);
    project.SetChangeData(false);
    // Three calls give two entries: the repeated true changes nothing and is not reported, while
    // the steps to true and back to false are reported once each.
    EXPECT_EQ(LogBox->Count(lbProjectChanged), 2u);
    for (const auto& entry : LogBox->OfType(lbProjectChanged)) EXPECT_EQ(entry.Text, "");
    project.SetChangeData(true);
    ASSERT_TRUE(project.WriteProject(Path("w.csr")));
    EXPECT_FALSE(project.ChangeData());
    const auto info = LogBox->OfType(lbInfo);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].Text, "Проект сохранен \"" + Path("w.csr") + "\"");
    // Writing under a given name makes that name the project's own, so a later WriteProject()
    // without an argument goes to the same file.
    EXPECT_EQ(project.FileName(), Path("w.csr"));
    TCSRProjectFile unnamed;
    unnamed.IgnoreDefaultPass = true;
    // A path that ends in a slash names no file, so the write returns false even though the
    // project has administrator level.
    EXPECT_FALSE(unnamed.WriteProject(Folder.string() + "/"));
}

TEST_F(ProjectFileTest, WritingWithoutAdministratorLevelLeavesTheFileButMakesHistory) {
    WriteFileAtomically(Path("old.csr"), "old contents");
    TCSRProjectFile project;
    project.SetFileName(Path("old.csr"));
    project.SetChangeData(true);
    // A new project has no administrator level, so the file stays as it is. History is still off
    // at this point, hence no folder appears.
    EXPECT_FALSE(project.WriteProject());
    EXPECT_FALSE(fs::exists(Folder / "_history"));

    project.SetHistoryEnabled(true);
    // The history folder is derived from the folder of the project file, so the file name has to
    // be set before history is turned on.
    EXPECT_EQ(project.HistoryDir(), (Folder / "_history").string() + "/");
    // The copy is made although the write itself is refused. It depends on the change flag, which
    // the refused write above left set.
    EXPECT_FALSE(project.WriteProject(Path("old.csr")));
    EXPECT_EQ(ReadWholeFile(Path("old.csr")), "old contents");
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(Folder / "_history"))
        copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    const std::string copyName = copies[0].filename().string();
    // The name is a GUID in braces plus the extension: 1 + 36 + 1 + 4 = 42 characters. The opening
    // brace moves the dashes of the 8-4-4-4-12 groups to positions 9, 14, 19 and 24.
    ASSERT_EQ(copyName.size(), 42u);
    EXPECT_EQ(copyName, std::string("{") + copyName.substr(1, 36) + "}.csr");
    for (const size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(copyName[dash], '-');
    EXPECT_EQ(copyName.find_first_not_of("{}-.0123456789ABCDEFcsr"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(copies[0]), "old contents");

    // Without the change flag no copy is made.
    ASSERT_TRUE(project.SetAdminLevel("739251"));
    project.SetChangeData(false);
    ASSERT_TRUE(project.WriteProject());
    // Still the single copy from the refused write, although this write succeeded. The empty
    // braces stand for the end iterator, so the distance is the number of entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder / "_history"), {}), 1);
}

TEST_F(ProjectFileTest, HistoryFolderThatCannotBeMadeFailsTheWrite) {
    // A regular file with the folder's name keeps the folder from being created, whatever rights
    // the tests run with.
    WriteFileAtomically(Path("_history"), "a file in the way");
    WriteFileAtomically(Path("h.csr"), "old");
    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    project.SetFileName(Path("h.csr"));
    try {
        project.SetHistoryEnabled(true);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Ошибка создания каталога " + (Folder / "_history").string() + "/");
    }
    project.SetChangeData(true);
    // The project has administrator level here, so the history folder is what stops the write.
    // Changed data does not replace the old file when the old contents cannot be kept first.
    EXPECT_FALSE(project.WriteProject());
    EXPECT_EQ(ReadWholeFile(Path("h.csr")), "old");
}

TEST_F(ProjectFileTest, AdministratorLevel) {
    TCSRProjectFile project;
    EXPECT_FALSE(project.AdminLevel());
    project.IgnoreDefaultPass = true;
    // IgnoreDefaultPass gives the level without a login, but only while the administrator password
    // is the default one. Setting another password takes the level away until SetAdminLevel gets
    // the matching text, and the comparison minds the case of letters.
    EXPECT_TRUE(project.AdminLevel());
    project.SetAdminPass("secret");
    EXPECT_FALSE(project.AdminLevel());
    EXPECT_FALSE(project.SetAdminLevel("Secret"));
    EXPECT_TRUE(project.SetAdminLevel("secret"));
    EXPECT_FALSE(project.SetAdminLevel(""));
    // A stored hash is taken as it is.
    project.SetAdminPass(HashAdminPassword("739251"));
    // The hash is of the password a new project starts with, and IgnoreDefaultPass is still set,
    // so the level is there without a login. The default is therefore recognised in hashed form
    // too.
    EXPECT_TRUE(project.AdminLevel());
    EXPECT_TRUE(IsAdminPasswordHash(project.AdminPass()));
    project.SetAdminPass("");
    project.IgnoreDefaultPass = false;
    EXPECT_TRUE(project.SetAdminLevel(""));
}

TEST_F(ProjectFileTest, MissingFileChangesNothingButTheModemList) {
    TCSRProjectFile project;
    project.SetFileName(Path("kept.csr"));
    project.ModemList.Add(std::make_shared<TModemSettings>());
    EXPECT_FALSE(project.ReadProject(Path("missing.csr")));
    EXPECT_EQ(project.FileName(), Path("kept.csr"));
    // The modem list is emptied before the file is found to be missing. A missing file gives
    // false, whereas a path that exists but is no regular file raises an error.
    EXPECT_EQ(project.ModemList.Count(), 0);
}

// Ports and time-outs that their settings cannot hold are refused with the record and field (or
// the section and key) that hold them, never wrapped; the limits themselves are read. 0 stands
// for "no port" where a port may be unused.
TEST_F(ProjectFileTest, PortsAndTimeOutsOutsideTheirRangesAreRefused) {
    // Builds a file of one Server record from the defaults with some fields replaced, so a case
    // can fail only on what it changes. Indexes count the word "Server" as 0, and the error texts
    // number fields the same way: index 7 is reported as field 7.
    const auto server = [](std::vector<std::pair<size_t, std::string>> changes) {
        TTNDFileString records;
        const TCSRProjectFile defaults;
        records.AddServer(&defaults);
        auto fields = ReadCommaText(records.List.front());
        for (const auto& [index, value] : changes) fields[index] = value;
        return WriteCommaText(fields) + "\r\n";
    };
    const auto object = [](const std::string& port) {
        return "Object,a,p,1,111111,0," + port + ",,,0\r\n";
    };
    // The manager is enabled with a valid port so that a case built on this text fails only on the
    // key it adds. The one case that leaves the port out shows that an absent key reads as 0,
    // which an enabled manager cannot use.
    const std::string ini = "[Server]\r\nManager.Enabled=1\r\nManager.Port=7000\r\n";
    const std::string range = " вне области допустимых значений ";
    const std::string ports = range + "[1...65535]";
    const std::string timeOuts = range + "[1...4294967295]";
    struct Case {
        std::string Text;
        std::string Reason;  // empty: the file reads
    };
    // Fields 3 and 4 are the first port and the number of ports for unknown devices, so the last
    // port is first + count - 1. With 3 and 65534 that is 65536, one too many; 65535 with count 1
    // just fits, and a count of -3 opens no port. Port 0 in field 7 passes once field 15 turns the
    // manager off. 65539 would become 3 if cut to 16 bits, so it must be refused, not wrapped.
    const std::vector<Case> cases = {
        {object("70000"),
         "строка 1: запись Object, поле 6: \"70000\" Величина 70000" + range + "[0...65535]"},
        {object("-1"),
         "строка 1: запись Object, поле 6: \"-1\" Величина -1" + range + "[0...65535]"},
        {object("0") + object("65535"), ""},
        {server({{1, "0"}}), "строка 1: запись Server, поле 1: \"0\" Величина 0" + timeOuts},
        {server({{1, "-1"}}), "строка 1: запись Server, поле 1: \"-1\" Величина -1" + timeOuts},
        {server({{2, "4294967296"}}),
         "строка 1: запись Server, поле 2: \"4294967296\" Величина 4294967296" + timeOuts},
        {server({{1, "1"}, {2, "4294967295"}}), ""},
        {server({{7, "70000"}}),
         "строка 1: запись Server, поле 7: \"70000\" Величина 70000" + ports},
        {server({{7, "0"}}), "строка 1: запись Server, поле 7: \"0\" Величина 0" + ports},
        {server({{7, "0"}, {15, "0"}}), ""},
        {server({{3, "65539"}}),
         "строка 1: запись Server, поле 3: \"65539\" Величина 65539" + range + "[0...65535]"},
        {server({{3, "3"}, {4, "65534"}}),
         "строка 1: запись Server, поле 3: \"3\" Порты для неизвестных коммуникаторов 3...65536" +
             ports},
        {server({{3, "0"}, {4, "3"}}),
         "строка 1: запись Server, поле 3: \"0\" Порты для неизвестных коммуникаторов 0...2" +
             ports},
        {server({{3, "65535"}, {4, "1"}}), ""},
        {server({{3, "65000"}, {4, "-3"}}), ""},
        {ini + "ReadTimeOut=0\r\n", "раздел Server, ключ ReadTimeOut: Величина 0" + timeOuts},
        {ini + "ModemWaitAnswer=-5\r\n",
         "раздел Server, ключ ModemWaitAnswer: Величина -5" + timeOuts},
        {"[Server]\r\nManager.Enabled=1\r\n",
         "раздел Server, ключ Manager.Port: Величина 0" + ports},
        {ini + "BeginWithUnknown.Value=65535\r\nBeginWithUnknown.Count=2\r\n",
         "раздел Server, ключ BeginWithUnknown.Value: Порты для неизвестных коммуникаторов "
         "65535...65536" +
             ports},
        {ini + "[OBJECT(0)]\r\nPort=-1\r\n",
         "раздел OBJECT(0), ключ Port: Величина -1" + range + "[0...65535]"},
        {"[Server]\r\n[OBJECT(0)]\r\nPort=65535\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        ResetRegistry();
        WriteFileAtomically(Path("r.csr"), c.Text);
        TCSRProjectFile project;
        try {
            EXPECT_TRUE(project.ReadProject(Path("r.csr")));
            // Reached only when the read raised nothing, so a case that expects a reason fails
            // here if its file is accepted.
            EXPECT_EQ(c.Reason, "");
        } catch (const TProjectFileError& e) {
            EXPECT_EQ(e.Reason(), c.Reason);
            EXPECT_EQ(AllObjects()->Count(), 0);
        }
    }
}

// A path that is no regular file says what it is, and a FIFO is never opened.
TEST_F(ProjectFileTest, APathThatIsNoFileSaysWhatItIs) {
    // Nothing writes to this FIFO, so an ordinary open for reading would wait for ever. A change
    // that opens the path before checking its kind shows up as a hanging test.
    ASSERT_EQ(mkfifo(Path("fifo.csr").c_str(), 0600), 0);
    fs::create_directories(Folder / "folder.csr");
    const std::pair<std::string, std::string> cases[] = {
        {Path("folder.csr"), "это каталог, а не файл"},
        {Path("fifo.csr"), "это именованный канал, а не файл"},
        {"/dev/null", "это устройство, а не файл"},
    };
    for (const auto& [name, reason] : cases) {
        TCSRProjectFile project;
        project.SetFileName(Path("kept.csr"));
        project.ModemList.Add(std::make_shared<TModemSettings>());
        try {
            project.ReadProject(name);
            ADD_FAILURE() << name << " read without an error";
        } catch (const TProjectFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл " + name);
            EXPECT_EQ(e.Reason(), reason);
        }
        // The refusal leaves the same state as a missing file: the project keeps its name, and the
        // modem list is already empty.
        EXPECT_EQ(project.FileName(), Path("kept.csr"));
        EXPECT_EQ(project.ModemList.Count(), 0);
    }
}

TEST_F(ProjectFileTest, ObjectRecordOptionalFields) {
    struct Case {
        std::string Tail;
        TColor Color;
    };
    // The tail follows the ten required fields, so the colour is field 12. Left out, empty or not
    // a number, it gives clWindow and no error, unlike a bad port or date. A value of -1 reads as
    // 65535, other negative values are kept, and fields after the colour are ignored.
    const std::vector<Case> cases = {
        {",1.1.2020,0,0", clWindow},
        {",1.1.2020,0,", clWindow},
        {",1.1.2020,0,-1", 65535},
        {",1.1.2020,0,x", clWindow},
        {",1.1.2020,0,-16777201", -16777201},
        {",1.1.2020,0,255,extra", 255},
    };
    for (const auto& c : cases) {
        TTNDFileString records;
        records.List.push_back("Object,n,\\\\\\,1,111111,0,1,,,0" + c.Tail);
        const auto object = std::get<std::shared_ptr<TTreeNodeData>>(records.Extract());
        EXPECT_EQ(object->BrushingColor(), c.Color) << c.Tail;
    }
}

TEST_F(ProjectFileTest, RecordKindIsTheBeginningOfTheFirstField) {
    TTNDFileString records;
    // The five lines are taken from the front, one by each Extract below. "ObjectABC" and "ModemZ"
    // count by how they begin, while "object" in small letters and the empty first field match no
    // kind and give monostate.
    records.AppendClipboardText(
        "ObjectABC,n,p,1,1,0,1,,,0\r\nobject,n\r\nServerX\r\n\"\"\r\nModemZ,a,b");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<TTreeNodeData>>(records.Extract()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(records.Extract()));
    EXPECT_THROW(records.Extract(), TRecordError);  // a Server record of one field
    // The failed Extract has already removed its line, so this call meets the next one. Otherwise
    // the damaged record would be met again and the list would never run empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(records.Extract()));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<TModemSettings>>(records.Extract()));
    EXPECT_TRUE(records.List.empty());
}

// Damaged files give the error with the file name; the objects of the lines before stay.
TEST_F(ProjectFileTest, DamagedFilesRaiseTheErrorWithTheFileName) {
    const std::string good = "Object,a,p,1,111111,0,1,,,0\r\n";
    // The fixed seed makes the same bytes on each run, so a failure on the garbage can be
    // repeated.
    std::mt19937 random(7);
    // Large, but not so large that the sanitizers' check of the whole input on every character
    // set conversion call makes the run quadratic.
    std::string garbage(16 << 20, '\0');
    for (auto& c : garbage) c = static_cast<char>(random());
    struct Case {
        std::string Name;
        std::string Bytes;
        int ObjectsBefore;
    };
    // The count is 1 where the damage lies in a record after a good one, and 0 where the bytes
    // cannot be unpacked or decoded, since that happens before any record is taken. In
    // bad_server_bool the 27 commas bring the record to 37 fields, so its length is no reason to
    // refuse it. The short object has 9 fields, one too few, and odd_utf16 has three bytes after
    // its mark, which leaves half a code unit.
    const std::vector<Case> cases = {
        {"truncated_zlib", ReadWholeFile(Fixture("truncated_zlib.csr")), 0},
        {"bad_port", good + "Object,b,p,1,111111,0,port,,,0\r\n", 1},
        {"bad_date", good + "Object,b,p,1,111111,0,1,,,0,32.01.2020\r\n", 1},
        {"short_object", good + "Object,b,p,1,111111,0,1,,\r\n", 1},
        {"bad_server_bool", good + "Server,1,2,3,4,5,6,7,8,yes" + std::string(27, ',') + "\r\n", 1},
        {"line_without_fields", good + "\r\n" + good, 1},
        {"bad_utf8", "\xEF\xBB\xBF" + good + "Object,\xC0\xAF,p,1,1,0,1,,,0\r\n", 0},
        {"odd_utf16", std::string("\xFF\xFEO\0b", 5), 0},
        {"garbage", garbage, 0},
    };
    for (const auto& c : cases) {
        const auto reason = Refusal(c.Name + ".csr", c.Bytes);
        EXPECT_TRUE(reason && !reason->empty()) << c.Name << " read without an error";
        EXPECT_EQ(AllObjects()->Count(), c.ObjectsBefore) << c.Name;
    }
}

// A file that is plainly no project is refused, saying why, before any object is made, and costs
// no more memory than its longest allowed line: a line longer than any record can be, compressed
// or not, the same record over and over, an INI text beyond what an INI project can hold, lines
// none of which is a record.
TEST_F(ProjectFileTest, FilesThatArePlainlyNoProjectAreRefusedBeforeAnyObject) {
    const std::string good = "Object,a,p,1,111111,0,1,,,0\r\n";
    auto repeated = [](const std::string& line, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += line;
        return text;
    };
    // Starts as a proper INI project, so that only its size can be the reason for the refusal.
    std::string bigIni = "[Server]\r\nReadTimeOut=1000\r\n[Comments]\r\n";
    while (bigIni.size() <= (size_t{16} << 20)) bigIni += "Line=" + std::string(100, 'x') + "\r\n";
    // The first and third cases begin with good records and still must leave no object, which
    // shows that these checks run over the text before objects are made. The compressed line is
    // small on disk, so its length shows only while it is being unpacked.
    const struct {
        std::string Name;
        std::string Bytes;
        std::string Reason;
    } cases[] = {
        {"long_line", good + std::string(2 << 20, 'A'), "строка 2 длиннее 1024 КиБ"},
        {"long_zlib_line", DeflateProjectData(std::string(8 << 20, 'A')),
         "строка 1 длиннее 1024 КиБ"},
        {"same_record", repeated(good, 101), "строка 101: запись повторяется 101 раз подряд"},
        {"big_ini", bigIni, "проект в форме INI больше 16 МиБ"},
        {"no_records", "hello\r\nworld\r\n", "в файле нет ни одной записи проекта"},
    };
    for (const auto& c : cases) {
        const auto reason = Refusal(c.Name + ".csr", c.Bytes);
        ASSERT_TRUE(reason) << c.Name << " read without an error";
        EXPECT_NE(reason->find(c.Reason), std::string::npos) << c.Name << ": " << *reason;
        EXPECT_EQ(AllObjects()->Count(), 0) << c.Name;
    }
    // Up to the limit the same record is read, as duplicate INI sections become; an empty file is
    // an empty project.
    for (const auto& [bytes, objects] : {std::pair{repeated(good, 100), 100}, {std::string(), 0}}) {
        EXPECT_EQ(Refusal("accepted.csr", bytes), std::nullopt);
        // Equal records are not merged: 100 identical lines make 100 objects. One more line in a
        // row is refused by the case above.
        EXPECT_EQ(AllObjects()->Count(), objects);
    }
}

TEST_F(ProjectFileTest, ZlibBombStopsAtTheLimit) {
    const std::string zeros(8 << 20, '\0');
    const std::string bomb = DeflateProjectData(zeros);
    // The three outcomes differ: output beyond the limit throws, output of exactly the limit is
    // returned whole, and text that is no compressed stream gives an empty result without an
    // error, so it can be read as plain text.
    EXPECT_THROW(InflateProjectData(bomb, 1 << 20), TContainerError);
    EXPECT_EQ(InflateProjectData(bomb, 8 << 20)->size(), zeros.size());
    EXPECT_FALSE(InflateProjectData("Server,1,2\r\n").has_value());
}

// "1" CR LF "тх" opens a final stored deflate block of 0x0A0D bytes (length CR LF, its
// complement "тх" in Windows-1251): a plain file with that text has a complete bare deflate
// stream at its start, followed by the rest of the file. It is read as plain text.
TEST_F(ProjectFileTest, PlainTextThatStartsADeflateStreamIsNotCompressed) {
    // "1" is 0x31, whose lowest bit marks the final block and whose next two bits, 00, mean
    // stored. CR LF read low byte first is the length 0x0A0D, and F2 F5 is 0xF5F2, its complement.
    const std::string head = "1\r\n\xF2\xF5";
    const std::string first = "Object,a,p,1,111111,0,1,,,0\r\n";
    const size_t stored = 0x0A0D;
    // The padding makes the block end exactly at the end of the first record: 2573 - 29 - 2 = 2542
    // letters, then the line break and the 29 bytes of the record. The second record lies beyond
    // the block.
    std::string text = head + std::string(stored - first.size() - 2, 'x') + "\r\n" + first;
    text += "Object,b,p,2,222222,0,2,,,0\r\n";
    // Makes sure that the trap is real: the start of the text on its own does unpack. Without this
    // check the test could pass just because the bytes were no valid stream.
    ASSERT_TRUE(InflateProjectData(text.substr(0, head.size() + stored)).has_value());
    WriteFileAtomically(Path("plain.csr"), text);
    TCSRProjectFile project;
    ASSERT_TRUE(project.ReadProject(Path("plain.csr")));
    EXPECT_FALSE(project.WriteWithCompress);
    // Two objects prove that the text after the block was read as well. Taken as compressed, the
    // file would have given only the first.
    EXPECT_EQ(AllObjects()->Count(), 2);
}

TEST_F(ProjectFileTest, LegacyIniForm) {
    TCSRProjectFile project;
    // Set before the read so that the check further down can tell a setting left alone from one
    // that was reset.
    project.IpInterface = "kept";
    ASSERT_TRUE(project.ReadProject(Fixture("legacy.csr").string()));
    EXPECT_FALSE(project.WriteWithCompress);
    EXPECT_EQ(project.ExternalListGSM.ResultString(), "5000...5002");
    EXPECT_EQ(project.ServerReadTimeOut, 15000u);
    EXPECT_EQ(project.ModemWaitAnswer, 25000u);
    EXPECT_FALSE(project.HideIfNotAdmin);
    EXPECT_TRUE(project.ManagerEnabled);
    EXPECT_EQ(project.ManagerPort, 7005);
    EXPECT_TRUE(project.BalloonEnabled);
    EXPECT_EQ(project.UnknownObjectPath, "\\\\Неизвестные подключения\\");
    EXPECT_EQ(project.DefaultPass(), "739251");
    EXPECT_EQ(WriteTimeText(project.UserAppTimeTable.TimeBefore()), "8:30:00");
    EXPECT_EQ(WriteTimeText(project.UserAppTimeTable.TimeAfter()), "0:00:00");
    EXPECT_EQ(project.IpInterface, "kept");
    EXPECT_TRUE(project.SetAdminLevel("secret"));
    const auto modems = project.ModemList.Snapshot();
    ASSERT_EQ(modems.size(), 2u);
    EXPECT_EQ(modems[0]->SerialText(), "COM1,9600");
    EXPECT_EQ(modems[0]->InitStr(), "ATZ");
    EXPECT_EQ(modems[1]->InitStr(), "");
    const auto objects = AllObjects()->Snapshot();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->Name(), "Насосная");
    EXPECT_EQ(objects[0]->Path(), "\\\\Группа\\");
    EXPECT_EQ(objects[0]->ID().AsString(), "5001,12345");
    EXPECT_EQ(objects[0]->Port(), 6001);
    EXPECT_EQ(objects[0]->InternPortMode(), 2);
    // The number is above the signed 32-bit range, and the identifier comes back digit for digit
    // as text.
    EXPECT_EQ(objects[1]->ID().ID(), "4200000000");
    EXPECT_EQ(objects[1]->ID().Password(), "739251");

    ResetRegistry();
    TCSRProjectFile tree;
    ASSERT_TRUE(tree.ReadProject(Fixture("legacy_tree.csr").string()));
    // This form of the file gives no objects, yet the read succeeds and the modems and server
    // settings are taken from it.
    EXPECT_EQ(AllObjects()->Count(), 0);
    EXPECT_EQ(tree.ModemList.Count(), 2);
    EXPECT_EQ(tree.ManagerPort, 7005);
}

}  // namespace
}  // namespace identsrv

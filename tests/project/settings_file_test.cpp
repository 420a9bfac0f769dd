// The settings file: defaults, round trips, other content kept, encodings, failed saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "project/PasswordStore.h"
#include "project/Settings.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, with the path of a settings file in it that does not
// exist yet. Tests write the file raw or through SaveAppSettings, then look at it through
// LoadAppSettings, as bytes, or as a parsed document.
class SettingsFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("identsrv-settings-" + std::to_string(getpid()));
        // A process number can come round again, so a folder left by an earlier run is cleared
        // first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "identsrv.ini";
    }
    void TearDown() override {
        // A test may have taken away the write permission, without which the files in the folder
        // could not be removed.
        chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
        // Loading settings also sets the password that UserPassword() returns for the whole
        // process, so it would otherwise reach the next test.
        SetUserPassword("");
    }
    // Parses the file independently of LoadAppSettings, so keys that the settings do not know can
    // be checked too.
    TIniFile SavedDocument() const { return TIniFile(DecodeFileText(ReadWholeFile(file_))); }

    fs::path dir_;
    fs::path file_;
};

// The default project path depends on where the settings file is: noname.csr beside it. Both
// passwords are checked twice, as loaded fields and through the functions that serve the rest of
// the process, because loading must fill both even when there is no file.
TEST_F(SettingsFileTest, WithoutAFileEveryDefaultApplies) {
    const TAppSettings s = LoadAppSettings(file_);
    EXPECT_EQ(s.AutoLoad, dir_ / "noname.csr");
    EXPECT_TRUE(s.History);
    EXPECT_TRUE(s.AutoSaveProject);
    EXPECT_FALSE(s.DuplicateEnabled);
    EXPECT_FALSE(s.RunOnStart);
    EXPECT_EQ(s.XViewStyle, 0);
    EXPECT_EQ(s.StayOnTop, 0);
    EXPECT_FALSE(s.FormLeft || s.FormTop || s.FormWidth || s.FormHeight);
    EXPECT_EQ(s.Panel1Width, 128);
    EXPECT_EQ(s.Panel1Height, 128);
    EXPECT_EQ(s.Panel2Height, 256);
    EXPECT_EQ(s.Panel3Width, 128);
    EXPECT_EQ(s.Panel3Height, 128);
    EXPECT_EQ(s.Panel4Height, 128);
    for (int32_t width : s.ColumnWidths) EXPECT_EQ(width, 128);
    EXPECT_EQ(s.Search.ByName, "");
    EXPECT_FALSE(s.Search.ByBgColorCheck);
    EXPECT_EQ(s.Search.ByBgColor, -16777201);
    EXPECT_EQ(s.Search.ByAutoMode, 0);
    EXPECT_EQ(s.DefaultAdminPassword, "739251");
    EXPECT_EQ(DefaultAdminPassword(), "739251");
    EXPECT_EQ(s.DefaultUserPassword, "739251");
    EXPECT_EQ(UserPassword(), "739251");
    EXPECT_FALSE(fs::exists(file_)) << "loading writes nothing";
}

// Each bad value falls back alone: Width[4]=77 is still read right after a bad Width[3]. The key
// that counts is spelt SeachByName, so the correctly spelt SearchByName is ignored.
TEST_F(SettingsFileTest, BadValuesGiveTheDefaults) {
    WriteFileAtomically(file_,
                        "[Main]\r\nHistory=true\r\nRunOnStart=2\r\nXViewStyle=12\r\nStayOnTop=2\r\n"
                        "[Panel2]\r\nHeight=abc\r\n[Columns]\r\nWidth[3]=\r\nWidth[4]=77\r\n"
                        "[Search]\r\nSeachByBgColor=65535\r\nSearchByName=misspelt keys only\r\n"
                        "[Access]\r\nDefaultAdminPassword=\r\nDefaultUserPassword=1234567\r\n");
    const TAppSettings s = LoadAppSettings(file_);
    EXPECT_TRUE(s.History) << "\"true\" is not an integer";
    EXPECT_TRUE(s.RunOnStart);
    EXPECT_EQ(s.XViewStyle, 0) << "no such view";
    EXPECT_EQ(s.StayOnTop, 2) << "kept as read; only 1 keeps the window on top";
    EXPECT_EQ(s.Panel2Height, 256);
    EXPECT_EQ(s.ColumnWidths[3], 128);
    EXPECT_EQ(s.ColumnWidths[4], 77);
    EXPECT_EQ(s.Search.ByBgColor, 65535);
    EXPECT_EQ(s.Search.ByName, "");
    EXPECT_EQ(s.DefaultAdminPassword, "739251");
    EXPECT_EQ(s.DefaultUserPassword, "739251") << "a user password has six characters";
}

TEST_F(SettingsFileTest, SavedSettingsReadBackAndOtherContentStays) {
    WriteFileAtomically(file_,
                        "; comment of the installer\r\n"
                        "[ComPorts]\r\nCOM5=/dev/ttyUSB0\r\n"
                        "[Main]\r\nAutoLoad=old.csr\r\nObsolete=1\r\n"
                        "[Form]\r\nLeft=10\r\nMaximized=1\r\n");
    TAppSettings s;
    s.AutoLoad = dir_ / "Проекты" / "станции.csr";
    s.History = false;
    s.AutoSaveProject = false;
    s.DuplicateEnabled = true;
    s.RunOnStart = true;
    s.XViewStyle = 11;
    s.StayOnTop = 1;
    s.FormLeft = -8;
    s.FormTop = 20;
    s.FormWidth = 1024;
    s.FormHeight = 700;
    s.FormMaximized = true;
    s.Panel1Width = 300;
    s.Panel4Height = 90;
    s.ColumnWidths = {10, 20, 30, 40, 50, 60, 70};
    s.Search = {"Котельная", true, "123", true, "5001",    true, "+7",
                true,        true, 6,     true, "счётчик", true, 255};
    s.DefaultAdminPassword = "новый пароль";
    s.DefaultUserPassword = "пароль";
    SaveAppSettings(file_, s);

    const TAppSettings r = LoadAppSettings(file_);
    EXPECT_EQ(r.AutoLoad, s.AutoLoad);
    EXPECT_EQ(std::tie(r.History, r.AutoSaveProject, r.DuplicateEnabled, r.RunOnStart),
              std::tie(s.History, s.AutoSaveProject, s.DuplicateEnabled, s.RunOnStart));
    EXPECT_EQ(r.XViewStyle, 11);
    EXPECT_EQ(r.StayOnTop, 1);
    EXPECT_EQ(std::tie(r.FormLeft, r.FormTop, r.FormWidth, r.FormHeight, r.FormMaximized),
              std::tie(s.FormLeft, s.FormTop, s.FormWidth, s.FormHeight, s.FormMaximized));
    EXPECT_EQ(r.Panel1Width, 300);
    EXPECT_EQ(r.Panel4Height, 90);
    EXPECT_EQ(r.ColumnWidths, s.ColumnWidths);
    EXPECT_EQ(r.Search.ByName, "Котельная");
    EXPECT_EQ(r.Search.ByAutoMode, 6);
    EXPECT_EQ(r.Search.ByComment, "счётчик");
    EXPECT_TRUE(r.Search.ByBgColorCheck);
    EXPECT_EQ(r.Search.ByBgColor, 255);
    EXPECT_EQ(DefaultAdminPassword(), "новый пароль");
    EXPECT_EQ(UserPassword(), "пароль") << "the server starts with the stored user password";

    const std::string bytes = ReadWholeFile(file_);
    EXPECT_NE(bytes.find(Utf8ToCp1251("SeachByName=Котельная\r\n")), std::string::npos)
        << "Windows-1251 without a mark";
    EXPECT_NE(bytes.find("History=0\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("DuplicateEnabled=1\r\n"), std::string::npos);
    const TIniFile ini = SavedDocument();
    EXPECT_EQ(ini.ReadString("ComPorts", "COM5", ""), "/dev/ttyUSB0");
    EXPECT_EQ(ini.ReadString("Form", "Maximized", ""), "1");
    EXPECT_FALSE(ini.ValueExists("Main", "Obsolete")) << "section Main is written anew";
    EXPECT_EQ(
        ini.KeyNames("Main"),
        (std::vector<std::string>{"AutoLoad", "History", "AutoSaveProject", "DuplicateEnabled",
                                  "RunOnStart", "XViewStyle", "StayOnTop"}));
    EXPECT_EQ(ini.KeyNames("Columns"),
              (std::vector<std::string>{"Width[0]", "Width[1]", "Width[2]", "Width[3]", "Width[4]",
                                        "Width[5]", "Width[6]"}));
    EXPECT_EQ(ini.KeyNames("Search").size(), 14u);
    for (const std::string& key : ini.KeyNames("Search")) EXPECT_TRUE(key.starts_with("Seach"));
    EXPECT_TRUE(bytes.starts_with("; comment of the installer\r\n"));
}

// The default administrator password is written sealed with the user's key beside the file;
// a clear one of an older file still reads, one that cannot be recovered gives the built-in one.
TEST_F(SettingsFileTest, DefaultAdminPasswordIsStoredSealed) {
    TAppSettings s;
    s.DefaultAdminPassword = "секрет-1";
    SaveAppSettings(file_, s);
    const std::string sealed = SavedDocument().ReadString("Access", "DefaultAdminPassword", "");
    EXPECT_TRUE(IsProtectedPassword(sealed)) << sealed;
    // Searches for the password in the encoding the file is written in; a search for its UTF-8
    // bytes would prove nothing here.
    EXPECT_EQ(ReadWholeFile(file_).find(Utf8ToCp1251("секрет-1")), std::string::npos);
    EXPECT_EQ(fs::status(dir_ / "password.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Sealing with this folder uses a key other than the one beside the settings file, so the
    // third case below is well formed but cannot be opened.
    fs::create_directories(dir_ / "other");
    const std::pair<std::string, std::string> cases[] = {
        {sealed, "секрет-1"},
        {"старый пароль", "старый пароль"},
        {ProtectPassword("чужой", dir_ / "other"), "739251"},
        {"$sbox1$не Base64", "739251"},
    };
    for (const auto& [stored, expected] : cases) {
        // Replaces only the settings file. The key made by the first save stays in the folder,
        // which is why the sealed text of the first case can still be opened.
        WriteFileAtomically(file_,
                            Utf8ToCp1251("[Access]\r\nDefaultAdminPassword=" + stored + "\r\n"));
        EXPECT_EQ(LoadAppSettings(file_).DefaultAdminPassword, expected) << stored;
        // Every load must replace the password of the process, also when it falls back: the third
        // case has to displace the one set by the second.
        EXPECT_EQ(DefaultAdminPassword(), expected);
    }
}

// The bytes of a UTF-16 file with its byte-order mark, made here rather than by the encoder.
std::string Utf16File(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : text) {
        // Splits each unit into two bytes: К is U+041A, so high is 04 and low is 1A, stored as 04
        // 1A in big-endian order and 1A 04 in little-endian. The braces build a string of exactly
        // two characters, so the zero high byte of Latin letters is kept.
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The check mark has no code in Windows-1251, so the case without a byte-order mark uses № (byte
// B9) instead. The cases also vary the line ends: bare LF in UTF-8, and no line break after the
// last line in Windows-1251.
TEST_F(SettingsFileTest, ReadsWindows1251AndFilesWithByteOrderMarks) {
    const std::u16string text = u"[Search]\r\nSeachByName=Котельная ✓\r\n[Main]\r\nStayOnTop=1\r\n";
    struct Case {
        std::string bytes;
        std::string name;
    };
    const Case cases[] = {
        {"[Search]\r\nSeachByName=\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF \xB9\r\n"
         "[Main]\r\nStayOnTop=1",
         "Котельная №"},
        {Utf16File(text, false), "Котельная ✓"},
        {Utf16File(text, true), "Котельная ✓"},
        {"\xEF\xBB\xBF[Search]\nSeachByName=Котельная ✓\n[Main]\nStayOnTop=1\n", "Котельная ✓"},
    };
    for (const Case& c : cases) {
        WriteFileAtomically(file_, c.bytes);
        const TAppSettings s = LoadAppSettings(file_);
        EXPECT_EQ(s.StayOnTop, 1) << c.name;
        EXPECT_EQ(s.Search.ByName, c.name);
    }
    WriteFileAtomically(file_, Utf16File(text, false));
    SaveAppSettings(file_, LoadAppSettings(file_));
    EXPECT_TRUE(ReadWholeFile(file_).starts_with("\xFF\xFE[\0S\0")) << "a file keeps its encoding";
    EXPECT_EQ(LoadAppSettings(file_).Search.ByName, "Котельная ✓");
}

// The byte-order mark matters as much as the encoding, because the test above has a file without
// one read as Windows-1251.
TEST_F(SettingsFileTest, TextThatWindows1251CannotHoldIsSavedAsUtf8) {
    TAppSettings s;
    s.Search.ByComment = "Zähler ✓ 東京";
    SaveAppSettings(file_, s);
    EXPECT_TRUE(ReadWholeFile(file_).starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(LoadAppSettings(file_).Search.ByComment, "Zähler ✓ 東京");
}

// The folder and the file, which holds a password, are the user's only; so becomes a file that
// others could read.
TEST_F(SettingsFileTest, SaveCreatesTheDataFolderAndAFileForTheUserOnly) {
    const fs::path nested = dir_ / "config" / "identsrv" / "identsrv.ini";
    // The first save creates the folders and the file. The chmod then opens the file to others,
    // and the second save has to bring it back to 0600.
    for (int save = 0; save < 2; ++save) {
        SaveAppSettings(nested, TAppSettings{});
        EXPECT_TRUE(fs::is_regular_file(nested));
        EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        chmod(nested.c_str(), 0644);
    }
    EXPECT_EQ(fs::status(nested.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(SettingsFileTest, FailedSaveNamesTheFileAndKeepsIt) {
    WriteFileAtomically(file_, "[Keep]\r\nA=1\r\n");
    fs::create_directories(dir_ / "folder.ini");
    // Two ways to fail: the target is itself a folder, or its parent is a regular file. Only the
    // second has a parent other than dir_, so the line below creates file.ini as that file.
    for (const fs::path& target : {dir_ / "folder.ini", dir_ / "file.ini" / "under"}) {
        if (target.parent_path() != dir_) WriteFileAtomically(target.parent_path(), "x");
        try {
            SaveAppSettings(target, TAppSettings{});
            ADD_FAILURE() << target;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл " + target.string());
        }
    }
    // Permission bits do not stop root, so the save would succeed there and the check is left out.
    if (geteuid() != 0) {
        // Without write permission on the folder no file can be created or replaced in it, though
        // the existing one can still be read.
        chmod(dir_.c_str(), 0500);
        EXPECT_THROW(SaveAppSettings(file_, TAppSettings{}), std::runtime_error);
        chmod(dir_.c_str(), 0700);
    }
    EXPECT_EQ(ReadWholeFile(file_), "[Keep]\r\nA=1\r\n");
}

// A file far larger than any settings file can be is never read whole: the defaults apply, the
// reason is given, and a save leaves the file as it is.
TEST_F(SettingsFileTest, AFileTooLargeForSettingsIsNotReadAndNotReplaced) {
    const std::string big =
        "[Main]\r\nRunOnStart=1\r\n[Junk]\r\nA=" + std::string(kMaxSettingsFileSize, 'x') + "\r\n";
    WriteFileAtomically(file_, big);
    const TAppSettings s = LoadAppSettings(file_);
    EXPECT_FALSE(s.RunOnStart);
    EXPECT_NE(s.LoadError.find("файл больше 1048576 байт"), std::string::npos) << s.LoadError;
    EXPECT_THROW(SaveAppSettings(file_, s), std::runtime_error);
    EXPECT_EQ(ReadWholeFile(file_), big);

    WriteFileAtomically(file_, "[Main]\r\nRunOnStart=1\r\n");
    EXPECT_EQ(LoadAppSettings(file_).LoadError, "");
    EXPECT_EQ(LoadAppSettings(dir_ / "missing.ini").LoadError, "");
}

// A stored width of 30 or more is used as it is. Below that the table panel takes a third of the
// window and the tree panel what the table leaves: stored 10 in a window of 1000 with a table of
// 250 gives 1000 / 3 = 333 and 1000 - 250 = 750.
TEST(PanelWidthTest, NarrowStoredWidthsFollowTheWindow) {
    struct Case {
        int32_t stored, window, table, tableWidth, treeWidth;
    };
    const Case cases[] = {
        {128, 900, 300, 128, 128}, {30, 900, 300, 30, 30},   {29, 900, 300, 300, 600},
        {10, 1000, 250, 333, 750}, {-5, 600, 128, 200, 472},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TablePanelWidth(c.stored, c.window), c.tableWidth) << c.stored;
        EXPECT_EQ(TreePanelWidth(c.stored, c.window, c.table), c.treeWidth) << c.stored;
    }
}

}  // namespace
}  // namespace identsrv

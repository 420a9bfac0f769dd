#include "project/Settings.h"

#include "registry/Registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/CommaText.h"
#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "project/PasswordStore.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// The splitters' minimum size in pixels.
constexpr int32_t kMinPanelSize = 30;

// Guards loadedDefaultPassword, which DefaultAdminPassword() may read while LoadAppSettings
// replaces it.
std::mutex defaultPasswordMutex;
// Starts as the built-in password so that a caller asking before the first load still gets a
// usable answer.
std::string loadedDefaultPassword = kBuiltInAdminPassword;

// An integer that may be absent: a missing key gives nothing, so the caller can tell it from a
// stored 0. ReadInteger with a default could not make that difference.
std::optional<int32_t> ReadOptional(const TIniFile& ini, std::string_view section,
                                    std::string_view key) {
    const std::optional<std::string> value = ini.Value(section, key);
    return value ? ReadInt32(*value) : std::nullopt;
}

// The key of a column's width in section "Columns", counted from 0: with seven columns, "Width[0]"
// to "Width[6]". Reading and writing both build it here, so the two cannot drift apart.
std::string ColumnKey(size_t index) {
    return "Width[" + std::to_string(index) + "]";
}

// The default administrator password as stored: sealed with the user's key in keyFolder, or in
// the clear in older files; nothing when it cannot be recovered (another user's key, damaged
// text, a key file that is refused).
std::optional<std::string> StoredDefaultAdminPassword(const TIniFile& ini,
                                                      const fs::path& keyFolder) {
    // The failure is turned into an empty result here so that one unreadable password does not
    // cost the user all the other settings.
    try {
        return UnprotectPassword(ini.ReadString("Access", "DefaultAdminPassword", ""), keyFolder);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// The one message for a failed save, whatever the cause; it never returns, so callers need no code
// after it.
[[noreturn]] void CannotOpen(const fs::path& file) {
    throw std::runtime_error("Не удалось открыть файл " + file.string());
}

}  // namespace

fs::path UserDataFolder() {
    // A relative XDG_CONFIG_HOME is ignored, as the result would depend on the working directory:
    // "/srv/conf" gives "/srv/conf/identsrv", while "conf" falls through to HOME.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && fs::path(config).is_absolute()) return fs::path(config) / "identsrv";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        // Without a usable HOME the account database supplies the home directory; with no entry
        // there either, the result is "/.config/identsrv". The pw_dir pointer belongs to the C
        // library and is copied into a path before this function returns.
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return fs::path(home) / ".config" / "identsrv";
}

// Builds the path up one part at a time, so parents are made before children: "/home/u/.config"
// tries "/", "/home", "/home/u" and then the whole path.
void CreateUserFolder(const fs::path& folder) {
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        // EEXIST is the normal answer for the parts already there, and their mode stays untouched.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::runtime_error(partial.string() + ": " + std::strerror(errno));
        }
    }
    // EEXIST also comes back when a plain file has the name, so the end result must be checked as
    // a folder. An empty path skips the loop and fails here.
    if (!fs::is_directory(folder)) {
        throw std::runtime_error(folder.string() + ": " + std::strerror(ENOTDIR));
    }
}

fs::path SettingsFilePath() {
    return UserDataFolder() / "identsrv.ini";
}

fs::path UnnamedProjectPath(const fs::path& dataFolder) {
    return dataFolder / kUnnamedProjectFile;
}

// Reads the port last, because a blank or missing one returns early and the address and PerObject
// must be set by then. A blank address keeps the default one.
TMetricsSettings ReadMetricsSettings(const TIniFile& ini) {
    TMetricsSettings m;
    const std::string address = std::string(TrimBlanks(ini.ReadString("Metrics", "Address", "")));
    if (!address.empty()) m.Address = address;
    m.PerObject = ini.ReadBool("Metrics", "PerObject", m.PerObject);
    const std::string port = std::string(TrimBlanks(ini.ReadString("Metrics", "Port", "")));
    if (port.empty()) return m;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be a number in range: "9100" is taken, while "9100x" stops before the
    // end, "70000" is out of range and "-1" does not parse as unsigned. Such text goes to BadPort
    // and Port stays empty, so a wrong port can be told from none.
    if (error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535)
        m.Port = static_cast<uint16_t>(value);
    else
        m.BadPort = port;
    return m;
}

TAppSettings ReadAppSettings(const TIniFile& ini, const fs::path& dataFolder) {
    TAppSettings s;
    s.AutoLoad = ini.ReadString("Main", "AutoLoad", UnnamedProjectPath(dataFolder).string());
    s.History = ini.ReadBool("Main", "History", s.History);
    s.AutoSaveProject = ini.ReadBool("Main", "AutoSaveProject", s.AutoSaveProject);
    s.DuplicateEnabled = ini.ReadBool("Main", "DuplicateEnabled", s.DuplicateEnabled);
    s.RunOnStart = ini.ReadBool("Main", "RunOnStart", s.RunOnStart);
    s.XViewStyle = ini.ReadInteger("Main", "XViewStyle", 0);
    // A view filter that names no view would index past the view lists.
    if (s.XViewStyle < 0 || s.XViewStyle >= kViewStyleCount) s.XViewStyle = 0;
    s.StayOnTop = ini.ReadInteger("Main", "StayOnTop", s.StayOnTop);

    s.FormLeft = ReadOptional(ini, "Form", "Left");
    s.FormTop = ReadOptional(ini, "Form", "Top");
    s.FormWidth = ReadOptional(ini, "Form", "Width");
    s.FormHeight = ReadOptional(ini, "Form", "Height");
    s.FormMaximized = ini.ReadBool("Form", "Maximized", s.FormMaximized);
    s.Panel1Width = ini.ReadInteger("Panel1", "Width", s.Panel1Width);
    s.Panel1Height = ini.ReadInteger("Panel1", "Height", s.Panel1Height);
    s.Panel2Height = ini.ReadInteger("Panel2", "Height", s.Panel2Height);
    s.Panel3Width = ini.ReadInteger("Panel3", "Width", s.Panel3Width);
    s.Panel3Height = ini.ReadInteger("Panel3", "Height", s.Panel3Height);
    s.Panel4Height = ini.ReadInteger("Panel4", "Height", s.Panel4Height);
    for (size_t i = 0; i < s.ColumnWidths.size(); ++i) {
        s.ColumnWidths[i] = ini.ReadInteger("Columns", ColumnKey(i), s.ColumnWidths[i]);
    }

    TSearchSettings& f = s.Search;
    f.ByName = ini.ReadString("Search", "SeachByName", f.ByName);
    f.ByNameCheck = ini.ReadBool("Search", "SeachByNameCheck", f.ByNameCheck);
    f.ByID = ini.ReadString("Search", "SeachByID", f.ByID);
    f.ByIDCheck = ini.ReadBool("Search", "SeachByIDCheck", f.ByIDCheck);
    f.ByPort = ini.ReadString("Search", "SeachByPort", f.ByPort);
    f.ByPortCheck = ini.ReadBool("Search", "SeachByPortCheck", f.ByPortCheck);
    f.ByPhone = ini.ReadString("Search", "SeachByPhone", f.ByPhone);
    f.ByPhoneCheck = ini.ReadBool("Search", "SeachByPhoneCheck", f.ByPhoneCheck);
    f.ByAutoModeCheck = ini.ReadBool("Search", "SeachByAutoModeCheck", f.ByAutoModeCheck);
    f.ByAutoMode = ini.ReadInteger("Search", "SeachByAutoMode", f.ByAutoMode);
    f.ByCommentCheck = ini.ReadBool("Search", "SeachByCommentCheck", f.ByCommentCheck);
    f.ByComment = ini.ReadString("Search", "SeachByComment", f.ByComment);
    f.ByBgColorCheck = ini.ReadBool("Search", "SeachByBgColorCheck", f.ByBgColorCheck);
    f.ByBgColor = ini.ReadInteger("Search", "SeachByBgColor", f.ByBgColor);

    // An empty password cannot be the default one, nor one that cannot be recovered: the
    // built-in password stands instead.
    const std::optional<std::string> password = StoredDefaultAdminPassword(ini, dataFolder);
    if (password && !password->empty()) s.DefaultAdminPassword = *password;
    // A user password is six characters; any other text leaves the built-in one.
    const std::string user = ini.ReadString("Access", "DefaultUserPassword", "");
    if (IsUserPassword(user)) s.DefaultUserPassword = user;

    for (std::string& address : ReadCommaText(ini.ReadString("Manager", "AllowedAddresses", ""))) {
        if (!address.empty()) s.ManagerAllowedAddresses.push_back(std::move(address));
    }
    s.Metrics = ReadMetricsSettings(ini);
    return s;
}

void WriteAppSettings(const TAppSettings& s, TIniFile& ini, const fs::path& dataFolder) {
    ini.EraseSection("Main");
    ini.WriteString("Main", "AutoLoad", s.AutoLoad.string());
    ini.WriteBool("Main", "History", s.History);
    ini.WriteBool("Main", "AutoSaveProject", s.AutoSaveProject);
    ini.WriteBool("Main", "DuplicateEnabled", s.DuplicateEnabled);
    ini.WriteBool("Main", "RunOnStart", s.RunOnStart);
    ini.WriteInteger("Main", "XViewStyle", s.XViewStyle);
    ini.WriteInteger("Main", "StayOnTop", s.StayOnTop);

    if (s.FormLeft) ini.WriteInteger("Form", "Left", *s.FormLeft);
    if (s.FormTop) ini.WriteInteger("Form", "Top", *s.FormTop);
    if (s.FormWidth) ini.WriteInteger("Form", "Width", *s.FormWidth);
    if (s.FormHeight) ini.WriteInteger("Form", "Height", *s.FormHeight);
    ini.WriteBool("Form", "Maximized", s.FormMaximized);
    ini.WriteInteger("Panel1", "Width", s.Panel1Width);
    ini.WriteInteger("Panel1", "Height", s.Panel1Height);
    ini.WriteInteger("Panel2", "Height", s.Panel2Height);
    ini.WriteInteger("Panel3", "Width", s.Panel3Width);
    ini.WriteInteger("Panel3", "Height", s.Panel3Height);
    ini.WriteInteger("Panel4", "Height", s.Panel4Height);
    for (size_t i = 0; i < s.ColumnWidths.size(); ++i) {
        ini.WriteInteger("Columns", ColumnKey(i), s.ColumnWidths[i]);
    }

    const TSearchSettings& f = s.Search;
    ini.WriteString("Search", "SeachByName", f.ByName);
    ini.WriteBool("Search", "SeachByNameCheck", f.ByNameCheck);
    ini.WriteString("Search", "SeachByID", f.ByID);
    ini.WriteBool("Search", "SeachByIDCheck", f.ByIDCheck);
    ini.WriteString("Search", "SeachByPort", f.ByPort);
    ini.WriteBool("Search", "SeachByPortCheck", f.ByPortCheck);
    ini.WriteString("Search", "SeachByPhone", f.ByPhone);
    ini.WriteBool("Search", "SeachByPhoneCheck", f.ByPhoneCheck);
    ini.WriteBool("Search", "SeachByAutoModeCheck", f.ByAutoModeCheck);
    ini.WriteInteger("Search", "SeachByAutoMode", f.ByAutoMode);
    ini.WriteBool("Search", "SeachByCommentCheck", f.ByCommentCheck);
    ini.WriteString("Search", "SeachByComment", f.ByComment);
    ini.WriteBool("Search", "SeachByBgColorCheck", f.ByBgColorCheck);
    ini.WriteInteger("Search", "SeachByBgColor", f.ByBgColor);

    ini.WriteString("Access", "DefaultAdminPassword",
                    ProtectPassword(s.DefaultAdminPassword, dataFolder));
    ini.WriteString("Access", "DefaultUserPassword", s.DefaultUserPassword);
    ini.WriteString("Manager", "AllowedAddresses", WriteCommaText(s.ManagerAllowedAddresses));
}

TAppSettings LoadAppSettings(const fs::path& file) {
    TIniFile ini;
    std::string loadError;
    try {
        ini = TIniFile(DecodeFileText(ReadWholeFile(file, kMaxSettingsFileSize)));
    } catch (const std::runtime_error& e) {
        // No settings file yet, or one that cannot be read: every default applies.
        std::error_code error;
        if (fs::exists(file, error)) loadError = e.what();
    }
    TAppSettings settings = ReadAppSettings(ini, file.parent_path());
    settings.LoadError = std::move(loadError);
    const std::lock_guard lock(defaultPasswordMutex);
    loadedDefaultPassword = settings.DefaultAdminPassword;
    SetUserPassword(settings.DefaultUserPassword);
    return settings;
}

void SaveAppSettings(const fs::path& file, const TAppSettings& settings) {
    try {
        CreateUserFolder(file.parent_path());
        // The file as it stands now, so that what others wrote into it since the load stays.
        TFileEncoding encoding = TFileEncoding::Ansi;
        std::string text;
        std::error_code error;
        if (fs::exists(file, error))
            text = DecodeFileText(ReadWholeFile(file, kMaxSettingsFileSize), &encoding);
        if (error) CannotOpen(file);
        TIniFile ini(text);
        WriteAppSettings(settings, ini, file.parent_path());

        bool lossless = true;
        std::string bytes = EncodeFileText(ini.Text(), encoding, &lossless);
        // A text that Windows-1251 cannot hold is written whole, as UTF-8 with its mark.
        if (!lossless) bytes = EncodeFileText(ini.Text(), TFileEncoding::Utf8);
        // It holds the default administrator password: for the user's eyes only.
        WriteFileAtomically(file, bytes, TFileAccess::OwnerOnly);
    } catch (const std::runtime_error&) {
        CannotOpen(file);
    }
}

std::string DefaultAdminPassword() {
    const std::lock_guard lock(defaultPasswordMutex);
    return loadedDefaultPassword;
}

// With a window of 1000, a stored 29 gives 333 (integer division), while a stored 30 is kept.
int32_t TablePanelWidth(int32_t storedWidth, int32_t windowWidth) {
    return storedWidth < kMinPanelSize ? windowWidth / 3 : storedWidth;
}

// Takes the table width already worked out by TablePanelWidth: a window of 1000 with a table of
// 333 gives 667, so the two fill the window.
int32_t TreePanelWidth(int32_t storedWidth, int32_t windowWidth, int32_t tablePanelWidth) {
    return storedWidth < kMinPanelSize ? windowWidth - tablePanelWidth : storedWidth;
}

}  // namespace identsrv

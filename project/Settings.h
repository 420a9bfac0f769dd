// The settings of the installation rather than of a project: the project opened at start-up, a
// few start-up options, the main window's layout, the search criteria, the default
// administrator password and the addresses allowed on the manager port. They live in an INI file
// in the user's data folder.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextForms.h"
#include "project/IniFile.h"
#include "registry/Registry.h"

namespace identsrv {

// The user's data folder: $XDG_CONFIG_HOME/identsrv, or ~/.config/identsrv.
std::filesystem::path UserDataFolder();
// Creates the folder and its missing parents, readable by the user only (mode 0700); a folder
// that exists is left as it is. Throws std::runtime_error naming the folder on failure.
void CreateUserFolder(const std::filesystem::path& folder);
// The settings file in the user's data folder.
std::filesystem::path SettingsFilePath();
// The project that has no name yet: "Новый проект" makes it in the user's data folder, and saving
// it asks for a name.
inline constexpr const char* kUnnamedProjectFile = "noname.csr";
// The unnamed project's file in the user's data folder.
std::filesystem::path UnnamedProjectPath(
    const std::filesystem::path& dataFolder = UserDataFolder());

// The largest settings file that is read: far more than its sections can need, so that a file
// that is no settings file never fills memory.
constexpr size_t kMaxSettingsFileSize = size_t{1} << 20;

constexpr int kObjectTableColumnCount = 7;
// The panel face color (system color 15).
constexpr TColor clBtnFace = -16777201;
constexpr const char* kBuiltInAdminPassword = "739251";

struct TSearchSettings {
    std::string ByName;
    bool ByNameCheck = false;
    std::string ByID;
    bool ByIDCheck = false;
    std::string ByPort;
    bool ByPortCheck = false;
    std::string ByPhone;
    bool ByPhoneCheck = false;
    bool ByAutoModeCheck = false;
    int32_t ByAutoMode = 0;
    bool ByCommentCheck = false;
    std::string ByComment;
    bool ByBgColorCheck = false;
    TColor ByBgColor = clBtnFace;
};

// The monitoring endpoint, section "Metrics" of the settings file; set by hand, never written by
// the program. Without a port there is no endpoint.
struct TMetricsSettings {
    std::string Address = "127.0.0.1";
    std::optional<uint16_t> Port;
    bool PerObject = false;
    // The text of a port that is not a number from 1 to 65535 (the endpoint stays off).
    std::string BadPort;
};

// The values of the settings file; what the console and the start-up apply.
struct TAppSettings {
    std::filesystem::path AutoLoad;  // project opened at start-up
    bool History = true;
    bool AutoSaveProject = true;
    bool DuplicateEnabled = false;
    bool RunOnStart = false;
    int32_t XViewStyle = 0;  // view filter of the object table, 0 to 11
    int32_t StayOnTop = 0;   // 1: the main window stays on top
    // Main window position and size; empty keeps the window's current value.
    std::optional<int32_t> FormLeft, FormTop, FormWidth, FormHeight;
    // The window was maximized; the position and size above are those it returns to.
    bool FormMaximized = false;
    int32_t Panel1Width = 128;  // object table panel
    int32_t Panel1Height = 128;
    int32_t Panel2Height = 256;  // lower panel with the tabs
    int32_t Panel3Width = 128;   // tree panel
    int32_t Panel3Height = 128;
    int32_t Panel4Height = 128;  // right-hand panel
    std::array<int32_t, kObjectTableColumnCount> ColumnWidths{128, 128, 128, 128, 128, 128, 128};
    TSearchSettings Search;
    // The administrator password of a new project and the one that IgnoreDefaultPass waives.
    std::string DefaultAdminPassword = kBuiltInAdminPassword;
    // The user password the server starts with (six characters).
    std::string DefaultUserPassword = kBuiltInAdminPassword;
    // Peer addresses allowed on the manager port; empty: every address.
    std::vector<std::string> ManagerAllowedAddresses;
    TMetricsSettings Metrics;
    // Why the settings file could not be read, when it exists; empty when it was read or is
    // missing.
    std::string LoadError;
};

// The section "Metrics" of a document.
TMetricsSettings ReadMetricsSettings(const TIniFile& ini);
// The settings in a document; defaults for whatever is missing or not a number. The default
// project is "noname.csr" in dataFolder; the default administrator password is recovered with
// the user's key there (a clear one of an older file is taken as it is).
TAppSettings ReadAppSettings(const TIniFile& ini, const std::filesystem::path& dataFolder);
// Writes every setting into the document: section "Main" anew, then the other sections' keys;
// other sections and keys stay as they are. The default administrator password is written sealed
// with the user's key in dataFolder, which is created on first use.
void WriteAppSettings(const TAppSettings& settings, TIniFile& ini,
                      const std::filesystem::path& dataFolder);

// Reads the settings file (every default when it is missing or cannot be read or is larger than
// kMaxSettingsFileSize, the reason in LoadError), makes its
// default administrator password the one DefaultAdminPassword() answers and its default user
// password the user password.
TAppSettings LoadAppSettings(const std::filesystem::path& file);
// Writes the settings into the file as it now stands, keeping its other content, and replaces
// the file atomically with mode 0600, creating its folder when missing. Throws std::runtime_error
// "Не удалось открыть файл " followed by the full path when the file cannot be read or written.
void SaveAppSettings(const std::filesystem::path& file, const TAppSettings& settings);

// The default administrator password of the last loaded settings; "739251" before any.
std::string DefaultAdminPassword();

// Width of the object table panel: a stored width below the splitter's minimum size (30
// pixels) gives a third of the window width.
int32_t TablePanelWidth(int32_t storedWidth, int32_t windowWidth);
// Width of the tree panel: a stored width below the splitter's minimum size gives the window
// width less the table panel's width.
int32_t TreePanelWidth(int32_t storedWidth, int32_t windowWidth, int32_t tablePanelWidth);

}  // namespace identsrv

// The project: the server settings, the objects of the registry and the modems, kept in one
// project file (plain record text or zlib), with history copies of earlier files, the change flag
// and the administrator level that guards writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/TextForms.h"
#include "project/ModemSettings.h"
#include "registry/IntList.h"
#include "registry/Registry.h"
#include "registry/TimeTable.h"

namespace identsrv {

class TByteSource;

// A project file that could not be read: what() is "Не удалось открыть файл " and the file name,
// as the console shows it; Reason() says what was wrong.
class TProjectFileError : public std::runtime_error {
  public:
    TProjectFileError(const std::string& fileName, std::string reason);
    const std::string& FileName() const { return FFileName; }
    const std::string& Reason() const { return FReason; }

  private:
    std::string FFileName;
    std::string FReason;
};

// A file-backed project: its file name, the history copies and the change flag.
class TCustomProjectFile {
  public:
    explicit TCustomProjectFile(std::string projectFileName = {});
    virtual ~TCustomProjectFile() = default;
    TCustomProjectFile(const TCustomProjectFile&) = delete;
    TCustomProjectFile& operator=(const TCustomProjectFile&) = delete;

    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string value) { FFileName = std::move(value); }
    bool HistoryEnabled() const { return FHistoryEnabled; }
    // Turning it on creates the history folder at once ("Ошибка создания каталога %s").
    void SetHistoryEnabled(bool value);
    bool AutoSaveProject() const { return FAutoSaveProject; }
    void SetAutoSaveProject(bool value) { FAutoSaveProject = value; }
    bool ChangeData() const { return FChangeData; }
    // Setting true posts a project-changed entry (type 20) every time; false posts nothing.
    void SetChangeData(bool value);

    // The history folder beside the project file ("_history/"), created when missing while
    // history is enabled; empty when it is missing and history is disabled. A folder that cannot
    // be created raises "Ошибка создания каталога %s".
    std::string HistoryDir() const;

    // Takes the new name (or the current one); when that file exists it becomes FileName, the
    // change flag is cleared and the result is true. A path that is no regular file (a folder,
    // a FIFO, a device) raises TProjectFileError saying what it is; it is never opened.
    virtual bool ReadProject(const std::string& newProjectFileName = {});
    // Takes the new name when it has a file-name part (else the current one), sets FileName and
    // makes the history copy; false when the name has no file-name part or the copy failed.
    virtual bool WriteProject(const std::string& newProjectFileName = {});

    // A new GUID in its registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    static std::string NewGuidText();

  private:
    // Copies the existing file byte for byte into the history folder under a new GUID.
    void MakeHistoryCopy(const std::string& fileName) const;

    std::string FFileName;
    bool FHistoryEnabled = false;
    bool FAutoSaveProject = false;
    bool FChangeData = false;
};

// The program's project: the server settings with their defaults, the modem list and the
// administrator level; reads and writes the project file with the objects of the registry.
class TCSRProjectFile : public TCustomProjectFile {
  public:
    static constexpr int32_t kDefaultMaxLogCount = 300;
    static constexpr int32_t kDefaultMaxFrameCount = 300;
    static constexpr uint32_t kDefaultServerReadTimeOut = 20000;
    static constexpr uint32_t kDefaultModemWaitAnswer = 40000;
    static constexpr uint32_t kDefaultAutoCallInterval = 5;
    static constexpr int32_t kDefaultManagerPort = 7000;
    // The group path of the single group "Неизвестные подключения".
    static constexpr std::string_view kDefaultUnknownObjectPath = "\\\\Неизвестные подключения\\";

    TCSRProjectFile();

    // Reads the project file: a compressed or plain record file, or the legacy INI form. The
    // modem list is cleared first, and the temporary files of earlier saves that were cut short
    // are removed; objects join the registry, which the caller has reset. False
    // when the file does not exist; a file that cannot be read, a value that a setting cannot
    // hold (a port outside 1 to 65535, a time-out below 1 ms) or a path that is no regular file
    // raises TProjectFileError (objects and modems of the lines before the fault stay).
    bool ReadProject(const std::string& newProjectFileName = {}) override;
    // Writes the objects of the registry (not the unknown ones), the modems and the settings, in
    // the compressed form when WriteWithCompress, replacing the file only once the new one is
    // complete on disk. Requires the administrator level; false on any failure.
    bool WriteProject(const std::string& newProjectFileName = {}) override;

    // Reads a project from the bytes of a file; fileName names it in errors.
    void ReadProjectData(std::string_view bytes, const std::string& fileName);
    // The bytes of the project file as WriteProject writes them.
    std::string ProjectData();

    // Takes over the settings a Server record carries (ServerRecord.h).
    void AssignServerSettings(const TCSRProjectFile& source);

    // The administrator level: the last password given matched, or the password is still the
    // default one while IgnoreDefaultPass.
    bool AdminLevel() const;
    // Checks value against the administrator password (case-sensitive) and returns AdminLevel.
    // An empty value clears the level unless the password is empty.
    bool SetAdminLevel(std::string_view value);

    // The administrator password in its stored form, an argon2id hash.
    std::string AdminPass() const;
    // Takes a stored hash as it is, or a plain password to be kept only as its hash.
    void SetAdminPass(std::string_view value);
    // Takes over another project's administrator password as that one holds it.
    void CopyAdminPass(const TCSRProjectFile& source);
    // The remembered administrator password in the clear (stored protected).
    const std::string& DefaultPass() const { return FDefaultPass; }
    void SetDefaultPass(std::string value) { FDefaultPass = std::move(value); }

    // The settings the free-port list leaves out.
    TFreePortSettings FreePortSettings() const;

    TModemList ModemList;
    bool HideIfNotAdmin = true;
    bool WriteWithCompress = false;
    int32_t MaxLogCount = kDefaultMaxLogCount;
    int32_t MaxFrameCount = kDefaultMaxFrameCount;
    std::string UnknownObjectPath{kDefaultUnknownObjectPath};
    uint32_t ServerReadTimeOut = kDefaultServerReadTimeOut;
    uint32_t ModemWaitAnswer = kDefaultModemWaitAnswer;
    bool DefaultPassFlag = false;
    bool TrafficEnabled = false;
    uint32_t AutoCallInterval = kDefaultAutoCallInterval;
    bool AutoCallEnabled = false;
    bool IgnoreDefaultPass = false;
    bool SortData = false;
    int32_t ManagerPort = kDefaultManagerPort;
    bool ManagerEnabled = true;
    bool BalloonEnabled = true;
    TIntList ExternalListGSM;
    TIntList ExternalListEth;
    TIntList UnknownPorts;
    TUserApplicationTimeTable UserAppTimeTable;
    uint16_t BeginWithUnknown = 0;
    int32_t BeginWithUnknownCount = 0;
    bool DuplicateEnabled = false;
    bool RunOnStart = false;
    std::string IpInterface;
    std::string ExceptionIpList;
    std::string ExceptionPortList;
    bool ListenInternPortUnknComm = false;
    bool RequestPhonesUnknComm = false;
    TColor BrushingColor = 0;
    // Read from the legacy INI form only; nothing uses it.
    int32_t OperationTime = 0;

  private:
    // Reads the record text of a project (or the INI form) from the bytes of its file.
    void ReadProjectText(TByteSource& source, const std::string& fileName);

    // The stored administrator password: a hash, or a plain password not hashed yet.
    mutable std::string FAdminPass;
    // Whether the administrator password is the default one; worked out once per password.
    mutable std::optional<bool> FAdminPassIsDefault;
    std::string FDefaultPass;
    bool FAdminLevel = false;
};

}  // namespace identsrv

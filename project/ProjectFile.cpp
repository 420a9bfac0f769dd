#include "project/ProjectFile.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/SafeFile.h"
#include "project/FileString.h"
#include "project/LegacyIni.h"
#include "project/PasswordStore.h"
#include "project/ProjectContainer.h"
#include "project/ServerRecord.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

namespace fs = std::filesystem;

std::string DirectoryError(const std::string& folder) {
    return "Ошибка создания каталога " + folder;
}

// What a valid project file can need at most: the text of the legacy INI form, which is held
// whole while it is read (an INI project of 50 000 objects takes some 15 MiB), and the number of
// times in a row one record may repeat the one before it (no project holds two objects alike in
// every field, with the same internal port, but an INI project of duplicate sections read in the
// same second gives a few).
constexpr size_t kMaxLegacyIniSize = size_t{16} << 20;
constexpr size_t kMaxRepeatedRecords = 100;

// Whether a line is a record: its first field, after blanks and maybe a quote, begins with a
// record kind.
bool IsRecordLine(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && static_cast<unsigned char>(line[at]) <= 0x20) ++at;
    if (at < line.size() && line[at] == '"') ++at;
    const std::string_view rest = line.substr(at);
    return rest.starts_with("Object") || rest.starts_with("Modem") || rest.starts_with("Server");
}

// Looks at the lines of a project text one by one, before anything is taken from them, for what
// shows that the file is no project; raises TContainerError saying what.
class TProjectTextCheck {
  public:
    void Line(const std::string& line) {
        ++FLines;
        FSize += line.size() + 2;
        FLegacy = FLegacy || IsLegacyIniHeader(line);
        if (!IsRecordLine(line)) return;
        FRecords = true;
        if (line != FPrevious) {
            FPrevious = line;
            FRepeats = 0;
        } else if (++FRepeats >= kMaxRepeatedRecords) {
            throw TContainerError("строка " + std::to_string(FLines) + ": запись повторяется " +
                                  std::to_string(FRepeats + 1) +
                                  " раз подряд: файл не является проектом");
        }
    }
    // After the last line: whether the text is the legacy INI form; raises TContainerError for
    // an INI text beyond its limit and for lines none of which is a record.
    bool Finish() const {
        if (FLegacy && FSize > kMaxLegacyIniSize)
            throw TContainerError("проект в форме INI больше " +
                                  std::to_string(kMaxLegacyIniSize >> 20) +
                                  " МиБ: файл повреждён или не является проектом");
        if (!FLegacy && !FRecords && FLines > 0)
            throw TContainerError("в файле нет ни одной записи проекта: файл не является проектом");
        return FLegacy;
    }

  private:
    size_t FLines = 0;
    size_t FSize = 0;
    bool FLegacy = false;
    bool FRecords = false;
    std::string FPrevious;
    size_t FRepeats = 0;
};

// What a path that exists but is no regular file is, as the reason a project cannot be read.
std::string NotAFileReason(mode_t mode) {
    if (S_ISDIR(mode)) return "это каталог, а не файл";
    if (S_ISFIFO(mode)) return "это именованный канал, а не файл";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "это устройство, а не файл";
    if (S_ISSOCK(mode)) return "это сокет, а не файл";
    return "это не обычный файл";
}

}  // namespace

TProjectFileError::TProjectFileError(const std::string& fileName, std::string reason)
    : std::runtime_error("Не удалось открыть файл " + fileName),
      FFileName(fileName),
      FReason(std::move(reason)) {}

TCustomProjectFile::TCustomProjectFile(std::string projectFileName)
    : FFileName(std::move(projectFileName)) {}

void TCustomProjectFile::SetHistoryEnabled(bool value) {
    FHistoryEnabled = value;
    // Called for its side effect of creating the folder. The flag must be set first, since
    // HistoryDir creates nothing while history is off; without a file name it also does nothing.
    if (value) HistoryDir();
}

void TCustomProjectFile::SetChangeData(bool value) {
    FChangeData = value;
    if (value) AddToLogBox({}, lbProjectChanged);
}

std::string TCustomProjectFile::HistoryDir() const {
    if (FFileName.empty()) return {};
    // The file "/srv/a.prj" gives "/srv/_history/"; a bare "a.prj" gives "_history/", relative to
    // the working directory.
    const fs::path folder = fs::path(FFileName).parent_path() / "_history";
    const std::string name = folder.string() + "/";
    std::error_code error;
    // An existing folder is returned even while history is off; the flag only governs creating it.
    if (fs::is_directory(folder, error)) return name;
    if (!FHistoryEnabled) return {};
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) throw std::runtime_error(DirectoryError(name));
    return name;
}

bool TCustomProjectFile::ReadProject(const std::string& newProjectFileName) {
    const std::string name = newProjectFileName.empty() ? FFileName : newProjectFileName;
    // Told apart before anything opens the path: opening a FIFO would wait for a writer.
    struct stat info {};
    // Any failure of stat counts as a missing file and leaves the current name and change flag as
    // they were. stat follows symbolic links, so a link to a regular file is accepted.
    if (name.empty() || stat(name.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) throw TProjectFileError(name, NotAFileReason(info.st_mode));
    FFileName = name;
    FChangeData = false;
    return true;
}

bool TCustomProjectFile::WriteProject(const std::string& newProjectFileName) {
    // A name such as "/srv/" has no file-name part, so the current name is used in its place.
    const std::string name =
        fs::path(newProjectFileName).has_filename() ? newProjectFileName : FFileName;
    if (!fs::path(name).has_filename()) return false;
    FFileName = name;
    try {
        std::error_code error;
        // The file copied is the one already standing under the target name, so saving under a
        // name not yet in use makes no copy.
        if (FHistoryEnabled && FChangeData && fs::is_regular_file(name, error))
            MakeHistoryCopy(name);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TCustomProjectFile::MakeHistoryCopy(const std::string& fileName) const {
    // An exception from here on makes WriteProject return false, so the derived class does not go
    // on to replace a file whose copy failed.
    const std::string folder = HistoryDir();
    const fs::path copy =
        fs::path(folder) / (NewGuidText() + fs::path(fileName).extension().string());
    WriteFileAtomically(copy, ReadWholeFile(fileName));
}

std::string TCustomProjectFile::NewGuidText() {
    // sodium_init returns 1 when the library is already initialised, so calling it each time is
    // harmless; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium не запускается");
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    // Two braces, 32 hex digits and four hyphens make 38 characters, plus the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

TCSRProjectFile::TCSRProjectFile()
    : FAdminPass(DefaultAdminPassword()), FDefaultPass(DefaultAdminPassword()) {}

bool TCSRProjectFile::ReadProject(const std::string& newProjectFileName) {
    ModemList.Clear();
    if (!TCustomProjectFile::ReadProject(newProjectFileName)) return false;
    // Saves that a crash or a kill cut short leave their temporary files beside the project.
    RemoveStaleTemporaryFiles(FileName());
    std::optional<TFileSource> source;
    try {
        source.emplace(FileName());
    } catch (const std::exception& e) {
        throw TProjectFileError(FileName(), e.what());
    }
    ReadProjectText(*source, FileName());
    return true;
}

void TCSRProjectFile::ReadProjectData(std::string_view bytes, const std::string& fileName) {
    TMemorySource source(bytes);
    ReadProjectText(source, fileName);
}

void TCSRProjectFile::ReadProjectText(TByteSource& source, const std::string& fileName) {
    std::optional<TProjectTextReader> reader;
    std::string line;
    bool legacy = false;
    // The whole text is read through once before anything is taken from it: a file that cannot
    // be read to its end or is plainly no project adds nothing, and an INI project is known
    // before its first line.
    try {
        if (source.Size() > kMaxProjectTextSize)
            throw TContainerError("файл больше " + std::to_string(kMaxProjectTextSize >> 20) +
                                  " МиБ");
        WriteWithCompress = true;
        reader.emplace(source);
        WriteWithCompress = reader->Compressed();
        TProjectTextCheck check;
        while (reader->NextLine(line)) check.Line(line);
        legacy = check.Finish();
        reader->Rewind();
    } catch (const std::exception& e) {
        throw TProjectFileError(fileName, e.what());
    }
    // Reading the text again fails only when the file fails meanwhile.
    const auto nextLine = [&] {
        try {
            return reader->NextLine(line);
        } catch (const std::exception& e) {
            throw TProjectFileError(fileName, e.what());
        }
    };
    if (legacy) {
        std::vector<std::string> lines;
        while (nextLine()) lines.push_back(line);
        try {
            ReadLegacyIniProject(lines, *this);
        } catch (const std::exception& e) {
            throw TProjectFileError(fileName, e.what());
        }
        return;
    }
    TTNDFileString records;
    for (size_t lineNumber = 1; nextLine(); ++lineNumber) {
        try {
            auto extracted = records.ExtractLine(line);
            if (auto* modem = std::get_if<std::shared_ptr<TModemSettings>>(&extracted)) {
                ModemList.Add(*modem);
            } else if (auto* server = std::get_if<std::unique_ptr<TCSRProjectFile>>(&extracted)) {
                AssignServerSettings(**server);
            }
        } catch (const std::exception& e) {
            throw TProjectFileError(fileName,
                                    "строка " + std::to_string(lineNumber) + ": " + e.what());
        }
    }
}

std::string TCSRProjectFile::ProjectData() {
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    if (const auto all = AllObjects()) {
        // Objects are matched by address, not by content, so an object equal to an unknown one is
        // still saved.
        std::unordered_set<const TTreeNodeData*> unknown;
        if (const auto unknownList = ViewList(vsUnknown)) {
            for (const auto& object : unknownList->Snapshot()) unknown.insert(object.get());
        }
        // The snapshot fixes the list and its order and keeps the objects alive, which matters
        // because the encoder may ask for the pieces twice and must get the same ones.
        objects = all->Snapshot();
        std::erase_if(objects, [&](const auto& object) { return unknown.contains(object.get()); });
    }
    TTNDFileString records;
    for (const auto& modem : ModemList.Snapshot()) records.AddModem(modem.get());
    records.AddServer(this);
    const std::string rest = records.Text();
    std::string line;
    // Room for twice what the first record takes for each: growing the bytes step by step would
    // copy them and touch new pages at every step, while room never written costs no memory.
    size_t expectedSize = rest.size();
    // With a first line of 200 bytes and 1000 objects, 400000 bytes are added to the size of the
    // rest. This is only an estimate, so longer lines are still allowed.
    if (!objects.empty()) {
        TTNDFileString::AppendObjectLine(line, *objects.front());
        expectedSize += 2 * line.size() * objects.size();
    }
    std::string bytes = EncodeProjectText(
        [&](const auto& put) {
            for (const auto& object : objects) {
                // AppendObjectLine adds to what is there, so the shared buffer is emptied for each
                // object; put gets a view that is good only until the next round.
                line.clear();
                TTNDFileString::AppendObjectLine(line, *object);
                put(line);
            }
            put(rest);
        },
        expectedSize);
    return WriteWithCompress ? DeflateProjectData(bytes) : bytes;
}

bool TCSRProjectFile::WriteProject(const std::string& newProjectFileName) {
    // The base call must come before the file is replaced, as it copies the earlier contents into
    // the history.
    if (!TCustomProjectFile::WriteProject(newProjectFileName) || !AdminLevel()) return false;
    try {
        WriteFileAtomically(FileName(), ProjectData());
        AddToLogBox("Проект сохранен \"" + FileName() + "\"", lbInfo);
        // Cleared only after the file has been replaced, so a failed save keeps the change flag
        // and the next attempt still makes its history copy.
        SetChangeData(false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TCSRProjectFile::AssignServerSettings(const TCSRProjectFile& source) {
    ForEachServerSetting([&](const auto& setting) { setting.At.Copy(*this, source); });
}

bool TCSRProjectFile::AdminLevel() const {
    if (FAdminLevel) return true;
    if (!IgnoreDefaultPass) return false;
    // An empty optional means not worked out yet. The check against the hash is slow by design, so
    // its answer is kept until the password changes.
    if (!FAdminPassIsDefault)
        FAdminPassIsDefault = VerifyAdminPassword(FAdminPass, DefaultAdminPassword());
    return *FAdminPassIsDefault;
}

bool TCSRProjectFile::SetAdminLevel(std::string_view value) {
    // A wrong value takes away a level granted earlier, yet the result can still be true when
    // IgnoreDefaultPass is set and the password is the default one.
    FAdminLevel = VerifyAdminPassword(FAdminPass, value);
    return AdminLevel();
}

std::string TCSRProjectFile::AdminPass() const {
    // A plain password is hashed on first request and replaced by its hash, so later calls return
    // the same text. The remembered default-password answer stays valid, since the password itself
    // is unchanged.
    if (!IsAdminPasswordHash(FAdminPass)) FAdminPass = HashAdminPassword(FAdminPass);
    return FAdminPass;
}

void TCSRProjectFile::SetAdminPass(std::string_view value) {
    FAdminPass = value;
    // The remembered answer belonged to the previous password; keeping it could grant or refuse
    // the level wrongly.
    FAdminPassIsDefault.reset();
}

void TCSRProjectFile::CopyAdminPass(const TCSRProjectFile& source) {
    // The password and its remembered answer travel together, so the copy needs no new check and
    // cannot pair one password with another's answer.
    FAdminPass = source.FAdminPass;
    FAdminPassIsDefault = source.FAdminPassIsDefault;
}

TFreePortSettings TCSRProjectFile::FreePortSettings() const {
    TFreePortSettings s;
    s.ExternalListGSM = ExternalListGSM.ResultString();
    s.UnknownPorts = UnknownPorts.ResultString();
    s.ExternalListEth = ExternalListEth.ResultString();
    s.ManagerEnabled = ManagerEnabled;
    s.ManagerPort = ManagerPort;
    return s;
}

}  // namespace identsrv

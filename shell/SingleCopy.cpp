#include "shell/SingleCopy.h"

#include <exception>

#include "platform/SafeFile.h"
#include "shell/HeadlessServer.h"

namespace identsrv {

namespace fs = std::filesystem;

std::unique_ptr<TSingleInstance> TakeSingleCopy(
    const TAppSettings& settings, const fs::path& settingsFile,
    const std::function<void(const std::string& text, bool error)>& show, int& exitCode) {
    std::unique_ptr<TSingleInstance> instance;
    try {
        const fs::path lockFile = TSingleInstance::LockFilePath(UserDataFolder());
        if (lockFile.parent_path() == UserDataFolder()) CreateUserFolder(UserDataFolder());
        instance = std::make_unique<TSingleInstance>(lockFile);
    } catch (const std::exception& e) {
        show(e.what(), true);
        exitCode = kExitFailure;
        return nullptr;
    }
    if (instance->AlreadyRunning() && !settings.DuplicateEnabled) {
        show("Сервер уже работает.", false);
        exitCode = kExitAlreadyRunning;
        return nullptr;
    }
    // Saves of the settings that a crash cut short left their temporary files; with no other
    // copy running none of them is being written now.
    if (!instance->AlreadyRunning()) RemoveStaleTemporaryFiles(settingsFile);
    return instance;
}

}  // namespace identsrv

#include "project/HelperFiles.h"

#include "project/Settings.h"

namespace identsrv {

namespace fs = std::filesystem;

fs::path HelperFile(const char* name, const fs::path& dataFolder) {
    const fs::path file = dataFolder / name;
    std::error_code error;
    if (fs::exists(file, error)) return file;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return file;
    const fs::path shipped = program.parent_path() / name;
    if (!fs::is_regular_file(shipped, error)) return file;
    try {
        CreateUserFolder(dataFolder);
        fs::copy_file(shipped, file, fs::copy_options::skip_existing);
    } catch (const std::exception&) {
        // The reader tells that the file is missing.
    }
    return file;
}

}  // namespace identsrv

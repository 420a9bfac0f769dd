// Fuzz target: a project file of any bytes either reads or raises the project file error, never
// anything else; the objects it yields write back to records that read again to the same records.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/FileString.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "registry/Registry.h"

namespace {

using namespace identsrv;

std::vector<std::string> ObjectRecords() {
    TTNDFileString records;
    for (const auto& object : AllObjects()->Snapshot()) records.AddTreeNodeData(object.get());
    return {records.List.begin(), records.List.end()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto keys = std::filesystem::temp_directory_path() / "identsrv-fuzz-keys";
    std::filesystem::create_directories(keys);
    SetPasswordKeyFolder(keys);
    static const TRegistryLifetime registry;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TCSRProjectFile project;
    bool read = true;
    try {
        project.ReadProjectData(input, "fuzz.csr");
    } catch (const TProjectFileError&) {
        read = false;
    }
    if (read) {
        const std::vector<std::string> first = ObjectRecords();
        TRegistryLifetime::DestroyObjects();
        TTNDFileString again;
        again.List.assign(first.begin(), first.end());
        while (!again.List.empty()) again.Extract();
        if (ObjectRecords() != first) __builtin_trap();
    }
    TRegistryLifetime::DestroyObjects();
    return 0;
}

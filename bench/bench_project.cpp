// Writes the project that the relay and storm benchmarks serve: one GSM port on the loopback
// interface and objects with consecutive identifiers; the first LISTENED of them (1 by default)
// listened on internal ports from INTERNAL_PORT on, for the relay clients, when it is given (0:
// none); the manager port MANAGER_PORT, when it is given.
//
//   bench_project FILE GSM_PORT OBJECTS FIRST_ID [INTERNAL_PORT [LISTENED [MANAGER_PORT]]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace {

using namespace identsrv;

bool ParseNumber(const char* text, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && value <= max;
}

std::string TenDigits(unsigned long id) {
    char text[16];
    std::snprintf(text, sizeof text, "%010lu", id);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long gsm = 0;
    unsigned long objects = 0;
    unsigned long firstId = 0;
    unsigned long internal = 0;
    unsigned long listened = 1;
    unsigned long manager = 0;
    if (argc < 5 || argc > 8 || !ParseNumber(argv[2], 65535, gsm) ||
        !ParseNumber(argv[3], 1'000'000, objects) ||
        !ParseNumber(argv[4], 4'000'000'000, firstId) ||
        (argc > 5 && !ParseNumber(argv[5], 65535, internal)) ||
        (argc > 6 && !ParseNumber(argv[6], 65535 - internal, listened)) ||
        (argc > 7 && !ParseNumber(argv[7], 65535, manager))) {
        std::fprintf(stderr,
                     "usage: bench_project FILE GSM_PORT OBJECTS FIRST_ID "
                     "[INTERNAL_PORT [LISTENED [MANAGER_PORT]]]\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    SetPasswordKeyFolder(file.parent_path());
    const TRegistryLifetime registry;
    for (unsigned long n = 0; n < objects; ++n) {
        auto object = TTreeNodeData::Create();
        object->SetName("Объект " + std::to_string(n));
        object->SetPath("\\\\Район " + std::to_string(n / 1000) + "\\");
        object->ID().SetID(TenDigits(firstId + n));
        if (internal != 0 && n < listened) {
            object->SetPort(static_cast<uint16_t>(internal + n));
            object->SetInternPortMode(2);
        }
    }
    TCSRProjectFile project;
    project.SetAdminLevel(kBuiltInAdminPassword);
    project.ExternalListGSM.SetResultString(std::to_string(gsm));
    project.ManagerEnabled = manager != 0;
    if (manager != 0) project.ManagerPort = static_cast<int32_t>(manager);
    project.IpInterface = "127.0.0.1";
    if (!project.WriteProject(file.string())) {
        std::fprintf(stderr, "bench_project: cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}

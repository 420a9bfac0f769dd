// identsrv: binds the protocol library and reports what it bound.
#include <cstdio>
#include <exception>
#include <string>

#include "protocol/Protokit.h"

int main() {
    try {
        identsrv::BindProtokit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "identsrv: %s\n", e.what());
        return 1;
    }
    std::string names;
    for (const auto& name : identsrv::ProtokitFunctionNames()) {
        names += (names.empty() ? "" : ", ") + name;
    }
    std::printf("libprotokit.so: %s\n", names.c_str());
    return 0;
}

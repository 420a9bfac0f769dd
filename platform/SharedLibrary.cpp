#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace identsrv {

void SharedLibrary::Closer::operator()(void* handle) const {
    dlclose(handle);
}

namespace {

void* Open(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& fileName)
    : fileName_(fileName), handle_(Open(fileName)) {
    if (handle_) return;
    const char* firstReason = dlerror();
    const std::string reason = firstReason ? firstReason : "причина неизвестна";
    // A bare name is also looked for beside the program: the dynamic linker searches the
    // program's RPATH only when the program itself calls dlopen, not when a sanitizer runtime
    // stands in between.
    if (fileName.find('/') == std::string::npos) {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) handle_.reset(Open((program.parent_path() / fileName).string()));
    }
    if (!handle_) {
        throw std::runtime_error("не удалось загрузить библиотеку " + fileName + ": " + reason);
    }
}

void* SharedLibrary::Symbol(const std::string& name) const {
    dlerror();
    void* address = dlsym(handle_.get(), name.c_str());
    if (!address) {
        throw std::runtime_error("в библиотеке " + fileName_ + " нет функции " + name);
    }
    return address;
}

}  // namespace identsrv

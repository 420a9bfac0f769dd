#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace identsrv {

void SharedLibrary::Closer::operator()(void* handle) const {
    dlclose(handle);
}

SharedLibrary::SharedLibrary(const std::string& fileName)
    : fileName_(fileName), handle_(dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        const char* reason = dlerror();
        throw std::runtime_error("не удалось загрузить библиотеку " + fileName + ": " +
                                 (reason ? reason : "причина неизвестна"));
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

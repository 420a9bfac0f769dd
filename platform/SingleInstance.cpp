/*
 * Opens a lock file and tries once to lock it, repeating a call only when a signal interrupts it;
 * a lock held elsewhere is a normal result that leaves FHeld false and the file open until
 * destruction, while other failures throw.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace identsrv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& file, int error) {
    throw std::runtime_error(file.string() + ": " + std::strerror(error));
}

}  // namespace

TSingleInstance::TSingleInstance(const fs::path& lockFile) {
    do {
        FHandle = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) Fail(lockFile, errno);
    int result;
    do {
        result = ::flock(FHandle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        FHeld = true;
    } else if (errno != EWOULDBLOCK) {
        // Kept before close, which may overwrite errno. The constructor must close the file
        // itself, because the destructor does not run for an object whose constructor throws.
        const int error = errno;
        ::close(FHandle);
        Fail(lockFile, error);
    }
}

TSingleInstance::~TSingleInstance() {
    ::close(FHandle);
}

fs::path TSingleInstance::LockFilePath(const fs::path& fallbackFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool usable = runtime != nullptr && fs::path(runtime).is_absolute();
    return (usable ? fs::path(runtime) : fallbackFolder) / "identsrv.lock";
}

}  // namespace identsrv

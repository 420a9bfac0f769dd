/*
 * Opens a pseudo-terminal pair, sets the slave to raw mode and can publish the slave's path as a
 * symbolic link. The constructor does it all or throws with nothing left open. TakeMaster hands
 * the master descriptor out, while the slave descriptor stays here until destruction.
 */
#include "tools/modemsim/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace identsrv::modemsim {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Gives an empty string when the link cannot be read. readlink adds no terminating zero, so the
// length bounds the text.
std::string LinkTarget(const std::string& link) {
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

}  // namespace

TPseudoTerminal::TPseudoTerminal(std::string link) {
    try {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
            Fail("cannot open a pseudo-terminal");
        const char* path = ::ptsname(FMaster);
        if (path == nullptr) Fail("no pseudo-terminal device");
        FSlavePath = path;
        FSlave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FSlave < 0) Fail("cannot open " + FSlavePath);
        termios settings{};
        if (::tcgetattr(FSlave, &settings) != 0) Fail("cannot read the terminal settings");
        ::cfmakeraw(&settings);
        if (::tcsetattr(FSlave, TCSANOW, &settings) != 0) Fail("cannot set raw mode");
        if (!link.empty()) {
            struct stat status {};
            // lstat looks at the link itself, so a link left behind to a device that is gone is
            // still found and replaced.
            if (::lstat(link.c_str(), &status) == 0) {
                if (!S_ISLNK(status.st_mode)) {
                    // No call failed here, so errno is set by hand for the text that Fail appends.
                    errno = EEXIST;
                    Fail(link + " is not a symbolic link");
                }
                if (::unlink(link.c_str()) != 0) Fail("cannot remove " + link);
            }
            if (::symlink(FSlavePath.c_str(), link.c_str()) != 0) Fail("cannot create " + link);
            // Kept only once the link exists, so the destructor has nothing to remove otherwise.
            FLink = std::move(link);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws.
        Close();
        throw;
    }
}

TPseudoTerminal::~TPseudoTerminal() {
    // Another instance may have pointed the same link at its own terminal since; that one stays.
    if (!FLink.empty() && LinkTarget(FLink) == FSlavePath) ::unlink(FLink.c_str());
    Close();
}

int TPseudoTerminal::TakeMaster() {
    // The -1 left behind keeps Close from closing a descriptor that now belongs to the caller.
    return std::exchange(FMaster, -1);
}

void TPseudoTerminal::Close() {
    if (FMaster >= 0) ::close(FMaster);
    if (FSlave >= 0) ::close(FSlave);
    FMaster = FSlave = -1;
}

}  // namespace identsrv::modemsim

// The single-instance rule: an exclusive advisory lock (flock) on a lock file, held as long as the
// object lives; a second process that opens the same file finds the lock taken.
#pragma once

#include <filesystem>

namespace identsrv {

class TSingleInstance {
  public:
    // Opens the lock file (creating it, mode 0600, when missing) and tries to take its lock
    // without waiting. Throws std::runtime_error naming the file and the reason when the file
    // cannot be opened or locked for any reason other than another holder.
    explicit TSingleInstance(const std::filesystem::path& lockFile);
    // Closes the file, which lets the lock go.
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Whether another process held the lock, so that this one does not hold it.
    bool AlreadyRunning() const { return !FHeld; }

    // The lock file: "identsrv.lock" in $XDG_RUNTIME_DIR, or in fallbackFolder when that variable
    // is unset or not an absolute path.
    static std::filesystem::path LockFilePath(const std::filesystem::path& fallbackFolder);

  private:
    int FHandle = -1;
    bool FHeld = false;
};

}  // namespace identsrv

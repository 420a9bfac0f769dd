#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace identsrv {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error) {
    throw std::runtime_error(file.string() + ": " + what + ": " + std::strerror(error));
}

// The temporary file of a write is hidden beside its target: a dot, the target's name, a dot and
// six letters or digits that mkstemp puts in place of the X's; a name that no one gives a file
// of their own, so that leftovers are told apart.
constexpr std::string_view kRandomPart = "XXXXXX";

std::string TemporaryNameStart(const std::string& target) {
    return "." + target + ".";
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A temporary file is locked (flock) by its writer from its creation until it is renamed into
// place or removed: a temporary file whose lock can be taken is a leftover of a writer that
// ended. Closes the descriptor and removes the temporary file unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        const std::string pattern =
            (target.parent_path() /
             (TemporaryNameStart(target.filename().string()) + std::string(kRandomPart)))
                .string();
        // A remover may take the lock between mkstemp and flock, and removes the file while it
        // holds it: once the lock is ours, the name must still be our file, or we start over.
        for (;;) {
            path_ = pattern;
            fd_ = mkstemp(path_.data());
            if (fd_ < 0) Fail(target, "не удалось создать временный файл", errno);
            const int locked = flock(fd_, LOCK_EX);
            // A file system without locks: nothing removes the file there either.
            if (locked != 0 && errno != EINTR) return;
            struct stat own {};
            struct stat named {};
            const bool ours =
                fstat(fd_, &own) == 0 && lstat(path_.c_str(), &named) == 0 && SameFile(own, named);
            if (locked == 0 && ours) return;
            if (ours) unlink(path_.c_str());
            close(fd_);
            fd_ = -1;
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!renamed_) unlink(path_.c_str());
    }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    void Renamed() { renamed_ = true; }

  private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Whether name is that of a temporary file of target's name.
bool IsTemporaryName(const std::string& name, const std::string& target) {
    const std::string start = TemporaryNameStart(target);
    if (name.size() != start.size() + kRandomPart.size() || !name.starts_with(start)) return false;
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         TFileAccess access) {
    TemporaryFile temporary(file);
    // mkstemp made it 0600, which a file for the owner only keeps. Otherwise a file that already
    // exists keeps its permissions; a new one gets the default of the umask.
    if (access == TFileAccess::Kept) {
        struct stat old {};
        if (stat(file.c_str(), &old) == 0) {
            fchmod(temporary.Descriptor(), old.st_mode & 07777);
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(temporary.Descriptor(), 0666 & ~mask);
        }
    }
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t n =
            write(temporary.Descriptor(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(file, "ошибка записи", errno);
        }
        written += static_cast<size_t>(n);
    }
    if (fsync(temporary.Descriptor()) != 0) Fail(file, "ошибка записи", errno);
    // Renamed while it is open and locked, so that no remover takes it for a leftover.
    if (rename(temporary.Path().c_str(), file.c_str()) != 0) {
        Fail(file, "не удалось заменить файл", errno);
    }
    temporary.Renamed();
    SyncFolder(file.parent_path());
}

std::string ReadWholeFile(const std::filesystem::path& file, size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail(file, "не удалось открыть файл", errno);
    std::string bytes;
    // Read a piece at a time up to one byte past the limit, so that neither a file larger than
    // it says nor one that grows meanwhile is taken in whole.
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece), in.gcount() > 0) {
        const auto count = static_cast<size_t>(in.gcount());
        if (count > limit - bytes.size())
            throw std::runtime_error(file.string() + ": файл больше " + std::to_string(limit) +
                                     " байт");
        bytes.append(piece, count);
    }
    if (in.bad()) Fail(file, "ошибка чтения", errno);
    return bytes;
}

void RemoveStaleTemporaryFiles(const std::filesystem::path& file) {
    const std::filesystem::path folder =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const std::string target = file.filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!IsTemporaryName(entry->path().filename().string(), target)) continue;
        const std::string path = entry->path().string();
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Removed while its lock is held here, and only when the name is still this file: no
        // writer can take it up meanwhile.
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            SameFile(opened, named))
            unlink(path.c_str());
        close(fd);
    }
}

}  // namespace identsrv

#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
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

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : path_((target.parent_path() /
                 (TemporaryNameStart(target.filename().string()) + std::string(kRandomPart)))
                    .string()) {
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) Fail(target, "не удалось создать временный файл", errno);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!renamed_) unlink(path_.c_str());
    }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    void CloseFile(const std::filesystem::path& target) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) Fail(target, "ошибка записи", errno);
    }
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
    temporary.CloseFile(file);
    if (rename(temporary.Path().c_str(), file.c_str()) != 0) {
        Fail(file, "не удалось заменить файл", errno);
    }
    temporary.Renamed();
    SyncFolder(file.parent_path());
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail(file, "не удалось открыть файл", errno);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
        std::error_code ignored;
        if (IsTemporaryName(entry->path().filename().string(), target) &&
            entry->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(entry->path(), ignored);
    }
}

}  // namespace identsrv

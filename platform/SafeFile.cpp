#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : path_(target.string() + ".XXXXXX") {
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

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    TemporaryFile temporary(file);
    // A file that already exists keeps its permissions; a new one gets the default of the umask.
    struct stat old {};
    if (stat(file.c_str(), &old) == 0) {
        fchmod(temporary.Descriptor(), old.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(temporary.Descriptor(), 0666 & ~mask);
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

}  // namespace identsrv

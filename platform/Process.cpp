/*
 * Finds running programs through /proc, starts programs that live independently of this one, and
 * looks after this process's own resources and restart. Names are compared as upper-case code
 * points, and additionally in the 15-byte form in which the kernel keeps them, since the
 * executable's link is not always readable or may name an interpreter. A launch splits its
 * parameters, checks the file and folder, spawns the child and leaves a thread to reap it; the
 * failures it detects come back as a message in the result.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/Utf8.h"

extern char** environ;

namespace identsrv {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Unicode upper case

// Characters of a UTF-8 text; a byte that does not start a valid sequence becomes the code
// 0xDC00 + byte (a lone surrogate, which no valid sequence yields and case mapping leaves alone).
std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    // An invalid byte such as 0xFF becomes 0xDCFF, which AppendUtf8 turns back into the same byte.
    for (const TUtf8Char& c : TUtf8Chars(s)) out.push_back(c.Valid ? c.Code : 0xDC00 + c.Code);
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF) {  // a byte kept as it was
        out.push_back(static_cast<char>(c - 0xDC00));
    } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+0416, for example, gives 0xC0 | 0x10 = D0 and 0x80 | 0x16 = 96.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The locale whose case mapping is used: C.UTF-8 (full Unicode tables in glibc), or none, then
// only ASCII letters change.
locale_t CaseLocale() {
    // Looked up once and kept until the process ends. A locale object of its own makes the mapping
    // independent of the locale set for the program.
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
                return l;
        }
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

char32_t UpperChar(char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    // The mapping is one character to one, so a key has as many characters as the name.
    if (const locale_t l = CaseLocale())
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l));
    return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
}

std::u32string UpperKey(std::string_view s) {
    std::u32string chars = DecodeUtf8(s);
    for (char32_t& c : chars) c = UpperChar(c);
    return chars;
}

// The first 15 bytes of a name, as the kernel keeps a program's name, without a character that
// the cut left incomplete.
constexpr size_t kCommLength = 15;

std::u32string CommKey(std::string_view s) {
    // A name of exactly 15 bytes is included because it may come from the kernel already cut
    // inside a character. "программа" has 18 bytes: the cut leaves seven letters and half of the
    // eighth, and dropping that half gives "програм".
    if (s.size() >= kCommLength) {
        s = s.substr(0, kCommLength);
        s.remove_suffix(CutUtf8Tail(s));
    }
    return UpperKey(s);
}

// ---------------------------------------------------------------------------------------------
// /proc

std::string_view FileNamePart(std::string_view path) {
    // A path that ends in a slash yields an empty name.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Up to limit bytes of a small file; false when it cannot be opened or read.
bool ReadSmallFile(const std::string& path, std::string& content, size_t limit) {
    // O_CLOEXEC keeps the descriptor out of programs started by another thread meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    content.clear();
    char buffer[4096];
    bool ok = true;
    // Reads until the end or the limit, since one read may return only part of the content.
    while (content.size() < limit) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // A read can overshoot the limit, as the buffer may be larger than it.
    if (content.size() > limit) content.resize(limit);
    return ok;
}

// The target of a link; false with errno set when it cannot be read.
bool ReadLink(const std::string& path, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlink cuts a long target without saying so, so a completely filled buffer counts as
        // too small. It is doubled from 256 up to 65536 bytes before giving up.
        if (static_cast<size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= 65536) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The name and the state letter of a process from /proc/<pid>/stat ("pid (comm) S ...").
bool ReadStat(const std::string& dir, std::string& comm, char& state) {
    std::string stat;
    if (!ReadSmallFile(dir + "/stat", stat, 1024)) return false;
    const size_t open = stat.find('(');
    // The name itself may contain parentheses, so it reaches from the first "(" to the last ")":
    // "12 (a) b) S" gives "a) b". The fields after it contain none.
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat.size())
        return false;
    comm = stat.substr(open + 1, close - open - 1);
    state = stat[close + 2];
    return true;
}

// One name that the running test looks for.
struct TProgramName {
    std::string bytes;
    std::u32string key;      // upper case
    std::u32string commKey;  // upper case of its first 15 bytes
};

bool CommandLineHasName(const std::string& dir, const TProgramName& name) {
    std::string cmdline;
    if (!ReadSmallFile(dir + "/cmdline", cmdline, 65536)) return false;
    size_t pos = 0;
    // A script started through its "#!" line has the interpreter, an optional argument and the
    // script's path as its first words, so three words are enough to find its name.
    for (int word = 0; word < 3 && pos < cmdline.size(); ++word) {
        size_t end = cmdline.find('\0', pos);
        if (end == std::string::npos) end = cmdline.size();
        if (UpperKey(FileNamePart(std::string_view(cmdline).substr(pos, end - pos))) == name.key)
            return true;
        pos = end + 1;
    }
    return false;
}

// Whether the process whose /proc folder is dir has one of the names.
bool ProcessHasProgram(const std::string& dir, const std::vector<TProgramName>& names) {
    std::string exe;
    bool exeReadable = ReadLink(dir + "/exe", exe);
    // A link that may not be read, as with another user's process, is no answer yet; the name in
    // stat decides then.
    if (!exeReadable) {
        // No executable: a kernel thread, a zombie or a process that has just ended.
        if (errno != EACCES && errno != EPERM) return false;
    } else {
        // The kernel adds this to the link when the file of a running program has been removed or
        // replaced. The program still counts under its old name.
        constexpr std::string_view kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted))
            exe.resize(exe.size() - kDeleted.size());
        const std::u32string key = UpperKey(FileNamePart(exe));
        for (const TProgramName& name : names) {
            if (key == name.key) return true;
        }
    }
    // Reached when the link is unreadable or names something else, such as the interpreter of a
    // script.
    std::string comm;
    char state = 0;
    // Z is a zombie and X a dead process; neither is running any more.
    if (!ReadStat(dir, comm, state) || state == 'Z' || state == 'X') return false;
    const std::u32string commKey = CommKey(comm);
    for (const TProgramName& name : names) {
        if (commKey != name.commKey) continue;
        // Different long names can share their first 15 bytes, so a match of a longer name has to
        // be confirmed by the command line. With an unreadable link the short match is accepted as
        // it is.
        if (!exeReadable || name.bytes.size() <= kCommLength || CommandLineHasName(dir, name))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Launching

std::string ErrorText(int error) {
    switch (error) {
        case ENOENT:
            return "файл не найден";
        case EACCES:
            return "нет права на запуск";
        case ENOEXEC:
            return "файл не является программой";
        case ENOTDIR:
            return "в пути есть часть, которая не является папкой";
        case ENOMEM:
        case EAGAIN:
            return "не хватает ресурсов системы";
        default: {
            char buffer[256];
            // This is the GNU form of strerror_r, which returns a pointer that need not be buffer.
            // The text is copied into the returned string before buffer goes away.
            return strerror_r(error, buffer, sizeof buffer);
        }
    }
}

std::string LaunchFailure(const std::string& exeName, const std::string& reason) {
    return "Не удалось запустить программу \"" + exeName + "\": " + reason;
}

}  // namespace

// Bytes that are not valid UTF-8 come out as they went in.
std::string UpperCaseUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : UpperKey(text)) AppendUtf8(out, c);
    return out;
}

bool CommMatchesName(std::string_view comm, std::string_view fileName) {
    // Both sides are cut the same way, so a full file name matches the kernel's shortened one.
    return CommKey(comm) == CommKey(fileName);
}

bool IsProgramRunning(const std::string& exeFileName) {
    std::vector<TProgramName> names;
    const auto addName = [&names](std::string_view bytes) {
        if (bytes.empty()) return;
        TProgramName name{std::string(bytes), UpperKey(bytes), CommKey(bytes)};
        // A symbolic link and its target often have the same name, which then needs to be tested
        // only once.
        for (const TProgramName& other : names) {
            if (other.key == name.key) return;
        }
        names.push_back(std::move(name));
    };
    addName(FileNamePart(exeFileName));
    if (names.empty()) return false;
    std::error_code ec;
    // /proc shows the file behind a symbolic link, so the target's name is looked for as well.
    // When the path cannot be resolved, the given name alone is used.
    const fs::path target = fs::canonical(exeFileName, ec);
    if (!ec) addName(FileNamePart(target.native()));

    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return false;
    while (const dirent* entry = readdir(proc.get())) {
        const char* p = entry->d_name;
        if (*p == '\0') continue;
        while (*p >= '0' && *p <= '9') ++p;
        // Only entries made up entirely of digits are processes.
        if (*p != '\0') continue;
        if (ProcessHasProgram(std::string("/proc/") + entry->d_name, names)) return true;
    }
    return false;
}

bool SplitCommandLine(std::string_view text, std::vector<std::string>& arguments,
                      std::string* error) {
    arguments.clear();
    std::string current;
    // Kept apart from current being empty, so that a pair of quotes with nothing between them
    // still gives an empty argument.
    bool inWord = false;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                arguments.push_back(std::move(current));
                current.clear();
                inWord = false;
            }
        } else if (c == '\\') {
            if (i + 1 == n) {
                // A backslash with nothing after it stands for itself.
                current += '\\';
                inWord = true;
            } else if (text[i + 1] == '\n') {
                ++i;  // the lines are joined
            } else {
                current += text[++i];
                inWord = true;
            }
        } else if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) {
                if (error) *error = "нет закрывающей одинарной кавычки в параметрах";
                arguments.clear();
                return false;
            }
            // Between single quotes nothing is special, not even a backslash.
            current.append(text.substr(i + 1, close - i - 1));
            inWord = true;
            // The loop's own step then moves past the closing quote. Text right after it continues
            // the same argument.
            i = close;
        } else if (c == '"') {
            size_t j = i + 1;
            for (;;) {
                if (j >= n) {
                    if (error) *error = "нет закрывающей двойной кавычки в параметрах";
                    arguments.clear();
                    return false;
                }
                const char d = text[j];
                if (d == '"') break;
                // Between double quotes a backslash escapes only these characters and is kept
                // before others. strchr also finds the terminating zero of its list, so a zero
                // byte in the text has to be excluded separately.
                if (d == '\\' && j + 1 < n && std::strchr("$`\"\\\n", text[j + 1]) != nullptr &&
                    text[j + 1] != '\0') {
                    // An escaped line break joins the lines and adds nothing.
                    if (text[j + 1] != '\n') current += text[j + 1];
                    j += 2;
                    continue;
                }
                current += d;
                ++j;
            }
            inWord = true;
            i = j;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) arguments.push_back(std::move(current));
    return true;
}

// The checks before the spawn serve to give a precise message; the spawn can still fail afterwards
// and reports that itself.
TLaunchResult LaunchProgram(const std::string& exeName, std::string_view parameters,
                            const std::string& workingFolder) {
    TLaunchResult result;
    if (exeName.empty()) {
        result.Message = "Не задана программа для запуска";
        return result;
    }
    std::vector<std::string> arguments;
    std::string splitError;
    if (!SplitCommandLine(parameters, arguments, &splitError)) {
        result.Message = LaunchFailure(exeName, splitError);
        return result;
    }

    // The program's path does not depend on the working folder the child changes to.
    std::string path = exeName;
    // A name without a slash is taken relative to the current folder; PATH is not searched.
    if (path.front() != '/') {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (!ec) path = absolute.native();
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        result.Message = LaunchFailure(exeName, ErrorText(errno));
        return result;
    }
    // Has to come before the access test, which a folder with search permission would pass.
    if (S_ISDIR(info.st_mode)) {
        result.Message = LaunchFailure(exeName, "это папка, а не файл программы");
        return result;
    }
    if (access(path.c_str(), X_OK) != 0) {
        result.Message = LaunchFailure(exeName, ErrorText(errno));
        return result;
    }
    if (!workingFolder.empty()) {
        struct stat folder {};
        // A failed change of folder in the child would come back as ENOENT, which reads as if the
        // program were not found.
        if (stat(workingFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            result.Message =
                LaunchFailure(exeName, "рабочая папка \"" + workingFolder + "\" не найдена");
            return result;
        }
    }

    // The pointers refer to exeName and arguments, which must stay unchanged until posix_spawn has
    // returned. The child sees the name as it was given as argv[0], not the absolute path.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(exeName.c_str()));
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Each step runs only while rc is 0, so the first error is the one reported, and the clean-up
    // below runs in either case.
    int rc = 0;
    if (!workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The child keeps only standard input, output and error; otherwise it would hold open this
    // process's inheritable files and sockets.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t signals;
    sigemptyset(&signals);
    // Blocked and ignored signals would be inherited through exec. The child starts with an empty
    // mask and default handling instead.
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &signals);
    // The set mask and defaults take effect only with their flags. A session of its own detaches
    // the child from this process's terminal, so Ctrl+C there does not reach it.
    if (rc == 0)
        rc = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report it through errno.
    if (rc != 0) {
        result.Message = LaunchFailure(exeName, ErrorText(rc));
        return result;
    }

    result.Started = true;
    result.Pid = pid;
    // Nobody else waits for the program: reap it when it ends so that no zombie stays.
    try {
        // Takes the pid by value because the function returns long before the program ends. One
        // such thread exists for each started program while it runs.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the ended program stays a zombie until this process ends.
    }
    return result;
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. When that fails,
    // the old limit stays.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

TProcessResources ProcessResources() {
    TProcessResources resources;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder)) {
            // Skips the entries "." and ".."; the others are one per descriptor.
            if (entry->d_name[0] != '.') ++resources.OpenFiles;
        }
        ::closedir(folder);
        // The folder's own descriptor was open while it was read.
        if (resources.OpenFiles > 0) --resources.OpenFiles;
    }
    rlimit limit{};
    // Without a limit MaxFiles keeps its initial value.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        resources.MaxFiles = limit.rlim_cur;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long long size = 0;
        unsigned long long resident = 0;
        // The second number counts resident pages, not bytes: with pages of 4096 bytes, 2560 pages
        // are 10,485,760 bytes.
        if (std::fscanf(statm, "%llu %llu", &size, &resident) == 2)
            resources.ResidentBytes = resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    return resources;
}

// Replaces the running program in the same process and does not return. The first argument becomes
// argv[0], so the caller has to include it.
void RunSelfAgain(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // exec discards the stdio buffers, so they are written out first. Descriptors from 3 up are
    // then only marked to close at exec, and the exit is reached only when exec fails.
    std::fflush(nullptr);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(1);
}

}  // namespace identsrv

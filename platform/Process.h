// Processes: whether a program runs (the Tool Help snapshot of the Windows program, here /proc)
// and launching a program with a parameter text (ShellExecuteW there, posix_spawn here, the
// parameters split into arguments as a POSIX shell would split them, with no shell run).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace identsrv {

// Whether a running process has the program exeFileName: a process whose executable has the file
// name part of exeFileName, or of the file a link exeFileName names leads to, compared without
// regard to letter case (Unicode upper case, so "Программа" equals "ПРОГРАММА"); the folder does
// not matter. Zombies do not count.
//
// A process's executable is /proc/<pid>/exe (a " (deleted)" suffix removed). Its name as the
// kernel keeps it (/proc/<pid>/comm, at most the first 15 bytes of the name the program was
// started by) also counts:
// - when the executable cannot be read (another user's process), a comm equal to the first 15
//   bytes of the name counts;
// - when it can, a comm equal to the whole name counts too, so that a script (whose executable is
//   its interpreter) and a program started through a link are found; a name longer than 15 bytes
//   then also needs one of the first three command-line words to have that file name.
// An empty name, or a /proc that cannot be read, counts as not running.
bool IsProgramRunning(const std::string& exeFileName);

// Whether a process name as the kernel keeps it (/proc/<pid>/comm: at most the first 15 bytes of
// the file name a program was started by) is that of fileName: equal without regard to letter
// case after both are cut to 15 bytes, a character the cut left incomplete dropped.
bool CommMatchesName(std::string_view comm, std::string_view fileName);

// Upper case of a UTF-8 text, character by character (Unicode, as the C.UTF-8 locale maps it);
// bytes that are not valid UTF-8 are kept as they are.
std::string UpperCaseUtf8(std::string_view text);

// Splits a parameter text into arguments by the quoting rules of a POSIX shell, without any
// expansion: blanks (space, tab, newline) separate arguments; a backslash outside quotes takes the
// next character literally (a backslash before a newline joins the lines; a backslash at the end
// stays); single quotes take everything up to the next single quote literally; inside double
// quotes a backslash escapes only $ ` " \ and newline and stays before any other character;
// quoted pieces and unquoted ones next to each other form one argument, and "" or '' alone is an
// empty argument. ; | & > < $( ) ` # * ~ and the like are ordinary characters.
// Returns false, with a message in *error, for an unterminated quote.
bool SplitCommandLine(std::string_view text, std::vector<std::string>& arguments,
                      std::string* error = nullptr);

// The outcome of a launch.
struct TLaunchResult {
    bool Started = false;
    pid_t Pid = -1;       // the started process
    std::string Message;  // why it was not started (Russian, names the program)

    explicit operator bool() const { return Started; }
};

// Starts the program exeName (a path; a relative one is taken from the current folder) with the
// arguments of parameters (SplitCommandLine), argv[0] being exeName, in the working folder
// workingFolder when it is not empty. The program gets the environment of this process, the
// default signal dispositions, an empty signal mask, its own session, and none of this process's
// file descriptors but 0, 1 and 2. Nobody waits for it: a detached thread reaps it when it ends,
// so that no zombie stays. Failures (missing or non-executable file, bad quoting, missing folder)
// come back in the result; nothing is thrown.
TLaunchResult LaunchProgram(const std::string& exeName, std::string_view parameters,
                            const std::string& workingFolder);

// Raises the soft limit of open files to the hard limit: a server or a simulator of thousands of
// connections needs more descriptors than the usual soft limit.
void RaiseOpenFileLimit();

// What this process holds of the system's resources; a figure that cannot be read is 0.
struct TProcessResources {
    uint64_t OpenFiles = 0;      // open file descriptors
    uint64_t MaxFiles = 0;       // the soft limit of open files
    uint64_t ResidentBytes = 0;  // resident memory
};
TProcessResources ProcessResources();

// Replaces this process with a new run of its own executable (/proc/self/exe) with arguments
// (arguments[0] included). Every file descriptor but 0, 1 and 2 is closed for the new run, so a
// lock or a socket of this run does not outlive it. Ends the process at once, with exit code 1,
// when the new run cannot be started.
[[noreturn]] void RunSelfAgain(const std::vector<std::string>& arguments);

}  // namespace identsrv

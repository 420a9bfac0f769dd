// Processes: the running-program test over /proc and launching a program with a parameter text.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Reads to the end of the stream without asking for the size, which matters for files under /proc
// that report a size of 0. A file that cannot be opened gives an empty text, so callers can poll
// with it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The NUL ends a part and does not separate two, as in /proc/PID/cmdline: "a\0\0" gives "a" and an
// empty part, with nothing added after the last NUL. The last part must have its NUL too.
Args SplitAtNul(const std::string& text) {
    Args parts;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\0', pos);
        parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

void WriteProgram(const fs::path& path, const std::string& text) {
    // The temporary stream closes the file at the end of this statement. Linux refuses to execute
    // a file that is still open for writing.
    std::ofstream(path, std::ios::binary) << text;
    // The interpreter named in the #! line opens the script itself, so read permission is needed
    // besides the execute bit.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Splits a text that is expected to be well formed. It uses EXPECT because ASSERT can only be used
// in functions that return void.
Args Split(std::string_view text) {
    Args args;
    std::string error;
    EXPECT_TRUE(SplitCommandLine(text, args, &error)) << text << ": " << error;
    return args;
}

// ---------------------------------------------------------------------------------------------

TEST(SplitCommandLine, BlanksSeparate) {
    EXPECT_EQ(Split(""), Args{});
    EXPECT_EQ(Split("   \t\n "), Args{});
    EXPECT_EQ(Split("a"), (Args{"a"}));
    EXPECT_EQ(Split("  a  b\tc\nd  "), (Args{"a", "b", "c", "d"}));
    EXPECT_EQ(Split("-port 5001 /x:y"), (Args{"-port", "5001", "/x:y"}));
}

TEST(SplitCommandLine, Quotes) {
    EXPECT_EQ(Split("'a b'  \"c d\""), (Args{"a b", "c d"}));
    EXPECT_EQ(Split("a'b'\"c\"d"), (Args{"abcd"}));
    // A quoted empty text is an argument of its own, but next to other characters it adds nothing:
    // x'' is just x.
    EXPECT_EQ(Split("'' \"\" x''"), (Args{"", "", "x"}));
    // Three pieces without a blank between them join into one argument: 'it', an escaped quote and
    // 's'.
    EXPECT_EQ(Split("'it'\\''s'"), (Args{"it's"}));
    // Nothing is special inside single quotes, so the backslash before the last quote does not
    // keep the quote from closing.
    EXPECT_EQ(Split("'\\n \"$x\" \\'"), (Args{"\\n \"$x\" \\"}));
    // In double quotes a backslash escapes only $ ` " \ and newline.
    EXPECT_EQ(Split(R"("a\"b" "\$x" "\`" "\\" "\n" "\a")"),
              (Args{"a\"b", "$x", "`", "\\", "\\n", "\\a"}));
    // A backslash before a newline disappears together with it, inside double quotes as well as
    // outside.
    EXPECT_EQ(Split("\"line\\\nnext\""), (Args{"linenext"}));
    EXPECT_EQ(Split("\"Программа Файлы\" 'Иванов И.И.'"), (Args{"Программа Файлы", "Иванов И.И."}));
}

TEST(SplitCommandLine, BackslashOutsideQuotes) {
    EXPECT_EQ(Split(R"(a\ b c\\d \"e\' \$)"), (Args{"a b", "c\\d", "\"e'", "$"}));
    EXPECT_EQ(Split("a\\\nb"), (Args{"ab"}));
    // A backslash at the very end has nothing to escape and stands for itself.
    EXPECT_EQ(Split("end\\"), (Args{"end\\"}));
    EXPECT_EQ(Split("\\"), (Args{"\\"}));
}

// The text is split but never expanded, and operators do not end a word: a;b stays one argument,
// and > stays attached to out.
TEST(SplitCommandLine, ShellCharactersAreOrdinary) {
    EXPECT_EQ(Split("a;b ; $(id) `id` a|b >out <in & && || * ~ # $HOME ${x} (x)"),
              (Args{"a;b", ";", "$(id)", "`id`", "a|b", ">out", "<in", "&", "&&", "||", "*", "~",
                    "#", "$HOME", "${x}", "(x)"}));
}

TEST(SplitCommandLine, UnterminatedQuoteIsAnError) {
    // In the third text the only closing quote is escaped; in the last one the double quote cannot
    // close the single one.
    for (const char* text : {"'abc", "a \"b", "\"abc\\\"", "'", "\"", "ok 'x\" y"}) {
        // The old content shows that a failing call empties the list and leaves no partial result.
        Args args{"stale"};
        std::string error;
        EXPECT_FALSE(SplitCommandLine(text, args, &error)) << text;
        EXPECT_TRUE(args.empty()) << text;
        EXPECT_NE(error.find("кавычки"), std::string::npos) << error;
    }
    Args args;
    EXPECT_FALSE(SplitCommandLine("'", args));  // no message wanted
}

// ---------------------------------------------------------------------------------------------

TEST(UpperCaseUtf8, Unicode) {
    EXPECT_EQ(UpperCaseUtf8("program.exe"), "PROGRAM.EXE");
    EXPECT_EQ(UpperCaseUtf8("программа"), "ПРОГРАММА");
    EXPECT_EQ(UpperCaseUtf8("ёжик Ёлка"), "ЁЖИК ЁЛКА");
    // Letters are mapped one to one: ß stays because its capital form would be two letters, while
    // ÿ, U+00FF, becomes Ÿ, U+0178, outside Latin-1.
    EXPECT_EQ(UpperCaseUtf8("straße-ÿ"), "STRAßE-Ÿ");
    EXPECT_EQ(UpperCaseUtf8("1-2_3"), "1-2_3");
    // Bytes that are not UTF-8 stay.
    EXPECT_EQ(UpperCaseUtf8("a\xff\xd0z\xe0\x80"), "A\xff\xd0Z\xe0\x80");
}

TEST(CommMatchesName, FirstFifteenBytesWithoutRegardToCase) {
    EXPECT_TRUE(CommMatchesName("sleep", "sleep"));
    EXPECT_TRUE(CommMatchesName("SLEEP", "sleep"));
    EXPECT_FALSE(CommMatchesName("sleep", "sleeper"));
    EXPECT_FALSE(CommMatchesName("sleeper", "sleep"));
    // The kernel's name has room for 15 bytes, and "a-very-long-pro" fills them, so it may be the
    // start of a longer name.
    EXPECT_TRUE(CommMatchesName("a-very-long-pro", "a-very-long-program-name"));
    EXPECT_TRUE(CommMatchesName("A-VERY-LONG-PRO", "a-very-long-program-name"));
    // With 14 bytes nothing was cut off, so the kernel's name is the whole name and must match in
    // full.
    EXPECT_FALSE(CommMatchesName("a-very-long-pr", "a-very-long-program-name"));
    // "программа" is 18 bytes: the kernel keeps 7 letters and the lead byte of the eighth. The
    // lead bytes of a lower-case and an upper-case letter can differ ("р" is D1 80, "Р" D0 A0),
    // so the incomplete letter is left out of the comparison.
    const std::string lower = "программа";
    EXPECT_TRUE(CommMatchesName(lower.substr(0, 15), "ПРОГРАММА"));
    EXPECT_TRUE(CommMatchesName(std::string("ПРОГРАММА").substr(0, 15), lower));
    EXPECT_TRUE(CommMatchesName(std::string("ПрограммА").substr(0, 15), "прОграмма"));
    EXPECT_TRUE(CommMatchesName(lower.substr(0, 15), "программа.sh"));
    // Names that share their first 15 bytes cannot be told apart by the kernel's name.
    EXPECT_TRUE(CommMatchesName(lower.substr(0, 15), "програмка"));
    // "програ" is 12 bytes and would have been kept whole, so a 15-byte name cannot belong to it.
    EXPECT_FALSE(CommMatchesName(lower.substr(0, 15), "програ"));
    // The seventh letter differs, п against м, and lies within the 14 bytes that hold complete
    // letters.
    EXPECT_FALSE(CommMatchesName(lower.substr(0, 15), "програпма"));
    EXPECT_FALSE(CommMatchesName("", "x"));
}

// ---------------------------------------------------------------------------------------------

TEST(LaunchProgram, PassesArgumentsLiterallyInTheWorkingFolder) {
    test::TempFolder folder("process");
    // The blank and the shell characters in the folder's name would break any launch that passed
    // it through a shell.
    const fs::path work = folder.path() / "рабочая папка; $(id)";
    fs::create_directories(work);
    const fs::path out = folder.path() / "out.bin";
    // Writes its working folder and each argument, each ended by a NUL byte, then renames the
    // file into place so that it appears complete.
    const fs::path program = folder.path() / "аргументы.sh";
    // The output path stands in single quotes inside the script, so the temporary folder's path
    // must not contain one.
    WriteProgram(program,
                 "#!/bin/sh\n{ pwd -P; printf '%s\\n' \"$#\"; for a in \"$@\"; do "
                 "printf '%s\\0' \"$a\"; done; } > '" +
                     out.string() + ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() +
                     "'\n");

    // The two raw strings form one text, and the blank that ends the first one separates the
    // arguments on either side. The second holds an empty argument and an escaped blank.
    const std::string parameters =
        R"(first "second arg" 'it'\''s' ; $(id) `id` a|b >redirected "q\"uote" )"
        R"('single "double"' back\\slash "" Привет\ мир 'x;rm -rf /')";
    const TLaunchResult result = LaunchProgram(program.string(), parameters, work.string());
    ASSERT_TRUE(result.Started) << result.Message;
    EXPECT_GT(result.Pid, 0);
    EXPECT_EQ(result.Message, "");
    // LaunchProgram returns while the program may still be running, so its output has to be waited
    // for. The rename in the script makes the file's existence enough to know that it is complete.
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(out); })) << "the program wrote nothing";

    const std::string text = ReadFile(out);
    const size_t firstLine = text.find('\n');
    const size_t secondLine = text.find('\n', firstLine + 1);
    ASSERT_NE(secondLine, std::string::npos) << text;
    // pwd -P prints the path with links resolved, so the expected one is resolved too; the
    // temporary folder may lie behind a link.
    EXPECT_EQ(text.substr(0, firstLine), fs::canonical(work).string());
    // The program counted its own arguments. The empty one is among the 14, so it was not dropped
    // on the way.
    EXPECT_EQ(text.substr(firstLine + 1, secondLine - firstLine - 1), "14");
    EXPECT_EQ(
        SplitAtNul(text.substr(secondLine + 1)),
        (Args{"first", "second arg", "it's", ";", "$(id)", "`id`", "a|b", ">redirected", "q\"uote",
              "single \"double\"", "back\\slash", "", "Привет мир", "x;rm -rf /"}));
    // No shell ran: nothing was redirected.
    EXPECT_FALSE(fs::exists(work / "redirected"));
}

TEST(LaunchProgram, WithoutAWorkingFolderKeepsTheCurrentOne) {
    test::TempFolder folder("process");
    const fs::path out = folder.path() / "out.txt";
    const fs::path program = folder.path() / "pwd.sh";
    WriteProgram(program, "#!/bin/sh\npwd -P > '" + out.string() + ".tmp'\nmv '" + out.string() +
                              ".tmp' '" + out.string() + "'\n");
    const TLaunchResult result = LaunchProgram(program.string(), "", "");
    ASSERT_TRUE(result.Started) << result.Message;
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(out); }));
    EXPECT_EQ(ReadFile(out), fs::canonical(fs::current_path()).string() + "\n");
}

TEST(LaunchProgram, RelativeProgramIsTakenFromTheCurrentFolder) {
    test::TempFolder folder("process");
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    const fs::path out = folder.path() / "out.txt";
    const fs::path program = folder.path() / "rel.sh";
    WriteProgram(program, "#!/bin/sh\necho ok > '" + out.string() + ".tmp'\nmv '" + out.string() +
                              ".tmp' '" + out.string() + "'\n");
    // The relative path is made from the test's current folder. Looked up from the working folder
    // it would lead elsewhere, so the launch must resolve it before changing folders.
    const std::string relative = fs::relative(program, fs::current_path()).string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    const TLaunchResult result = LaunchProgram(relative, "", work.string());
    ASSERT_TRUE(result.Started) << result.Message;
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(out); }));
}

TEST(LaunchProgram, FailuresAreReported) {
    test::TempFolder folder("process");
    const fs::path missing = folder.path() / "нет такой программы";
    TLaunchResult r = LaunchProgram(missing.string(), "", "");
    EXPECT_FALSE(r.Started);
    // The result converts to bool explicitly, hence the cast, and must agree with Started.
    EXPECT_FALSE(static_cast<bool>(r));
    EXPECT_EQ(r.Pid, -1);
    EXPECT_EQ(r.Message,
              "Не удалось запустить программу \"" + missing.string() + "\": файл не найден");

    const fs::path plain = folder.path() / "plain.txt";
    std::ofstream(plain) << "text\n";
    // With no execute bit for anyone, even root is refused.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    r = LaunchProgram(plain.string(), "", "");
    EXPECT_FALSE(r.Started);
    EXPECT_NE(r.Message.find("нет права на запуск"), std::string::npos) << r.Message;

    // Executable bits but no program inside.
    const fs::path junk = folder.path() / "junk";
    // The system cannot recognise this content as a program. Handing it to a shell instead would
    // make the launch look successful.
    std::ofstream(junk) << "\x01\x02\x03 not a program\n";
    fs::permissions(junk, fs::perms::owner_all);
    r = LaunchProgram(junk.string(), "", "");
    EXPECT_FALSE(r.Started);
    EXPECT_NE(r.Message.find("не является программой"), std::string::npos) << r.Message;

    // A folder may carry execute bits, which mean search permission there, so permissions alone do
    // not rule it out.
    r = LaunchProgram(folder.path().string(), "", "");
    EXPECT_FALSE(r.Started);
    EXPECT_NE(r.Message.find("папка"), std::string::npos) << r.Message;

    const fs::path program = folder.path() / "ok.sh";
    WriteProgram(program, "#!/bin/sh\nexit 0\n");
    // A parameter text that cannot be split stops the launch, and the message names both the
    // reason and the program.
    r = LaunchProgram(program.string(), "'unterminated", "");
    EXPECT_FALSE(r.Started);
    EXPECT_NE(r.Message.find("кавычки"), std::string::npos) << r.Message;
    EXPECT_NE(r.Message.find(program.string()), std::string::npos) << r.Message;

    r = LaunchProgram(program.string(), "", (folder.path() / "нет папки").string());
    EXPECT_FALSE(r.Started);
    EXPECT_NE(r.Message.find("рабочая папка"), std::string::npos) << r.Message;
    // A working folder that exists but is a plain file gets the same kind of message as a missing
    // one.
    r = LaunchProgram(program.string(), "", plain.string());
    EXPECT_FALSE(r.Started);
    EXPECT_NE(r.Message.find("рабочая папка"), std::string::npos) << r.Message;

    r = LaunchProgram("", "", "");
    EXPECT_FALSE(r.Started);
    EXPECT_FALSE(r.Message.empty());
}

// ---------------------------------------------------------------------------------------------

// A copy of sleep under a unique name.
fs::path CopyOfSleep(const fs::path& folder, const std::string& name) {
    const fs::path sleepProgram = fs::canonical("/bin/sleep");
    const fs::path copy = folder / name;
    fs::copy_file(sleepProgram, copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

// Signal 0 sends nothing and only tests whether the process exists. A zombie still exists, so
// ESRCH comes only after the ended process has been waited for.
bool Reaped(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The process number separates test programs running at the same time, and the counter separates
// calls within one: 123-1, 123-2.
std::string UniqueSuffix() {
    static int counter = 0;
    return std::to_string(getpid()) + "-" + std::to_string(++counter);
}

TEST(IsProgramRunning, FindsARunningProgramByFileNameInAnyCase) {
    test::TempFolder folder("process");
    // The names cover Cyrillic letters, a Latin capital and a length well beyond the 15 bytes the
    // kernel keeps.
    for (const std::string& name : {"сон-" + UniqueSuffix(), "S-" + UniqueSuffix(),
                                    "спящая-программа-с-длинным-именем-" + UniqueSuffix()}) {
        const fs::path program = CopyOfSleep(folder.path(), name);
        // The file exists but has not been started; its existence alone must not count as running.
        EXPECT_FALSE(IsProgramRunning(program.string())) << name;

        // The argument keeps the program asleep for 60 seconds, longer than the checks need; it is
        // killed below.
        const TLaunchResult result = LaunchProgram(program.string(), "60", "");
        ASSERT_TRUE(result.Started) << result.Message;
        EXPECT_TRUE(test::WaitFor([&] { return IsProgramRunning(program.string()); })) << name;
        // argv[0] is the program's name as given. (The parent may go on before the kernel has
        // set up the new program's arguments: the command line can be empty for a moment.)
        const std::string cmdline = "/proc/" + std::to_string(result.Pid) + "/cmdline";
        EXPECT_TRUE(test::WaitFor([&] { return !ReadFile(cmdline).empty(); }));
        EXPECT_EQ(SplitAtNul(ReadFile(cmdline)), (Args{program.string(), "60"}));

        // Another folder, another letter case, or the name alone.
        EXPECT_TRUE(IsProgramRunning("/no/such/folder/" + UpperCaseUtf8(name))) << name;
        EXPECT_TRUE(IsProgramRunning(UpperCaseUtf8(name))) << name;
        // One character more or less must not match. For the long name the kernel's 15 bytes are
        // the same in each case, so they cannot decide it alone.
        EXPECT_FALSE(IsProgramRunning(program.string() + "x")) << name;
        EXPECT_FALSE(IsProgramRunning(program.string().substr(0, program.string().size() - 1)))
            << name;

        ASSERT_EQ(kill(result.Pid, SIGKILL), 0);
        // The launcher reaps it: no zombie stays to be found.
        EXPECT_TRUE(test::WaitFor([&] { return Reaped(result.Pid); })) << name;
        EXPECT_FALSE(IsProgramRunning(program.string())) << name;
    }
}

TEST(IsProgramRunning, EndedProgramIsReaped) {
    test::TempFolder folder("process");
    const fs::path program = CopyOfSleep(folder.path(), "короткий-" + UniqueSuffix());
    // sleep 0 ends by itself. The test never waits for the process, so the launcher has to collect
    // it.
    const TLaunchResult result = LaunchProgram(program.string(), "0", "");
    ASSERT_TRUE(result.Started) << result.Message;
    EXPECT_TRUE(test::WaitFor([&] { return Reaped(result.Pid); }));
    EXPECT_FALSE(IsProgramRunning(program.string()));
}

TEST(IsProgramRunning, ProgramStartedThroughALink) {
    test::TempFolder folder("process");
    const fs::path program = CopyOfSleep(folder.path(), "цель-" + UniqueSuffix());
    const fs::path link = folder.path() / ("ярлык-" + UniqueSuffix());
    fs::create_symlink(program, link);

    // Started by the link's name: the executable is the target, the kernel's name the link's.
    TLaunchResult result = LaunchProgram(link.string(), "60", "");
    ASSERT_TRUE(result.Started) << result.Message;
    EXPECT_TRUE(test::WaitFor([&] { return IsProgramRunning(link.string()); }));
    // The target's name is found as well, although the launch used only the link.
    EXPECT_TRUE(IsProgramRunning(program.string()));
    kill(result.Pid, SIGKILL);
    EXPECT_TRUE(test::WaitFor([&] { return Reaped(result.Pid); }));
    EXPECT_FALSE(IsProgramRunning(link.string()));

    // Started by the target's name: looking for the link finds its target.
    result = LaunchProgram(program.string(), "60", "");
    ASSERT_TRUE(result.Started) << result.Message;
    // Nothing in the running process mentions the link now, so the search has to follow it to the
    // target's file.
    EXPECT_TRUE(test::WaitFor([&] { return IsProgramRunning(link.string()); }));
    kill(result.Pid, SIGKILL);
    EXPECT_TRUE(test::WaitFor([&] { return Reaped(result.Pid); }));
    // With the process gone, neither name may be found, though both files still exist.
    EXPECT_FALSE(IsProgramRunning(link.string()));
    EXPECT_FALSE(IsProgramRunning(program.string()));
}

TEST(IsProgramRunning, FindsARunningScript) {
    test::TempFolder folder("process");
    // The executable of a script is its interpreter; the kernel's name is the script's.
    for (const std::string& name : {"скр-" + UniqueSuffix(), "длинный-скрипт-" + UniqueSuffix()}) {
        const fs::path script = folder.path() / name;
        // The loop keeps the shell itself alive with the script's name and runs sleep as a child.
        // Replacing the shell with sleep would change the kernel's name.
        WriteProgram(script, "#!/bin/sh\nexec 0<&-\nwhile :; do sleep 1; done\n");
        const TLaunchResult result = LaunchProgram(script.string(), "", "");
        ASSERT_TRUE(result.Started) << result.Message;
        EXPECT_TRUE(test::WaitFor([&] { return IsProgramRunning(script.string()); })) << name;
        EXPECT_TRUE(IsProgramRunning(UpperCaseUtf8(name))) << name;
        // Its own session: kill the script and its sleep.
        kill(-result.Pid, SIGKILL);
        EXPECT_TRUE(test::WaitFor([&] { return Reaped(result.Pid); })) << name;
        // A copy of the shell that the script forked for its sleep may take a moment to die.
        EXPECT_TRUE(test::WaitFor([&] { return !IsProgramRunning(script.string()); })) << name;
    }
}

TEST(IsProgramRunning, NothingForEmptyOrUnknownNames) {
    EXPECT_FALSE(IsProgramRunning(""));
    // A path that ends in a slash has no file name to look for.
    EXPECT_FALSE(IsProgramRunning("/usr/bin/"));
    EXPECT_FALSE(IsProgramRunning("/no/such/program-" + UniqueSuffix()));
    // This test program runs.
    EXPECT_TRUE(IsProgramRunning(fs::read_symlink("/proc/self/exe").string()));
}

}  // namespace
}  // namespace identsrv

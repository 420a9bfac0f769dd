// The restart after a failed refresh of the console: the fault log line, and running the program
// again in the same process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DateTimeText.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"
#include "shell/ApplicationRestart.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

TEST(ApplicationRestart, FaultLogGetsOneDateTimeLinePerRestart) {
    const test::TempFolder folder("faultlog");
    const auto faultLog = folder.path() / "faultlog.txt";
    ASSERT_TRUE(AppendFaultLog(faultLog));
    ASSERT_TRUE(AppendFaultLog(faultLog));
    std::ifstream in(faultLog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_TRUE(ReadDateTimeText(line).has_value()) << line;
    // Each line ends in CR LF, and the file is replaced whole: no temporary file stays.
    const std::string bytes = ReadWholeFile(faultLog);
    EXPECT_EQ(bytes, lines[0] + "\r\n" + lines[1] + "\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    EXPECT_FALSE(AppendFaultLog(folder.path() / "missing" / "faultlog.txt"));
    // A file far larger than a fault log can be is neither read nor replaced.
    const auto large = folder.path() / "large.txt";
    const std::string junk(5 << 20, 'x');
    WriteFileAtomically(large, junk);
    EXPECT_FALSE(AppendFaultLog(large));
    EXPECT_EQ(ReadWholeFile(large), junk);
}

TEST(ApplicationRestart, ProgramRunsAgainWithItsArguments) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        // Listing only prints the names of the tests, so the new run does not come back here and
        // fork again.
        RunSelfAgain({"shell_tests", "--gtest_list_tests", "--gtest_filter=ApplicationRestart.*"});
    }
    // While the parent holds a write end too, the read loop below would never see the end of the
    // output.
    close(output[1]);
    std::string listed;
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
        listed.append(buffer, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(listed.find("ProgramRunsAgainWithItsArguments"), std::string::npos) << listed;
}

}  // namespace
}  // namespace identsrv

// identsrv binds libprotokit.so at start-up and refuses to start without it; without a window
// to open it says how to run headless.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A folder holding a copy of identsrv, so that its RPATH ($ORIGIN) finds only what we put there.
class ProgramCopy : public testing::Test {
  protected:
    void SetUp() override { fs::copy_file("identsrv", dir_ / "identsrv"); }
    RunResult RunCopy() { return RunCommand((dir_ / "identsrv").string()); }

    identsrv::test::TempFolder folder_{"start"};
    const fs::path& dir_ = folder_.path();
};

TEST(Startup, WithoutADisplayItPointsToHeadlessAndFails) {
    const RunResult r =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./identsrv");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("--headless"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("CalcCheckSum"), std::string::npos) << r.output;
}

TEST_F(ProgramCopy, RefusesToStartWithoutTheLibrary) {
    const RunResult r = RunCopy();
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("libprotokit.so"), std::string::npos) << r.output;
}

TEST_F(ProgramCopy, RefusesALibraryThatLacksAFunction) {
    fs::copy_file("test-fixtures/libprotokit_incomplete.so", dir_ / "libprotokit.so");
    const RunResult r = RunCopy();
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("BytesInCheckSum"), std::string::npos) << r.output;
}

}  // namespace

/*
 * Saves a project repeatedly in a forked process, kills that process after a random delay, and
 * checks what is left on disk. The parent first builds 10000 objects in the registry, keeping the
 * bytes of a save made at 5000. Each round puts those bytes back, so a readable file must hold
 * 5000 or 10000 objects. Counting happens in another fork, which leaves the parent's registry
 * intact for later writers.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/SafeFile.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "tests/registry/object_test_support.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

void AddObjects(int count, int first) {
    for (int i = first; i < first + count; ++i) {
        auto object = TTreeNodeData::Create();
        object->SetName("Объект " + std::to_string(i));
        object->SetPath("\\\\Группа " + std::to_string(i % 50) + "\\");
        object->ID().SetID(std::to_string(10000000 + i));
        object->SetPort(static_cast<uint16_t>(1 + i % 65000));
    }
}

// How many objects the file holds, read in a separate process whose registry is emptied first;
// -1 when it does not read.
int ObjectsInFile(const std::string& file) {
    const pid_t checker = fork();
    if (checker == 0) {
        TRegistryLifetime::DestroyObjects();
        int code = 255;
        try {
            TCSRProjectFile project;
            // An exit status carries only 8 bits, so the count travels in thousands: 10000 objects
            // leave as 10 and come back as 10000. The division drops any remainder, so 5999 would
            // also be reported as 5000.
            if (project.ReadProject(file)) code = AllObjects()->Count() / 1000;
        } catch (...) {
        }
        // Skips the exit handlers and stdio flushing that the child inherited from the test
        // process.
        _exit(code);
    }
    int status = 0;
    waitpid(checker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status) * 1000;
}

// A writer killed at any moment leaves the old project or the new one, never a broken file.
class ProjectSafeWriteTest : public test::RegistryTest {
  protected:
    // The log box keeps few entries: each of the objects that a checker destroys looks for
    // itself among them.
    ProjectSafeWriteTest() : RegistryTest(1'000) {}
};

TEST_F(ProjectSafeWriteTest, KilledWriterNeverLeavesABrokenProject) {
    const fs::path folder =
        fs::temp_directory_path() / ("identsrv-kill-" + TCustomProjectFile::NewGuidText());
    fs::create_directories(folder / "keys");
    SetPasswordKeyFolder(folder / "keys");
    const std::string file = (folder / "project.csr").string();

    TCSRProjectFile project;
    project.IgnoreDefaultPass = true;
    AddObjects(5000, 0);
    ASSERT_TRUE(project.WriteProject(file));
    const std::string before = ReadWholeFile(file);
    AddObjects(5000, 5000);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(project.WriteProject(file));
    const auto writeTime = std::chrono::steady_clock::now() - started;
    LogBox->Forget();

    std::mt19937 random(12345);
    // Delays run up to twice the measured save time, so a kill can land in the first save or a
    // later one.
    std::uniform_int_distribution<int64_t> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(writeTime * 2).count());
    for (int round = 0; round < 30; ++round) {
        WriteFileAtomically(file, before);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(ready[0]);
            const char go = 1;
            if (write(ready[1], &go, 1) != 1) _exit(1);
            // Runs until killed; even rounds start with a compressed save, odd ones with a plain
            // save.
            for (bool compressed = round % 2 == 0;; compressed = !compressed) {
                project.WriteWithCompress = compressed;
                project.WriteProject(file);
            }
        }
        // With the parent's copy of the write end closed, a writer that dies early makes the read
        // return 0 instead of blocking.
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(writer, SIGKILL);
        int status = 0;
        // Reaps the writer, so it is certainly gone before the file is checked.
        waitpid(writer, &status, 0);
        const int objects = ObjectsInFile(file);
        EXPECT_TRUE(objects == 5000 || objects == 10000) << "round " << round << ": " << objects;
        // Opening the project removed what the killed save left.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".project.csr."))
                << "round " << round << ": " << entry.path();
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace identsrv

// Atomic file replacement: new contents land whole, failures leave the old file and no litter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/SafeFile.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder under the system's temporary directory. The process id in its
// name keeps test processes that run side by side apart, and SetUp clears what an earlier run with
// the same id may have left.
class SafeFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("identsrv-safe-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts direct entries, folders included, without descending into them.
    size_t FilesInFolder() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    fs::path dir_;
};

TEST_F(SafeFileTest, ReplacesContentsAndKeepsPermissions) {
    const fs::path file = dir_ / "project.csr";
    WriteFileAtomically(file, "first");
    EXPECT_EQ(ReadWholeFile(file), "first");
    // A replacement that kept the default mode of a newly created file, such as 0644 or 0600,
    // would fail the permission check below.
    chmod(file.c_str(), 0640);
    const std::string big(3'000'000, '\x7F');
    WriteFileAtomically(file, big);
    EXPECT_EQ(ReadWholeFile(file), big);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFileAtomically(file, "");
    EXPECT_EQ(ReadWholeFile(file), "");
    EXPECT_EQ(FilesInFolder(), 1u) << "no temporary file is left";
}

TEST_F(SafeFileTest, FailedWriteLeavesTheOldFile) {
    const fs::path file = dir_ / "project.csr";
    WriteFileAtomically(file, "old");
    // A folder in the way of the rename: the write fails after the temporary file was written.
    const fs::path blocked = dir_ / "blocked";
    fs::create_directories(blocked / "inside");
    EXPECT_THROW(WriteFileAtomically(blocked, "new"), std::runtime_error);
    EXPECT_THROW(WriteFileAtomically(dir_ / "missing" / "file", "x"), std::runtime_error);
    EXPECT_EQ(ReadWholeFile(file), "old");
    // The two entries are project.csr and blocked; the folder inside blocked is not counted. A
    // temporary file left here by the failed rename would make three.
    EXPECT_EQ(FilesInFolder(), 2u);
    EXPECT_THROW(ReadWholeFile(dir_ / "nothing"), std::runtime_error);
}

// Leftovers of writers that ended go; a temporary file whose writer still holds its lock (another
// running copy saving the same file) and names of other patterns stay.
TEST_F(SafeFileTest, RemovesOnlyTheTemporaryFilesNoWriterHolds) {
    const fs::path file = dir_ / "p.csr";
    WriteFileAtomically(file, "project");
    for (const char* name : {".p.csr.a1B2c3", ".p.csr.ZZZZZZ", ".p.csr.held00", ".p.csr.abc",
                             ".p.csr.a1-2c3", ".q.csr.a1B2c3", "p.csr.a1B2c3"})
        WriteFileAtomically(dir_ / name, "part");
    const int held = open((dir_ / ".p.csr.held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    RemoveStaleTemporaryFiles(file);
    close(held);
    for (const char* gone : {".p.csr.a1B2c3", ".p.csr.ZZZZZZ"})
        EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
    for (const char* kept :
         {"p.csr", ".p.csr.held00", ".p.csr.abc", ".p.csr.a1-2c3", ".q.csr.a1B2c3", "p.csr.a1B2c3"})
        EXPECT_TRUE(fs::exists(dir_ / kept)) << kept;
}

// Another copy cleaning up while this one saves never takes the save's temporary file away.
TEST_F(SafeFileTest, CleaningUpBesideARunningWriteNeverBreaksIt) {
    const fs::path file = dir_ / "p.csr";
    const std::string bytes(256 * 1024, 'x');
    std::atomic<bool> done{false};
    std::thread cleaner([&] {
        while (!done.load()) RemoveStaleTemporaryFiles(file);
    });
    int failed = 0;
    for (int i = 0; i < 300; ++i) {
        try {
            WriteFileAtomically(file, bytes);
        } catch (const std::runtime_error&) {
            ++failed;
        }
    }
    done.store(true);
    cleaner.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ReadWholeFile(file), bytes);
    EXPECT_EQ(FilesInFolder(), 1u);
}

}  // namespace
}  // namespace identsrv

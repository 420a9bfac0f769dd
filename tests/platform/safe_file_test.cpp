// Atomic file replacement: new contents land whole, failures leave the old file and no litter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

}  // namespace
}  // namespace identsrv

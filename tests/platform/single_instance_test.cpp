// The single-instance lock: one holder at a time, released with its holder.
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, SecondHolderFindsTheLockTakenUntilTheFirstEnds) {
    test::TempFolder folder("lock");
    const fs::path file = folder.path() / "identsrv.lock";
    // Held in an optional so that reset can end the first holder in the middle of the test.
    std::optional<TSingleInstance> first(file);
    EXPECT_FALSE(first->AlreadyRunning());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    {
        // Both holders live in one process. A lock owned by the process as a whole, as fcntl
        // record locks are, would let the second one in.
        const TSingleInstance second(file);
        EXPECT_TRUE(second.AlreadyRunning());
    }
    first.reset();
    const TSingleInstance third(file);
    EXPECT_FALSE(third.AlreadyRunning());
}

TEST(SingleInstance, LockFileThatCannotBeOpenedIsAnErrorNamingIt) {
    test::TempFolder folder("lock");
    // The parent folder does not exist, so opening the file fails; the error text has to contain
    // the whole path.
    const fs::path file = folder.path() / "missing" / "identsrv.lock";
    try {
        const TSingleInstance instance(file);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
}

// Puts XDG_RUNTIME_DIR back as it was.
class RuntimeDirVariable : public testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string because later changes to the environment may invalidate the pointer
        // from getenv. An unset variable leaves saved_ empty, which TearDown turns back into
        // unset.
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(RuntimeDirVariable, LockFileLivesInTheRuntimeFolderOrElseInTheFallback) {
    // Only an absolute runtime folder is used. Unset, relative and empty values all lead to the
    // folder passed by the caller.
    const struct {
        const char* runtime;  // null: unset
        const char* expected;
    } cases[] = {
        {"/run/user/1000", "/run/user/1000/identsrv.lock"},
        {nullptr, "/data/identsrv/identsrv.lock"},
        {"relative/dir", "/data/identsrv/identsrv.lock"},
        {"", "/data/identsrv/identsrv.lock"},
    };
    for (const auto& c : cases) {
        if (c.runtime) {
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        EXPECT_EQ(TSingleInstance::LockFilePath("/data/identsrv"), fs::path(c.expected))
            << (c.runtime ? c.runtime : "(unset)");
    }
}

}  // namespace
}  // namespace identsrv

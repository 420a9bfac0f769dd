// The helper text files: the copy shipped beside the program goes into the user's data folder
// once, and the user's own file is never replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "project/HelperFiles.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HelperFiles, TheShippedCopyGoesInOnceAndTheUsersOwnStays) {
    test::TempFolder folder{"helper-files"};
    const fs::path data = folder.path() / "identsrv";
    const fs::path shipped = fs::read_symlink("/proc/self/exe").parent_path() / "options.txt";
    ASSERT_TRUE(fs::is_regular_file(shipped)) << "the build places the resources beside the tests";

    const fs::path file = HelperFile("options.txt", data);
    EXPECT_EQ(file, data / "options.txt");
    EXPECT_EQ(Contents(file), Contents(shipped));

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "Свой\r\n";
    EXPECT_EQ(Contents(HelperFile("options.txt", data)), "Свой\r\n");

    EXPECT_FALSE(fs::exists(HelperFile("no-such-helper.txt", data)));
}

}  // namespace
}  // namespace identsrv

// The saved lines of the command lines: kept beside the project, appended one by one, read back
// in the program's text encoding; a missing or unreadable file gives none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/model/SavedCommandLines.h"
#include "platform/SafeFile.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(SavedCommandLines, StoredLinesComeBackInOrderFromTheProjectsFolder) {
    test::TempFolder folder{"saved"};
    const fs::path project = folder.path() / "demo.csr";
    const TSavedCommandLines frame(project, TSavedCommandLines::kFrameFile);
    EXPECT_EQ(frame.Lines(), Lines{}) << "no file yet";

    frame.Store("FD 08 1F");
    frame.Store("ATD 123 ; звонок");
    EXPECT_EQ(frame.Lines(), (Lines{"FD 08 1F", "ATD 123 ; звонок"}));
    const fs::path file = folder.path() / "FrameCmdLines.txt";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadWholeFile(file), "FD 08 1F\r\nATD 123 ; \xE7\xE2\xEE\xED\xEE\xEA\r\n")
        << "Windows-1251, CR LF";
    EXPECT_EQ(TSavedCommandLines(project, TSavedCommandLines::kModemFile).Lines(), Lines{})
        << "the modem command line keeps its own file";
    EXPECT_EQ(TSavedCommandLines::Caption("FD 08"), "Вставить строку FD 08");
}

TEST(SavedCommandLines, AFolderInThePlaceOfTheFileGivesNoLinesAndAFailedStoreSaysSo) {
    test::TempFolder folder{"saved"};
    fs::create_directories(folder.path() / "ModemCmdLines.txt");
    const TSavedCommandLines modem(folder.path() / "demo.csr", TSavedCommandLines::kModemFile);
    EXPECT_EQ(modem.Lines(), Lines{});
    EXPECT_THROW(modem.Store("AT"), std::exception);
}

TEST(SavedCommandLines, EmptyHugeAndOverlongFilesShowABoundedMenuAndAreNeverWrittenOver) {
    test::TempFolder folder{"saved"};
    const fs::path file = folder.path() / "ModemCmdLines.txt";
    const TSavedCommandLines modem(folder.path() / "demo.csr", TSavedCommandLines::kModemFile);
    const auto write = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };

    write("");
    EXPECT_EQ(modem.Lines(), Lines{}) << "empty";
    modem.Store("AT");
    EXPECT_EQ(modem.Lines(), Lines{"AT"});

    // Binary bytes, a line far too long for a menu and more lines than a menu holds.
    std::string many = std::string(
                           "\0\xFF\x01"
                           "ATZ\r\n",
                           8) +
                       std::string(5000, 'A') + "\r\n";
    for (int i = 0; i < 500; ++i) many += "ATD" + std::to_string(i) + "\r\n";
    write(many);
    const Lines shown = modem.Lines();
    ASSERT_EQ(shown.size(), TSavedCommandLines::kMaxLines);
    EXPECT_EQ(shown[1], "ATD0") << "the overlong line is left out";
    for (const std::string& line : shown)
        EXPECT_LE(line.size(), TSavedCommandLines::kMaxLineLength);

    // Beyond 1 MiB the file is not read, and storing refuses rather than replace it.
    const std::string huge((1 << 20) + 1, 'A');
    write(huge);
    EXPECT_EQ(modem.Lines(), Lines{});
    EXPECT_THROW(modem.Store("AT"), std::runtime_error);
    EXPECT_EQ(fs::file_size(file), huge.size());
}

}  // namespace
}  // namespace identsrv

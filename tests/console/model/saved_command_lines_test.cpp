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

}  // namespace
}  // namespace identsrv

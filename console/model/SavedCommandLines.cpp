/*
 * Reads and extends a small text file of saved command lines beside the project file, going to the
 * disk on each call and keeping no lines in memory.
 */
#include "console/model/SavedCommandLines.h"

#include <exception>

#include "project/FileString.h"

namespace identsrv {

TSavedCommandLines::TSavedCommandLines(const std::filesystem::path& projectFile,
                                       const char* fileName)
    : FFile(projectFile.parent_path() / fileName) {}

std::vector<std::string> TSavedCommandLines::Lines() const {
    TTNDFileString file;
    try {
        if (std::filesystem::exists(FFile)) file.Read(FFile);
    } catch (const std::exception&) {
        // The saved lines are optional: a file that cannot be read leaves none.
        return {};
    }
    return {file.List.begin(), file.List.end()};
}

// Loads the earlier lines, adds the new one at the end and saves the whole list; a line saved
// twice appears twice.
void TSavedCommandLines::Store(const std::string& line) const {
    TTNDFileString file;
    for (const std::string& saved : Lines()) file.List.push_back(saved);
    file.List.push_back(line);
    file.Save(FFile);
}

}  // namespace identsrv

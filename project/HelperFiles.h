// The helper text files of the installation ("options.txt" and the like): read from the user's
// data folder, where a copy of the one shipped beside the program is put when none is there yet.
#pragma once

#include <filesystem>

namespace identsrv {

// The helper file name in dataFolder. When it is missing there and one is shipped beside the
// program (the build places the resources there), that one is copied in first; a copy that
// fails leaves the file missing, which its reader reports.
std::filesystem::path HelperFile(const char* name, const std::filesystem::path& dataFolder);

}  // namespace identsrv

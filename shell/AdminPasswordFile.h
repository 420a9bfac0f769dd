// The administrator password handed to the program in a file, so that it never shows on a
// command line: the file's first line without its line end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace identsrv {

class TCSRProjectFile;
class TFrontEnd;

// The longest first line taken as a password.
inline constexpr std::size_t kMaxPasswordLine = 1024;

// The first line of the file without "\n" or "\r\n"; nullopt with the reason in error when the
// file cannot be read or its first line is longer than kMaxPasswordLine.
std::optional<std::string> ReadAdminPasswordFile(const std::filesystem::path& file,
                                                 std::string& error);

// Grants the administrator level when the file's first line is the administrator password; the
// run goes on without the level otherwise, told through the front end. The password itself is
// never shown.
void GrantAdminLevel(TFrontEnd& frontEnd, TCSRProjectFile& project,
                     const std::string& passwordFile);

}  // namespace identsrv

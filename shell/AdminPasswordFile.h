// The administrator password handed to the headless server in a file, so that it never shows on
// a command line: the file's first line without its line end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace identsrv {

// The longest first line taken as a password.
inline constexpr std::size_t kMaxPasswordLine = 1024;

// The first line of the file without "\n" or "\r\n"; nullopt with the reason in error when the
// file cannot be read or its first line is longer than kMaxPasswordLine.
std::optional<std::string> ReadAdminPasswordFile(const std::filesystem::path& file,
                                                 std::string& error);

}  // namespace identsrv

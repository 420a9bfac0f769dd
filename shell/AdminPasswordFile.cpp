/*
 * Reads the first line of a file byte by byte, stopping one byte past the limit, so that an
 * overlong line is noticed without reading the rest.
 */
#include "shell/AdminPasswordFile.h"

#include <fstream>

namespace identsrv {

std::optional<std::string> ReadAdminPasswordFile(const std::filesystem::path& file,
                                                 std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "не удалось открыть файл " + file.string();
        return std::nullopt;
    }
    std::string line;
    char c;
    while (line.size() <= kMaxPasswordLine && in.get(c) && c != '\n') line += c;
    // Only bad() counts as a failure here: reaching the end merely sets eof and fail, so an empty
    // file gives an empty string, not an error.
    if (in.bad()) {
        error = "не удалось прочитать файл " + file.string();
        return std::nullopt;
    }
    if (line.size() > kMaxPasswordLine) {
        error = "первая строка файла " + file.string() + " слишком длинная";
        return std::nullopt;
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

}  // namespace identsrv

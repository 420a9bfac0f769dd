#include "console/model/SavedCommandLines.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "project/FileString.h"

namespace identsrv {

namespace {

// Far more than a person saves by hand: a larger file is no file of saved lines and is left alone.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{1} << 20;

// The lines of the file, none when it is missing; nothing when it is too large or cannot be
// read.
std::optional<std::deque<std::string>> ReadLines(const std::filesystem::path& file) {
    TTNDFileString text;
    try {
        std::error_code error;
        const bool exists = std::filesystem::exists(file, error);
        if (error) return std::nullopt;
        if (!exists) return text.List;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error || size > kMaxFileSize) return std::nullopt;
        text.Read(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::move(text.List);
}

}  // namespace

TSavedCommandLines::TSavedCommandLines(const std::filesystem::path& projectFile,
                                       const char* fileName)
    : FFile(projectFile.parent_path() / fileName) {}

std::vector<std::string> TSavedCommandLines::Lines() const {
    // The saved lines are optional: a file that cannot be read leaves none.
    const auto lines = ReadLines(FFile);
    if (!lines) return {};
    std::vector<std::string> shown;
    for (const std::string& line : *lines) {
        if (shown.size() == kMaxLines) break;
        if (line.size() <= kMaxLineLength) shown.push_back(line);
    }
    return shown;
}

void TSavedCommandLines::Store(const std::string& line) const {
    // A file that cannot be read is not written over: its lines would be lost.
    const auto lines = ReadLines(FFile);
    if (!lines) throw std::runtime_error("Не удалось открыть файл " + FFile.string());
    TTNDFileString file;
    file.List = *lines;
    file.List.push_back(line);
    file.Save(FFile);
}

}  // namespace identsrv

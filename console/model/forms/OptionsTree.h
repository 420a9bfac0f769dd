// The page tree of the server parameters dialog, read from "options.txt" in the user's data
// folder: a tree in text form, one entry a line, the tabs before an entry marking its level.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace identsrv {

struct TOptionsEntry {
    std::string Text;
    int Level = 0;

    bool operator==(const TOptionsEntry&) const = default;
};

class TOptionsTree {
  public:
    static constexpr const char* kFileName = "options.txt";
    // Far more than seven captions need: a larger file is no page tree and is not read.
    static constexpr size_t kMaxFileSize = size_t{64} << 10;

    // The entries of the file, in file order; blank lines are no entries. A file that is
    // missing, no regular file, larger than kMaxFileSize or unreadable raises
    // std::runtime_error "Не удалось открыть файл " and its path.
    static std::vector<TOptionsEntry> Read(const std::filesystem::path& file);
};

}  // namespace identsrv

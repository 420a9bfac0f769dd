// The saved lines of the console's two command lines: the modem command line keeps them in
// "ModemCmdLines.txt", the frame monitor's input line in "FrameCmdLines.txt", both in the folder
// of the project file, one saved line a line, in the encoding of the program's text files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace identsrv {

class TSavedCommandLines {
  public:
    static constexpr const char* kModemFile = "ModemCmdLines.txt";
    static constexpr const char* kFrameFile = "FrameCmdLines.txt";

    // projectFile: the project whose folder keeps the file; fileName: one of the two above.
    TSavedCommandLines(const std::filesystem::path& projectFile, const char* fileName);

    // The menu shows at most this many lines, each at most this long (longer ones are left out).
    static constexpr size_t kMaxLines = 100;
    static constexpr size_t kMaxLineLength = 1024;

    // The saved lines; none when the file is missing, larger than 1 MiB or cannot be read.
    std::vector<std::string> Lines() const;
    // Appends a line to the file, made when missing. Throws std::runtime_error naming the file
    // when it cannot be read or written.
    void Store(const std::string& line) const;

    // The caption of a saved line's menu entry.
    static std::string Caption(const std::string& line) { return "Вставить строку " + line; }

  private:
    const std::filesystem::path FFile;
};

}  // namespace identsrv

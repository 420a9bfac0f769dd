#include "console/model/forms/OptionsTree.h"

#include <stdexcept>
#include <string_view>

#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "platform/TextForms.h"

namespace identsrv {

std::vector<TOptionsEntry> TOptionsTree::Read(const std::filesystem::path& file) {
    std::string bytes;
    std::error_code error;
    try {
        if (!std::filesystem::is_regular_file(file, error)) throw std::runtime_error("no file");
        bytes = ReadWholeFile(file, kMaxFileSize);
    } catch (const std::exception&) {
        throw std::runtime_error("Не удалось открыть файл " + file.string());
    }
    const std::string text = DecodeFileText(bytes);
    std::vector<TOptionsEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        int level = 0;
        while (!line.empty() && line.front() == '\t') {
            line.remove_prefix(1);
            ++level;
        }
        const std::string_view caption = TrimBlanks(line);
        if (!caption.empty()) entries.push_back({std::string(caption), level});
    }
    return entries;
}

}  // namespace identsrv

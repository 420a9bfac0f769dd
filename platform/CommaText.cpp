#include "platform/CommaText.h"

namespace identsrv {

namespace {

// A character from U+0001 to U+0020 (U+0000 ends the text and is never seen here).
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool NeedsQuotes(std::string_view item) {
    for (char c : item) {
        if (IsBlank(c) || c == '"' || c == ',') return true;
    }
    return false;
}

}  // namespace

std::string WriteCommaText(const std::vector<std::string>& items) {
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        const std::string& item = items[i];
        if (!NeedsQuotes(item)) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::vector<std::string> ReadCommaText(std::string_view text) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> items;
    size_t p = 0;
    const size_t end = text.size();
    auto skipBlanks = [&] {
        while (p < end && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < end) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < end) {
                if (text[p] == '"') {
                    if (p + 1 < end && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;  // the closing quote
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < end && !IsBlank(text[p]) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < end && text[p] == ',') {
            if (p + 1 == end) items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

std::string InlineCommaText(std::string_view text) {
    std::string line;
    for (const std::string& item : ReadCommaText(text)) line.append(item).append(1, ' ');
    return line;
}

}  // namespace identsrv

/*
 * Writes lists of strings as comma text and reads them back. Writing decides item by item whether
 * quotes are needed. Reading is a single pass with one position, which alternates between taking
 * an item and skipping the blanks and the comma after it, and fills strings already present in the
 * caller's list before adding new ones.
 */
#include "platform/CommaText.h"

namespace identsrv {

namespace {

// A character from U+0001 to U+0020 (U+0000 ends the text and is never seen here).
bool IsBlank(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as blanks, breaking UTF-8 letters apart.
    return static_cast<unsigned char>(c) <= 0x20;
}

bool NeedsQuotes(std::string_view item) {
    for (char c : item) {
        if (IsBlank(c) || c == '"' || c == ',') return true;
    }
    return false;
}

}  // namespace

void AppendCommaItem(std::string& text, std::string_view item) {
    if (!NeedsQuotes(item)) {
        text += item;
        return;
    }
    text += '"';
    for (size_t at = 0;;) {
        const size_t quote = item.find('"', at);
        // Copies up to and including the next quote; the line that adds a quote below then doubles
        // it, so a"b becomes "a""b".
        text.append(item.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
        if (quote == std::string_view::npos) break;
        text += '"';
        at = quote + 1;
    }
    text += '"';
}

std::string WriteCommaText(const std::vector<std::string>& items) {
    // Unquoted, this list would give an empty text, which reads back as no items at all.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        AppendCommaItem(text, items[i]);
    }
    return text;
}

std::vector<std::string> ReadCommaText(std::string_view text) {
    std::vector<std::string> items;
    ReadCommaText(text, items);
    return items;
}

// text must not view a string held in items, because those strings are overwritten while text is
// still being read.
void ReadCommaText(std::string_view text, std::vector<std::string>& items) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    size_t count = 0;
    // The next item, reusing the storage an earlier text left.
    auto next = [&]() -> std::string& {
        if (count == items.size()) items.emplace_back();
        std::string& item = items[count++];
        item.clear();
        return item;
    };
    size_t p = 0;
    const size_t end = text.size();
    auto skipBlanks = [&] {
        while (p < end && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < end) {
        // The reference holds only until next() is called again, as growing the list may move its
        // strings.
        std::string& item = next();
        if (text[p] == '"') {
            ++p;
            while (p < end) {
                const size_t quote = text.find('"', p);
                const size_t stop = quote == std::string_view::npos ? end : quote;
                item.append(text.substr(p, stop - p));
                p = stop;
                if (p == end) break;
                if (p + 1 < end && text[p + 1] == '"') {
                    item += '"';
                    p += 2;
                    continue;
                }
                ++p;  // the closing quote
                break;
            }
        } else {
            // At a comma the item comes out empty, which is how "a,,b" yields its middle item; the
            // comma is consumed below, so the loop still advances.
            const size_t start = p;
            while (p < end && !IsBlank(text[p]) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        skipBlanks();
        if (p < end && text[p] == ',') {
            // Tested before the blanks after the comma are skipped, so "a," gains an empty item
            // and "a, " does not.
            if (p + 1 == end) next();
            ++p;
            skipBlanks();
        }
    }
    // Drops strings left over from an earlier, longer list.
    items.resize(count);
}

std::string InlineCommaText(std::string_view text) {
    std::string line;
    for (const std::string& item : ReadCommaText(text)) line.append(item).append(1, ' ');
    return line;
}

}  // namespace identsrv

#include "registry/PackedTexts.h"

#include <algorithm>
#include <cstdint>

namespace identsrv::packed {

namespace {

// Reads the length at p and moves p behind it.
size_t ReadLength(const char*& p) {
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<uint8_t>(*p++);
        length |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return length;
    }
}

size_t LengthSize(size_t length) {
    size_t size = 1;
    for (; length >= 0x80; length >>= 7) ++size;
    return size;
}

char* WriteLength(char* out, size_t length) {
    for (; length >= 0x80; length >>= 7) *out++ = static_cast<char>((length & 0x7F) | 0x80);
    *out++ = static_cast<char>(length);
    return out;
}

}  // namespace

std::string_view Get(const char* data, size_t index) {
    if (!data) return {};
    for (size_t i = 0;; ++i) {
        const size_t length = ReadLength(data);
        if (i == index) return {data, length};
        data += length;
    }
}

std::unique_ptr<char[]> Set(const char* data, std::span<std::string_view> views, size_t index,
                            std::string_view value) {
    size_t size = 0;
    bool empty = true;
    for (size_t i = 0; i < views.size(); ++i) {
        std::string_view text;
        if (data) {
            const size_t length = ReadLength(data);
            text = {data, length};
            data += length;
        }
        if (i == index) text = value;
        views[i] = text;
        size += LengthSize(text.size()) + text.size();
        empty = empty && text.empty();
    }
    if (empty) return nullptr;
    // The views stay valid until the old block goes, after this returns.
    auto made = std::make_unique_for_overwrite<char[]>(size);
    char* out = made.get();
    for (const std::string_view text : views) {
        out = WriteLength(out, text.size());
        out = std::copy(text.begin(), text.end(), out);
    }
    return made;
}

}  // namespace identsrv::packed

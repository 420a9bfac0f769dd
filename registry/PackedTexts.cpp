#include "registry/PackedTexts.h"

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

void AppendLength(std::string& out, size_t length) {
    while (length >= 0x80) {
        out += static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    out += static_cast<char>(length);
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

std::unique_ptr<char[]> Set(const char* data, size_t count, size_t index, std::string_view value) {
    std::string block;
    bool empty = true;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view text = i == index ? value : Get(data, i);
        AppendLength(block, text.size());
        block += text;
        empty = empty && text.empty();
    }
    if (empty) return nullptr;
    auto made = std::make_unique_for_overwrite<char[]>(block.size());
    block.copy(made.get(), block.size());
    return made;
}

}  // namespace identsrv::packed

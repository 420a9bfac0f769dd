#include "project/ProjectContainer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/Encoding.h"
#include "platform/Utf8.h"

namespace identsrv {

namespace {

constexpr size_t kChunk = 256 * 1024;

bool HasZlibHeader(std::string_view data) {
    if (data.size() < 2) return false;
    const auto cmf = static_cast<uint8_t>(data[0]);
    const auto flg = static_cast<uint8_t>(data[1]);
    return (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

bool HasGzipHeader(std::string_view data) {
    return data.size() >= 3 && static_cast<uint8_t>(data[0]) == 0x1F &&
           static_cast<uint8_t>(data[1]) == 0x8B && static_cast<uint8_t>(data[2]) == Z_DEFLATED;
}

enum class TInflateResult { Done, NotDeflate, TooLarge };

// Inflates the whole of data with the given window bits; Done only when the stream ended and,
// for a bare deflate stream, no input is left over.
TInflateResult Inflate(std::string_view data, int windowBits, size_t limit, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) throw TContainerError("zlib: нет памяти");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
    size_t remaining = data.size() - stream.avail_in;
    out.clear();
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0 && remaining > 0) {
            const size_t next = std::min<size_t>(remaining, UINT32_MAX);
            stream.avail_in = static_cast<uInt>(next);
            remaining -= next;
        }
        const size_t used = out.size();
        if (used >= limit) {
            inflateEnd(&stream);
            return TInflateResult::TooLarge;
        }
        const size_t room = std::min(kChunk, limit + 1 - used);
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0) break;
    }
    const bool leftover = stream.avail_in > 0 || remaining > 0;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return TInflateResult::NotDeflate;
    if (out.size() > limit) return TInflateResult::TooLarge;
    if (windowBits < 0 && leftover) return TInflateResult::NotDeflate;
    return TInflateResult::Done;
}

[[noreturn]] void TooLarge(size_t limit) {
    throw TContainerError("распакованные данные больше " + std::to_string(limit >> 20) +
                          " МиБ: файл повреждён или не является проектом");
}

}  // namespace

std::optional<std::string> InflateProjectData(std::string_view data, size_t limit) {
    std::string out;
    const bool headed = HasZlibHeader(data) || HasGzipHeader(data);
    // 15 + 32: a zlib stream or a gzip member, told apart by their headers.
    switch (Inflate(data, 15 + 32, limit, out)) {
        case TInflateResult::Done:
            return out;
        case TInflateResult::TooLarge:
            TooLarge(limit);
        case TInflateResult::NotDeflate:
            break;
    }
    if (headed) throw TContainerError("сжатые данные повреждены или обрезаны");
    switch (Inflate(data, -15, limit, out)) {
        case TInflateResult::Done:
            return out;
        case TInflateResult::TooLarge:
            TooLarge(limit);
        case TInflateResult::NotDeflate:
            break;
    }
    return std::nullopt;
}

std::string DeflateProjectData(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw TContainerError("zlib: нет памяти");
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw TContainerError("zlib: ошибка сжатия");
    return out;
}

std::string DecodeProjectText(std::string_view bytes) {
    TFileEncoding encoding = TFileEncoding::Ansi;
    std::string text = DecodeFileText(bytes, &encoding);
    if (encoding == TFileEncoding::Utf8 && !IsValidUtf8(text))
        throw TContainerError("текст не в кодировке UTF-8, указанной в начале файла");
    if ((encoding == TFileEncoding::Utf16LE || encoding == TFileEncoding::Utf16BE) &&
        bytes.size() % 2 != 0)
        throw TContainerError("текст в кодировке UTF-16 обрезан");
    return text;
}

std::string EncodeProjectText(std::string_view text) {
    return EncodeProjectText([text](const auto& put) { put(text); });
}

std::string EncodeProjectText(const TTextPieces& pieces) {
    bool lossless = true;
    std::string bytes;
    pieces([&](std::string_view piece) {
        if (lossless) AppendUtf8AsCp1251(bytes, piece, &lossless);
    });
    if (lossless) return bytes;
    bytes = EncodeFileText({}, TFileEncoding::Utf8);
    pieces([&](std::string_view piece) { bytes += piece; });
    return bytes;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const auto& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace identsrv

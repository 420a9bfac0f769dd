#include "platform/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/Utf8.h"

namespace identsrv {

namespace {

// One iconv conversion. A sequence the source cannot decode, or the target cannot encode, is
// handed to onBad with the remaining input; it appends a replacement and says how many input
// bytes it consumed.
template <typename OnBad>
std::string Convert(const char* to, const char* from, std::string_view in, OnBad onBad) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string out;
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            const size_t used = onBad(std::string_view(inPtr, inLeft), out);
            inPtr += used;
            inLeft -= used;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

}  // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
    // 0x98 is the one byte without a character in the code page; it stays U+0098.
    return Convert("UTF-8", "WINDOWS-1251", bytes, [](std::string_view rest, std::string& out) {
        out += static_cast<char>(0xC2);
        out += rest[0];
        return size_t{1};
    });
}

std::string Utf8ToCp1251(std::string_view text, bool* lossless) {
    if (lossless) *lossless = true;
    return Convert("WINDOWS-1251", "UTF-8", text,
                   [lossless](std::string_view rest, std::string& out) {
                       const size_t n = FirstUtf8Char(rest).Length;
                       if (n == 1) {
                           out += rest[0];
                       } else if (rest.starts_with("\xC2\x98")) {
                           // U+0098, which Cp1251ToUtf8 makes of the byte without a character.
                           out += '\x98';
                       } else {
                           out += '?';
                           if (lossless) *lossless = false;
                       }
                       return n;
                   });
}

std::string Utf16ToUtf8(const char16_t* text) {
    return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

std::string Utf16ToUtf8(std::u16string_view text) {
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return Convert("UTF-8", "UTF-16LE", bytes, [](std::string_view, std::string& out) {
        out += "\xEF\xBF\xBD";
        return size_t{2};
    });
}

std::u16string Utf8ToUtf16(std::string_view text) {
    const std::string bytes =
        Convert("UTF-16LE", "UTF-8", text, [](std::string_view rest, std::string& out) {
            out += "\xFD\xFF";
            return FirstUtf8Char(rest).Length;
        });
    std::u16string result(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return result;
}

std::string DecodeFileText(std::string_view bytes, TFileEncoding* found) {
    TFileEncoding encoding = TFileEncoding::Ansi;
    std::string text;
    if (bytes.starts_with(kUtf8Bom)) {
        encoding = TFileEncoding::Utf8;
        text = bytes.substr(kUtf8Bom.size());
    } else if (bytes.starts_with(kUtf16LEBom) || bytes.starts_with(kUtf16BEBom)) {
        const bool little = bytes.starts_with(kUtf16LEBom);
        encoding = little ? TFileEncoding::Utf16LE : TFileEncoding::Utf16BE;
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const auto a = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto b = static_cast<unsigned char>(bytes[3 + 2 * i]);
            units[i] = static_cast<char16_t>(little ? a | b << 8 : a << 8 | b);
        }
        text = Utf16ToUtf8(units);
    } else {
        text = Cp1251ToUtf8(bytes);
    }
    if (found) *found = encoding;
    return text;
}

std::string EncodeFileText(std::string_view text, TFileEncoding encoding, bool* lossless) {
    if (lossless) *lossless = true;
    switch (encoding) {
        case TFileEncoding::Ansi:
            return Utf8ToCp1251(text, lossless);
        case TFileEncoding::Utf8:
            return std::string(kUtf8Bom) + std::string(text);
        case TFileEncoding::Utf16LE:
        case TFileEncoding::Utf16BE: {
            const bool little = encoding == TFileEncoding::Utf16LE;
            std::string out(little ? kUtf16LEBom : kUtf16BEBom);
            for (char16_t unit : Utf8ToUtf16(text)) {
                const char lo = static_cast<char>(unit & 0xFF);
                const char hi = static_cast<char>(unit >> 8);
                out += little ? lo : hi;
                out += little ? hi : lo;
            }
            return out;
        }
    }
    return {};
}

}  // namespace identsrv

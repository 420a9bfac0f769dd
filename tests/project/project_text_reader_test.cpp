// Reading the record text of a project file a line at a time, across the pieces it is read in.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "project/ProjectContainer.h"
#include "project/ProjectFile.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// The bytes as one deflate stream with the given window bits: 15 zlib, 31 gzip, -15 bare.
std::string Deflate(std::string_view bytes, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A text of a few pieces whose lines hold characters of one to four bytes, end in CR LF, CR or
// LF and are sometimes empty; shift moves everything against the boundaries of the pieces.
std::string LongText(size_t shift, bool withinCp1251) {
    const char* const words[] = {"Object", "жёлтый", "€№", withinCp1251 ? "«»" : "😀中"};
    const char* const breaks[] = {"\r\n", "\r", "\n", "\r\n\r\n"};
    std::string text(shift, 'x');
    for (size_t i = 0; text.size() < 2 * TByteSource::kChunk + 100; ++i) {
        text += words[i % 4];
        text += std::string(i % 7, ',');
        text += breaks[i % 4];
    }
    return text;
}

std::vector<std::string> ReadLines(TProjectTextReader& reader) {
    std::vector<std::string> lines;
    for (std::string line; reader.NextLine(line);) lines.push_back(line);
    return lines;
}

struct TEncoding {
    const char* Name;
    std::function<std::string(std::string_view)> Bytes;
    bool WithinCp1251;
};

const TEncoding kEncodings[] = {
    {"cp1251", [](std::string_view t) { return Utf8ToCp1251(t); }, true},
    {"utf8", [](std::string_view t) { return EncodeFileText(t, TFileEncoding::Utf8); }, false},
    {"utf16le", [](std::string_view t) { return EncodeFileText(t, TFileEncoding::Utf16LE); },
     false},
    {"utf16be", [](std::string_view t) { return EncodeFileText(t, TFileEncoding::Utf16BE); },
     false},
};

// Every encoding, plain with the text shifted against the pieces and in every container: the
// lines are those of the whole text, from memory and from a file, and again after a rewind.
TEST(ProjectTextReader, GivesTheLinesOfTheWholeTextAcrossPieces) {
    const fs::path file = fs::temp_directory_path() /
                          ("identsrv-reader-" + TCustomProjectFile::NewGuidText() + ".csr");
    const struct {
        const char* Name;
        int WindowBits;  // 0: plain
        size_t Shift;
    } forms[] = {{"plain", 0, 0}, {"plain", 0, 1}, {"plain", 0, 2},    {"plain", 0, 3},
                 {"zlib", 15, 0}, {"gzip", 31, 0}, {"deflate", -15, 0}};
    for (const TEncoding& encoding : kEncodings) {
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(encoding.Name) + " " + form.Name + " " +
                         std::to_string(form.Shift));
            const std::string text = LongText(form.Shift, encoding.WithinCp1251);
            const std::string plain = encoding.Bytes(text);
            const std::string bytes =
                form.WindowBits == 0 ? plain : Deflate(plain, form.WindowBits);
            const auto expected = SplitTextLines(text);
            TMemorySource memory(bytes);
            TProjectTextReader fromMemory(memory);
            EXPECT_EQ(fromMemory.Compressed(), form.WindowBits != 0);
            EXPECT_TRUE(ReadLines(fromMemory) == expected);
            fromMemory.Rewind();
            EXPECT_TRUE(ReadLines(fromMemory) == expected);
            if (form.Shift != 0) continue;
            WriteFileAtomically(file, bytes);
            TFileSource source(file);
            TProjectTextReader fromFile(source);
            EXPECT_TRUE(ReadLines(fromFile) == expected);
        }
    }
    fs::remove(file);
}

// Damage far into a file is found when reading reaches it, not before.
TEST(ProjectTextReader, DamageBeyondTheFirstPieceRaisesWhenReached) {
    const std::string text = LongText(0, true);
    const std::string zlib = Deflate(text, 15);
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"truncated zlib", zlib.substr(0, zlib.size() * 3 / 4)},
        {"bad UTF-8", "\xEF\xBB\xBF" + text + "\xC0\xAF\r\n"},
        {"UTF-8 cut at the end", "\xEF\xBB\xBF" + text + "\xD0"},
        {"odd UTF-16", EncodeFileText(text, TFileEncoding::Utf16LE) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemorySource source(c.Bytes);
        TProjectTextReader reader(source);
        std::string line;
        ASSERT_TRUE(reader.NextLine(line));
        EXPECT_THROW(ReadLines(reader), TContainerError);
    }
}

}  // namespace
}  // namespace identsrv

#include "project/ProjectContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/Encoding.h"
#include "platform/Utf8.h"

namespace identsrv {

namespace {

bool HasZlibHeader(std::string_view data) {
    if (data.size() < 2) return false;
    const auto cmf = static_cast<uint8_t>(data[0]);
    const auto flg = static_cast<uint8_t>(data[1]);
    // The low four bits of the first byte are the method, the high four the window size, and both
    // bytes as one number must divide by 31. For 78 9C that is 120 * 256 + 156 = 30876 = 31 * 996.
    return (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

bool HasGzipHeader(std::string_view data) {
    return data.size() >= 3 && static_cast<uint8_t>(data[0]) == 0x1F &&
           static_cast<uint8_t>(data[1]) == 0x8B && static_cast<uint8_t>(data[2]) == Z_DEFLATED;
}

// 15 + 32: a zlib stream or a gzip member, told apart by their headers; -15: a bare deflate stream.
constexpr int kHeadedWindowBits = 15 + 32;
constexpr int kBareWindowBits = -15;

[[noreturn]] void TooLarge(size_t limit) {
    // The shift turns bytes into whole MiB for the message, rounding down.
    throw TContainerError("распакованные данные больше " + std::to_string(limit >> 20) +
                          " МиБ: файл повреждён или не является проектом");
}

[[noreturn]] void Damaged() {
    throw TContainerError("сжатые данные повреждены или обрезаны");
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

}  // namespace

std::string_view TMemorySource::Next() {
    // FAt stops at the size of the data, where substr still is valid and gives the empty piece
    // that means the end.
    const std::string_view piece = FBytes.substr(FAt, kChunk);
    FAt += piece.size();
    return piece;
}

TFileSource::TFileSource(const std::filesystem::path& file) : FFile(file) {
    FDescriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (FDescriptor < 0 || fstat(FDescriptor, &info) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        // errno is saved first because close may change it.
        const int error = errno;
        if (FDescriptor >= 0) close(FDescriptor);
        throw std::runtime_error(file.string() +
                                 ": не удалось открыть файл: " + std::strerror(error));
    }
    FSize = static_cast<uint64_t>(info.st_size);
}

TFileSource::~TFileSource() {
    close(FDescriptor);
}

std::string_view TFileSource::Next() {
    FBuffer.resize(kChunk);
    size_t filled = 0;
    // Short reads are joined until the chunk is full, so a piece is shorter than kChunk only at
    // the end of the file. The header tests on the first piece rely on this to see all the leading
    // bytes there are.
    while (filled < kChunk) {
        const ssize_t n = read(FDescriptor, FBuffer.data() + filled, kChunk - filled);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(FFile.string() + ": ошибка чтения: " + std::strerror(errno));
        }
        filled += static_cast<size_t>(n);
    }
    return std::string_view(FBuffer.data(), filled);
}

void TFileSource::Rewind() {
    if (lseek(FDescriptor, 0, SEEK_SET) != 0)
        throw std::runtime_error(FFile.string() + ": ошибка чтения: " + std::strerror(errno));
}

// Inflates the bytes of a source a piece at a time.
class TInflateStream {
  public:
    // Damaged and TooLarge are results and not exceptions because, while probing, damaged data
    // only means that the bytes are not this kind of stream.
    enum class TStep { Piece, End, Damaged, TooLarge };

    TInflateStream(TByteSource& source, int windowBits, size_t limit)
        : FSource(source), FWindowBits(windowBits), FLimit(limit), FOut(TByteSource::kChunk, '\0') {
        if (inflateInit2(&FStream, windowBits) != Z_OK) throw TContainerError("zlib: нет памяти");
    }
    ~TInflateStream() { inflateEnd(&FStream); }
    TInflateStream(const TInflateStream&) = delete;
    TInflateStream& operator=(const TInflateStream&) = delete;

    // The next piece of inflated bytes into piece. End only once the stream ended and, for a
    // bare deflate stream, no input is left over.
    TStep Step(std::string_view& piece) {
        while (!FEnded) {
            // New input is fetched only when zlib has used up the previous piece, since next_in
            // points into the source's buffer. After an empty piece the source is not asked again,
            // but inflate still runs to hand out what it holds back.
            if (FStream.avail_in == 0 && !FSourceEnded) {
                const std::string_view in = FSource.Next();
                FSourceEnded = in.empty();
                FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
                FStream.avail_in = static_cast<uInt>(in.size());
            }
            FStream.next_out = reinterpret_cast<Bytef*>(FOut.data());
            FStream.avail_out = static_cast<uInt>(FOut.size());
            const int status = inflate(&FStream, Z_NO_FLUSH);
            const size_t produced = FOut.size() - FStream.avail_out;
            FTotal += produced;
            // Checked before the piece is handed out, so a small file that expands enormously is
            // stopped after at most one output buffer beyond the limit.
            if (FTotal > FLimit) return TStep::TooLarge;
            if (status == Z_STREAM_END) {
                FEnded = true;
                // A bare stream has no header or checksum, so arbitrary bytes may happen to form a
                // short valid one; leftover input exposes that. After a zlib or gzip stream,
                // further bytes are ignored.
                if (FWindowBits < 0 && (FStream.avail_in > 0 || !FSource.Next().empty()))
                    return TStep::Damaged;
            } else if (status == Z_BUF_ERROR) {
                // Z_BUF_ERROR only says that no progress was possible. It means a cut stream when
                // the source is exhausted too; otherwise the loop fetches more input.
                if (FStream.avail_in == 0 && FSourceEnded) return TStep::Damaged;
            } else if (status != Z_OK) {
                return TStep::Damaged;
            }
            // A step may yield no output, for example after reading only a header. The loop then
            // goes on, because an empty piece would look like the end to callers of Next.
            if (produced > 0) {
                piece = std::string_view(FOut.data(), produced);
                return TStep::Piece;
            }
        }
        return TStep::End;
    }

    // The same, raising TContainerError for damaged data or output beyond the limit.
    std::string_view Next() {
        std::string_view piece;
        switch (Step(piece)) {
            case TStep::Piece:
                return piece;
            case TStep::End:
                return {};
            case TStep::Damaged:
                // Damaged and TooLarge throw and do not return, so these cases cannot fall
                // through.
                Damaged();
            case TStep::TooLarge:
                TooLarge(FLimit);
        }
        return {};
    }

  private:
    TByteSource& FSource;
    const int FWindowBits;
    const size_t FLimit;
    z_stream FStream{};
    std::string FOut;
    size_t FTotal = 0;
    bool FSourceEnded = false;
    bool FEnded = false;
};

// Decodes the bytes of a record text to UTF-8 a piece at a time: the byte-order mark of the first
// piece selects UTF-8 or UTF-16, otherwise the bytes are Windows-1251. A character cut by the end
// of a piece waits for the next one.
class TTextDecoder {
  public:
    // Appends the text of the next piece of bytes to text.
    void Decode(std::string_view bytes, std::string& text) {
        if (!FEncoding) {
            FPending.append(bytes);
            // Three bytes are needed to recognise the longest mark. If the first piece is just EF,
            // it waits here until BB BF arrive.
            if (FPending.size() < kUtf8Bom.size()) return;
            const std::string head = std::exchange(FPending, {});
            DecodeWhole(AfterMark(head), text, false);
        } else if (!FPending.empty()) {
            // FPending is emptied before decoding because DecodeWhole puts the next incomplete
            // character there.
            const std::string joined = std::exchange(FPending, {}).append(bytes);
            DecodeWhole(joined, text, false);
        } else {
            DecodeWhole(bytes, text, false);
        }
    }

    // Appends what waits at the end of the bytes; raises TContainerError for a text cut short.
    void Finish(std::string& text) {
        const std::string rest = std::exchange(FPending, {});
        // A text of fewer than three bytes gets here with its encoding still undecided, so the
        // mark is looked for now: FF FE alone is an empty UTF-16 text.
        if (!FEncoding) {
            DecodeWhole(AfterMark(rest), text, true);
        } else if (!rest.empty()) {
            DecodeWhole(rest, text, true);
        }
    }

  private:
    // Sets the encoding by the byte-order mark at the start of bytes and returns what follows it.
    std::string_view AfterMark(std::string_view bytes) {
        // Without a mark this choice stands, and it holds for all later pieces.
        FEncoding = TFileEncoding::Ansi;
        for (const auto& [mark, encoding] : {std::pair{kUtf8Bom, TFileEncoding::Utf8},
                                             std::pair{kUtf16LEBom, TFileEncoding::Utf16LE},
                                             std::pair{kUtf16BEBom, TFileEncoding::Utf16BE}}) {
            if (bytes.starts_with(mark)) {
                FEncoding = encoding;
                return bytes.substr(mark.size());
            }
        }
        return bytes;
    }

    // Appends the text of bytes; a character cut short at their end waits in FPending unless
    // they are the last.
    void DecodeWhole(std::string_view bytes, std::string& text, bool last) {
        switch (*FEncoding) {
            case TFileEncoding::Ansi:
                AppendCp1251AsUtf8(text, bytes);
                return;
            case TFileEncoding::Utf8: {
                // cut is the number of bytes at the end that belong to an unfinished character.
                // They wait for the next piece, but at the end of the text they are an error.
                const size_t cut = CutUtf8Tail(bytes);
                if ((last && cut > 0) || !IsValidUtf8(bytes.substr(0, bytes.size() - cut)))
                    throw TContainerError("текст не в кодировке UTF-8, указанной в начале файла");
                text.append(bytes.substr(0, bytes.size() - cut));
                FPending = bytes.substr(bytes.size() - cut);
                return;
            }
            case TFileEncoding::Utf16LE:
            case TFileEncoding::Utf16BE: {
                if (last && bytes.size() % 2 != 0)
                    throw TContainerError("текст в кодировке UTF-16 обрезан");
                const bool little = *FEncoding == TFileEncoding::Utf16LE;
                // The division leaves out an odd last byte. Of 5 bytes, 2 units are decoded and 1
                // byte waits; if the second unit is a high surrogate it is taken back, and 3 bytes
                // wait.
                std::u16string units(bytes.size() / 2, u'\0');
                for (size_t i = 0; i < units.size(); ++i) {
                    const auto a = static_cast<unsigned char>(bytes[2 * i]);
                    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
                    // The shift binds tighter than the bitwise or: 41 04 in little-endian and 04
                    // 41 in big-endian order both give 0x0441.
                    units[i] = static_cast<char16_t>(little ? a | b << 8 : a << 8 | b);
                }
                // A high surrogate at the end waits for its partner.
                if (!last && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF)
                    units.pop_back();
                text += Utf16ToUtf8(units);
                FPending = bytes.substr(units.size() * 2);
                return;
            }
        }
    }

    std::optional<TFileEncoding> FEncoding;
    std::string FPending;
};

TProjectTextReader::TProjectTextReader(TByteSource& source, size_t limit, size_t lineLimit)
    : FSource(source), FLimit(limit), FLineLimit(lineLimit) {
    const std::string_view head = FSource.Next();
    if (HasZlibHeader(head) || HasGzipHeader(head)) {
        FWindowBits = kHeadedWindowBits;
    } else {
        FSource.Rewind();
        TInflateStream probe(FSource, kBareWindowBits, FLimit);
        std::string_view piece;
        for (;;) {
            const auto step = probe.Step(piece);
            if (step == TInflateStream::TStep::TooLarge) TooLarge(FLimit);
            if (step == TInflateStream::TStep::Damaged) break;
            if (step == TInflateStream::TStep::End) {
                FWindowBits = kBareWindowBits;
                break;
            }
        }
    }
    Rewind();
}

TProjectTextReader::~TProjectTextReader() = default;

bool TProjectTextReader::Compressed() const {
    return FWindowBits.has_value();
}

void TProjectTextReader::Rewind() {
    FSource.Rewind();
    FInflater.reset();
    if (FWindowBits) FInflater = std::make_unique<TInflateStream>(FSource, *FWindowBits, FLimit);
    FDecoder = std::make_unique<TTextDecoder>();
    FText.clear();
    FAt = 0;
    FAfterCR = false;
    FLineNumber = 0;
}

std::string_view TProjectTextReader::NextBytes() {
    return FInflater ? FInflater->Next() : FSource.Next();
}

bool TProjectTextReader::NextText() {
    // A missing decoder marks that the end was reached and Finish has run; only Rewind makes
    // reading possible again.
    if (!FDecoder) return false;
    FText.clear();
    FAt = 0;
    // A piece can decode to nothing, such as a lone mark or part of a character, so reading goes
    // on until there is text or the source ends.
    while (FText.empty()) {
        const std::string_view bytes = NextBytes();
        if (bytes.empty()) {
            FDecoder->Finish(FText);
            FDecoder.reset();
            return !FText.empty();
        }
        FDecoder->Decode(bytes, FText);
    }
    return true;
}

bool TProjectTextReader::NextLine(std::string& line) {
    line.clear();
    bool started = false;
    ++FLineNumber;
    for (;;) {
        if (FAt == FText.size() && !NextText()) return started;
        if (FAfterCR) {
            FAfterCR = false;
            if (FText[FAt] == '\n') {
                ++FAt;
                continue;
            }
        }
        size_t end = FAt;
        while (end < FText.size() && FText[end] != '\r' && FText[end] != '\n') ++end;
        line.append(FText, FAt, end - FAt);
        if (line.size() > FLineLimit) {
            line.clear();
            throw TContainerError("строка " + std::to_string(FLineNumber) + " длиннее " +
                                  std::to_string(FLineLimit >> 10) +
                                  " КиБ: файл повреждён или не является проектом");
        }
        if (end == FText.size()) {
            FAt = end;
            started = true;
            continue;
        }
        FAt = end + 1;
        if (FText[end] == '\r') {
            if (FAt < FText.size()) {
                if (FText[FAt] == '\n') ++FAt;
            } else {
                FAfterCR = true;
            }
        }
        return true;
    }
}

std::optional<std::string> InflateProjectData(std::string_view data, size_t limit) {
    TMemorySource source(data);
    const bool headed = HasZlibHeader(data) || HasGzipHeader(data);
    for (const int windowBits : {kHeadedWindowBits, kBareWindowBits}) {
        // Data with a zlib or gzip header that failed the first pass is damaged and is not tried
        // as a bare stream. Without such a header, failing both passes gives nullopt, meaning that
        // the data is not compressed.
        if (windowBits == kBareWindowBits && headed) Damaged();
        source.Rewind();
        TInflateStream inflater(source, windowBits, limit);
        // Each pass collects into a new string, so output made before a failure is dropped.
        std::string out;
        std::string_view piece;
        for (auto step = inflater.Step(piece);; step = inflater.Step(piece)) {
            if (step == TInflateStream::TStep::Piece) {
                out.append(piece);
                continue;
            }
            if (step == TInflateStream::TStep::TooLarge) TooLarge(limit);
            if (step == TInflateStream::TStep::End) return out;
            break;
        }
    }
    return std::nullopt;
}

std::string DeflateProjectData(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw TContainerError("zlib: нет памяти");
    // deflateBound gives the largest size the result can have, so one deflate call with Z_FINISH
    // is enough and any status other than Z_STREAM_END is an error.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Releases zlib's state before the status is tested, so it is freed when the function throws
    // too.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw TContainerError("zlib: ошибка сжатия");
    return out;
}

std::string DecodeProjectText(std::string_view bytes) {
    TTextDecoder decoder;
    std::string text;
    decoder.Decode(bytes, text);
    decoder.Finish(text);
    return text;
}

std::string EncodeProjectText(std::string_view text) {
    return EncodeProjectText([text](const auto& put) { put(text); });
}

// Tries Windows-1251 first and falls back to UTF-8 when a character does not fit. pieces may
// therefore be called twice and must deliver the same text each time.
std::string EncodeProjectText(const TTextPieces& pieces, size_t expectedSize) {
    bool lossless = true;
    std::string bytes;
    bytes.reserve(expectedSize);
    pieces([&](std::string_view piece) {
        // After the first character that does not fit, the remaining pieces are passed over, since
        // the bytes will be discarded.
        if (lossless) AppendUtf8AsCp1251(bytes, piece, &lossless);
    });
    if (lossless) return bytes;
    // Reading back depends on a mark at the start, as TTextDecoder takes unmarked bytes for
    // Windows-1251.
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
        // CR LF counts as one break, and a lone CR or LF as one each: "a\r\n\r\nb" gives "a", an
        // empty line and "b". A break at the very end adds no line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
    size_t size = 0;
    // Two more bytes per line for CR LF, which the last line gets too. Lines without breaks inside
    // therefore come back unchanged from SplitTextLines.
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

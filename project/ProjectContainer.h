// The container of the project file: the record text as bytes on disk (Windows-1251, or UTF-8
// with a byte-order mark when the code page cannot hold the text; UTF-16 and UTF-8 files are
// read too), optionally compressed as one zlib stream. Reading also accepts a gzip member or a
// bare deflate stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

// The most bytes a project's record text may take, compressed or not: a guard against zlib bombs
// and files that are not projects at all.
inline constexpr size_t kMaxProjectTextSize = size_t{1} << 30;  // 1 GiB
// The longest line a project's record text may have: far more than any record can need (an
// object's fields are a name, a path, a few numbers, a phone book and comments), so that a file
// that is no project never fills memory with one line.
inline constexpr size_t kMaxProjectLineSize = size_t{1} << 20;  // 1 MiB

// A container that cannot be read: damaged compressed data, an encoding that does not hold, a
// text beyond the size limit.
class TContainerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The bytes of a project file a piece at a time, so that a large file is never held whole.
class TByteSource {
  public:
    virtual ~TByteSource() = default;
    // The number of bytes in all.
    virtual uint64_t Size() const = 0;
    // The next piece, empty at the end; valid until the next call. Every piece but the last is
    // a full kChunk bytes.
    virtual std::string_view Next() = 0;
    // Starts over at the first byte.
    virtual void Rewind() = 0;

    static constexpr size_t kChunk = 256 * 1024;
};

// Bytes in memory.
class TMemorySource : public TByteSource {
  public:
    explicit TMemorySource(std::string_view bytes) : FBytes(bytes) {}
    uint64_t Size() const override { return FBytes.size(); }
    std::string_view Next() override;
    void Rewind() override { FAt = 0; }

  private:
    std::string_view FBytes;
    size_t FAt = 0;
};

// The bytes of a file, read through one open descriptor: rewinding reads the same file even when
// another has been renamed over its name meanwhile. Failures raise std::runtime_error naming the
// file.
class TFileSource : public TByteSource {
  public:
    explicit TFileSource(const std::filesystem::path& file);
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    uint64_t Size() const override { return FSize; }
    std::string_view Next() override;
    void Rewind() override;

  private:
    std::filesystem::path FFile;
    int FDescriptor = -1;
    uint64_t FSize = 0;
    std::string FBuffer;
};

// The stages of TProjectTextReader, inside ProjectContainer.cpp: inflating and decoding.
class TInflateStream;
class TTextDecoder;

// The record text of a project file a line at a time, as SplitTextLines would give the lines of
// DecodeProjectText of the inflated bytes; only a few pieces of the file are held at once.
class TProjectTextReader {
  public:
    // Finds out whether the bytes are compressed; a bare deflate stream is told apart by
    // inflating it to its end. Raises TContainerError as InflateProjectData does.
    explicit TProjectTextReader(TByteSource& source, size_t limit = kMaxProjectTextSize,
                                size_t lineLimit = kMaxProjectLineSize);
    ~TProjectTextReader();
    TProjectTextReader(const TProjectTextReader&) = delete;
    TProjectTextReader& operator=(const TProjectTextReader&) = delete;

    // Whether the bytes are a zlib stream, gzip member or bare deflate stream.
    bool Compressed() const;
    // The next line into line; false after the last. Damaged compressed data, an inflated text
    // beyond the limit, a line beyond the line limit and a text that does not decode raise
    // TContainerError when reading reaches them.
    bool NextLine(std::string& line);
    // Starts over at the first line.
    void Rewind();

  private:
    // The next piece of the (inflated) bytes; empty at the end.
    std::string_view NextBytes();
    // The next piece of text, decoded to UTF-8, into FText; false at the end.
    bool NextText();

    TByteSource& FSource;
    const size_t FLimit;
    const size_t FLineLimit;
    size_t FLineNumber = 0;          // of the line read last
    std::optional<int> FWindowBits;  // how to inflate; none for plain bytes
    std::unique_ptr<TInflateStream> FInflater;
    std::unique_ptr<TTextDecoder> FDecoder;
    std::string FText;
    size_t FAt = 0;
    bool FAfterCR = false;  // the last piece ended in CR: an LF starting the next one belongs to it
};

// The inflated bytes when data is a complete zlib stream, gzip member or bare deflate stream;
// nullopt when it is none of them. Data that begins with a zlib or gzip header but does not
// inflate to its end is damaged and raises TContainerError, as does output beyond limit.
std::optional<std::string> InflateProjectData(std::string_view data,
                                              size_t limit = kMaxProjectTextSize);

// The bytes as one zlib stream (default level, 32 KiB window, memory level 9).
std::string DeflateProjectData(std::string_view bytes);

// The record text of file bytes: a byte-order mark selects UTF-8 or UTF-16, otherwise the bytes
// are Windows-1251. A text that does not decode in the encoding it names raises TContainerError.
std::string DecodeProjectText(std::string_view bytes);

// File bytes of a record text: Windows-1251 when the code page holds every character, otherwise
// UTF-8 with its byte-order mark, so that no character is lost.
std::string EncodeProjectText(std::string_view text);

// The pieces of a record text: calls put with each piece in order, the same pieces every time.
using TTextPieces = std::function<void(const std::function<void(std::string_view)>& put)>;
// The same for a text given in pieces, which is never held whole; pieces is called once, or
// twice when the code page cannot hold the text. Room for expectedSize bytes is made at once.
std::string EncodeProjectText(const TTextPieces& pieces, size_t expectedSize = 0);

// The lines of a text: split at CR LF, CR or LF; a line break at the very end adds no line.
std::vector<std::string> SplitTextLines(std::string_view text);

// The lines joined, each followed by CR LF.
std::string JoinTextLines(const std::vector<std::string>& lines);

}  // namespace identsrv

// The container of the project file: the record text as bytes on disk (Windows-1251, or UTF-8
// with a byte-order mark when the code page cannot hold the text; UTF-16 and UTF-8 files are
// read too), optionally compressed as one zlib stream. Reading also accepts a gzip member or a
// bare deflate stream.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

// The most bytes a project's record text may take, compressed or not: a guard against zlib bombs
// and files that are not projects at all.
inline constexpr size_t kMaxProjectTextSize = size_t{1} << 30;  // 1 GiB

// A container that cannot be read: damaged compressed data, an encoding that does not hold, a
// text beyond the size limit.
class TContainerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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
// twice when the code page cannot hold the text.
std::string EncodeProjectText(const TTextPieces& pieces);

// The lines of a text: split at CR LF, CR or LF; a line break at the very end adds no line.
std::vector<std::string> SplitTextLines(std::string_view text);

// The lines joined, each followed by CR LF.
std::string JoinTextLines(const std::vector<std::string>& lines);

}  // namespace identsrv

/*
 * Wraps one zlib deflate stream that produces gzip, and decides from an Accept-Encoding value
 * whether a client takes it. The stream's state lives from constructor to destructor, so
 * successive Write calls continue one gzip member and the last of them must pass finish. Output is
 * appended, so the caller clears the string between parts.
 */
#include "metrics/GzipStream.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "platform/TextForms.h"

namespace identsrv {

namespace {

// 16 added to the window bits asks zlib for the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The unsigned char parameter matters: tolower is undefined for the negative values that a
    // plain char above 127 may have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

TGzipStream::TGzipStream() {
    if (deflateInit2(&FStream, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib: cannot start compressing");
}

TGzipStream::~TGzipStream() {
    deflateEnd(&FStream);
}

void TGzipStream::Write(std::string_view part, bool finish, std::string& out) {
    // The cast drops const only because of zlib's field type; deflate reads the input and does not
    // change it.
    FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    FStream.avail_in = static_cast<uInt>(part.size());
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    int result = Z_OK;
    do {
        const size_t before = out.size();
        // The bound covers the input still to be read. The minimum of 4096 leaves room for
        // buffered data and the trailer when a finishing call brings no input.
        const size_t room = std::max<size_t>(deflateBound(&FStream, FStream.avail_in), 4096);
        out.resize(before + room);
        FStream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        FStream.avail_out = static_cast<uInt>(room);
        result = deflate(&FStream, flush);
        // Cuts off the tail that deflate did not fill.
        out.resize(before + room - FStream.avail_out);
        // Z_BUF_ERROR is let through: it only says that no progress was possible, as for an empty
        // part without finish.
        if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib: cannot compress");
    } while (FStream.avail_in > 0 || (finish && result != Z_STREAM_END));
}

bool AcceptsGzip(std::string_view acceptEncoding) {
    // An explicit gzip decides; otherwise "*" does.
    std::optional<bool> gzip;
    std::optional<bool> any;
    for (std::string_view rest = acceptEncoding; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t semicolon = item.find(';');
        const std::string coding = Lower(TrimBlanks(item.substr(0, semicolon)));
        const bool named = coding == "gzip" || coding == "x-gzip";
        // Other codings say nothing about gzip. Of repeated entries for the same coding, the last
        // one counts.
        if (!named && coding != "*") continue;
        // "q=0", "q=0.0", "q=0.000" refuse the coding; any other weight accepts it.
        bool accepted = true;
        if (semicolon != std::string_view::npos) {
            const std::string weight = Lower(TrimBlanks(item.substr(semicolon + 1)));
            if (weight.starts_with("q=")) {
                const std::string value = weight.substr(2);
                // The search starts after the leading 0: "0.000" finds nothing else and refuses,
                // "0.5" finds the 5 and accepts. An empty weight accepts.
                accepted = value.empty() || value[0] != '0' ||
                           value.find_first_not_of("0.", 1) != std::string::npos;
            }
        }
        (named ? gzip : any) = accepted;
    }
    // "gzip;q=0, *" gives false because the named entry wins, "*" alone gives true, and a header
    // with neither gives false.
    return gzip.value_or(any.value_or(false));
}

}  // namespace identsrv

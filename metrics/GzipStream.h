// Compressing a stream of parts into gzip as it is written, at the fastest level: a scrape of a
// large page costs little CPU and goes out a tenth of its size.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace identsrv {

class TGzipStream {
  public:
    // Throws std::runtime_error when zlib cannot start.
    TGzipStream();
    ~TGzipStream();
    TGzipStream(const TGzipStream&) = delete;
    TGzipStream& operator=(const TGzipStream&) = delete;

    // Compresses part and appends what is ready to out; with finish, also the rest and the
    // gzip trailer, after which nothing more may be written.
    void Write(std::string_view part, bool finish, std::string& out);

  private:
    z_stream FStream{};
};

// Whether an Accept-Encoding header value accepts gzip: the coding listed (or "*") without a
// weight of 0.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace identsrv

// The head of an HTTP/1.x request as the metrics endpoint reads it from a connection's bytes: the
// request line and the few headers it acts on, or the status that refuses the request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace identsrv {

struct THttpRequest {
    std::string Method;
    // The target without its query.
    std::string Path;
    // HTTP/1.0: a body ends with the connection, and chunks are not understood.
    bool Http10 = false;
    // Whether the client keeps the connection for another request after the answer.
    bool KeepAlive = true;
    bool HasBody = false;
    std::string AcceptEncoding;
};

struct THttpHead {
    // The bytes the head took, the blank line after the headers included; 0 while it is not
    // complete.
    std::size_t Size = 0;
    // The status that refuses the request; 0 when there is none.
    int Refusal = 0;
    THttpRequest Request;
};

// Reads the request head at the start of bytes. The result has neither a size nor a refusal while
// more bytes are needed. A head is refused once it passes headCap bytes (414 when its target is
// longer than targetCap or its request line does not end within the cap, 431 otherwise), when it
// is no HTTP/1.x request (400), for a method other than GET (405) and for a body (413). Empty lines
// before the request line are skipped, as after a body that ended with an extra line break.
THttpHead ReadHttpHead(std::string_view bytes, std::size_t headCap, std::size_t targetCap);

// The text of a status's line: "404 Not Found".
std::string HttpStatusText(int status);

}  // namespace identsrv

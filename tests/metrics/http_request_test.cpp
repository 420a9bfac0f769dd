// Reading a request head: what the endpoint acts on, where the head ends so that a pipelined
// request after it is kept, and the status that refuses each kind of bad or oversized head.
#include <gtest/gtest.h>

#include <string>

#include "metrics/HttpRequest.h"

namespace identsrv {
namespace {

// Drives ReadHttpHead with tables of raw bytes, passing both caps on each call, and checks the
// three outcomes a caller must tell apart. A complete head gives Refusal 0 and its length in Size,
// an unfinished one gives 0 in both, and a bad one gives an HTTP status in Refusal. The first test
// covers complete heads, the second the other two outcomes. The checks are EXPECTs, so one failing
// row does not hide the rows after it.
constexpr size_t kHeadCap = 16 * 1024;
constexpr size_t kTargetCap = 8 * 1024;

TEST(HttpHead, ReadsWhatTheEndpointActsOnAndWhereTheHeadEnds) {
    // Appended to every head below, so a reader that ran on into the following request would
    // report too large a Size or pick up the wrong path.
    const std::string next = "GET /healthz HTTP/1.1\r\n\r\n";
    const struct {
        const char* what;
        std::string head;
        std::string path;
        bool http10;
        bool keepAlive;
        std::string acceptEncoding;
    } cases[] = {
        {"a scrape", "GET /metrics HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n",
         "/metrics", false, true, "gzip"},
        {"a query", "GET /metrics?name[]=up HTTP/1.1\r\n\r\n", "/metrics", false, true, ""},
        {"bare line feeds", "GET /healthz HTTP/1.1\nHost: x\n\n", "/healthz", false, true, ""},
        {"empty lines first", "\r\n\r\nGET /healthz HTTP/1.1\r\n\r\n", "/healthz", false, true, ""},
        {"closing", "GET / HTTP/1.1\r\nconnection: Upgrade, Close\r\n\r\n", "/", false, false, ""},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", "/", true, false, ""},
        {"HTTP/1.0 kept alive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "/", true, true,
         ""},
        {"an empty body", "GET / HTTP/1.1\r\nContent-Length: 000\r\n\r\n", "/", false, true, ""},
        {"codings over two headers",
         "GET / HTTP/1.1\r\nAccept-Encoding: br\r\naccept-encoding:  gzip \r\n\r\n", "/", false,
         true, "br, gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const THttpHead head = ReadHttpHead(c.head + next, kHeadCap, kTargetCap);
        EXPECT_EQ(head.Refusal, 0);
        // Size counts from the first byte, including empty lines skipped before the request line.
        // For the plain HTTP/1.0 row it is 18, although 43 bytes were passed in.
        EXPECT_EQ(head.Size, c.head.size());
        EXPECT_EQ(head.Request.Method, "GET");
        EXPECT_EQ(head.Request.Path, c.path);
        EXPECT_EQ(head.Request.Http10, c.http10);
        EXPECT_EQ(head.Request.KeepAlive, c.keepAlive);
        EXPECT_EQ(head.Request.AcceptEncoding, c.acceptEncoding);
    }
}

TEST(HttpHead, WaitsForTheRestOfAHeadOrRefusesIt) {
    // 20480 bytes exceed both caps, so rows built from it must be refused even when their line
    // never ends; waiting for more would let a client grow the buffer without limit. The long path
    // row instead goes just past the target cap: the slash and 8192 letters make 8193 bytes, while
    // the whole head stays under 16384, so the answer is 414 and not 431.
    const std::string longLine(20 * 1024, 'a');
    const struct {
        const char* what;
        std::string bytes;
        int refusal;  // -1: more bytes are needed
    } cases[] = {
        {"nothing yet", "", -1},
        {"only empty lines", "\r\n\r\n", -1},
        {"half a request line", "GET /met", -1},
        {"headers not ended", "GET /metrics HTTP/1.1\r\nHost: x\r\n", -1},
        {"no request line", "garbage\r\n\r\n", 400},
        {"two spaces", "GET  /metrics HTTP/1.1\r\n\r\n", 400},
        {"another protocol", "GET /metrics HTTP/2.0\r\n\r\n", 400},
        {"no version", "GET /metrics\r\n\r\n", 400},
        {"a header without a colon", "GET /metrics HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"a blank before the colon", "GET /metrics HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"a POST", "POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\n", 405},
        {"a lower-case get", "get /metrics HTTP/1.1\r\n\r\n", 405},
        {"a body", "GET /metrics HTTP/1.1\r\nContent-Length: 12\r\n\r\n", 413},
        {"a chunked body", "GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 413},
        {"a long path", "GET /" + std::string(kTargetCap, 'p') + " HTTP/1.1\r\n\r\n", 414},
        {"a path that does not end", "GET /" + longLine, 414},
        {"a long header line", "GET /metrics HTTP/1.1\r\nX-Long: " + longLine + "\r\n\r\n", 431},
        {"a long header line not ended", "GET /metrics HTTP/1.1\r\nX-Long: " + longLine, 431},
        {"too many empty lines", std::string(kHeadCap + 2, '\n'), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const THttpHead head = ReadHttpHead(c.bytes, kHeadCap, kTargetCap);
        if (c.refusal < 0) {
            // Size 0 together with Refusal 0 is what tells the caller to keep its bytes and read
            // on.
            EXPECT_EQ(head.Size, 0u);
            EXPECT_EQ(head.Refusal, 0);
        } else {
            EXPECT_EQ(head.Refusal, c.refusal);
        }
    }
}

}  // namespace
}  // namespace identsrv

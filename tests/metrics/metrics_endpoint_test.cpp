// The metrics endpoint over loopback: scrapes and health checks, everything that is not one
// refused without harm to the scrapes that follow, and clients that hold connections without
// asking cut off in time and never in the way of a scrape.
#include <gtest/gtest.h>
#include <httplib.h>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "metrics/GzipStream.h"
#include "metrics/MetricsEndpoint.h"
#include "tests/support/LoopbackClient.h"

namespace identsrv {
namespace {

class MetricsEndpoint : public ::testing::Test {
  protected:
    TMetricsEndpoint& Start(TMetricsOptions options = {}) {
        endpoint = std::make_unique<TMetricsEndpoint>(
            options,
            [this](bool perObject, const TMetricsEndpoint::TSink& sink) {
                // Counted before anything is written, so a page that its sink cuts short still
                // counts as made.
                ++pages;
                if (perObject) {
                    for (const std::string& part : Parts())
                        if (!sink(part)) return false;
                }
                return sink("m 1\n");
            },
            [this] { return healthy.load(); });
        client = std::make_unique<httplib::Client>(test::kLoopback, endpoint->Port());
        return *endpoint;
    }

    // The parts of a page of per-object series: a few hundred kilobytes each.
    static const std::vector<std::string>& Parts() {
        // Built once, on first use. The page callback and WholePage read the same strings, so the
        // expected body cannot drift from the served one.
        static const std::vector<std::string> parts = [] {
            std::vector<std::string> made;
            for (int part = 0; part < 3; ++part) {
                std::string text;
                // part * 8000 + n keeps identifiers distinct across the parts: part 2 with n = 5
                // gives o{id="16005"} 5.
                for (int n = 0; n < 8000; ++n)
                    text += "o{id=\"" + std::to_string(part * 8000 + n) + "\"} " +
                            std::to_string(n) + "\n";
                made.push_back(std::move(text));
            }
            return made;
        }();
        return parts;
    }
    // Joins the pieces in the order the callback hands them to the sink, the closing "m 1" line
    // last; the two have to be changed together.
    static std::string WholePage() {
        std::string page;
        for (const std::string& part : Parts()) page += part;
        return page + "m 1\n";
    }

    // Everything the endpoint answers to bytes sent as they stand, up to its close; empty when
    // it did not close the connection.
    std::string RawReply(const std::string& request) {
        test::Client raw(endpoint->Port());
        raw.TrySend(request);
        std::string reply;
        return test::WaitFor([&] { return !raw.Poll(reply); }) ? reply : "";
    }
    int RawStatus(const std::string& request) { return Status(RawReply(request)); }
    static int Status(const std::string& reply) {
        return reply.starts_with("HTTP/1.1 ") ? std::stoi(reply.substr(9, 3)) : 0;
    }

    // Declared ahead of the endpoint on purpose: members are destroyed in reverse order, so the
    // endpoint goes while the atomics its callbacks use still exist.
    std::atomic<bool> healthy{true};
    std::atomic<int> pages{0};
    std::unique_ptr<TMetricsEndpoint> endpoint;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(MetricsEndpoint, ServesThePageAndAHealthCheckThatFollowsTheServer) {
    TMetricsOptions options;
    options.PerObject = true;
    Start(options);
    const auto page = client->Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, WholePage());
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_FALSE(page->has_header("Content-Encoding"));

    // Compressed for a scraper that takes gzip, as Prometheus does; the client unpacks it.
    const auto packed = client->Get("/metrics", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(packed->body, WholePage());

    // The probe is asked again for each request; going back to true shows that one 503 does not
    // stick.
    for (const bool running : {true, false, true}) {
        healthy = running;
        const auto health = client->Get("/healthz");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, running ? 200 : 503);
    }
}

// A weight of zero refuses gzip however many decimals it has, while 0.001 still accepts it. A
// named entry outweighs the wildcard, so "gzip;q=0, *" is a refusal although "*" alone is not.
TEST(AcceptEncoding, GzipIsTakenOnlyWhereTheClientAcceptsIt) {
    const struct {
        const char* header;
        bool gzip;
    } cases[] = {
        {"", false},
        {"gzip", true},
        {"GZip", true},
        {"deflate, gzip;q=0.5", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"gzip;q=0.001", true},
        {"identity", false},
        {"*", true},
        {"*;q=0", false},
        {"gzip;q=0, *", false},
        {"x-gzip", true},
        {"br", false},
        {",,;", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

// Each refusal is answered and its connection closed at once, long before the deadline of a
// client that keeps a connection open.
TEST_F(MetricsEndpoint, RefusesWhatIsNotAScrapeAndServesTheNextOne) {
    TMetricsOptions options;
    options.ReadTimeout = std::chrono::minutes(1);
    Start(options);
    const std::string megabyte(1 << 20, 'a');
    std::string manyHeaders;
    for (int i = 0; i < 1000; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405},
        {"a PUT", "PUT /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
        {"a megabyte of body",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + megabyte, 405},
        {"a body on a GET",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + megabyte, 413},
        {"a megabyte of path", "GET /" + megabyte + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"a megabyte of headers", "GET /metrics HTTP/1.1\r\nHost: x\r\n" + manyHeaders + "\r\n",
         431},
        {"a header line of 20 KB",
         "GET /metrics HTTP/1.1\r\nX-Long: " + std::string(20'000, 'c') + "\r\n\r\n", 431},
        {"a POST kept alive",
         "POST /metrics HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", 405},
        {"another path", "GET /other HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"no request at all", "garbage\r\n\r\n", 400},
        {"another protocol", "GET /metrics HTTP/2.0\r\nHost: x\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawStatus(c.request), c.status);
        const auto page = client->Get("/metrics");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    EXPECT_EQ(pages.load(), static_cast<int>(std::size(cases))) << "no refused request made a page";
}

TEST_F(MetricsEndpoint, AClientThatStallsIsCutOffWhileScrapesGoOn) {
    TMetricsOptions options;
    options.ReadTimeout = std::chrono::milliseconds(300);
    Start(options);
    test::Client slow(endpoint->Port());
    // The blank line that ends the headers is left out, so the server keeps waiting for the rest
    // until the 300 ms read timeout.
    slow.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
    // Sent while the stalled connection has yet to be finished, so the scrape must not depend on
    // it.
    const auto page = client->Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(slow.WaitClosed());
    // The one page belongs to the complete scrape; the unfinished request made none.
    EXPECT_EQ(pages.load(), 1);
}

// A client that keeps sending its request a byte at a time is cut off when the whole request
// has not come within the time, told so, and scrapes go on.
TEST_F(MetricsEndpoint, AClientThatDripsItsRequestIsCutOffAtItsDeadline) {
    TMetricsOptions options;
    options.ReadTimeout = std::chrono::milliseconds(500);
    Start(options);
    // The deadline runs from the accept, which may come before the client's connect returns.
    const auto start = std::chrono::steady_clock::now();
    test::Client slow(endpoint->Port());
    slow.Send("GET /metrics HTTP/1.1\r\n");
    std::string reply;
    ASSERT_TRUE(test::WaitFor([&] {
        slow.TrySend("a");
        return !slow.Poll(reply);
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, options.ReadTimeout);
    EXPECT_EQ(Status(reply), 408) << reply;
    const auto page = client->Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(pages.load(), 1);
}

// Clients that hold connections without finishing a request, or without sending anything, take
// no worker from a scrape: it is answered at once while all of them are still connected.
TEST_F(MetricsEndpoint, AScrapeIsAnsweredWhileStalledAndSilentClientsHoldConnections) {
    TMetricsOptions options;
    // Long enough that none of them is cut off before the scrape is answered.
    options.ReadTimeout = std::chrono::minutes(1);
    options.ConnectionsPerAddress = 64;
    Start(options);
    std::vector<std::unique_ptr<test::Client>> holding;
    for (int n = 0; n < 20; ++n) {
        holding.push_back(std::make_unique<test::Client>(endpoint->Port()));
        holding.back()->Send("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        holding.push_back(std::make_unique<test::Client>(endpoint->Port()));
    }
    const auto start = std::chrono::steady_clock::now();
    const auto page = client->Get("/metrics", {{"Accept-Encoding", "gzip"}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "m 1\n");
    // Far inside a scraper's own time-out of 10 seconds, and far outside what a scrape takes.
    EXPECT_LT(took, std::chrono::seconds(10));
    std::string ignored;
    for (const auto& held : holding) EXPECT_TRUE(held->Poll(ignored)) << "cut off too early";
    EXPECT_EQ(pages.load(), 1);
}

// A connection from 127.0.0.2, an address of its own beside the test's other clients.
asio::ip::tcp::socket ConnectFromAnotherAddress(asio::io_context& io, uint16_t port) {
    asio::ip::tcp::socket socket(io);
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address_v4("127.0.0.2"), 0});
    socket.connect({asio::ip::make_address_v4(test::kLoopback), port});
    return socket;
}

// What the peer sends on the socket until it closes it; empty when it does not close it.
std::string ReadToClose(asio::ip::tcp::socket& socket) {
    std::string got;
    const bool closed = test::WaitFor([&] {
        char chunk[4096];
        const ssize_t read = ::recv(socket.native_handle(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (read > 0) got.append(chunk, static_cast<size_t>(read));
        return read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    });
    return closed ? got : "";
}

// An address that holds its share of connections is refused more, at once; other addresses are
// served, and once one of its connections ends, it gets a place again.
TEST_F(MetricsEndpoint, EachAddressHoldsAtMostItsShareOfConnections) {
    TMetricsOptions options;
    options.ReadTimeout = std::chrono::minutes(1);
    options.ConnectionsPerAddress = 3;
    Start(options);
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> held;
    for (int n = 0; n < 3; ++n) held.push_back(ConnectFromAnotherAddress(io, endpoint->Port()));
    auto refused = ConnectFromAnotherAddress(io, endpoint->Port());
    EXPECT_EQ(Status(ReadToClose(refused)), 503);
    const auto page = client->Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    held.front().close();
    const std::string health = "GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n";
    EXPECT_TRUE(test::WaitFor([&] {
        auto next = ConnectFromAnotherAddress(io, endpoint->Port());
        asio::write(next, asio::buffer(health));
        return Status(ReadToClose(next)) == 200;
    })) << "the place of the connection that ended was not given again";
}

// Requests sent one after another without waiting are answered each in turn on the connection,
// which the last one closes.
TEST_F(MetricsEndpoint, PipelinedRequestsAreAnsweredInTurn) {
    Start();
    std::string requests;
    std::vector<std::string> types;
    for (int n = 0; n < 10; ++n) {
        const bool health = n % 3 == 0;
        requests += std::string("GET ") + (health ? "/healthz" : "/metrics") + " HTTP/1.1\r\n" +
                    (n == 9 ? "Connection: close\r\n" : "") + "\r\n";
        types.push_back(health ? "text/plain; charset=utf-8"
                               : "text/plain; version=0.0.4; charset=utf-8");
    }
    const std::string reply = RawReply(requests);
    std::vector<std::string> answered;
    for (size_t at = reply.find("HTTP/1.1 200 OK\r\nContent-Type: "); at != std::string::npos;
         at = reply.find("HTTP/1.1 200 OK\r\nContent-Type: ", at + 1)) {
        const size_t type = at + 31;
        answered.push_back(reply.substr(type, reply.find("\r\n", type) - type));
    }
    EXPECT_EQ(answered, types) << reply;
    EXPECT_EQ(pages.load(), 6);
}

// HTTP/1.0 knows no chunks: the page goes out as it is and ends with the connection.
TEST_F(MetricsEndpoint, AnHttp10ScrapeGetsThePageEndedByTheClose) {
    Start();
    const std::string reply = RawReply("GET /metrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.find("Transfer-Encoding"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\nm 1\n")) << reply;
}

// Clients that ask for a large page and do not read it hold the threads that write their pages,
// not the scrape beside them.
TEST(MetricsEndpointPages, AScrapeIsAnsweredWhileOtherClientsDoNotReadTheirPages) {
    std::atomic<int> pages{0};
    TMetricsEndpoint endpoint(
        {},
        [&](bool, const TMetricsEndpoint::TSink& sink) {
            if (pages++ >= 2) return sink("m 1\n");
            const std::string part(256 * 1024, 'x');
            while (sink(part)) continue;
            return false;
        },
        [] { return true; });
    std::vector<std::unique_ptr<test::Client>> notReading;
    for (int n = 1; n <= 2; ++n) {
        notReading.push_back(std::make_unique<test::Client>(endpoint.Port()));
        notReading.back()->Send("GET /metrics HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(test::WaitFor([&] { return pages.load() == n; }));
    }
    httplib::Client scraper(test::kLoopback, endpoint.Port());
    const auto page = scraper.Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "m 1\n");
}

// A page that its client does not read holds the endpoint's stop no longer than the next part.
TEST(MetricsEndpointPages, APageNobodyReadsEndsWhenTheEndpointStops) {
    std::atomic<int> parts{0};
    std::atomic<bool> ended{false};
    auto endpoint = std::make_unique<TMetricsEndpoint>(
        TMetricsOptions{},
        [&](bool, const TMetricsEndpoint::TSink& sink) {
            const std::string part(64 * 1024, 'x');
            while (sink(part)) ++parts;
            ended = true;
            return false;
        },
        [] { return true; });
    test::Client reader(endpoint->Port());
    reader.Send("GET /metrics HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::WaitFor([&] { return parts.load() > 0; }));
    endpoint.reset();
    EXPECT_TRUE(ended.load());
}

TEST_F(MetricsEndpoint, APortThatCannotBeBoundIsReported) {
    Start();
    TMetricsOptions taken;
    // The first endpoint is still listening, so its port number is certain to be taken.
    taken.Port = endpoint->Port();
    // The failure comes out of the constructor, so a caller is not left holding an endpoint that
    // does not listen.
    EXPECT_THROW(TMetricsEndpoint(
                     taken, [](bool, const auto&) { return true; }, [] { return true; }),
                 std::runtime_error);
    TMetricsOptions bad;
    // A documentation address that no interface here has: no name to look up, nothing to bind.
    bad.Address = "192.0.2.1";
    EXPECT_THROW(TMetricsEndpoint(
                     bad, [](bool, const auto&) { return true; }, [] { return true; }),
                 std::runtime_error);
}

}  // namespace
}  // namespace identsrv

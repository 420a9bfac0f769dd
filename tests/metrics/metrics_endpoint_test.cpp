// The metrics endpoint over loopback: scrapes and health checks, and everything that is not one
// refused without harm to the scrapes that follow.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "metrics/GzipStream.h"
#include "metrics/MetricsEndpoint.h"
#include "tests/support/LoopbackClient.h"

namespace identsrv {
namespace {

// Runs a real TMetricsEndpoint on a loopback port and talks to it through an httplib client and
// through raw connections. Start builds the endpoint around two callbacks, one that writes a page
// into a sink and one that reports health, then aims a client at the port the endpoint reports, so
// it has to run before a test touches endpoint or client. The atomics healthy and pages link test
// and callbacks: a test flips the first to steer /healthz and reads the second to learn how many
// pages were made.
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

    // The status of a request sent as it stands, after which the connection is closed.
    int RawStatus(const std::string& request) {
        test::Client raw(endpoint->Port());
        raw.TrySend(request);
        std::string reply;
        // The first line end is enough, since only the status line is read below.
        test::WaitFor([&] { return !raw.Poll(reply) || reply.find("\r\n") != std::string::npos; });
        // "HTTP/1.1 " is nine characters, so for "HTTP/1.1 405 ..." the three from index 9 give
        // 405. An empty or different reply gives 0, which matches no expected status.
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

TEST_F(MetricsEndpoint, RefusesWhatIsNotAScrapeAndServesTheNextOne) {
    Start();
    // 1 << 20 is 1048576, the Content-Length spelled out in the cases below; change both or
    // neither.
    const std::string megabyte(1 << 20, 'a');
    std::string manyHeaders;
    // Each header is only about a kilobyte; it is the thousand of them together that are too much.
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
        {"another path", "GET /other HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"no request at all", "garbage\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawStatus(c.request), c.status);
        // An ordinary scrape after each refusal shows that the endpoint still serves.
        const auto page = client->Get("/metrics");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    // Eight cases with one good scrape each must give exactly 8; a refused request that reached
    // the page callback would push the count higher.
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

#include "metrics/MetricsEndpoint.h"

#include <httplib.h>

#include <stdexcept>

#include "metrics/GzipStream.h"

namespace identsrv {

namespace {

// Two scrapes at once, or a scrape and a health check, while a stalled client waits for its
// time-out.
constexpr size_t kThreads = 3;
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
// The same type written so that the HTTP library leaves the page alone: it compresses every
// "text/" body at its default level, which takes a second for a page of 100 000 objects; the
// page is compressed here at the fastest level instead. Media types are compared without regard
// to case.
constexpr const char* kMetricsTypeCompressedHere = "Text/plain; version=0.0.4; charset=utf-8";

size_t RequestSize(const httplib::Request& request) {
    size_t size = request.method.size() + request.target.size() + request.version.size() + 4;
    for (const auto& [name, value] : request.headers) size += name.size() + value.size() + 4;
    return size;
}

void Refuse(httplib::Response& response, int status, const char* text) {
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

TMetricsEndpoint::TMetricsEndpoint(TMetricsOptions options, TPage page, THealthy healthy)
    : FOptions(std::move(options)), FServer(std::make_unique<httplib::Server>()) {
    httplib::Server& server = *FServer;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    const auto timeout = FOptions.ReadTimeout;
    server.set_read_timeout(timeout);
    server.set_write_timeout(std::chrono::seconds(30));
    server.set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    server.set_payload_max_length(kBodyCap);
    // A second process must not share the port: the address is reused, the port is not.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (request.method != "GET") {
                response.set_header("Allow", "GET");
                Refuse(response, 405, "only GET is served\n");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (request.has_header("Transfer-Encoding") ||
                request.get_header_value("Content-Length").find_first_not_of('0') !=
                    std::string::npos) {
                Refuse(response, 413, "a request for the metrics has no body\n");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (RequestSize(request) > kRequestCap) {
                Refuse(response, 431, "request too large\n");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    const bool perObject = FOptions.PerObject;
    // The page goes out in chunks as it is written, never held whole.
    server.Get("/metrics", [page = std::move(page), perObject](const httplib::Request& request,
                                                               httplib::Response& response) {
        const auto send = [](httplib::DataSink& sink, std::string_view part) {
            return part.empty() || sink.write(part.data(), part.size());
        };
        if (!AcceptsGzip(request.get_header_value("Accept-Encoding"))) {
            response.set_chunked_content_provider(
                kMetricsType, [page, perObject, send](size_t, httplib::DataSink& sink) {
                    const bool whole =
                        page(perObject, [&](std::string_view part) { return send(sink, part); });
                    if (whole) sink.done();
                    return whole;
                });
            return;
        }
        response.set_header("Content-Encoding", "gzip");
        response.set_chunked_content_provider(
            kMetricsTypeCompressedHere, [page, perObject, send](size_t, httplib::DataSink& sink) {
                TGzipStream gzip;
                std::string packed;
                bool whole = page(perObject, [&](std::string_view part) {
                    packed.clear();
                    gzip.Write(part, false, packed);
                    return send(sink, packed);
                });
                if (whole) {
                    packed.clear();
                    gzip.Write({}, true, packed);
                    whole = send(sink, packed);
                }
                if (whole) sink.done();
                return whole;
            });
    });
    server.Get("/healthz", [healthy = std::move(healthy)](const httplib::Request&,
                                                          httplib::Response& response) {
        const bool running = healthy();
        response.status = running ? 200 : 503;
        response.set_content(running ? "ok\n" : "the server is not running\n",
                             "text/plain; charset=utf-8");
    });
    const int bound =
        FOptions.Port == 0
            ? server.bind_to_any_port(FOptions.Address)
            : (server.bind_to_port(FOptions.Address, FOptions.Port) ? FOptions.Port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + FOptions.Address + ":" +
                                 std::to_string(FOptions.Port));
    }
    FPort = static_cast<uint16_t>(bound);
    FThread = std::thread([this, &server] {
        server.listen_after_bind();
        FEnded.store(true);
    });
    // Stopping works only once the server runs: until then it would not see the stop.
    while (!server.is_running() && !FEnded.load()) std::this_thread::yield();
}

TMetricsEndpoint::~TMetricsEndpoint() {
    FServer->stop();
    FThread.join();
}

}  // namespace identsrv

// The load tool of the relay benchmarks: the far side of every relay (an echo server for the
// peers, identified communicators for identsrv, both echoing with the same loop), and a client
// that pushes bytes through a relay and reads them back, or plays 64-byte ping-pong and records
// the round-trip times.
//
//   relay_load echo PORT [PIECE]                echo every byte on every connection (until killed)
//   relay_load sites PORT FIRST_ID COUNT [PIECE]
//                                               COUNT communicators with the identifiers FIRST_ID,
//                                               FIRST_ID + 1, ... connect to a server's port,
//                                               answer its identification and then echo every
//                                               byte without looking at it (until killed)
//   PIECE: the echo sends back what it got in pieces of at most this many bytes, one send each,
//   as a device that answers in small packets does (default: all it got at once)
//   relay_load throughput PORT BYTES CONNECTIONS [STEP]
//                                               BYTES in total, split over the connections; the
//                                               i-th connection goes to PORT + i * STEP
//   relay_load latency PORT SECONDS [CONNECTIONS STEP [SAMPLES]]
//                                               64-byte request and answer, on one connection
//                                               or on CONNECTIONS at once (to PORT + i * STEP);
//                                               SAMPLES: a file that takes every round trip in
//                                               microseconds, as 32-bit floats of this machine
//
// The client modes print one line of key=value pairs; exit 1 when a connection fails or the
// bytes that come back are not the bytes sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "protocol/Protokit.h"
#include "tools/commsim/SiteProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMessage = 64;

int ConnectTo(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The bytes of a connection's stream: a fixed pseudo-random pattern of a prime length that the
// stream repeats, starting at an offset of its own, so that a relay which drops, repeats or
// reorders bytes cannot reproduce it. It never holds 0x02 or 0xFE: the simulated communicator at
// the far end of the server takes those as the start of a request frame or a meter clock packet
// and holds a lone one back for a while, which would measure the simulator instead of the relay.
class TPattern {
  public:
    static constexpr size_t kLength = 1'000'003;

    TPattern() : bytes_(kLength) {
        uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (char& byte : bytes_) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const auto value = static_cast<unsigned>(state & 0xFF);
            byte = static_cast<char>(value == 0x02 || value == 0xFE ? value ^ 0x40 : value);
        }
    }

    // The longest run of the stream from offset that lies in one piece of the pattern.
    std::string_view At(uint64_t offset, uint64_t most) const {
        const size_t at = static_cast<size_t>(offset % kLength);
        return {bytes_.data() + at, static_cast<size_t>(std::min<uint64_t>(most, kLength - at))};
    }

    bool Matches(uint64_t offset, const char* data, size_t size) const {
        while (size > 0) {
            const std::string_view expected = At(offset, size);
            if (std::memcmp(expected.data(), data, expected.size()) != 0) return false;
            offset += expected.size();
            data += expected.size();
            size -= expected.size();
        }
        return true;
    }

  private:
    std::vector<char> bytes_;
};

const TPattern& Pattern() {
    static const TPattern pattern;
    return pattern;
}

void EchoConnection(int fd, size_t piece) {
    std::vector<char> buffer(kChunk);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        bool sent = true;
        for (size_t at = 0; sent && at < static_cast<size_t>(got); at += piece)
            sent = identsrv::SendAll(fd, buffer.data() + at,
                                     std::min(piece, static_cast<size_t>(got) - at));
        if (!sent) break;
    }
    ::close(fd);
}

// One communicator: answers the server's requests until it is identified, then echoes as the
// peers' echo does.
void Site(uint16_t port, uint32_t identifier, size_t piece) {
    const int fd = ConnectTo(port);
    if (fd < 0) {
        std::fprintf(stderr, "relay_load: site %u cannot connect to port %u\n", identifier, port);
        return;
    }
    identsrv::commsim::TSiteSettings settings;
    settings.Identifier = identifier;
    identsrv::commsim::TSiteProtocol protocol(settings);
    std::array<char, 4096> buffer;
    while (!protocol.Identified()) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            ::close(fd);
            return;
        }
        const auto out =
            protocol.Receive(std::string_view(buffer.data(), static_cast<size_t>(got)));
        if (out.HangUp || !identsrv::SendAll(fd, out.Bytes.data(), out.Bytes.size())) {
            ::close(fd);
            return;
        }
    }
    EchoConnection(fd, piece);
}

int Sites(uint16_t port, uint32_t first, uint32_t count, size_t piece) {
    identsrv::BindProtokit();
    std::vector<std::thread> sites;
    for (uint32_t i = 0; i < count; ++i) sites.emplace_back(Site, port, first + i, piece);
    for (auto& site : sites) site.join();
    return 0;
}

int Echo(uint16_t port, size_t piece) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1024) != 0) {
        std::perror("relay_load echo");
        return 1;
    }
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(EchoConnection, fd, piece).detach();
    }
}

// Sends size bytes of the pattern on fd while another thread reads them back and compares.
bool PushAndCheck(int fd, uint64_t size, unsigned salt) {
    const uint64_t start = uint64_t{salt} * 7919;
    std::atomic<bool> writeFailed{false};
    std::thread writer([&] {
        for (uint64_t offset = 0; offset < size;) {
            const std::string_view piece =
                Pattern().At(start + offset, std::min<uint64_t>(kChunk, size - offset));
            if (!identsrv::SendAll(fd, piece.data(), piece.size())) {
                writeFailed = true;
                return;
            }
            offset += piece.size();
        }
    });
    std::vector<char> buffer(kChunk);
    uint64_t received = 0;
    bool intact = true;
    while (received < size) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        intact =
            intact && Pattern().Matches(start + received, buffer.data(), static_cast<size_t>(got));
        received += static_cast<uint64_t>(got);
    }
    if (received < size) ::shutdown(fd, SHUT_RDWR);
    writer.join();
    if (!intact || received != size)
        std::fprintf(stderr, "relay_load: %s after %llu of %llu bytes\n",
                     intact ? "connection ended" : "changed bytes",
                     static_cast<unsigned long long>(received),
                     static_cast<unsigned long long>(size));
    return !writeFailed && intact && received == size;
}

// The i-th connection goes to port + i * step; none when one of them cannot be made.
std::vector<int> ConnectAll(uint16_t port, int connections, int step) {
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const auto to = static_cast<uint16_t>(port + i * step);
        const int fd = ConnectTo(to);
        if (fd < 0) {
            std::fprintf(stderr, "relay_load: cannot connect to port %u\n", to);
            for (const int open : fds) ::close(open);
            return {};
        }
        fds.push_back(fd);
    }
    return fds;
}

int Throughput(uint16_t port, uint64_t bytes, int connections, int step) {
    const std::vector<int> fds = ConnectAll(port, connections, step);
    if (fds.empty()) return 1;
    const uint64_t each = bytes / static_cast<uint64_t>(connections);
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            if (!PushAndCheck(fds[static_cast<size_t>(i)], each, static_cast<unsigned>(i)))
                ++failed;
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const int fd : fds) ::close(fd);
    if (failed > 0) {
        std::fprintf(stderr, "relay_load: %d connections lost or changed bytes\n", failed.load());
        return 1;
    }
    const double total = static_cast<double>(each) * connections;
    std::printf("bytes=%.0f seconds=%.6f mib_per_s=%.2f\n", total, seconds,
                total / seconds / (1024.0 * 1024.0));
    return 0;
}

// Round trips of 64-byte requests on fd until end, each appended to rtts in microseconds.
bool PingPong(int fd, Clock::time_point end, unsigned salt, std::vector<double>& rtts) {
    char request[kMessage];
    char answer[kMessage];
    for (uint64_t n = salt; Clock::now() < end; ++n) {
        std::memcpy(request,
                    Pattern().At(n * kMessage % (TPattern::kLength - kMessage), kMessage).data(),
                    kMessage);
        const auto sent = Clock::now();
        if (!identsrv::SendAll(fd, request, kMessage)) return false;
        size_t got = 0;
        while (got < kMessage) {
            const ssize_t r = ::recv(fd, answer + got, kMessage - got, 0);
            if (r <= 0) {
                std::fprintf(stderr, "relay_load: connection closed\n");
                return false;
            }
            got += static_cast<size_t>(r);
        }
        rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (std::memcmp(request, answer, kMessage) != 0) {
            std::fprintf(stderr, "relay_load: the answer is not the request\n");
            return false;
        }
    }
    return true;
}

bool WriteSamples(const char* path, const std::vector<double>& rtts) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = true;
    for (const double rtt : rtts) {
        const float sample = static_cast<float>(rtt);
        written = written && std::fwrite(&sample, sizeof sample, 1, file) == 1;
    }
    return std::fclose(file) == 0 && written;
}

int Latency(uint16_t port, double seconds, int connections, int step, const char* samples) {
    const std::vector<int> fds = ConnectAll(port, connections, step);
    if (fds.empty()) return 1;
    // Every connection plays at once, each on a thread of its own.
    std::vector<std::vector<double>> rtts(fds.size());
    std::atomic<int> failed{0};
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < fds.size(); ++i) {
        rtts[i].reserve(connections == 1 ? 1 << 20 : 1 << 14);
        threads.emplace_back([&, i] {
            if (!PingPong(fds[i], end, static_cast<unsigned>(i) * 7919, rtts[i])) ++failed;
        });
    }
    for (auto& thread : threads) thread.join();
    for (const int fd : fds) ::close(fd);
    std::vector<double> all;
    for (const auto& some : rtts) all.insert(all.end(), some.begin(), some.end());
    if (failed > 0 || all.empty()) return 1;
    if (samples && !WriteSamples(samples, all)) {
        std::fprintf(stderr, "relay_load: cannot write %s\n", samples);
        return 1;
    }
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) {
        return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))];
    };
    std::printf("count=%zu p50_us=%.1f p99_us=%.1f p999_us=%.1f\n", all.size(), at(0.5), at(0.99),
                at(0.999));
    return 0;
}

bool Number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    double port = 0;
    double a = 0;
    double b = 0;
    double step = 0;
    double piece = static_cast<double>(kChunk);
    const bool portOk = argc > 2 && Number(argv[2], port) && port >= 1 && port <= 65535;
    const auto pieceOk = [&](int at) {
        return argc == at || (argc == at + 1 && Number(argv[at], piece) && piece >= 1);
    };
    if (mode == "echo" && pieceOk(3) && portOk)
        return Echo(static_cast<uint16_t>(port), static_cast<size_t>(piece));
    if (mode == "sites" && pieceOk(5) && portOk && Number(argv[3], a) && Number(argv[4], b) &&
        a + b <= 4294967295.0)
        return Sites(static_cast<uint16_t>(port), static_cast<uint32_t>(a),
                     static_cast<uint32_t>(b), static_cast<size_t>(piece));
    if (mode == "throughput" && (argc == 5 || argc == 6) && portOk && Number(argv[3], a) &&
        Number(argv[4], b) && b >= 1 && (argc == 5 || Number(argv[5], step)) &&
        port + (b - 1) * step <= 65535)
        return Throughput(static_cast<uint16_t>(port), static_cast<uint64_t>(a),
                          static_cast<int>(b), static_cast<int>(step));
    if (mode == "latency" && (argc == 4 || argc == 6 || argc == 7) && portOk &&
        Number(argv[3], a) && a > 0 &&
        (argc == 4 || (Number(argv[4], b) && b >= 1 && b <= 10000 && Number(argv[5], step) &&
                       port + (b - 1) * step <= 65535)))
        return Latency(static_cast<uint16_t>(port), a, argc == 4 ? 1 : static_cast<int>(b),
                       static_cast<int>(step), argc == 7 ? argv[6] : nullptr);
    std::fprintf(stderr,
                 "usage: relay_load echo PORT [PIECE] | sites PORT FIRST_ID COUNT [PIECE] | "
                 "throughput PORT BYTES CONNECTIONS [STEP] | "
                 "latency PORT SECONDS [CONNECTIONS STEP [SAMPLES]]\n");
    return 2;
}

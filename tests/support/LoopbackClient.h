// Loopback TCP in tests: a blocking client whose reads all have deadlines, free fixed ports, and
// byte patterns with their checksums for transfers.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/WaitFor.h"

namespace identsrv::test {

inline constexpr const char* kLoopback = "127.0.0.1";

// A blocking test client; reads poll without blocking so that every wait has a deadline.
class Client {
  public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address_v4(kLoopback), port});
    }

    // Whether a connection to port is accepted (not refused).
    static bool CanConnect(std::uint16_t port) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        std::error_code error;
        socket.connect({asio::ip::make_address_v4(kLoopback), port}, error);
        return !error;
    }

    void Send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
    // Hands to the socket what fits now without waiting; the count taken.
    std::size_t SendWhatFits(std::string_view bytes) {
        const ssize_t sent = ::send(socket_.native_handle(), bytes.data(), bytes.size(),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        return sent > 0 ? static_cast<std::size_t>(sent) : 0;
    }
    // Sends until done or the connection failed; false on failure.
    bool TrySend(std::string_view bytes) {
        std::error_code error;
        asio::write(socket_, asio::buffer(bytes), error);
        return !error;
    }

    // Reads what is there without waiting; false once the peer closed.
    bool Poll(std::string& into, std::size_t limit = SIZE_MAX) {
        char chunk[65536];
        while (into.size() < limit) {
            const std::size_t wanted = std::min(sizeof chunk, limit - into.size());
            const ssize_t got = ::recv(socket_.native_handle(), chunk, wanted, MSG_DONTWAIT);
            if (got > 0) {
                into.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            closed_ = true;
            return false;
        }
        return true;
    }

    // Exactly n bytes, or what came before the deadline or the peer's close.
    std::string Receive(std::size_t n) {
        std::string got;
        test::WaitFor([&] { return !Poll(got, n) || got.size() >= n; });
        return got;
    }

    // True once the server closed the connection (bytes before the close are dropped).
    bool WaitClosed() {
        std::string ignored;
        return test::WaitFor([&] {
            ignored.clear();
            return !Poll(ignored);
        });
    }

    void Shutdown() {
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

  private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    bool closed_ = false;
};

inline std::uint64_t Checksum(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
    return hash;
}

inline constexpr std::uint64_t kChecksumStart = 14695981039346656037ULL;

inline std::string Pattern(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Whether a listening socket could be bound to the loopback port now.
inline bool CanListen(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(kLoopback), port);
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    return !error;
}

// Takes port for this process until it ends: a lock on the port's byte of a file that every test
// process shares. A port is free to be chosen only while nobody holds it, so two processes never
// both take a port between the one's look at it and its bind (a port another program holds still
// fails the look). Without the file (another user's, say) only the look decides.
inline bool ReservePort(std::uint16_t port) {
    static const int file = [] {
        std::error_code error;
        const auto folder = std::filesystem::temp_directory_path(error);
        if (error) return -1;
        return ::open((folder / "identsrv-test-ports.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                      0666);
    }();
    if (file < 0) return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = port;
    lock.l_len = 1;
    // An open file description's lock: not inherited by the programs a test starts, and not
    // given up when the process closes another descriptor of the file.
    return ::fcntl(file, F_OFD_SETLK, &lock) == 0;
}

// A free loopback port below the system's range of ephemeral ports, so that no client socket of a
// test running beside this one takes it while a test stops and starts listening on it, and that no
// other test process takes (ReservePort). Each test process starts looking at a place of its own,
// and successive calls give different ports.
inline std::uint16_t FreeFixedPort() {
    constexpr int kFirst = 20000, kCount = 10000;
    static std::atomic<int> cursor{static_cast<int>(getpid() * 131 % kCount)};
    for (int i = 0; i < kCount; ++i) {
        const auto port = static_cast<std::uint16_t>(kFirst + cursor.fetch_add(1) % kCount);
        if (ReservePort(port) && CanListen(port)) return port;
    }
    return 0;
}

}  // namespace identsrv::test

// The server's side of a simulated site in tests: a loopback listener that accepts the site's
// connections and talks to each with request frames, reading with deadlines.
#pragma once

#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/PacketString.h"
#include "tests/support/WaitFor.h"

namespace identsrv::test {

// The request frame of the items, as the server encodes it.
inline std::string Request(const std::vector<std::string>& items) {
    TPacketString packet;
    packet.Items() = items;
    return packet.EncodeRequest();
}

// One accepted connection.
class Peer {
  public:
    explicit Peer(asio::ip::tcp::socket socket) : FSocket(std::move(socket)) {}

    void Send(std::string_view bytes) { asio::write(FSocket, asio::buffer(bytes)); }

    // The elements of one whole response; empty when none came before the deadline.
    std::vector<std::string> ReceiveResponse() {
        std::string got;
        std::vector<std::string> items;
        WaitFor([&] {
            Poll(got);
            const auto response = TPacketString::CreateResponse(got, false);
            if (!response->FullPacket()) return FClosed;
            items = response->Items();
            return true;
        });
        return items;
    }

    // Exactly n bytes, or what came before the deadline or the close.
    std::string Receive(size_t n) {
        std::string got;
        WaitFor([&] { return !Poll(got, n) || got.size() >= n; });
        return got;
    }

    // True once the site closed the connection.
    bool WaitClosed() {
        std::string ignored;
        return WaitFor([&] {
            ignored.clear();
            return !Poll(ignored);
        });
    }

    asio::ip::address RemoteAddress() const { return FSocket.remote_endpoint().address(); }
    void Close() { FSocket.close(); }

  private:
    // Reads what is there without waiting; false once the site closed.
    bool Poll(std::string& into, size_t limit = SIZE_MAX) {
        char chunk[65536];
        while (!FClosed && into.size() < limit) {
            const size_t wanted = std::min(sizeof chunk, limit - into.size());
            const ssize_t got = ::recv(FSocket.native_handle(), chunk, wanted, MSG_DONTWAIT);
            if (got > 0) {
                into.append(chunk, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            FClosed = true;
        }
        return !FClosed;
    }

    asio::ip::tcp::socket FSocket;
    bool FClosed = false;
};

class TestListener {
  public:
    TestListener() : FAcceptor(FIo, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
        FAcceptor.non_blocking(true);
    }
    uint16_t Port() const { return FAcceptor.local_endpoint().port(); }

    // The next connection; null when none came before the deadline.
    std::unique_ptr<Peer> Accept() {
        std::unique_ptr<Peer> peer;
        WaitFor([&] {
            std::error_code error;
            asio::ip::tcp::socket socket(FIo);
            FAcceptor.accept(socket, error);
            if (error) return false;
            socket.non_blocking(false);
            peer = std::make_unique<Peer>(std::move(socket));
            return true;
        });
        return peer;
    }

  private:
    asio::io_context FIo;
    asio::ip::tcp::acceptor FAcceptor;
};

}  // namespace identsrv::test

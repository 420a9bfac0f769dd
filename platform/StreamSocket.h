// A TCP socket whose reads learn from the kernel whether they emptied the socket (TCP_INQ): after
// a read that did, the next read waits for the socket's readiness instead of first trying a read
// that would find nothing. Asio's own reads try the socket once each time they start, which for a
// request-and-answer exchange is one system call in vain per chunk.
#pragma once

#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <system_error>

namespace identsrv {

class TStreamSocket : public asio::ip::tcp::socket {
  public:
    // The one read of a socket that may be in flight, kept by its owner from read to read.
    class TRead : private asio::detail::reactor_op {
      public:
        // Runs on the socket's reactor thread with what the read took: at most the room given to
        // StartRead, or an error (asio::error::eof once the peer closed, operation_aborted once
        // the socket was closed or its reads cancelled).
        using TDone = void (*)(void* owner, const std::error_code& error, std::size_t got);

        TRead();

      private:
        friend class TStreamSocket;
        static status Perform(asio::detail::reactor_op* base);
        static void Complete(void* scheduler, asio::detail::operation* base,
                             const asio::error_code& ignored, std::size_t ignoredBytes);

        int socket_ = -1;
        char* data_ = nullptr;
        std::size_t room_ = 0;
        std::shared_ptr<void> owner_;
        TDone done_ = nullptr;
    };

    // Asks the kernel to tell every read what it left in the socket; a kernel that cannot is
    // read the way asio reads.
    explicit TStreamSocket(asio::ip::tcp::socket socket);

    // Starts read, which must not be in flight: it takes at most room bytes into data once the
    // socket has any, and then runs done with owner, which it holds until then. A reactor that
    // shuts down first lets owner go without running done.
    void StartRead(TRead& read, char* data, std::size_t room, std::shared_ptr<void> owner,
                   TRead::TDone done);

  private:
    asio::detail::reactor& reactor_;
};

}  // namespace identsrv

#include "platform/StreamSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/detail/socket_ops.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/io_context.hpp>
#include <asio/query.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

namespace identsrv {

namespace ops = asio::detail::socket_ops;

TStreamSocket::TRead::TRead() : reactor_op(asio::error_code(), &Perform, &Complete) {}

asio::detail::reactor_op::status TStreamSocket::TRead::Perform(asio::detail::reactor_op* base) {
    auto* read = static_cast<TRead*>(base);
    iovec buffer{read->data_, read->room_};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = ::recvmsg(read->socket_, &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return not_done;
        read->ec_ = asio::error_code(errno, asio::error::get_system_category());
        return done;
    }
    if (got == 0) {
        read->ec_ = asio::error::eof;
        return done;
    }
    read->bytes_transferred_ = static_cast<std::size_t>(got);
    // What the read left: the bytes still queued, or 1 for a close of the peer not yet seen as
    // such. Without the kernel's word the socket may hold more.
    int left = 1;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level == SOL_TCP && part->cmsg_type == TCP_CM_INQ)
            std::memcpy(&left, CMSG_DATA(part), sizeof left);
    }
    return left == 0 ? done_and_exhausted : done;
}

void TStreamSocket::TRead::Complete(void* scheduler, asio::detail::operation* base,
                                    const asio::error_code&, std::size_t) {
    auto* read = static_cast<TRead*>(base);
    // The read may be the owner's member: nothing of it is touched once the owner is let go.
    const std::shared_ptr<void> owner = std::move(read->owner_);
    if (!scheduler) return;
    const std::error_code error = read->ec_;
    const std::size_t got = read->bytes_transferred_;
    read->done_(owner.get(), error, got);
}

TStreamSocket::TStreamSocket(asio::ip::tcp::socket socket)
    : asio::ip::tcp::socket(std::move(socket)),
      reactor_(asio::use_service<asio::detail::reactor>(
          static_cast<asio::io_context&>(asio::query(get_executor(), asio::execution::context)))) {
    const int on = 1;
    ::setsockopt(native_handle(), SOL_TCP, TCP_INQ, &on, sizeof on);
}

void TStreamSocket::StartRead(TRead& read, char* data, std::size_t room,
                              std::shared_ptr<void> owner, TRead::TDone done) {
    auto& impl = impl_.get_implementation();
    read.ec_ = asio::error_code();
    read.bytes_transferred_ = 0;
    read.socket_ = impl.socket_;
    read.data_ = data;
    read.room_ = room;
    read.owner_ = std::move(owner);
    read.done_ = done;
    if ((impl.state_ & ops::non_blocking) == 0 &&
        !ops::set_internal_non_blocking(impl.socket_, impl.state_, true, read.ec_)) {
        reactor_.post_immediate_completion(&read, false);
        return;
    }
    // The reactor tries the read at once unless the last one emptied the socket and no readiness
    // came since.
    reactor_.start_op(asio::detail::reactor::read_op, impl.socket_, impl.reactor_data_, &read,
                      false, true);
}

}  // namespace identsrv

// Byte buffers that keep their room between uses: a relayed chunk goes from a connection's input
// to the socket of its destination in a buffer taken here, and the buffer comes back here once
// sent, so a stream of chunks reuses warm memory instead of allocating, faulting in and freeing
// each one. Each thread keeps a few buffers of its own, no lock is taken.
#pragma once

#include <cstddef>
#include <string>

namespace identsrv {

class TBufferPool {
  public:
    // The room a buffer is made with.
    static constexpr std::size_t kBufferSize = 256 << 10;

    // An empty buffer with at least kBufferSize of room.
    static std::string Take();
    // Keeps buffer for a later Take on this thread, or frees it when this thread keeps enough
    // already or its room is far from kBufferSize.
    static void GiveBack(std::string buffer);
};

}  // namespace identsrv

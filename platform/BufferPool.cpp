#include "platform/BufferPool.h"

#include <utility>
#include <vector>

namespace identsrv {

namespace {

// Enough for the chunks one thread has on their way at once; the rest are freed.
constexpr std::size_t kKeptPerThread = 8;
// A buffer that grew past this (a consumer that fell behind) is not kept.
constexpr std::size_t kLargestKept = 4 * TBufferPool::kBufferSize;

std::vector<std::string>& Kept() {
    thread_local std::vector<std::string> kept;
    return kept;
}

}  // namespace

std::string TBufferPool::Take() {
    auto& kept = Kept();
    if (kept.empty()) {
        std::string buffer;
        buffer.reserve(kBufferSize);
        return buffer;
    }
    std::string buffer = std::move(kept.back());
    kept.pop_back();
    return buffer;
}

void TBufferPool::GiveBack(std::string buffer) {
    auto& kept = Kept();
    if (kept.size() >= kKeptPerThread || buffer.capacity() < kBufferSize ||
        buffer.capacity() > kLargestKept)
        return;
    buffer.clear();
    kept.push_back(std::move(buffer));
}

}  // namespace identsrv

// The buffer pool: a buffer taken has the room of the pool's size, and one given back comes back
// with its room and none of its old bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <utility>

#include "platform/BufferPool.h"

namespace identsrv {
namespace {

// Runs body on a thread of its own, whose pool starts empty.
template <typename TBody>
void OnFreshThread(TBody body) {
    std::thread thread(body);
    thread.join();
}

TEST(BufferPool, ATakenBufferIsEmptyWithTheRoomOfThePool) {
    OnFreshThread([] {
        const std::string buffer = TBufferPool::Take();
        EXPECT_TRUE(buffer.empty());
        EXPECT_GE(buffer.capacity(), TBufferPool::kBufferSize);
    });
}

TEST(BufferPool, ABufferGivenBackComesBackWithItsRoomAndNoneOfItsBytes) {
    for (const std::size_t room : {TBufferPool::kBufferSize, 3 * TBufferPool::kBufferSize}) {
        SCOPED_TRACE(room);
        OnFreshThread([room] {
            std::string used;
            used.reserve(room);
            used.assign(room, 'x');
            const char* storage = used.data();
            TBufferPool::GiveBack(std::move(used));

            std::string again = TBufferPool::Take();
            EXPECT_EQ(again.data(), storage) << "the buffer given back is the one taken next";
            EXPECT_TRUE(again.empty());
            EXPECT_GE(again.capacity(), room);
            again.append("ab");
            EXPECT_EQ(again, "ab");
        });
    }
}

}  // namespace
}  // namespace identsrv

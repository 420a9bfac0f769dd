// The relay server under load: a large transfer to a slow reader with bounded memory, and many
// connections opened and closed at random while data flows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/server_test_support.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::WaitFor;

// Drives a running relay over real loopback sockets, with bytes sent by a Client to an object's
// port expected at the communicator linked to that object. Sender and receiver each fold their
// bytes into a running checksum, so loss, change or reordering shows as a mismatch without keeping
// the data. The tests also look into the server's context list, once to measure queued bytes and
// once to count connections left behind.
class ServerLoadTest : public test::ServerTest {};

// Sends size bytes of a pattern in pieces; the checksum of what was sent.
uint64_t SendPattern(Client& client, size_t size, uint32_t seed) {
    uint64_t sum = test::kChecksumStart;
    constexpr size_t kPiece = 1 << 20;
    // The seed grows with each piece, so neighbouring pieces differ and a swapped or repeated one
    // alters the checksum.
    for (size_t sent = 0; sent < size; sent += kPiece) {
        const std::string piece = test::Pattern(std::min(kPiece, size - sent), seed++);
        sum = test::Checksum(sum, piece);
        // The piece is already in the sum when its send fails, so a broken transfer ends in a
        // checksum mismatch.
        if (!client.TrySend(piece)) break;
    }
    return sum;
}

TEST_F(ServerLoadTest, ALargeTransferToASlowReaderKeepsEveryByteAndBoundedQueues) {
    constexpr size_t kSize = 100u << 20;
    TTcpLimits limits;
    limits.InputCap = 64 << 10;
    limits.OutputHighWater = 256 << 10;
    limits.OutputLowWater = 64 << 10;
    // 256 KiB + 64 KiB = 320 KiB, tiny beside the 100 MiB sent: a relay that kept reading without
    // regard to the slow reader would soon pass it.
    const size_t bound = limits.OutputHighWater + limits.InputCap;
    const auto object = AddObject("Архив");
    ASSERT_TRUE(StartServer(limits));
    Client client(object->Port());
    auto communicator = ConnectCommunicator(object);

    uint64_t sentSum = 0;
    // Sending needs its own thread because the reader below must drain the other end meanwhile.
    // sentSum is a plain variable, read only after the join.
    std::thread sender([&] { sentSum = SendPattern(client, kSize, 7); });
    std::atomic<size_t> largest{0};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load()) {
            for (const auto& context : Contexts.Snapshot()) {
                // Both queues of one context are added, but contexts are not summed together: the
                // bound is per connection.
                const size_t queued =
                    context->Context()->OutputSize() + context->Context()->InputSize();
                // Only this thread writes largest, so a separate load and store lose no update.
                if (queued > largest.load()) largest.store(queued);
            }
            std::this_thread::sleep_for(1ms);
        }
    });

    uint64_t receivedSum = test::kChecksumStart;
    size_t received = 0;
    std::string chunk;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (received < kSize && std::chrono::steady_clock::now() < deadline) {
        chunk.clear();
        // An empty chunk with a true result just means another round; false ends the loop, and the
        // byte count below then tells whether all had come.
        if (!communicator.Socket->Poll(chunk, 32 << 10)) break;
        receivedSum = test::Checksum(receivedSum, chunk);
        received += chunk.size();
        std::this_thread::sleep_for(chunk.empty() ? 200us : 1ms);  // a slow reader
    }
    sender.join();
    // Set only after the sender is joined, so sampling covers the whole transfer.
    done.store(true);
    watcher.join();
    EXPECT_EQ(received, kSize);
    EXPECT_EQ(receivedSum, sentSum);
    EXPECT_LE(largest.load(), bound) << "what one connection holds in the server";
}

TEST_F(ServerLoadTest, ThreadedConnectionsComeAndGoAtRandomWhileDataFlows) {
    constexpr int kPairs = 4;
    constexpr int kStrangers = 1000;
    constexpr size_t kFlow = 4u << 20;
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 0; i < kPairs; ++i) objects.push_back(AddObject("Поток " + std::to_string(i)));
    ASSERT_TRUE(StartServer());
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<Communicator> communicators;
    for (const auto& object : objects) {
        clients.push_back(std::make_unique<Client>(object->Port()));
        communicators.push_back(ConnectCommunicator(object));
    }
    // A client's context comes with its connect handler, which may still run while its
    // communicator is identified: the count of the steady connections waits for every one.
    for (const auto& object : objects)
        ASSERT_TRUE(WaitFor([&] { return object->Intern().IOStream() != nullptr; }));
    const size_t steady = Contexts.Count();

    std::vector<std::thread> flows;
    // Sized before any thread starts; each thread touches only its own element, so no lock is
    // needed.
    std::vector<uint64_t> sent(kPairs), received(kPairs, test::kChecksumStart);
    for (int i = 0; i < kPairs; ++i) {
        // Each flow is four 1 MiB pieces, so pair 1 uses seeds 100 to 103 and pair 2 uses 200 to
        // 203: no two pairs share a seed, and crossed data would show.
        flows.emplace_back([&, i] { sent[i] = SendPattern(*clients[i], kFlow, 100u * i); });
        flows.emplace_back([&, i] {
            size_t got = 0;
            std::string chunk;
            // The predicate does the reading itself and keeps its progress in got between calls. A
            // failed poll also returns true, which ends the wait early and leaves the checksum to
            // report the shortfall.
            WaitFor(
                [&] {
                    chunk.clear();
                    if (!communicators[i].Socket->Poll(chunk)) return true;
                    received[i] = test::Checksum(received[i], chunk);
                    got += chunk.size();
                    return got >= kFlow;
                },
                120s);
        });
    }

    std::vector<std::thread> strangers;
    for (int t = 0; t < 4; ++t) {
        strangers.emplace_back([&, t] {
            // A fixed seed per thread repeats the same sequence of draws each run; only the
            // interleaving varies.
            std::mt19937 random(static_cast<uint32_t>(t));
            for (int i = 0; i < kStrangers / 4; ++i) {
                const int kind = static_cast<int>(random() % 3);
                // Kind 0 goes to the GSM port, 1 and 2 to the port of an object whose steady
                // client is already connected.
                const uint16_t port = kind == 0 ? GsmPort : objects[random() % kPairs]->Port();
                try {
                    Client stranger(port);
                    if (random() % 2) stranger.TrySend(test::Pattern(random() % 300, i));
                    if (kind == 2) {
                        std::string ignored;
                        stranger.Poll(ignored);
                    }
                    stranger.Shutdown();
                } catch (const std::exception&) {
                    // A refused connection under load is fine; the server must survive it.
                }
            }
        });
    }
    for (auto& thread : strangers) thread.join();
    for (auto& thread : flows) thread.join();
    for (int i = 0; i < kPairs; ++i) EXPECT_EQ(received[i], sent[i]) << i;

    // Contexts of closed strangers may linger briefly, hence the wait. The count must return
    // exactly to steady: more is a leak, fewer a lost steady connection.
    EXPECT_TRUE(WaitFor([&] { return Contexts.Count() == steady; }))
        << Contexts.Count() << " contexts left, " << steady << " expected";
    for (const auto& object : objects) {
        EXPECT_TRUE(object->Intern().Connected());
        EXPECT_TRUE(object->Extern().Connected());
    }
    // The steady sockets are still open here, so the server itself has to let go of their contexts
    // and requests.
    ASSERT_TRUE(StopServer());
    EXPECT_EQ(Contexts.Count(), 0u);
    EXPECT_EQ(Messenger.QueuedCount() + Messenger.WaitingCount(), 0u);
}

}  // namespace
}  // namespace identsrv

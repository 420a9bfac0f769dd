// The TCP server on loopback: serving, handler order, the end of a stream, listening while
// running, restart, backpressure of a relay and the drain marks of a partly written queue, the
// stall clock of a paused connection, the input cap, delayed data handler runs, closing and
// stopping.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpServer.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

using test::Checksum;
using test::Client;
using test::FreeFixedPort;
using test::kChecksumStart;
using test::kLoopback;
using test::Pattern;

// The most a TCP socket's send buffer grows to (the kernel's tcp_wmem limit), 4 MiB when it
// cannot be read.
std::size_t LargestSendBuffer() {
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t smallest = 0;
    std::size_t initial = 0;
    std::size_t largest = 0;
    if (limits >> smallest >> initial >> largest && largest > 0) return largest;
    return 4 << 20;
}

// What the fixture keeps per connection to check the handlers' order and exclusion.
struct HandlerTrace {
    // True while a handler of this connection runs. Guard sets it with an exchange, so of two
    // overlapping handlers the later one finds it already true.
    std::atomic<bool> inside{false};
    std::atomic<int> stage{0};  // 0 before connect, 1 connected, 2 disconnected
    // Counted apart from stage, which would look the same after a second disconnect.
    std::atomic<int> disconnects{0};
};

// A server whose handlers check that each connection's handlers never overlap and run in the
// order connect, data..., disconnect, and that none runs after Stop returned; each test adds its
// own behaviour through onConnect, onData and onDisconnect.
class TcpServerThreaded : public ::testing::Test {
  protected:
    // The server has to be stopped here and not by its destructor: mutex_ and exceptions_ are
    // declared after server_, so they are destroyed before it while handlers could still use them.
    // Stopping also settles the counters before they are compared. A test may already have stopped
    // the server, so Stop can be called twice.
    void TearDown() override {
        if (server_) StopServer();
        EXPECT_EQ(violations_, 0);
        EXPECT_EQ(connects_, disconnects_);
    }

    void MakeServer(TTcpLimits limits = {}, unsigned threads = 2) {
        TTcpHandlers handlers;
        handlers.OnConnect = [this](const TTcpConnectionPtr& c) {
            auto trace = std::make_shared<HandlerTrace>();
            c->SetUserData(trace);
            Guard guard(*this, *trace, 0);
            trace->stage = 1;
            ++connects_;
            if (onConnect) onConnect(c);
        };
        handlers.OnData = [this](const TTcpConnectionPtr& c) {
            auto trace = Trace(c);
            Guard guard(*this, *trace, 1);
            if (onData) onData(c);
        };
        handlers.OnDisconnect = [this](const TTcpConnectionPtr& c) {
            auto trace = Trace(c);
            Guard guard(*this, *trace, 1);
            trace->stage = 2;
            ++trace->disconnects;
            ++disconnects_;
            if (onDisconnect) onDisconnect(c);
        };
        handlers.OnException = [this](const TTcpConnectionPtr&, const std::string& text) {
            std::lock_guard lock(mutex_);
            exceptions_.push_back(text);
        };
        handlers.PartnerOf = [this](const std::shared_ptr<TTcpBinding>& b) {
            TPartnerOf partnerOf;
            {
                std::lock_guard lock(mutex_);
                partnerOf = partnerOf_;
            }
            return partnerOf ? partnerOf(b) : nullptr;
        };
        server_ = std::make_unique<TTcpServer>(std::move(handlers), limits, threads);
    }

    // A running server listening on a free loopback port.
    std::shared_ptr<TTcpBinding> StartOnLoopback(TTcpLimits limits = {}, unsigned threads = 2) {
        MakeServer(limits, threads);
        auto binding = server_->AddBinding(kLoopback, FreeFixedPort());
        EXPECT_TRUE(server_->Start()) << binding->LastError();
        EXPECT_NE(binding->Port(), 0);
        return binding;
    }

    void StopServer() {
        server_->Stop();
        // Set only after Stop has returned: handlers that run during Stop are allowed, later ones
        // are violations. The flag is never cleared, so a test that restarts its server has to
        // call Stop on the server directly.
        stopped_ = true;
    }

    // The one connection of the server, once it is there.
    TTcpConnectionPtr WaitForConnection(std::size_t count = 1) {
        // Stays null, with a failure recorded, if the count is not reached in time, so callers
        // check the result before using it. The count must be at least 1, since the first
        // connection is taken.
        TTcpConnectionPtr found;
        EXPECT_TRUE(WaitFor([&] {
            auto all = server_->Connections();
            // The count must match exactly, so a connection left from an earlier step has to be
            // gone before this succeeds.
            if (all.size() != count) return false;
            found = all.front();
            return true;
        }));
        return found;
    }

    static std::shared_ptr<HandlerTrace> Trace(const TTcpConnectionPtr& c) {
        // The cast is not checked at run time; it holds because the fixture alone sets the user
        // data, and always to a HandlerTrace.
        return std::static_pointer_cast<HandlerTrace>(c->UserData());
    }

    // Stops the server when the test body ends, before the locals its handlers use go away.
    struct StopAtEnd {
        TcpServerThreaded* fixture;
        ~StopAtEnd() {
            if (fixture->server_) fixture->StopServer();
        }
    };
    // Keep the result in a variable declared after the locals that the handlers capture:
    // destruction runs in reverse order, so the server stops first. A discarded result would stop
    // the server at once.
    [[nodiscard]] StopAtEnd StopBeforeLocalsGo() { return {this}; }

    std::vector<std::string> Exceptions() {
        std::lock_guard lock(mutex_);
        return exceptions_;
    }

    std::function<void(const TTcpConnectionPtr&)> onConnect, onData, onDisconnect;
    using TPartnerOf = std::function<TTcpConnectionPtr(const std::shared_ptr<TTcpBinding>&)>;
    void SetPartnerOf(TPartnerOf partnerOf) {
        std::lock_guard lock(mutex_);
        partnerOf_ = std::move(partnerOf);
    }
    std::unique_ptr<TTcpServer> server_;
    std::atomic<int> connects_{0}, disconnects_{0}, violations_{0};

  private:
    // Marks a connection as busy for the length of one handler. It counts violations instead of
    // failing at once, and TearDown expects none.
    class Guard {
      public:
        Guard(TcpServerThreaded& fixture, HandlerTrace& trace, int expectedStage)
            : fixture_(fixture), trace_(trace) {
            if (trace_.inside.exchange(true)) ++fixture_.violations_;
            // Connect expects stage 0, data and disconnect expect stage 1. Data before connect, or
            // anything after disconnect, therefore counts as a violation.
            if (trace_.stage != expectedStage || fixture_.stopped_) ++fixture_.violations_;
            // Widens the window in which an overlapping handler would show.
            std::this_thread::yield();
        }
        // Runs also when a test's hook throws, so the disconnect that follows is not mistaken for
        // an overlap.
        ~Guard() { trace_.inside = false; }

      private:
        TcpServerThreaded& fixture_;
        HandlerTrace& trace_;
    };

    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::vector<std::string> exceptions_;
    TPartnerOf partnerOf_;
};

TEST_F(TcpServerThreaded, EchoesAndKnowsItsEndpoints) {
    std::atomic<std::uint16_t> localPort{0};
    std::shared_ptr<TTcpBinding> seenBinding;
    std::string peer;
    std::mutex mutex;
    const auto stop = StopBeforeLocalsGo();
    onConnect = [&](const TTcpConnectionPtr& c) {
        std::lock_guard lock(mutex);
        localPort = c->LocalPort();
        seenBinding = c->Binding();
        peer = c->PeerAddress();
    };
    onData = [](const TTcpConnectionPtr& c) { EXPECT_TRUE(c->Write(c->Read())); };
    auto binding = StartOnLoopback();

    Client client(binding->Port());
    client.Send("hello");
    EXPECT_EQ(client.Receive(5), "hello");
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end: zero, 0x01, 0xff, carriage return and line feed make five.
    const std::string binary("\0\x01\xff\r\n", 5);
    client.Send(binary);
    EXPECT_EQ(client.Receive(5), binary);
    StopServer();

    std::lock_guard lock(mutex);
    EXPECT_EQ(localPort, binding->Port());
    EXPECT_EQ(seenBinding, binding);
    EXPECT_EQ(peer, kLoopback);
}

TEST_F(TcpServerThreaded, ServesFiveHundredClientsAtOnce) {
    onData = [](const TTcpConnectionPtr& c) { c->Write(c->Read()); };
    auto binding = StartOnLoopback();

    std::vector<std::unique_ptr<Client>> clients;
    // All clients connect before the first one sends, so the 500 connections are really open
    // together.
    for (int i = 0; i < 500; ++i) clients.push_back(std::make_unique<Client>(binding->Port()));
    for (int i = 0; i < 500; ++i) clients[i]->Send("client " + std::to_string(i) + ";");
    for (int i = 0; i < 500; ++i) {
        const std::string expected = "client " + std::to_string(i) + ";";
        ASSERT_EQ(clients[i]->Receive(expected.size()), expected);
    }
    EXPECT_EQ(server_->Connections().size(), 500u);
    clients.clear();
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 500; }));
}

TEST_F(TcpServerThreaded, HandlersOfOneConnectionNeverOverlapAndRunInOrder) {
    // Arriving bytes and delayed runs compete for the data handler; clients leave abruptly.
    onData = [](const TTcpConnectionPtr& c) {
        c->Read();
        // Each run asks for the next one at once, so delayed runs keep competing with arriving
        // bytes for as long as the connection lives.
        c->RunDataHandlerAfter(0ms);
    };
    auto binding = StartOnLoopback({}, 4);

    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([port = binding->Port()] {
            for (int round = 0; round < 10; ++round) {
                Client client(port);
                for (int i = 0; i < 50; ++i) {
                    if (!client.TrySend("x")) break;
                }
                client.Shutdown();
            }
        });
    }
    for (auto& sender : senders) sender.join();
    // Four threads with ten rounds each make 40 connections, and each must end in one disconnect.
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 40; }));
}

// A read that emptied the socket has the next one wait for the socket's readiness: the last
// bytes and the peer's close, come together while a data handler runs, are both still seen.
TEST_F(TcpServerThreaded, TheLastBytesAndTheCloseThatComeTogetherAreBothSeen) {
    std::mutex gotLock;
    std::string got;
    std::atomic<bool> closed{false};
    const auto received = [&] {
        std::lock_guard lock(gotLock);
        return got;
    };
    onData = [&](const TTcpConnectionPtr& c) {
        {
            std::lock_guard lock(gotLock);
            got += c->Read();
        }
        // The connection's thread stays here until the client has sent the rest and closed.
        WaitFor([&] { return closed.load(); });
    };
    // The greeting goes out before the connection's first read waits: what the client sends
    // after it comes with a readiness of the socket, and that read empties it.
    onConnect = [](const TTcpConnectionPtr& c) { c->Write("hello"); };
    auto binding = StartOnLoopback();
    Client client(binding->Port());
    ASSERT_EQ(client.Receive(5), "hello");
    client.Send("first");
    ASSERT_TRUE(WaitFor([&] { return received() == "first"; }));
    client.Send("last");
    client.Shutdown();
    closed = true;
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 1; }));
    EXPECT_EQ(received(), "firstlast");
}

TEST_F(TcpServerThreaded, BindingStartsAndStopsListeningWhileRunning) {
    onData = [](const TTcpConnectionPtr& c) { c->Write(c->Read()); };
    auto binding = StartOnLoopback();
    const std::uint16_t port = binding->Port();
    EXPECT_TRUE(server_->Listening(binding));

    Client early(port);
    // The client can be connected while its connection still waits to be accepted. Without this
    // wait, StopListening could drop it before the server knows it.
    ASSERT_TRUE(WaitFor([&] { return connects_ == 1; }));

    EXPECT_TRUE(server_->StopListening(binding));
    EXPECT_FALSE(server_->Listening(binding));
    EXPECT_FALSE(Client::CanConnect(port));
    early.Send("still here");
    EXPECT_EQ(early.Receive(10), "still here");

    EXPECT_TRUE(server_->StartListening(binding));
    // The binding keeps its port across a stop, so clients find the server where it was.
    EXPECT_EQ(binding->Port(), port);
    Client late(port);
    late.Send("late");
    EXPECT_EQ(late.Receive(4), "late");
    EXPECT_EQ(server_->Connections().size(), 2u);
}

TEST_F(TcpServerThreaded, ListeningFailuresAreReportedAsText) {
    auto binding = StartOnLoopback();
    auto clash = server_->AddBinding(kLoopback, binding->Port());
    EXPECT_FALSE(server_->StartListening(clash));
    EXPECT_NE(clash->LastError().find(std::to_string(binding->Port())), std::string::npos)
        << clash->LastError();

    auto bad = server_->AddBinding("not an address", 0);
    EXPECT_FALSE(server_->StartListening(bad));
    EXPECT_FALSE(bad->LastError().empty());

    server_->RemoveBinding(binding);
    EXPECT_FALSE(server_->Listening(binding));
    EXPECT_FALSE(server_->StartListening(binding));
    // Three bindings were added and one was removed. The two that failed to listen stay in the
    // list.
    EXPECT_EQ(server_->Bindings().size(), 2u);
}

TEST_F(TcpServerThreaded, PortAvailableProbesWithoutKeepingThePort) {
    auto binding = StartOnLoopback();
    std::string reason;
    EXPECT_FALSE(server_->PortAvailable(kLoopback, binding->Port(), &reason));
    EXPECT_FALSE(reason.empty());
    // The reason is optional and left out here.
    EXPECT_FALSE(server_->PortAvailable("", binding->Port()));

    // The port is free the moment a probe or StopListening returns, however the I/O threads
    // happen to be busy with the closed socket: many rounds make a lingering close show.
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(server_->StopListening(binding)) << "round " << round;
        ASSERT_TRUE(server_->PortAvailable(kLoopback, binding->Port(), &reason))
            << "round " << round << ": " << reason;
        // The second probe would fail if the first one still held the port.
        ASSERT_TRUE(server_->PortAvailable(kLoopback, binding->Port(), &reason))
            << "round " << round << ": " << reason;
        ASSERT_TRUE(server_->StartListening(binding))
            << "round " << round << ": " << binding->LastError();
    }
    EXPECT_TRUE(server_->PortAvailable(kLoopback, 0));
    EXPECT_FALSE(server_->PortAvailable("300.1.1.1", 1));
}

TEST_F(TcpServerThreaded, RestartBindsTheSamePortAtOnce) {
    onData = [](const TTcpConnectionPtr& c) { c->Write(c->Read()); };
    auto binding = StartOnLoopback();
    const std::uint16_t port = binding->Port();
    {
        // The server closes first, so its side of the connection lingers in TIME_WAIT.
        Client client(port);
        client.Send("a");
        EXPECT_EQ(client.Receive(1), "a");
        // Calls the server directly and not StopServer, whose flag would turn every handler after
        // the restart into a violation.
        server_->Stop();
        EXPECT_TRUE(client.WaitClosed());
    }
    EXPECT_EQ(disconnects_, 1);
    EXPECT_FALSE(server_->Running());
    EXPECT_FALSE(server_->Listening(binding));

    // The binding is kept from the first run, so Start listens on it again without a new
    // AddBinding.
    ASSERT_TRUE(server_->Start()) << binding->LastError();
    EXPECT_EQ(binding->Port(), port);
    Client again(port);
    again.Send("b");
    EXPECT_EQ(again.Receive(1), "b");
}

TEST_F(TcpServerThreaded, RelayPausesItsSourceForASlowReaderAndLosesNothing) {
    TTcpLimits limits;
    // The source may hold 256 KiB of input, and the destination's queue pauses the relay at 512
    // KiB and releases it at 128 KiB. The hard cap of 8 MiB lies far above, so that a working
    // relay never reaches it.
    limits.InputCap = 256 << 10;
    limits.OutputHighWater = 512 << 10;
    limits.OutputLowWater = 128 << 10;
    limits.OutputHardCap = 8 << 20;
    MakeServer(limits);
    // Port 0 lets the system choose, and Port gives the real number once the server has started.
    auto sourceBinding = server_->AddBinding(kLoopback, 0);
    auto destinationBinding = server_->AddBinding(kLoopback, 0);
    ASSERT_TRUE(server_->Start());

    std::mutex mutex;
    TTcpConnectionPtr destination;
    std::atomic<int> pauses{0};
    std::atomic<std::size_t> largestQueue{0};
    const auto stop = StopBeforeLocalsGo();
    onConnect = [&](const TTcpConnectionPtr& c) {
        if (c->Binding() != destinationBinding) return;
        std::lock_guard lock(mutex);
        destination = c;
    };
    onData = [&](const TTcpConnectionPtr& source) {
        // The pointer is copied under the lock and used outside it, so the test's mutex is not
        // held during the write and the copy keeps the destination alive.
        TTcpConnectionPtr target;
        {
            std::lock_guard lock(mutex);
            target = destination;
        }
        if (source->Binding() != sourceBinding || !target) return;
        const bool below = target->Write(source->Read());
        // Load and store are two steps, which is enough here: only the single source connection
        // gets this far, and its handlers do not overlap.
        largestQueue = std::max(largestQueue.load(), target->OutputSize());
        if (below) return;
        ++pauses;
        // Pausing comes before asking for the drain callback. In the other order the queue could
        // drain in between, the resume would come ahead of the pause, and the source would stay
        // paused for good.
        source->PauseReading();
        target->OnDrained([source] { source->ResumeReading(); });
    };
    onDisconnect = [&](const TTcpConnectionPtr& c) {
        std::lock_guard lock(mutex);
        if (c == destination) destination.reset();
    };

    Client reader(destinationBinding->Port());
    // Bytes that arrived before the destination was known would stay unread in the source, so the
    // writer connects only after this wait.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return destination != nullptr;
    }));
    Client writer(sourceBinding->Port());

    // 64 MiB, sent as 64 blocks of 1 MiB, is far more than the queue limits allow to be held at
    // once.
    constexpr std::size_t kTotal = 64 << 20;
    const std::string block = Pattern(1 << 20, 7);
    // Sending needs its own thread: once the relay pauses, Send can block until this thread has
    // read something.
    std::thread sending([&] {
        for (std::size_t sent = 0; sent < kTotal; sent += block.size()) writer.Send(block);
    });
    // The sum is carried from piece to piece, so it does not matter that the reader receives
    // pieces of other sizes than the blocks sent.
    std::uint64_t sentSum = kChecksumStart;
    for (std::size_t sent = 0; sent < kTotal; sent += block.size()) {
        sentSum = Checksum(sentSum, block);
    }

    // The reader takes small bites, so the destination's queue fills and the relay must wait.
    std::uint64_t receivedSum = kChecksumStart;
    std::size_t received = 0;
    std::string bite;
    EXPECT_TRUE(WaitFor(
        [&] {
            bite.clear();
            // A closed connection ends the wait early; the check of the byte count then reports
            // what is missing.
            if (!reader.Poll(bite, 16 << 10)) return true;
            receivedSum = Checksum(receivedSum, bite);
            received += bite.size();
            return received >= kTotal;
        },
        120s));
    sending.join();

    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(receivedSum, sentSum);
    EXPECT_GT(pauses, 0);
    // One write adds at most a full input buffer to a queue still below its high mark, so the
    // bound is 512 + 256 = 768 KiB.
    EXPECT_LE(largestQueue, limits.OutputHighWater + limits.InputCap);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(destination && destination->Connected());
}

TEST_F(TcpServerThreaded, InputCapStopsReadingUntilTheHandlerDrains) {
    TTcpLimits limits;
    limits.InputCap = 64 << 10;
    std::atomic<bool> drain{false};
    std::atomic<std::size_t> largestInput{0};
    std::mutex mutex;
    std::uint64_t receivedSum = kChecksumStart;
    std::size_t received = 0;
    const auto stop = StopBeforeLocalsGo();
    onData = [&](const TTcpConnectionPtr& c) {
        largestInput = std::max(largestInput.load(), c->InputSize());
        // Returning without a read leaves the bytes in the buffer, which is how it fills up to the
        // cap.
        if (!drain) return;
        const std::string bytes = c->Read();
        std::lock_guard lock(mutex);
        receivedSum = Checksum(receivedSum, bytes);
        received += bytes.size();
    };
    auto binding = StartOnLoopback(limits);

    constexpr std::size_t kTotal = 16 << 20;
    const std::string flood = Pattern(kTotal, 3);
    Client client(binding->Port());
    // The server stops reading at 64 KiB, so sending 16 MiB blocks until the handler drains, and
    // this thread must stay free to bring that about.
    std::thread sending([&] { client.Send(flood); });
    auto connection = WaitForConnection();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(WaitFor([&] { return connection->InputSize() == limits.InputCap; }));
    EXPECT_EQ(connection->Peek().size(), limits.InputCap);
    // The handler for the bytes that filled the buffer may still be on its way.
    EXPECT_TRUE(WaitFor([&] { return largestInput == limits.InputCap; }));

    // Nothing arrives while the buffer is full; a delayed run lets the handler drain it.
    drain = true;
    // The drain flag has to be set first. A full buffer brings no new bytes and so no new handler
    // run; if this run still found the flag unset, nothing would start the flow again.
    connection->RunDataHandlerAfter(1ms);
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return received == kTotal;
    }));
    sending.join();
    EXPECT_EQ(largestInput, limits.InputCap);
    // Stops before taking the mutex, because a handler still running may need it to finish.
    StopServer();
    std::lock_guard lock(mutex);
    EXPECT_EQ(receivedSum, Checksum(kChecksumStart, flood));
}

TEST_F(TcpServerThreaded, DelayedDataHandlerRunsOnceAndTheEarliestRequestWins) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> reruns{0};
    std::atomic<long long> firstRerunAfterMs{-1};
    std::atomic<Clock::rep> askedAt{0};
    const auto stop = StopBeforeLocalsGo();
    onData = [&](const TTcpConnectionPtr& c) {
        // Bytes in the buffer mean a run caused by arrival. They are read at once, so the delayed
        // run finds the buffer empty and takes the path below.
        if (c->InputSize() > 0) {
            c->Read();
            // Taken before the requests, so the measured time cannot come out shorter than the
            // delay that was really used.
            askedAt = Clock::now().time_since_epoch().count();
            // Of 80 ms, 20 ms and 10 minutes, the 20 ms request has to win wherever it stands in
            // the order. The requests merge into one run and do not queue up three.
            c->RunDataHandlerAfter(80ms);
            c->RunDataHandlerAfter(20ms);
            // A wake-up asked for on another thread may be posted before a longer wait.
            c->RunDataHandlerAfter(10min);
            return;
        }
        const auto elapsed = Clock::now() - Clock::time_point(Clock::duration(askedAt.load()));
        if (++reruns == 1) {
            firstRerunAfterMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        }
    };
    auto binding = StartOnLoopback();
    Client client(binding->Port());
    client.Send("?");
    ASSERT_TRUE(WaitFor([&] { return reruns >= 1; })) << "a later, longer request won";
    // Only a lower bound is checked, since a busy machine may run the handler late.
    EXPECT_GE(firstRerunAfterMs, 20);
    // Stop runs every handler still due before it returns; a second run would show here.
    StopServer();
    EXPECT_EQ(reruns, 1);
}

TEST_F(TcpServerThreaded, ClosingCancelsADelayedDataHandlerRun) {
    std::atomic<int> reruns{0};
    const auto stop = StopBeforeLocalsGo();
    onData = [&](const TTcpConnectionPtr& c) {
        if (c->InputSize() == 0) {
            ++reruns;
            return;
        }
        c->Read();
        // The run is requested just before the close, so it is surely still pending when the
        // connection ends.
        c->RunDataHandlerAfter(200ms);
        c->Close();
    };
    auto binding = StartOnLoopback();
    Client client(binding->Port());
    client.Send("?");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 1; }));
    // A timer still armed would keep Stop waiting and then run the handler.
    StopServer();
    EXPECT_EQ(reruns, 0);
}

TEST_F(TcpServerThreaded, ACloseOrAbortIsSeenByThePeerWhileTheConnectionIsStillHeld) {
    auto binding = StartOnLoopback();
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Abort" : "Close");
        Client client(binding->Port());
        // Held here as a relay context holds it.
        const TTcpConnectionPtr held = WaitForConnection();
        ASSERT_TRUE(held);
        if (abort)
            held->Abort("test");
        else
            held->Close();
        EXPECT_TRUE(client.WaitClosed());
        // The next round waits for exactly one connection, so this one has to leave the list
        // first.
        EXPECT_TRUE(WaitFor([&] { return server_->Connections().empty(); }));
    }
}

// A write goes to the socket at once from the writer's thread while nothing else is on its way,
// and queues behind what is: with several writers, writes of every size and a reader that is
// sometimes slow, each write must arrive whole, and each writer's writes in its order.
TEST_F(TcpServerThreaded, WritesFromSeveralThreadsArriveWholeAndInOrder) {
    struct Case {
        const char* name;
        bool owned;
    };
    auto binding = StartOnLoopback();
    for (const Case c : {Case{"Write", false}, Case{"WriteOwned", true}}) {
        SCOPED_TRACE(c.name);
        Client client(binding->Port());
        auto connection = WaitForConnection();
        ASSERT_TRUE(connection);

        // A record: 'W', writer, sequence (4 digits), length (7 digits), then the writer's letter.
        constexpr int kWriters = 4;
        constexpr int kRecords = 60;
        const auto digits = [](std::size_t value, std::size_t width) {
            const std::string text = std::to_string(value);
            return std::string(width - std::min(width, text.size()), '0') + text;
        };
        const auto record = [&digits](int writer, int sequence) {
            const std::size_t size = 13 + static_cast<std::size_t>((sequence * 7919) % 300'000);
            // Appended piece by piece: g++ 12 at -O3 takes "W" + std::string for overlapping
            // copies (-Wrestrict).
            std::string head = {'W', static_cast<char>('0' + writer)};
            head += digits(static_cast<std::size_t>(sequence), 4);
            head += digits(size, 7);
            std::string bytes(size, static_cast<char>('a' + writer));
            bytes.replace(0, head.size(), head);
            return bytes;
        };
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; i < kRecords; ++i) {
                    std::string bytes = record(w, i);
                    if (c.owned)
                        connection->WriteOwned(std::move(bytes));
                    else
                        connection->Write(bytes);
                }
            });
        }
        std::string got;
        std::vector<int> next(kWriters, 0);
        int records = 0;
        bool intact = true;
        EXPECT_TRUE(WaitFor(
            [&] {
                // Small bites now and then, so that the queue builds up behind the socket.
                client.Poll(got, got.size() + (records % 3 == 0 ? 4096 : 1 << 20));
                while (intact && got.size() >= 13) {
                    const int writer = got[1] - '0';
                    const int sequence = std::stoi(got.substr(2, 4));
                    const std::size_t size = std::stoul(got.substr(6, 7));
                    if (got.size() < size) break;
                    intact = got[0] == 'W' && writer >= 0 && writer < kWriters &&
                             sequence == next[static_cast<std::size_t>(writer)] &&
                             got.compare(0, size, record(writer, sequence)) == 0;
                    ++next[static_cast<std::size_t>(writer)];
                    ++records;
                    got.erase(0, size);
                }
                return !intact || records == kWriters * kRecords;
            },
            60s));
        for (auto& writer : writers) writer.join();
        EXPECT_TRUE(intact) << "record " << records;
        EXPECT_EQ(records, kWriters * kRecords);
        connection->Close();
        EXPECT_TRUE(client.WaitClosed());
        EXPECT_TRUE(WaitFor([&] { return server_->Connections().empty(); }));
    }
}

TEST_F(TcpServerThreaded, CloseSendsTheQueuedOutputFirst) {
    const std::string farewell = Pattern(4 << 20, 11);
    const auto stop = StopBeforeLocalsGo();
    onConnect = [&](const TTcpConnectionPtr& c) {
        c->Write(farewell);
        c->Close();
        // The connection counts as closed from the moment of the call, although its queue is still
        // being sent. Later writes are refused, and the size check below would show any extra
        // bytes.
        EXPECT_FALSE(c->Connected());
        EXPECT_FALSE(c->Write("late"));
    };
    auto binding = StartOnLoopback();
    Client client(binding->Port());
    std::string got;
    // Poll returns false once the server has closed, so got then holds everything that was sent.
    EXPECT_TRUE(WaitFor([&] { return !client.Poll(got); }));
    EXPECT_EQ(got.size(), farewell.size());
    // A plain comparison, because EXPECT_EQ would print both 4 MiB strings on a failure.
    EXPECT_TRUE(got == farewell);
}

TEST_F(TcpServerThreaded, CloseFromAnotherThreadWhileDataFlows) {
    std::atomic<std::size_t> received{0};
    const auto stop = StopBeforeLocalsGo();
    onData = [&](const TTcpConnectionPtr& c) {
        received += c->Read().size();
        c->Write("ack");
    };
    auto binding = StartOnLoopback();
    Client client(binding->Port());
    std::atomic<bool> sending{true};
    // The client also takes in the acknowledgements, so the server's output does not pile up while
    // data flows both ways.
    std::thread writer([&] {
        const std::string chunk(4096, 'd');
        std::string ignored;
        while (sending && client.TrySend(chunk) && client.Poll(ignored)) ignored.clear();
    });
    auto connection = WaitForConnection();
    ASSERT_TRUE(connection);
    // More than 1 MiB received shows that traffic is in full flow before the other thread closes.
    ASSERT_TRUE(WaitFor([&] { return received > (1u << 20); }));
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) connection->Write("from elsewhere");
        connection->Close();
    });
    other.join();
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 1; }));
    // Cleared only after the disconnect, so the close meets a client that is still sending.
    sending = false;
    writer.join();
    EXPECT_FALSE(connection->Connected());
    EXPECT_FALSE(connection->Write("after"));
    // An ordinary Close leaves no reason text, unlike the hard cap or a stopped server.
    EXPECT_EQ(connection->CloseReason(), "");
    EXPECT_EQ(Trace(connection)->disconnects, 1);
}

TEST_F(TcpServerThreaded, PeerThatNeverReadsIsClosedAtTheHardCap) {
    TTcpLimits limits;
    limits.OutputHighWater = 256 << 10;
    limits.OutputLowWater = 64 << 10;
    limits.OutputHardCap = 1 << 20;
    auto binding = StartOnLoopback(limits);
    Client client(binding->Port());
    auto connection = WaitForConnection();
    ASSERT_TRUE(connection);

    // Loopback's socket buffers take some megabytes before the queue grows at all.
    const std::string chunk(64 << 10, 'q');
    bool belowHighWater = true;
    // The loop normally ends when the connection closes. The count, about 6.5 GB of writes, only
    // keeps a server without a working cap from running the test forever.
    for (int i = 0; i < 100000 && connection->Connected(); ++i) {
        // Write stands first so that it is called in every round. Behind the flag, it would be
        // skipped after the first false result and the hard cap would never be reached.
        belowHighWater = connection->Write(chunk) && belowHighWater;
    }
    EXPECT_FALSE(belowHighWater);
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 1; }));
    EXPECT_NE(connection->CloseReason().find("does not read"), std::string::npos)
        << connection->CloseReason();
}

TEST_F(TcpServerThreaded,
       ASlowReaderIsToldOfTheDrainOnlyOnceThePartlyWrittenQueueIsBelowTheLowMark) {
    // The socket takes at most its send buffer at a time, far less than the gap between the
    // marks: the queue goes out in many partial writes.
    const std::size_t room = LargestSendBuffer();
    TTcpLimits limits;
    limits.OutputHighWater = 6 * room;
    limits.OutputLowWater = 2 * room;
    limits.OutputHardCap = 16 * room;
    auto binding = StartOnLoopback(limits);
    Client client(binding->Port());
    auto connection = WaitForConnection();
    ASSERT_TRUE(connection);

    const std::string bytes = Pattern(10 * room, 5);
    EXPECT_FALSE(connection->Write(bytes));
    std::atomic<bool> drained{false};
    std::atomic<std::size_t> queuedAtDrain{0};
    connection->OnDrained([&] {
        queuedAtDrain = connection->OutputSize();
        drained = true;
    });
    EXPECT_FALSE(drained.load());

    std::string got;
    std::string bite;
    EXPECT_TRUE(WaitFor([&] {
        bite.clear();
        if (!client.Poll(bite, 64 << 10)) return true;
        got += bite;
        return got.size() == bytes.size();
    }));
    EXPECT_TRUE(got == bytes);
    ASSERT_TRUE(drained.load());
    // Told while part of the last write was still on its way, and not before the low mark.
    EXPECT_GT(queuedAtDrain.load(), 0u);
    EXPECT_LT(queuedAtDrain.load(), limits.OutputLowWater);
}

TEST_F(TcpServerThreaded, APauseStartsTheStallClockWhenProgressIsOlderThanThePause) {
    using Clock = std::chrono::steady_clock;
    auto binding = StartOnLoopback();
    Client client(binding->Port());
    auto connection = WaitForConnection();
    ASSERT_TRUE(connection);

    // What the connection waits for last moved long before the pause began.
    const Clock::time_point progress = Clock::now() - 60s;
    connection->SetStallLimit(2s);
    const Clock::time_point pausedAt = Clock::now();
    connection->PauseReading([progress] { return progress; });
    EXPECT_TRUE(WaitFor([&] { return !connection->Connected(); }));
    const Clock::duration open = Clock::now() - pausedAt;
    EXPECT_GE(open, 2s) << "closed after "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(open).count()
                        << " ms";
    EXPECT_EQ(connection->CloseReason(), TTcpConnection::kStalledWhilePaused);
    EXPECT_TRUE(client.WaitClosed());
}

// Each I/O thread has a reactor of its own: the connections take the threads in turn, and every
// handler, delayed run and drain of one connection stays on the thread that serves it.
TEST_F(TcpServerThreaded, ConnectionsTakeTheIoThreadsInTurnAndStayOnTheirs) {
    constexpr unsigned kThreads = 3;
    std::mutex lock;
    std::map<std::uint64_t, std::set<std::thread::id>> threadsOf;
    const auto note = [&](const TTcpConnectionPtr& c) {
        std::lock_guard guard(lock);
        threadsOf[c->Id()].insert(std::this_thread::get_id());
    };
    onConnect = note;
    onData = [&](const TTcpConnectionPtr& c) {
        note(c);
        const std::string bytes = c->Read();
        // A delayed run of the handler comes back on the same thread.
        if (bytes == "again") c->RunDataHandlerAfter(1ms);
        if (!bytes.empty()) c->Write(bytes);
    };
    onDisconnect = note;
    auto binding = StartOnLoopback({}, kThreads);
    ASSERT_EQ(server_->ThreadCount(), kThreads);
    std::vector<std::unique_ptr<Client>> clients;
    for (unsigned i = 0; i < 2 * kThreads; ++i) {
        clients.push_back(std::make_unique<Client>(binding->Port()));
        clients.back()->Send("again");
        EXPECT_EQ(clients.back()->Receive(5), "again");
    }
    clients.clear();
    ASSERT_TRUE(WaitFor([&] { return disconnects_ == static_cast<int>(2 * kThreads); }));
    StopServer();
    std::set<std::thread::id> all;
    for (const auto& [id, threads] : threadsOf) {
        EXPECT_EQ(threads.size(), 1u) << "connection " << id << " ran on several threads";
        all.insert(threads.begin(), threads.end());
    }
    EXPECT_EQ(all.size(), kThreads);
}

// A connection that relays with one already open is served on that one's thread, whichever
// thread's turn it was; without a partner the turns go on.
TEST_F(TcpServerThreaded, AConnectionIsServedOnItsPartnersThread) {
    constexpr unsigned kThreads = 3;
    std::mutex lock;
    std::map<std::uint16_t, std::vector<std::thread::id>> threadsByPort;
    onData = [&](const TTcpConnectionPtr& c) {
        {
            std::lock_guard guard(lock);
            threadsByPort[c->LocalPort()].push_back(std::this_thread::get_id());
        }
        c->Write(c->Read());
    };
    auto communicators = StartOnLoopback({}, kThreads);
    auto internal = server_->AddBinding(kLoopback, FreeFixedPort());
    ASSERT_TRUE(server_->StartListening(internal)) << internal->LastError();
    Client communicator(communicators->Port());
    const TTcpConnectionPtr partner = WaitForConnection();
    ASSERT_TRUE(partner);
    SetPartnerOf(
        [&](const std::shared_ptr<TTcpBinding>& b) { return b == internal ? partner : nullptr; });
    communicator.Send("c");
    ASSERT_EQ(communicator.Receive(1), "c");
    // More clients than threads: every turn of the round would be taken once.
    std::vector<std::unique_ptr<Client>> clients;
    for (unsigned i = 0; i < 2 * kThreads; ++i) {
        clients.push_back(std::make_unique<Client>(internal->Port()));
        clients.back()->Send("i");
        ASSERT_EQ(clients.back()->Receive(1), "i");
    }
    SetPartnerOf(nullptr);
    std::vector<std::unique_ptr<Client>> alone;
    for (unsigned i = 0; i < kThreads; ++i) {
        alone.push_back(std::make_unique<Client>(communicators->Port()));
        alone.back()->Send("a");
        ASSERT_EQ(alone.back()->Receive(1), "a");
    }
    std::lock_guard guard(lock);
    const auto& communicatorThreads = threadsByPort[communicators->Port()];
    ASSERT_EQ(communicatorThreads.size(), 1u + kThreads);
    const std::thread::id partnerThread = communicatorThreads.front();
    for (const auto& thread : threadsByPort[internal->Port()]) EXPECT_EQ(thread, partnerThread);
    EXPECT_EQ(threadsByPort[internal->Port()].size(), 2 * kThreads);
    const std::set<std::thread::id> aloneThreads(communicatorThreads.begin() + 1,
                                                 communicatorThreads.end());
    EXPECT_EQ(aloneThreads.size(), kThreads);
}

// Without a thread count the server runs one I/O thread per core the process may run on, which
// taskset or a container may make fewer than the machine has.
TEST_F(TcpServerThreaded, RunsAnIoThreadPerCoreItMayUse) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
    MakeServer({}, 0);
    EXPECT_EQ(server_->ThreadCount(), static_cast<unsigned>(CPU_COUNT(&cores)));
    ASSERT_TRUE(server_->Start());
    EXPECT_TRUE(WaitFor([&] { return server_->LiveThreads() == server_->ThreadCount(); }));
}

TEST_F(TcpServerThreaded, FailingHandlerLosesOnlyItsConnection) {
    onData = [](const TTcpConnectionPtr& c) {
        const std::string bytes = c->Read();
        // The exception leaves the data handler; its text has to reach OnException, and this
        // connection is closed.
        if (bytes == "boom") throw std::runtime_error("bad frame");
        c->Write(bytes);
    };
    // One I/O thread: serving the second client proves the thread survived.
    auto binding = StartOnLoopback({}, 1);
    Client failing(binding->Port());
    failing.Send("boom");
    EXPECT_TRUE(failing.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return disconnects_ == 1; }));
    // The size is asserted first because front may not be called on an empty vector.
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(Exceptions().front(), "bad frame");

    Client healthy(binding->Port());
    healthy.Send("ok");
    EXPECT_EQ(healthy.Receive(2), "ok");
}

TEST_F(TcpServerThreaded, StopEndsEveryConnectionOnce) {
    onData = [](const TTcpConnectionPtr& c) {
        c->Write(c->Read());
        // Each run asks for another one, so Stop meets connections that have timers pending and
        // handlers running.
        c->RunDataHandlerAfter(1ms);
    };
    auto binding = StartOnLoopback();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<Client>(binding->Port()));
        clients.back()->Send("busy");
    }
    ASSERT_TRUE(WaitFor([&] { return server_->Connections().size() == 200; }));
    // This copy keeps the connection objects alive after the server has let go of them, so their
    // final state can be checked.
    auto connections = server_->Connections();

    StopServer();
    // Checked without waiting: when Stop returns, every disconnect handler has already run.
    EXPECT_EQ(disconnects_, 200);
    EXPECT_TRUE(server_->Connections().empty());
    for (const auto& c : connections) {
        EXPECT_EQ(Trace(c)->disconnects, 1);
        EXPECT_FALSE(c->Connected());
        EXPECT_EQ(c->CloseReason(), "the server stopped");
    }
    for (auto& client : clients) EXPECT_TRUE(client->WaitClosed());
}

}  // namespace
}  // namespace identsrv

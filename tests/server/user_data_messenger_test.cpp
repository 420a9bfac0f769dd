// The request messenger on real object streams and real loopback connections: the order of the
// requests of one stream, time-outs, replies in pieces, removal, and many streams from many
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FormatText.h"
#include "platform/TcpServer.h"
#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/UserDataMessenger.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/ResponseFrames.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// An object whose external stream is served by a test endpoint.
struct TServed {
    std::shared_ptr<TTreeNodeData> Object;
    std::shared_ptr<test::TTestEndpoint> Endpoint;
    TUserDataStream Stream;
    // The address of Object's external stream; it is valid only while Object lives, so keep the
    // TServed as long as its key is in use.
    TUserDataStreamKey Key;

    void Reply(TUserDataMessenger& messenger, const std::string& bytes) const {
        // The bytes go in before the wake-up: a wake-up that finds nothing leaves the request
        // waiting, and bytes fed later would not be noticed before the deadline.
        Endpoint->Feed(bytes);
        messenger.InputArrived(Key);
    }
};

// A loopback client and the server's side of its connection.
struct TLink {
    std::unique_ptr<test::Client> Client;
    TTcpConnectionPtr Connection;
};

class UserDataMessengerTest : public test::RegistryTest {
  protected:
    void SetUp() override { Messenger = std::make_unique<TUserDataMessenger>(); }

    void TearDown() override {
        // The server's handlers call the messenger, so the server stops first; only then may the
        // messenger be destroyed.
        if (Server) Server->Stop();
        Messenger.reset();
    }

    static TServed Served(bool attached = true) {
        TServed served;
        served.Object = TTreeNodeData::Create();
        served.Endpoint = std::make_shared<test::TTestEndpoint>();
        // Without attaching, the object has an external stream with nothing behind it. The
        // endpoint is made all the same, so a test can attach it later or check that nothing was
        // written to it.
        if (attached) served.Object->Extern().StoreIOStream(served.Endpoint);
        served.Stream = ObjectStream(served.Object, served.Object->Extern());
        served.Key = &served.Object->Extern();
        return served;
    }

    // A new loopback connection; its data wake the messenger, its end removes its requests.
    TLink Connect() {
        if (!Server) {
            TTcpHandlers handlers;
            handlers.OnData = [this](const TTcpConnectionPtr& c) {
                // The messenger is told before the counter grows, so a test that sees DataRuns
                // above zero knows that the wake-up has been given.
                Messenger->InputArrived(c.get());
                ++DataRuns;
            };
            handlers.OnDisconnect = [this](const TTcpConnectionPtr& c) {
                Messenger->RemoveStream(c.get());
            };
            Server = std::make_unique<TTcpServer>(std::move(handlers), TTcpLimits{}, 2);
            Binding = Server->AddBinding(test::kLoopback, test::FreeFixedPort());
            EXPECT_TRUE(Server->Start()) << Binding->LastError();
        }
        TLink link;
        // Taken before the client connects, so the connection missing from this list is the new
        // one. Calls must therefore not overlap.
        const auto before = Server->Connections();
        link.Client = std::make_unique<test::Client>(Binding->Port());
        EXPECT_TRUE(WaitFor([&] {
            for (const auto& c : Server->Connections()) {
                if (std::find(before.begin(), before.end(), c) == before.end()) link.Connection = c;
            }
            return link.Connection != nullptr;
        }));
        EXPECT_TRUE(link.Connection);
        return link;
    }

    size_t Deliveries(const TUserDataUnitPtr& unit) const {
        size_t n = 0;
        // Adds one for each entry whose subject is this very unit. Pointers are compared, so two
        // requests with the same command are not mixed up, and a double delivery shows as 2.
        for (const auto& entry : LogBox->OfType(lbRequestFinished))
            n += entry.Subject<TUserDataUnit>() == unit;
        return n;
    }
    bool WaitDelivered(const TUserDataUnitPtr& unit) const {
        return WaitFor([&] { return Deliveries(unit) > 0; });
    }

    std::unique_ptr<TUserDataMessenger> Messenger;
    std::unique_ptr<TTcpServer> Server;
    std::shared_ptr<TTcpBinding> Binding;
    std::atomic<int> DataRuns{0};
};

class UserDataMessengerThreaded : public UserDataMessengerTest {};

TEST_F(UserDataMessengerTest, TheNextRequestOfAStreamIsWrittenOnlyAfterTheReplyOthersGoOn) {
    const auto a = Served(), b = Served();
    const auto first = Messenger->AddInQueue("one", uidMessage, TReplyForm::Text, 60000, a.Stream);
    const auto second = Messenger->AddInQueue("two", uidMessage, TReplyForm::Text, 60000, a.Stream);
    const auto other =
        Messenger->AddInQueue("other", uidMessage, TReplyForm::Text, 60000, b.Stream);

    // The request for b was added last and streams are served in order, so once it is written the
    // output of a is settled and can be read without waiting.
    ASSERT_TRUE(WaitFor([&] { return b.Endpoint->Output() == "other"; }));
    EXPECT_EQ(a.Endpoint->Output(), "one");
    EXPECT_TRUE(Messenger->StreamBusy(a.Key));
    EXPECT_EQ(Messenger->QueuedCount(), 1u);
    EXPECT_EQ(Messenger->WaitingCount(), 2u);

    a.Reply(*Messenger, "reply");
    // The output grows with each write. The second command can appear only after the first request
    // was finished, so that delivery is checked without a wait.
    ASSERT_TRUE(WaitFor([&] { return a.Endpoint->Output() == "onetwo"; }));
    ASSERT_EQ(Deliveries(first), 1u);
    EXPECT_EQ(first->Mode(), uduREADY);
    EXPECT_EQ(first->RecievedStr(), "reply");
    EXPECT_GE(first->LifeTime(), 0);
    EXPECT_EQ(Deliveries(second), 0u);
    EXPECT_EQ(Deliveries(other), 0u);
    EXPECT_EQ(Messenger->QueuedCount(), 0u);
}

TEST_F(UserDataMessengerTest, ARequestWithoutTimeOutIsWrittenAndNeverDelivered) {
    const auto a = Served();
    // With time-out 0 no reply is awaited: the stream is free once the command is written, no
    // lbRequestFinished entry is posted and the mode stays uduBUSY.
    const auto once = Messenger->AddInQueue("fire", uidMessage, TReplyForm::Text, 0, a.Stream);
    ASSERT_TRUE(WaitFor([&] { return a.Endpoint->Output() == "fire"; }));
    EXPECT_FALSE(Messenger->StreamBusy(a.Key));

    // A later request of the stream is handled after it: once that one is delivered, the first
    // had its chance.
    const auto marker = Messenger->AddInQueue("", uidMessage, TReplyForm::Text, 1, a.Stream);
    ASSERT_TRUE(WaitDelivered(marker));
    EXPECT_EQ(marker->Mode(), uduTIMEOUT);
    EXPECT_EQ(Deliveries(once), 0u);
    EXPECT_EQ(once->Mode(), uduBUSY);
}

TEST_F(UserDataMessengerTest, AnEmptyCommandOnASilentConnectionTimesOutNotBeforeItsTimeOut) {
    const auto link = Connect();
    // Read before the request is added, so the measured span includes the whole wait and a late
    // reading of the clock cannot bring it below 300 ms.
    const auto queued = std::chrono::steady_clock::now();
    const auto unit =
        Messenger->AddInQueue("", uidEthernetModem, TReplyForm::Text, 300, link.Connection);
    EXPECT_TRUE(WaitFor([&] { return Messenger->AuthorizedCount() == 1; }));
    ASSERT_TRUE(WaitDelivered(unit));
    EXPECT_GE(std::chrono::steady_clock::now() - queued, 300ms);
    EXPECT_EQ(unit->Mode(), uduTIMEOUT);
    EXPECT_EQ(unit->RecievedStr(), "");
    EXPECT_EQ(Messenger->AuthorizedCount(), 0);
    EXPECT_FALSE(Messenger->StreamBusy(link.Connection.get()));
    std::string nothing;
    EXPECT_TRUE(link.Client->Poll(nothing));
    EXPECT_EQ(nothing, "");
}

TEST_F(UserDataMessengerTest, APacketReplyInTwoPiecesIsDeliveredOnceWithBoth) {
    const auto link = Connect();
    // The length 7 is needed for the zero byte in fifth place; built from the bare literal, the
    // string would end after four bytes.
    const std::vector<std::string> items = {std::string("\xFD\x08\x1F\x0D\x00\x7E\xE2", 7)};
    const auto unit = Messenger->AddPacketInQueue(items, uidIdentify, 60000, link.Connection);
    TPacketString expected;
    expected.Items() = items;
    const std::string request = expected.EncodeRequest();
    EXPECT_EQ(link.Client->Receive(request.size()), request);
    EXPECT_EQ(unit->ReplyForm(), TReplyForm::Packet);

    const std::string reply = test::ResponseFrame(test::Element("\x01\x02\x03"));
    link.Client->Send(reply.substr(0, 6));
    // The first piece was read: the request keeps waiting for the rest.
    ASSERT_TRUE(WaitFor([&] { return DataRuns > 0 && link.Connection->InputSize() == 0; }));
    // The wait above needs both conditions: the input is also empty before anything has arrived,
    // and only the counter tells the two states apart.
    EXPECT_EQ(Deliveries(unit), 0u);
    EXPECT_TRUE(Messenger->StreamBusy(link.Connection.get()));

    link.Client->Send(reply.substr(6));
    ASSERT_TRUE(WaitDelivered(unit));
    EXPECT_EQ(unit->Mode(), uduREADY);
    EXPECT_EQ(unit->RecievedStr(), reply);
    EXPECT_EQ(Messenger->WaitingCount(), 0u);
    EXPECT_EQ(Deliveries(unit), 1u);
}

TEST_F(UserDataMessengerTest, APartOfAReplyWaitingAtTheDeadlineIsReadAndTheRequestTimesOut) {
    const auto a = Served();
    const auto unit = Messenger->AddInQueue("ask", uidQuery, TReplyForm::Packet, 200, a.Stream);
    ASSERT_TRUE(WaitFor([&] { return a.Endpoint->Output() == "ask"; }));
    // Bytes that nobody announced: they are found only when the deadline comes.
    const std::string reply = test::ResponseFrame(test::Element("\x01\x02\x03"));
    // Feed without InputArrived leaves the messenger unaware of the bytes. They are an incomplete
    // packet, so reading them at the deadline must end the request as timed out, with the part
    // kept in RecievedStr, and not grant it another wait.
    a.Endpoint->Feed(reply.substr(0, 6));
    ASSERT_TRUE(WaitDelivered(unit)) << "a request with part of its reply never timed out";
    EXPECT_EQ(unit->Mode(), uduTIMEOUT);
    EXPECT_EQ(unit->RecievedStr(), reply.substr(0, 6));
}

TEST_F(UserDataMessengerThreaded, ALineThatAnswersSlowlyHoldsUpNoOtherThread) {
    const auto slow = Served();
    const auto line = std::make_shared<test::TSlowEndpoint>(tioModemCtrl);
    slow.Object->Extern().StoreIOStream(line);
    const auto fast = Served();
    const auto unit = Messenger->AddInQueue("ask", uidQuery, TReplyForm::Text, 60000, slow.Stream);
    ASSERT_TRUE(WaitFor([&] { return line->Output() == "ask"; }));
    line->Feed("answer");
    Messenger->InputArrived(slow.Key);
    // Returns once the messenger is inside the read, which then lasts until Open; without this
    // wait the relay might run before the read and prove nothing.
    ASSERT_TRUE(line->WaitReading());

    // What the relays of other streams ask of the messenger is answered while the line is read.
    std::atomic<bool> answered{false};
    // The calls run in a thread of their own, so if the messenger blocked them the wait below
    // would fail and the test would not hang.
    std::thread relay([&] {
        Messenger->StreamBusy(fast.Key);
        Messenger->InputArrived(fast.Key);
        Messenger->AddInQueue("next", uidQuery, TReplyForm::Text, 60000, fast.Stream);
        answered = true;
    });
    EXPECT_TRUE(WaitFor([&] { return answered.load(); }));
    // Has to come before the join: a relay held up by the read could otherwise never finish.
    line->Open();
    relay.join();
    ASSERT_TRUE(WaitDelivered(unit));
    EXPECT_EQ(unit->RecievedStr(), "answer");
    EXPECT_TRUE(WaitFor([&] { return fast.Endpoint->Output() == "next"; }));
}

TEST_F(UserDataMessengerTest, InputThatCameBeforeTheRequestWaitedIsItsReply) {
    const auto link = Connect();
    link.Client->Send("hello");
    // All five bytes must be in the connection before the request is added. Nothing else is sent,
    // so the request is answered only if the messenger looks for input that is already there.
    ASSERT_TRUE(WaitFor([&] { return link.Connection->InputSize() == 5; }));
    const auto unit =
        Messenger->AddInQueue("", uidEthernetModem, TReplyForm::Text, 60000, link.Connection);
    ASSERT_TRUE(WaitDelivered(unit));
    EXPECT_EQ(unit->Mode(), uduREADY);
    EXPECT_EQ(unit->RecievedStr(), "hello");
}

TEST_F(UserDataMessengerTest, RemoveStreamDropsQueuedAndWaitingRequestsWithoutDelivery) {
    const auto a = Served();
    const auto waiting =
        Messenger->AddInQueue("one", uidIdentify, TReplyForm::Text, 60000, a.Stream);
    const auto queued =
        Messenger->AddInQueue("two", uidIdentify, TReplyForm::Text, 60000, a.Stream);
    // Once the stream is busy the first request waits for its reply. The second stays queued, so
    // the authorized count is 1 although both have a counted id.
    ASSERT_TRUE(WaitFor([&] { return Messenger->StreamBusy(a.Key); }));
    EXPECT_EQ(Messenger->AuthorizedCount(), 1);

    Messenger->RemoveStream(a.Key);
    EXPECT_FALSE(Messenger->StreamBusy(a.Key));
    EXPECT_EQ(Messenger->QueuedCount(), 0u);
    EXPECT_EQ(Messenger->WaitingCount(), 0u);
    EXPECT_EQ(Messenger->AuthorizedCount(), 0);

    // The worker reads a stream without its lock, and what it reads then belongs to the request
    // it reads for: a request on another stream, written after that read, shows it has ended.
    const auto b = Served();
    Messenger->AddInQueue("sync", uidMessage, TReplyForm::Text, 0, b.Stream);
    ASSERT_TRUE(WaitFor([&] { return b.Endpoint->Output() == "sync"; }));

    // Input for the removed request goes to the next one of the stream.
    a.Reply(*Messenger, "late");
    const auto marker =
        Messenger->AddInQueue("three", uidMessage, TReplyForm::Text, 60000, a.Stream);
    ASSERT_TRUE(WaitDelivered(marker));
    EXPECT_EQ(marker->RecievedStr(), "late");
    EXPECT_EQ(a.Endpoint->Output(), "onethree");
    EXPECT_EQ(Deliveries(waiting), 0u);
    EXPECT_EQ(Deliveries(queued), 0u);
}

TEST_F(UserDataMessengerTest, AConnectionThatEndsWhileItsIdentificationWaitsTakesItAlong) {
    auto link = Connect();
    const auto unit =
        Messenger->AddInQueue("", uidEthernetModem, TReplyForm::Text, 60000, link.Connection);
    ASSERT_TRUE(WaitFor([&] { return Messenger->StreamBusy(link.Connection.get()); }));
    // Ending the client's side makes the server call OnDisconnect, which removes the stream; the
    // time-out of 60000 is too long to be what clears the request.
    link.Client->Shutdown();
    ASSERT_TRUE(WaitFor([&] { return Messenger->WaitingCount() == 0; }));
    EXPECT_EQ(Messenger->AuthorizedCount(), 0);
    EXPECT_EQ(Deliveries(unit), 0u);
}

TEST_F(UserDataMessengerTest, ClearDropsEverythingWithoutDelivery) {
    const auto a = Served(), b = Served();
    const std::vector<TUserDataUnitPtr> cleared = {
        Messenger->AddInQueue("a1", uidIdentify, TReplyForm::Text, 60000, a.Stream),
        Messenger->AddInQueue("a2", uidOpenChannel, TReplyForm::Text, 60000, a.Stream),
        Messenger->AddInQueue("b1", uidEthernetModem, TReplyForm::Text, 60000, b.Stream),
        Messenger->AddInQueue("b2", uidMessage, TReplyForm::Text, 60000, b.Stream),
    };
    ASSERT_TRUE(WaitFor([&] { return Messenger->WaitingCount() == 2; }));
    EXPECT_EQ(Messenger->QueuedCount(), 2u);

    Messenger->Clear();
    EXPECT_EQ(Messenger->QueuedCount(), 0u);
    EXPECT_EQ(Messenger->WaitingCount(), 0u);
    EXPECT_EQ(Messenger->AuthorizedCount(), 0);
    EXPECT_FALSE(Messenger->StreamBusy(a.Key));

    // Goes to the stream that had a2 queued. If a2 had survived, it would have been written before
    // m and the output could not be a1m. The delivery also shows that the messenger works on after
    // Clear.
    const auto marker = Messenger->AddInQueue("m", uidMessage, TReplyForm::Text, 1, a.Stream);
    ASSERT_TRUE(WaitDelivered(marker));
    EXPECT_EQ(a.Endpoint->Output(), "a1m");
    EXPECT_EQ(b.Endpoint->Output(), "b1");
    for (const auto& unit : cleared) EXPECT_EQ(Deliveries(unit), 0u) << unit->Command();
}

TEST_F(UserDataMessengerTest, AuthorizedCountCountsWaitingRequestsOfIdsZeroToTwoOnly) {
    std::vector<TServed> streams;
    for (const TUserDataId id :
         {uidIdentify, uidOpenChannel, uidEthernetModem, uidMessage, uidQuery, uidCSDTest}) {
        streams.push_back(Served());
        Messenger->AddInQueue("", id, TReplyForm::Text, 60000, streams.back().Stream);
        // Queued behind the waiting one: not counted.
        Messenger->AddInQueue("", uidIdentify, TReplyForm::Text, 60000, streams.back().Stream);
    }
    // Six streams with two requests each: six wait and six are queued. Of the waiting ones the
    // first three ids count, which gives 3.
    ASSERT_TRUE(WaitFor([&] { return Messenger->WaitingCount() == 6; }));
    EXPECT_EQ(Messenger->QueuedCount(), 6u);
    EXPECT_EQ(Messenger->AuthorizedCount(), 3);

    // The stream with uidOpenChannel loses both its requests, so its queued uidIdentify does not
    // move up and the count falls from 3 to 2.
    Messenger->RemoveStream(streams[1].Key);
    EXPECT_EQ(Messenger->AuthorizedCount(), 2);
    // The reply to Id 4 lets the Id 0 behind it wait.
    streams[4].Reply(*Messenger, "r");
    EXPECT_TRUE(WaitFor([&] { return Messenger->AuthorizedCount() == 3; }));
}

// Requests that cannot be written go without an entry; one written to a stream whose connection
// is not connected counts as written and times out.
TEST_F(UserDataMessengerTest, OutcomesOfRequestsOnStreamsThatCannotCarryThem) {
    const struct {
        const char* name;
        std::function<TUserDataStream(TServed&)> stream;
        size_t deliveries;
    } cases[] = {
        {"nothing attached", [](TServed& s) { return s.Stream; }, 0},
        {"no stream", [](TServed&) { return TUserDataStream{}; }, 0},
        {"not connected",
         [](TServed& s) {
             // The endpoint is attached and then marked as not connected, so the request finds a
             // stream and passes as written although no bytes go out.
             s.Object->Extern().StoreIOStream(s.Endpoint);
             s.Endpoint->SetConnected(false);
             return s.Stream;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Served(false);
        const auto unit =
            Messenger->AddInQueue("x", uidMessage, TReplyForm::Text, 1, c.stream(target));
        // Streams are served in the order they got requests: once the marker is delivered the
        // request before it was handled.
        const auto marker =
            Messenger->AddInQueue("", uidMessage, TReplyForm::Text, 1, Served().Stream);
        // The marker's TServed was a temporary. Its object lives on because the request holds a
        // stream that shares ownership of it.
        ASSERT_TRUE(WaitDelivered(marker));
        if (c.deliveries > 0) {
            ASSERT_TRUE(WaitDelivered(unit));
            EXPECT_EQ(unit->Mode(), uduTIMEOUT);
        }
        EXPECT_EQ(Deliveries(unit), c.deliveries);
        EXPECT_EQ(target.Endpoint->Output(), "");
        EXPECT_EQ(Messenger->QueuedCount() + Messenger->WaitingCount(), 0u);
    }
}

TEST_F(UserDataMessengerTest, WritesToTheMonitoredObjectGoToTheFrameMonitor) {
    const auto a = Served();
    SetMonitoredObject(a.Object);
    Messenger->AddInQueue(std::string("\x01\xAB", 2), uidMessage, TReplyForm::Text, 0, a.Stream);
    ASSERT_TRUE(WaitFor([&] { return LogBox->Count(lbFrameToObject) == 1; }));
    const auto frame = LogBox->OfType(lbFrameToObject).front();
    // The monitor text gives each byte as two upper-case digits and a blank, so the text ends in a
    // blank as well.
    EXPECT_EQ(frame.Text, "01 AB ");
    EXPECT_EQ(frame.Subject<TTreeNodeData>(), a.Object);
}

TEST(UserDataMessengerStreams, KeysAreTheStreamsThemselves) {
    const TRegistryLifetime registry;
    const auto object = TTreeNodeData::Create();
    const auto stream = ObjectStream(object, object->Intern());
    EXPECT_EQ(StreamKey(stream), TUserDataStreamKey(&object->Intern()));
    // Equal counts show that the stream pointer shares ownership with the object: whoever holds
    // the stream keeps the object alive.
    EXPECT_EQ(std::get<std::shared_ptr<TIOStream>>(stream).use_count(), object.use_count());
    EXPECT_EQ(StreamKey(TUserDataStream{}), TUserDataStreamKey());
}

// Senders, answering communicators, stray wake-ups and removals of other streams all at once:
// every answered request is delivered exactly once with its own reply, in the order of its
// stream; requests of removed streams never are.
TEST_F(UserDataMessengerThreaded, ManyStreamsFromManyThreads) {
    // 48 good streams with 16 requests each make 768 requests to be answered; the 16 doomed
    // streams get 256 more that must not be delivered. Each sender serves 12 good and 4 doomed
    // streams.
    constexpr int kGood = 48, kDoomed = 16, kSenders = 4, kPerStream = 16, kResponders = 2;
    std::vector<TServed> good, doomed;
    // Both vectors are filled before a thread starts and are not changed after that, so the
    // threads may index them without a lock.
    for (int i = 0; i < kGood; ++i) good.push_back(Served());
    for (int i = 0; i < kDoomed; ++i) doomed.push_back(Served());

    std::vector<std::vector<TUserDataUnitPtr>> sent(kSenders), sentDoomed(kSenders);
    std::atomic<bool> sending{true}, stop{false};
    std::vector<std::thread> threads;
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            for (int j = 0; j < kPerStream; ++j) {
                // Stepping by kSenders gives each good stream exactly one sender: number 1 takes
                // streams 1, 5, 9 and so on to 45. The order in which a stream gets its requests
                // is then the order of j, which the output check at the end depends on.
                for (int s = t; s < kGood; s += kSenders) {
                    // The command names its stream and turn, s5r3; for the fourth request of
                    // stream 5, so a reply that reached the wrong request would be seen.
                    const std::string command = FormatText("s%dr%d;", s, j);
                    sent[t].push_back(
                        Messenger->AddInQueue(command, static_cast<TUserDataId>(j % 6),
                                              TReplyForm::Text, 60000, good[s].Stream));
                }
                for (int d = t; d < kDoomed; d += kSenders)
                    sentDoomed[t].push_back(
                        Messenger->AddInQueue("d", static_cast<TUserDataId>(j % 3),
                                              TReplyForm::Text, 60000, doomed[d].Stream));
            }
        });
    }
    for (int r = 0; r < kResponders; ++r) {
        threads.emplace_back([&, r] {
            // Bytes already answered for each stream. A stream has one responder, so the map needs
            // no lock; a new key starts at 0.
            std::map<int, size_t> consumed;
            while (!stop) {
                for (int s = r; s < kGood; s += kResponders) {
                    const std::string out = good[s].Endpoint->Output();
                    if (out.size() > consumed[s]) {
                        // The next request is written only after this reply, so the unanswered
                        // part is a single command and the reply is ok: followed by that command.
                        good[s].Reply(*Messenger, "ok:" + out.substr(consumed[s]));
                        consumed[s] = out.size();
                    }
                }
                std::this_thread::yield();
            }
        });
    }
    threads.emplace_back([&] {
        // These wake-ups announce no data of their own and must not finish a request. As 7 and 48
        // share no factor, i * 7 reaches all the good streams.
        for (unsigned i = 0; !stop; ++i) {
            Messenger->InputArrived(good[i % kGood].Key);
            Messenger->InputArrived(doomed[i % kDoomed].Key);
            Messenger->StreamBusy(good[(i * 7) % kGood].Key);
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&] {
        while (sending) {
            for (const auto& d : doomed) Messenger->RemoveStream(d.Key);
            std::this_thread::yield();
        }
    });

    // The senders end first: after that no request is added to a doomed stream, so the removals
    // that follow have no newcomers to miss.
    for (auto& sender : senders) sender.join();
    sending = false;
    for (const auto& d : doomed) Messenger->RemoveStream(d.Key);
    constexpr size_t kAnswered = static_cast<size_t>(kGood) * kPerStream;
    // The result is kept and not asserted here: a failed ASSERT returns from the test, and
    // destroying a thread that was not joined ends the program. So all threads are stopped and
    // joined first.
    const bool all = WaitFor([&] { return LogBox->Count(lbRequestFinished) >= kAnswered; });
    stop = true;
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(all) << LogBox->Count(lbRequestFinished) << " of " << kAnswered;
    // The last removals may have overlapped the remover's last round.
    for (const auto& d : doomed) Messenger->RemoveStream(d.Key);

    // Counts deliveries by the address of the unit. The sent vectors still hold the units, so no
    // address can have been used again for another one.
    std::map<const void*, int> delivered;
    for (const auto& entry : LogBox->OfType(lbRequestFinished)) ++delivered[entry.Address()];
    std::vector<std::string> expectedOutput(kGood);
    for (int t = 0; t < kSenders; ++t) {
        for (const auto& unit : sent[t]) {
            EXPECT_EQ(delivered[unit.get()], 1) << unit->Command();
            EXPECT_EQ(unit->Mode(), uduREADY);
            EXPECT_EQ(unit->RecievedStr(), "ok:" + unit->Command());
        }
        for (const auto& unit : sentDoomed[t]) EXPECT_EQ(delivered[unit.get()], 0);
    }
    for (int s = 0; s < kGood; ++s) {
        std::string expected;
        // Rebuilds the commands in turn order, s0r0;s0r1; and so on. An equal output means that
        // none was lost, repeated or written out of order.
        for (int j = 0; j < kPerStream; ++j) expected += FormatText("s%dr%d;", s, j);
        EXPECT_EQ(good[s].Endpoint->Output(), expected);
    }
    EXPECT_EQ(LogBox->Count(lbRequestFinished), kAnswered);
    EXPECT_EQ(Messenger->QueuedCount(), 0u);
    EXPECT_EQ(Messenger->WaitingCount(), 0u);
    EXPECT_EQ(Messenger->AuthorizedCount(), 0);
}

}  // namespace
}  // namespace identsrv

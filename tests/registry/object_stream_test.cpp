// Object streams: attaching, parking and releasing connections with their view-list reports,
// closing with a reason, relaying one portion to the other side, and the counters they keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/registry/object_test_support.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using test::TTestEndpoint;

// Each test gets a fresh object and drives its external stream through the reference below, while
// the internal one is reached through object->Intern(). Endpoints stay held by the tests' own
// shared pointers, so their closes and output can still be read after the stream has let them go.
class ObjectStreamTest : public test::RegistryTest {
  protected:
    // The stream reports posted so far, in order, and forgets them.
    std::vector<std::string> TakeReports() {
        // Each call opens a new window: an expected list holds just what was posted since the
        // previous call. A test that attaches connections as mere setup therefore calls this and
        // drops the result, or the setup reports would turn up in its next comparison.
        std::vector<std::string> texts;
        for (const auto& entry : LogBox->OfType(lbStreamReport)) {
            EXPECT_EQ(entry.Address(), object.get());
            texts.push_back(entry.Text);
        }
        LogBox->Forget();
        return texts;
    }

    using Reports = std::vector<std::string>;
    const std::shared_ptr<TTreeNodeData> object = TTreeNodeData::Create();
    // Must stay below object: members are initialised in declaration order, and this reference is
    // taken from it.
    TIOStream& external = object->Extern();
};

TEST_F(ObjectStreamTest, AttachingReportsOnceAndTheSameConnectionAgainChangesNothing) {
    const auto first = std::make_shared<TTestEndpoint>();
    external.SetIOStream(first);
    EXPECT_EQ(TakeReports(), Reports{"IOStream.AddToExternLists()"});
    EXPECT_EQ(first->Pokes(), 1) << "waiting input of a new attachment is relayed";
    // Attaching the connection already in place must neither post a second report nor close it,
    // although a different one in the same call would be parked.
    external.SetIOStream(first);
    EXPECT_EQ(TakeReports(), Reports{});
    EXPECT_TRUE(first->Closes().empty());

    object->Intern().SetIOStream(std::make_shared<TTestEndpoint>());
    object->Intern().SetIOStream(nullptr);
    EXPECT_EQ(TakeReports(),
              (Reports{"IOStream.AddToInternLists()", "IOStream.DelFromInternLists()"}));
}

TEST_F(ObjectStreamTest, ASecondConnectionIsParkedAndTakesOverWhenTheFirstHasGone) {
    const auto first = std::make_shared<TTestEndpoint>();
    const auto second = std::make_shared<TTestEndpoint>();
    external.SetIOStream(first);
    TakeReports();

    external.SetIOStream(second);
    // The server closes the older one.
    EXPECT_EQ(first->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_EQ(external.IOStream(), first);
    EXPECT_EQ(external.Pushed()->IOStream(), second);
    EXPECT_EQ(external.Parked(), second);
    EXPECT_EQ(TakeReports(), Reports{});

    // The first one's disconnect: already closing, so it is not closed again.
    EXPECT_TRUE(external.Release(first.get()));
    EXPECT_EQ(first->Closes().size(), 1u);
    EXPECT_EQ(external.IOStream(), second);
    EXPECT_EQ(external.Pushed()->IOStream(), nullptr);
    EXPECT_EQ(external.Parked(), nullptr);
    EXPECT_EQ(TakeReports(),
              (Reports{"IOStream.DelFromExternLists()", "IOStream.AddToExternLists()"}));
    EXPECT_FALSE(external.Release(first.get())) << "gone from both places";
}

TEST_F(ObjectStreamTest, AParkedConnectionThatGoesIsReleasedFromTheSlot) {
    const auto first = std::make_shared<TTestEndpoint>();
    const auto second = std::make_shared<TTestEndpoint>();
    external.SetIOStream(first);
    external.SetIOStream(second);
    TakeReports();
    // Puts the parked connection into a closing state first, as a disconnect would find it.
    second->SetStatus(scClientInit);
    EXPECT_TRUE(external.Release(second.get()));
    EXPECT_EQ(external.IOStream(), first);
    EXPECT_EQ(external.Pushed()->IOStream(), nullptr);
    // Removing the parked connection posts a removal report even though the first one stays
    // attached throughout.
    EXPECT_EQ(TakeReports(), Reports{"IOStream.DelFromExternLists()"});
}

TEST_F(ObjectStreamTest, AConnectionPushedOutOfTheSlotIsClosed) {
    // A connection attached, a second parked behind it, then a third one comes: the parked one
    // loses its place and would never be relayed, so it goes.
    for (const TTypeIOStream third : {tioTIdContext, tioModemCtrl}) {
        SCOPED_TRACE(third);
        const auto first = std::make_shared<TTestEndpoint>();
        const auto parked = std::make_shared<TTestEndpoint>();
        const auto late = std::make_shared<TTestEndpoint>(third);
        external.SetIOStream(first);
        external.SetIOStream(parked);
        ASSERT_EQ(external.Pushed()->IOStream(), parked);
        external.SetIOStream(late);
        // The reason differs from the one given to a current connection asked to make way: that
        // one gets scClientInit, the one pushed out gets scServerInit.
        EXPECT_EQ(parked->Closes(), std::vector<TStatusContext>{scServerInit});
        EXPECT_NE(external.Pushed()->IOStream(), parked);
        // The object is shared by both passes, so it is emptied before the next one attaches its
        // own connections.
        external.Clear();
    }
}

TEST_F(ObjectStreamTest, DetachingClosesOnlyAConnectionThatStillWorks) {
    struct Case {
        TStatusContext status;
        bool closed;
    };
    // The first three states count as working and get exactly one close, with scServerInit. The
    // last two are already on their way out, so detaching must add no close: scNormal gives 1,
    // scClientInit gives 0.
    for (const Case c :
         {Case{scIdentifyMode, true}, Case{scOpenChannelMode, true}, Case{scNormal, true},
          Case{scClientInit, false}, Case{scServerWrongId, false}}) {
        const auto connection = std::make_shared<TTestEndpoint>();
        external.SetIOStream(connection);
        connection->SetStatus(c.status);
        external.SetIOStream(nullptr);
        EXPECT_EQ(connection->Closes().size(), c.closed ? 1u : 0u) << StatusContextName(c.status);
        if (c.closed) {
            EXPECT_EQ(connection->Closes()[0], scServerInit);
        }
        EXPECT_EQ(external.TypeIOStream(), tioNoObject);
    }
}

TEST_F(ObjectStreamTest, ACsdCallParksTheNetworkConnectionAndGivesItBack) {
    const auto network = std::make_shared<TTestEndpoint>();
    const auto modem = std::make_shared<TTestEndpoint>(tioModemCtrl);
    external.SetIOStream(network);
    TakeReports();

    external.SetIOStream(modem);
    EXPECT_TRUE(network->Closes().empty()) << "parked, not closed";
    EXPECT_EQ(external.TypeIOStream(), tioModemCtrl);
    EXPECT_EQ(TakeReports(), Reports{"IOStream.AddToExternLists()"});

    // A network connection that arrives during the call closes the one parked before.
    const auto late = std::make_shared<TTestEndpoint>();
    external.SetIOStream(late);
    EXPECT_EQ(network->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_EQ(external.IOStream(), modem);
    EXPECT_EQ(external.Pushed()->IOStream(), late);

    external.SetIOStream(nullptr);
    EXPECT_EQ(modem->Closes(), std::vector<TStatusContext>{scServerInit});
    EXPECT_EQ(external.IOStream(), late);
    EXPECT_EQ(TakeReports(),
              (Reports{"IOStream.DelFromExternLists()", "IOStream.AddToExternLists()"}));
}

TEST_F(ObjectStreamTest, RelayPassesOnePortionOrDropsItWithoutAConnectedDestination) {
    const auto client = std::make_shared<TTestEndpoint>();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Intern().SetIOStream(client);
    external.SetIOStream(communicator);

    // The length is passed explicitly because the portion starts with a zero byte; built from the
    // bare literal, the string would be empty.
    communicator->Feed(std::string("\x00\x7F\xFF", 3));
    external.SendDataTo(&object->Intern());
    EXPECT_EQ(client->Output(), std::string("\x00\x7F\xFF", 3));
    EXPECT_EQ(object->IOState().RightIcon(), 6);
    EXPECT_EQ(object->IOState().LeftIcon(), 6);

    client->SetConnected(false);
    communicator->Feed("lost");
    external.SendDataTo(&object->Intern());
    // The portion is read before it is dropped, so it cannot be delivered later when the
    // destination connects again.
    EXPECT_TRUE(communicator->InputBufferIsEmpty()) << "read all the same";
    EXPECT_EQ(client->Output(), std::string("\x00\x7F\xFF", 3));
}

TEST_F(ObjectStreamTest, TheMonitoredObjectsBytesGoToTheFrameMonitor) {
    const auto client = std::make_shared<TTestEndpoint>();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Intern().SetIOStream(client);
    external.SetIOStream(communicator);
    SetMonitoredObject(object);
    client->Feed("\x01\xAB");
    communicator->Feed("\x0F");
    object->Intern().SendDataTo(&external);
    external.SendDataTo(&object->Intern());
    // Monitoring ends before the next byte is fed, so that relay must leave no entry: each list
    // below holds one, not two.
    SetMonitoredObject(nullptr);
    communicator->Feed("\x0F");
    external.SendDataTo(&object->Intern());

    const auto toObject = LogBox->OfType(lbFrameToObject);
    const auto fromObject = LogBox->OfType(lbFrameFromObject);
    ASSERT_EQ(toObject.size(), 1u);
    ASSERT_EQ(fromObject.size(), 1u);
    // Each byte becomes two upper-case hex digits and a space, the last one included. Bytes read
    // from the internal side are logged as going to the object, those from the external side as
    // coming from it.
    EXPECT_EQ(toObject[0].Text, "01 AB ");
    EXPECT_EQ(fromObject[0].Text, "0F ");
    EXPECT_EQ(toObject[0].Address(), object.get());
}

// The counters of the object and of the server as the streams keep them: bytes by side and
// direction, the last byte from the communicator, and every connection taken, parked ones too.
TEST_F(ObjectStreamTest, CountersFollowWhatTheStreamsCarry) {
    const TServerCounters& server = ServerCounters();
    // The server's counters are not reset for this test, so starting values are kept and only the
    // differences are checked.
    const uint64_t serverIn = server.Received(TTrafficSide::External);
    const uint64_t serverOut = server.Sent(TTrafficSide::Internal);
    EXPECT_EQ(object->Counters().Snapshot().LastByteMs, 0);

    const auto client = std::make_shared<TTestEndpoint>();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Intern().SetIOStream(client);
    external.SetIOStream(communicator);
    // A repeat of the current connection is not counted, while the parked one on the next line is,
    // giving 2 external connections in the end.
    external.SetIOStream(communicator);
    external.SetIOStream(std::make_shared<TTestEndpoint>());  // parked behind the first

    const int64_t before = SystemNowMs();
    communicator->Feed(std::string(1000, 'x'));
    external.SendDataTo(&object->Intern());
    client->Feed("query");
    object->Intern().SendDataTo(&external);
    EXPECT_TRUE(external.Write("request"));
    client->SetConnected(false);
    communicator->Feed("dropped");
    external.SendDataTo(&object->Intern());

    const TObjectCountersSnapshot c = object->Counters().Snapshot();
    const auto at = [](TTrafficSide side) { return static_cast<size_t>(side); };
    // 1000 bytes relayed plus the 7 of "dropped", which were read although nobody could take them.
    EXPECT_EQ(c.Received[at(TTrafficSide::External)], 1007u) << "bytes read are counted";
    EXPECT_EQ(c.Sent[at(TTrafficSide::Internal)], 1000u) << "dropped bytes are not sent";
    EXPECT_EQ(c.Received[at(TTrafficSide::Internal)], 5u);
    // The 5 bytes of "query" relayed from the client plus the 7 of "request" written directly:
    // Write counts as sent just as a relay does.
    EXPECT_EQ(c.Sent[at(TTrafficSide::External)], 12u);
    EXPECT_EQ(c.Connections[at(TTrafficSide::External)], 2u);
    EXPECT_EQ(c.Connections[at(TTrafficSide::Internal)], 1u);
    // The time is bracketed by clock readings from before the first feed and after the snapshot,
    // since the exact millisecond cannot be known.
    EXPECT_GE(c.LastByteMs, before);
    EXPECT_LE(c.LastByteMs, SystemNowMs());
    EXPECT_EQ(server.Received(TTrafficSide::External) - serverIn, 1007u);
    EXPECT_EQ(server.Sent(TTrafficSide::Internal) - serverOut, 1000u);

    // The counters outlive the connections.
    external.SetIOStream(nullptr);
    object->Intern().SetIOStream(nullptr);
    EXPECT_EQ(object->Counters().Snapshot().Received, c.Received);
}

// The last-byte time is the communicator's: what the client sends later leaves it alone.
TEST_F(ObjectStreamTest, AByteFromTheClientLeavesTheCommunicatorsLastByteTime) {
    const auto client = std::make_shared<TTestEndpoint>();
    const auto communicator = std::make_shared<TTestEndpoint>();
    object->Intern().SetIOStream(client);
    external.SetIOStream(communicator);

    communicator->Feed("x");
    external.SendDataTo(&object->Intern());
    const int64_t communicatorByte = object->Counters().Snapshot().LastByteMs;
    EXPECT_NE(communicatorByte, 0);
    // The client's byte comes in a later millisecond, so a time taken for it would show.
    ASSERT_TRUE(test::WaitFor([&] { return SystemNowMs() > communicatorByte; }));
    client->Feed("y");
    object->Intern().SendDataTo(&external);
    const TObjectCountersSnapshot c = object->Counters().Snapshot();
    EXPECT_EQ(c.Received[static_cast<size_t>(TTrafficSide::Internal)], 1u);
    EXPECT_EQ(c.LastByteMs, communicatorByte);
}

}  // namespace
}  // namespace identsrv

// Objects shared across threads: connection threads look objects up, post entries for them,
// attach connections and change view lists while the main thread destroys and creates objects
// and changes their searched fields. Run under ThreadSanitizer and AddressSanitizer, this shows
// that no thread touches an object, a stream or a list after it is gone.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "tests/registry/object_test_support.h"
#include "tests/registry/test_server.h"

namespace identsrv::test {
namespace {

// Runs a registry of 300 objects under load: the main thread destroys, replaces and re-keys
// objects while three threads look objects up and use them, and a fourth walks the lists. After
// the threads are joined, the lists must hold live objects alone and keyed lookups must agree with
// a plain walk. Make draws most keys from small ranges, so lookups hit often and keys collide;
// UseObject is the work done on a hit. A second test lets threads race on the first use of an
// object's counters. The hooks here do nothing, so Destroy runs without a console or modems.
class NoConsole : public TObjectDestroyHooks {
  public:
    void ClearConsoleReferences(TTreeNodeData&) override {}
    void ReleaseModems(TTreeNodeData&) override {}
};

class ObjectThreadedTest : public RegistryTest {
  protected:
    // The lookup threads post an entry per hit until they are stopped, so the log box gets a cap.
    // The hooks go in before the first Make, so they are in place for each Destroy.
    ObjectThreadedTest() : RegistryTest(20'000) {
        InstallServer();
        InstallDestroyHooks(std::make_shared<NoConsole>());
    }

    // The name is unique for each n, while ports repeat after 500 and ids and phones after 400.
    // For example, n = 450 gives "obj450", port 5450, id "7000,50", phone +7-900-000-50 and the
    // first group.
    std::shared_ptr<TTreeNodeData> Make(int n) {
        auto object = TTreeNodeData::Create();
        object->SetName("obj" + std::to_string(n));
        object->SetPort(static_cast<uint16_t>(5000 + n % 500));
        object->ID().SetAsString((n % 3 == 0 ? "7000," : "") + std::to_string(n % 400));
        object->PhoneBook().SetPhone0("+7-900-000-" + std::to_string(n % 400));
        object->SetList(Groups[static_cast<size_t>(n) % Groups.size()]);
        return object;
    }

    std::vector<std::shared_ptr<TTreeNodeDataList>> Groups{TTreeNodeDataList::Create(),
                                                           TTreeNodeDataList::Create()};
};

// One connection thread's work on whatever object it finds.
void UseObject(const std::shared_ptr<TTreeNodeData>& object, std::mt19937& random) {
    // The caller's shared_ptr keeps the memory alive, but the main thread may call Destroy between
    // any two lines here, so each call has to cope with an object that is already destroyed.
    AddToLogBox("hit", lbInfo, object);
    object->Refresh({}, 0);
    const uint8_t icons[] = {0, 5, 6};
    object->IOState().SetLeftIcon(icons[random() % 3]);
    object->IOState().SetRightIcon(icons[random() % 3]);
    object->IOState().Check();
    std::string bytes;
    switch (random() % 6) {
        case 0:
            // Another thread may be inside Write or Read on this object at the same moment, so
            // storing a new endpoint must not pull a stream away from its user.
            object->Extern().StoreIOStream(std::make_shared<TTestEndpoint>());
            break;
        case 1:
            object->Extern().Write("frame");
            object->Extern().Read(bytes);
            break;
        case 2:
            // The object may have been destroyed since the lookup. It must not stay in the view
            // list then, which the walk over the view lists at the end of the test checks.
            ViewList(vsExternalActive)->Add(object);
            break;
        case 3:
            ViewList(vsExternalActive)->Remove(object.get());
            break;
        case 4:
            (void)object->ConnectionImageIndex();
            (void)object->Index();
            (void)object->MarkAsUnknown();
            break;
        default:
            (void)object->FullPathAndName();
            (void)object->ID().AsString();
            (void)object->PhoneBook().AsString();
            break;
    }
}

TEST_F(ObjectThreadedTest, ThreadedDestroyWhileOthersLookUpAndPost) {
    std::vector<std::shared_ptr<TTreeNodeData>> alive;
    int made = 0;
    for (; made < 300; ++made) alive.push_back(Make(made));

    std::atomic<bool> stop{false};
    std::atomic<long> hits{0};
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // The seed is copied because the loop variable changes. The rest is captured by reference,
        // so the threads must be joined before these locals go away.
        threads.emplace_back([&, seed] {
            std::mt19937 random(seed);
            const auto all = AllObjects();
            while (!stop.load()) {
                const int n = static_cast<int>(random() % 400);
                std::shared_ptr<TTreeNodeData> found;
                switch (random() % 5) {
                    case 0:
                        found = all->FindIDWithPort(std::to_string(n), 7000);
                        break;
                    case 1:
                        found = all->FindIDWithNoPort(std::to_string(n));
                        break;
                    case 2:
                        // Covers 5000 to 5399, while objects use ports up to 5499, so some objects
                        // are not reachable through this case.
                        found = all->FindPort(5000 + n);
                        break;
                    case 3:
                        // Asks with 8 where Make stores +7, so a hit needs the search to match the
                        // two forms of the number.
                        found = all->FindPhone("8-900-000-" + std::to_string(n));
                        break;
                    default:
                        // Names are not reused: made ends at 900 and n stays below 400, so this
                        // case hits less and less as the first objects are replaced.
                        found = all->FindName("obj" + std::to_string(n));
                        break;
                }
                if (found) {
                    ++hits;
                    UseObject(found, random);
                }
            }
        });
    }
    threads.emplace_back([&] {
        const auto all = AllObjects();
        while (!stop.load()) {
            all->ForEach(
                [](const std::shared_ptr<TTreeNodeData>& object) { (void)object->Name(); });
            for (const auto& object : ViewList(vsExternalActive)->Snapshot())
                (void)object->Extern().Connected();
        }
    });

    std::mt19937 random(99);
    for (int round = 0; round < 600; ++round) {
        const size_t victim = random() % alive.size();
        // One object goes and one comes, so alive stays at 300 live entries, which the final count
        // relies on. Dropping the pointer would not be enough, since other threads may hold it
        // too.
        alive[victim]->Destroy();
        alive[victim] = Make(made++);
        const auto& changed = alive[random() % alive.size()];
        switch (random() % 6) {
            case 0:
                changed->SetPort(static_cast<uint16_t>(5000 + random() % 500));
                break;
            case 1:
                changed->ID().SetID(std::to_string(random() % 400));
                break;
            case 2:
                changed->PhoneBook().SetPhone0("+7-900-000-" + std::to_string(random() % 400));
                break;
            case 3:
                changed->SetInternPortListened(true);
                break;
            case 4:
                changed->SetBrushingColor(random() % 2 ? clWindow : 0xFF);
                break;
            default:
                changed->SetList(Groups[random() % Groups.size()]);
                break;
        }
        if (round % 100 == 0) AllObjects()->Sort(true);
    }
    stop.store(true);
    for (auto& thread : threads) thread.join();

    // Without a single hit the checks below would pass with no contention having taken place.
    EXPECT_GT(hits.load(), 0);
    for (int style = 0; style < kViewStyleCount; ++style) {
        for (const auto& object : ViewList(static_cast<TXViewStyle>(style))->Snapshot())
            EXPECT_FALSE(object->Destroyed()) << "view list " << style;
    }
    for (const auto& group : Groups) {
        for (const auto& object : group->Snapshot()) EXPECT_FALSE(object->Destroyed());
    }
    EXPECT_EQ(AllObjects()->Count(), static_cast<int>(alive.size()));
    for (const auto& object : alive) {
        const std::string id = object->ID().ID();
        // Returns the first match in list order. When two objects share a port, both passes of the
        // outer loop expect the one that stands earlier, not the object being checked.
        const auto walk = [&](auto matches) -> std::shared_ptr<TTreeNodeData> {
            for (const auto& candidate : AllObjects()->Snapshot()) {
                if (matches(*candidate)) return candidate;
            }
            return nullptr;
        };
        EXPECT_EQ(AllObjects()->FindPort(object->Port()),
                  walk([&](const TTreeNodeData& o) { return o.Port() == object->Port(); }));
        EXPECT_EQ(AllObjects()->FindFirst(fmID, id),
                  walk([&](const TTreeNodeData& o) { return o.ID().ID() == id; }));
    }
}

// Connection threads that meet on a new object's counters make them once and lose no count.
TEST_F(ObjectThreadedTest, CountersMadeByRacingThreadsLoseNoCount) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 2000;
    for (int round = 0; round < 20; ++round) {
        // Counters are made on first use, so the race exists once per object; a fresh object each
        // round repeats it 20 times.
        const auto object = TTreeNodeData::Create();
        object->Extern().StoreIOStream(std::make_shared<TTestEndpoint>());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kWrites; ++i) object->Extern().Write("abc");
            });
        }
        for (auto& thread : threads) thread.join();
        // Three bytes by 4 threads by 2000 writes is 24000. A second set of counters made by a
        // racing thread would leave the sum short.
        EXPECT_EQ(object->Counters().Snapshot().Sent[0], uint64_t{3 * kThreads * kWrites});
        object->Destroy();
    }
}

// Connections that come for new objects on several threads at once: the streams make their
// attach lock and pushed slot once, every connection ends up released, and the fields that share
// the record's lock are read whole while they change.
TEST_F(ObjectThreadedTest, FirstConnectionsOfNewObjectsOnRacingThreads) {
    constexpr int kThreads = 4;
    for (int round = 0; round < 50; ++round) {
        const auto object = TTreeNodeData::Create();
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop.load()) {
                for (TIOStream* stream : {&object->Intern(), &object->Extern()}) {
                    (void)stream->Connected();
                    (void)stream->Parked();
                }
                const std::string id = object->ID().AsString();
                EXPECT_TRUE(id == "0,4200000000" || id == "5001,123") << id;
                const std::string phones = object->PhoneBook().AsString();
                EXPECT_TRUE(phones.starts_with(",,0,") || phones.starts_with("+7-900,8-901,3,"))
                    << phones;
                (void)object->FullPathAndName();
            }
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                TIOStream& stream = t % 2 ? object->Intern() : object->Extern();
                const auto endpoint = std::make_shared<TTestEndpoint>();
                stream.SetIOStream(endpoint);
                (void)stream.Pushed();
                while (!stream.Release(endpoint.get())) {
                    // Pushed out of the slot by a later one (closed) or still waiting there.
                    if (!endpoint->Closes().empty() && stream.IOStream() != endpoint &&
                        stream.Parked() != endpoint)
                        break;
                }
            });
        }
        for (int i = 0; i < 20; ++i) {
            object->ID().SetAsString(i % 2 ? "5001,123" : "");
            object->PhoneBook().SetAsString(i % 2 ? "+7-900,8-901,3" : "");
            object->SetName("obj" + std::to_string(i));
        }
        for (auto& thread : threads) thread.join();
        stop.store(true);
        reader.join();
        for (TIOStream* stream : {&object->Intern(), &object->Extern()}) {
            EXPECT_EQ(stream->IOStream(), nullptr);
            EXPECT_EQ(stream->Parked(), nullptr);
            ASSERT_NE(stream->Pushed(), nullptr);
            EXPECT_EQ(stream->Pushed()->Owner(), object.get());
        }
        object->Destroy();
    }
}

}  // namespace
}  // namespace identsrv::test

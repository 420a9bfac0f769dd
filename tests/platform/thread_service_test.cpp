// Thread services: the four modes, the events on the main thread, failing steps, termination.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ThreadService.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using test::WaitFor;

// Drives thread services through start, run, stop and idle and checks the modes, step counts and
// events that result. Each service class launches its worker in its own constructor and terminates
// it in its own destructor, so the overridden steps run only while the derived members exist. The
// fixture supplies the main-thread scope and records what the mode handler sees. Tests wait on
// conditions with WaitFor instead of sleeping for fixed times.
class RecordingService : public TCustomThreadService {
  public:
    explicit RecordingService(bool giveUpOnStart = false, bool failRuns = false)
        : giveUpOnStart_(giveUpOnStart), failRuns_(failRuns) {
        Launch();
    }
    ~RecordingService() override { Terminate(); }

    // Atomic because the steps count on the worker while the test reads from its own thread.
    std::atomic<int> starts{0}, runs{0}, stops{0};

  protected:
    void DoStart() override {
        ++starts;
        if (giveUpOnStart_) {
            // Asks for a stop from inside the start step and skips the base step. The service
            // should then go to its stop step without a single run.
            Stop();
        } else {
            TCustomThreadService::DoStart();
        }
    }
    void DoRun() override {
        ++runs;
        // Thrown after the count, so runs includes the failed steps.
        if (failRuns_) throw std::runtime_error("step failed");
    }
    void DoStop() override {
        ++stops;
        TCustomThreadService::DoStop();
    }

  private:
    bool giveUpOnStart_;
    bool failRuns_;
};

// Services are locals of the test bodies, so they are destroyed before these members, which their
// handlers use through the captured pointer.
class ThreadServiceTest : public testing::Test {
  protected:
    test::MainThreadScope main_;
    std::mutex lock_;
    std::vector<TThreadServiceMode> modes_;
    std::vector<bool> onMainThread_;

    // Call it before Start, or the first change goes unrecorded. The handler keeps a reference to
    // the service, which must stay in place while events can still fire.
    void Watch(TCustomThreadService& service) {
        service.SetOnChangeMode([this, &service] {
            std::lock_guard lock(lock_);
            modes_.push_back(service.Mode());
            onMainThread_.push_back(main_.Dispatcher().IsMainThread());
        });
    }
    // Returns a copy made under the lock, so callers can examine it while more events arrive.
    std::vector<TThreadServiceMode> Modes() {
        std::lock_guard lock(lock_);
        return modes_;
    }
};

TEST_F(ThreadServiceTest, StartRunStopIdleWithEventsOnTheMainThread) {
    RecordingService service;
    Watch(service);
    EXPECT_EQ(service.Mode(), smIdle);
    service.Start();
    EXPECT_EQ(Modes().size(), 1u) << "a change made on the main thread fires at once";
    // More than two runs show that the run step repeats while the mode stays smRun.
    ASSERT_TRUE(WaitFor([&] { return service.runs > 2; }));
    EXPECT_EQ(service.Mode(), smRun);
    service.Stop();
    // One event per change (start, run, stop, idle); each handler sees the mode as it is when
    // it runs, which may already be a later one.
    ASSERT_TRUE(WaitFor([&] { return Modes().size() == 4 && service.Mode() == smIdle; }));
    EXPECT_EQ(Modes().back(), smIdle);
    EXPECT_EQ(service.starts, 1);
    EXPECT_EQ(service.stops, 1);
    // onMainThread_ is read directly here, not through Modes(), so the lock is taken by hand.
    std::lock_guard lock(lock_);
    for (bool onMain : onMainThread_) EXPECT_TRUE(onMain);
}

// A service whose start step waits until it is let go.
class SlowStartService : public TCustomThreadService {
  public:
    SlowStartService() { Launch(); }
    ~SlowStartService() override { Terminate(); }
    // starting tells the test that the worker is inside the start step; release lets it leave.
    std::atomic<bool> starting{false}, release{false};

  protected:
    void DoStart() override {
        starting = true;
        while (!release) std::this_thread::yield();
        TCustomThreadService::DoStart();
    }
};

TEST_F(ThreadServiceTest, StopDuringTheStartStepIsNotLost) {
    SlowStartService service;
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return service.starting.load(); }));
    // The worker is held inside DoStart at this point, so the base start step finishes after the
    // stop request and must not overwrite it.
    service.Stop();
    service.release = true;
    ASSERT_TRUE(WaitFor([&] { return service.Mode() == smIdle; }));
}

TEST_F(ThreadServiceTest, StartOnlyFromIdle) {
    RecordingService service;
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return service.Mode() == smRun; }));
    service.Start();
    EXPECT_EQ(service.Mode(), smRun);
    EXPECT_EQ(service.starts, 1);
}

TEST_F(ThreadServiceTest, StartThatGivesUpEndsIdle) {
    RecordingService service(/*giveUpOnStart=*/true);
    service.Start();
    // Idle is also the mode before Start, so the mode alone would not prove that the stop step
    // ran.
    ASSERT_TRUE(WaitFor([&] { return service.stops == 1 && service.Mode() == smIdle; }));
    EXPECT_EQ(service.runs, 0);
}

TEST_F(ThreadServiceTest, FailingStepIsReportedAndRepeated) {
    RecordingService service(false, /*failRuns=*/true);
    std::atomic<int> raised{0};
    service.SetOnRaised([&] { ++raised; });
    service.Start();
    // Three reports show that the worker goes on after an exception, and the mode checked below
    // stays smRun.
    ASSERT_TRUE(WaitFor([&] { return raised >= 3; }));
    EXPECT_GE(service.runs, 3);
    EXPECT_EQ(service.Mode(), smRun);
}

TEST_F(ThreadServiceTest, EventsAreSilentWhileSyncEventExecuteIsOff) {
    RecordingService service;
    Watch(service);
    service.SyncEventExecute = false;
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return service.runs > 0; }));
    EXPECT_TRUE(Modes().empty());
}

TEST_F(ThreadServiceTest, TerminationPassesThroughStop) {
    auto service = std::make_unique<RecordingService>();
    Watch(*service);
    service->Start();
    ASSERT_TRUE(WaitFor([&] { return service->runs > 0; }));
    // The destructor waits for the worker, which needs the main thread for its events.
    service.reset();
    const auto modes = Modes();
    // Just the last two entries are fixed, because earlier events record the mode at the time they
    // run.
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[modes.size() - 2], smStop);
    EXPECT_EQ(modes.back(), smIdle);
}

TEST_F(ThreadServiceTest, ThreadedStartStopFromManyThreads) {
    RecordingService service;
    Watch(service);
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&service, t] {
            // Each thread alternates the two calls; even t begins with Stop and odd t with Start,
            // so the 800 calls compete with each other.
            for (int i = 0; i < 200; ++i) (i + t) % 2 ? service.Start() : service.Stop();
        });
    }
    // Joining happens on a helper thread because a join here would block the main thread, which
    // the events need.
    std::thread joiner([&] {
        for (auto& thread : threads) thread.join();
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    joiner.join();
    // The order of the competing calls is unknown, so one last Stop brings the service to a known
    // end.
    service.Stop();
    ASSERT_TRUE(WaitFor([&] { return service.Mode() == smIdle; }));
}

}  // namespace
}  // namespace identsrv

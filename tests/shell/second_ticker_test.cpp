// The one-second tick of the main loop: ticks run on the main thread, and a tick that takes
// seconds (a dial) is not followed by a burst of the ticks it held up.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/MainThreadDispatcher.h"
#include "shell/SecondTicker.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(SecondTicker, ASlowTickIsNotMadeUpForWithABurstOfTicks) {
    HeadlessDispatcher dispatcher;
    std::vector<Clock::time_point> ends;
    {
        const TSecondTicker ticker(dispatcher, [&] {
            EXPECT_TRUE(dispatcher.IsMainThread());
            // The first tick holds the main thread as a dial does.
            if (ends.empty()) std::this_thread::sleep_for(3500ms);
            ends.push_back(Clock::now());
        });
        ASSERT_TRUE(test::WaitFor([&] {
            dispatcher.ProcessPendingWork(10ms);
            return ends.size() >= 3;
        }));
    }
    // Ticks start a second apart, so the one after the slow tick comes at a second's mark and
    // the next one a second later; three held-up ticks would have come at once.
    EXPECT_GE(ends[2] - ends[1], 500ms);
}

}  // namespace
}  // namespace identsrv

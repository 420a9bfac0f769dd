// The monitor ring driven through the log box: log lines and their caps, balloons, row refreshes,
// rebuilds and project writes, view commands, stream list updates, the status bar, the command
// states and the failure report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DateTimeText.h"
#include "tests/events/ring_test_support.h"

namespace identsrv {
namespace {

using test::RingTest;

TEST_F(RingTest, LogLinesGoToTheirListsWithTimeTextAndImage) {
    struct TCase {
        int32_t Type;
        const TLogList* List;
        int Image;
    };
    const std::vector<TCase> cases{
        {lbInfo, &Model.EventLog, 7},
        {lbError, &Model.EventLog, 8},
        {lbNotice, &Model.EventLog, 7},
        {lbErrorBalloon, &Model.EventLog, 8},
        {lbFrameToObject, &Model.FrameMonitor, 5},
        {lbFrameFromObject, &Model.FrameMonitor, 6},
        {lbFrameInfo, &Model.FrameMonitor, 7},
        {lbFrameError, &Model.FrameMonitor, 8},
        {lbModemSent, &Model.ModemLog, 5},
        {lbModemReceived, &Model.ModemLog, 6},
        {lbModemInfo, &Model.ModemLog, 7},
        {lbModemError, &Model.ModemLog, 8},
    };
    for (const TCase& c : cases) {
        const size_t before = c.List->Count();
        AddToLogBox("line " + std::to_string(c.Type), c.Type);
        Ring->Run();
        ASSERT_EQ(c.List->Count(), before + 1) << c.Type;
        const TLogRow& row = c.List->Row(before);
        EXPECT_EQ(row.Text, "line " + std::to_string(c.Type));
        EXPECT_EQ(row.ImageIndex, c.Image) << c.Type;
        // "9:05:00:007": hours, minutes, seconds and three digits of milliseconds.
        EXPECT_TRUE(ReadTimeTextMs(row.Time).has_value()) << row.Time;
        EXPECT_EQ(row.Time.size() - row.Time.rfind(':'), 4u) << row.Time;
    }
}

}  // namespace
}  // namespace identsrv

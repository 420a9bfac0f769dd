// The frame monitor's header line: amounts of bytes as an operator reads them, and the monitored
// object's counters with its last contact on the local clock.
#include <gtest/gtest.h>

#include <string>

#include "console/model/MonitoredTraffic.h"
#include "platform/DateTimeText.h"
#include "platform/LocalTime.h"

namespace identsrv {
namespace {

TEST(MonitoredTraffic, ByteAmountsReadAsAnOperatorExpects) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Б"},
        {1023, "1023 Б"},
        {1024, "1,0 КБ"},
        {1536, "1,5 КБ"},
        {10 * 1024 * 1024 + 1, "10,0 МБ"},
        {uint64_t{3} << 30, "3,0 ГБ"},
        {uint64_t{5} << 40, "5,0 ТБ"},
        {UINT64_MAX, "16777216,0 ТБ"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteAmountText(c.bytes), c.text) << c.bytes;
}

TEST(MonitoredTraffic, TheHeaderGivesTheCommunicatorsTrafficAndTheLastContact) {
    const double nowDays = *ReadDateTimeText("16.12.2026 12:00:00");
    const int64_t nowMs = 1'797'000'000'000;
    TObjectCountersSnapshot counters;
    EXPECT_EQ(DescribeTraffic(counters, nowMs, nowDays).Text,
              "От объекта 0 Б, к объекту 0 Б; последний контакт: нет");

    counters.Received = {2048, 10};
    counters.Sent = {300, 2048};
    counters.Connections = {2, 1};
    counters.Identifications = 2;
    counters.LastIdentificationMs = nowMs - 3'600'000;  // an hour ago
    counters.LastByteMs = nowMs - 90'000;               // a minute and a half ago
    const TFrameMonitorHeader header = DescribeTraffic(counters, nowMs, nowDays);
    EXPECT_EQ(header.Text,
              "От объекта 2,0 КБ, к объекту 300 Б; последний контакт: 16.12.2026 11:58:30");
    EXPECT_EQ(header.ToolTip,
              "С запуска программы\n"
              "Коммуникатор: принято 2048 байт, передано 300 байт\n"
              "Программа опроса: принято 10 байт, передано 2048 байт\n"
              "Соединений: внешних 2, внутренних 1\n"
              "Идентификаций: 2\n"
              "Последняя идентификация: 16.12.2026 11:00:00\n"
              "Последний байт от коммуникатора: 16.12.2026 11:58:30");

    // A communicator identified and silent since: its identification is the last contact.
    counters.LastByteMs = 0;
    EXPECT_EQ(DescribeTraffic(counters, nowMs, nowDays).Text,
              "От объекта 2,0 КБ, к объекту 300 Б; последний контакт: 16.12.2026 11:00:00");
}

}  // namespace
}  // namespace identsrv

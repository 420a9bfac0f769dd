/*
 * Turns an object's traffic counters into the short header line and the longer tooltip of the
 * frame monitor. RefreshFrameMonitorHeader takes one snapshot and the current time and hands them
 * to DescribeTraffic, which works only from its arguments and formats amounts and times through
 * the helpers above it. Byte counts are rounded in the header and exact in the tooltip.
 */
#include "console/model/MonitoredTraffic.h"

#include <algorithm>
#include <array>

#include "console/model/ConsoleModel.h"
#include "platform/DateTimeText.h"
#include "platform/FormatText.h"
#include "platform/LocalTime.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

// A time of the counters as a local date and time; "нет" for none.
std::string TimeText(int64_t ms, int64_t nowMs, double nowDays) {
    if (ms <= 0) return "нет";
    // The age in milliseconds is taken off the local time as a fraction of a day: a contact six
    // hours ago gives nowDays minus 0.25.
    return WriteDateTimeText(nowDays - static_cast<double>(nowMs - ms) / kMsPerDay);
}

std::string Exact(uint64_t bytes) {
    return FormatText("%llu байт", static_cast<unsigned long long>(bytes));
}

}  // namespace

std::string ByteAmountText(uint64_t bytes) {
    static constexpr std::array<const char*, 4> kUnits = {"КБ", "МБ", "ГБ", "ТБ"};
    if (bytes < 1024) return FormatText("%llu Б", static_cast<unsigned long long>(bytes));
    double amount = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // 1536 bytes give "1,5 КБ", and the last unit also takes all larger amounts. The test is on
    // the unrounded value, so 1048575 bytes show as "1024,0 КБ".
    while (amount >= 1024 && unit + 1 < kUnits.size()) {
        amount /= 1024;
        ++unit;
    }
    std::string text = FormatText("%.1f %s", amount, kUnits[unit]);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

TFrameMonitorHeader DescribeTraffic(const TObjectCountersSnapshot& c, int64_t nowMs,
                                    double nowDays) {
    constexpr size_t kExternal = static_cast<size_t>(TTrafficSide::External);
    constexpr size_t kInternal = static_cast<size_t>(TTrafficSide::Internal);
    // An identification counts as contact too; when both times are 0 the header shows "нет".
    const int64_t lastContact = std::max(c.LastByteMs, c.LastIdentificationMs);
    TFrameMonitorHeader header;
    header.Text = "От объекта " + ByteAmountText(c.Received[kExternal]) + ", к объекту " +
                  ByteAmountText(c.Sent[kExternal]) +
                  "; последний контакт: " + TimeText(lastContact, nowMs, nowDays);
    header.ToolTip =
        "С запуска программы\n"
        "Коммуникатор: принято " +
        Exact(c.Received[kExternal]) + ", передано " + Exact(c.Sent[kExternal]) +
        "\nПрограмма опроса: принято " + Exact(c.Received[kInternal]) + ", передано " +
        Exact(c.Sent[kInternal]) +
        FormatText("\nСоединений: внешних %llu, внутренних %llu\nИдентификаций: %llu",
                   static_cast<unsigned long long>(c.Connections[kExternal]),
                   static_cast<unsigned long long>(c.Connections[kInternal]),
                   static_cast<unsigned long long>(c.Identifications)) +
        "\nПоследняя идентификация: " + TimeText(c.LastIdentificationMs, nowMs, nowDays) +
        "\nПоследний байт от коммуникатора: " + TimeText(c.LastByteMs, nowMs, nowDays);
    return header;
}

void RefreshFrameMonitorHeader(TConsoleModel& model) {
    const auto object = MonitoredObject();
    // Without a monitored object an empty header replaces the previous one, so no figures of an
    // earlier object remain.
    model.FrameMonitorHeader =
        object ? DescribeTraffic(object->Counters().Snapshot(), SystemNowMs(), Now())
               : TFrameMonitorHeader{};
}

}  // namespace identsrv

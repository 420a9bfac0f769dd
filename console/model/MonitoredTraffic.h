// The frame monitor's header line: what the monitored object's connections carried since the
// program started and when its communicator was last heard from, with the details in a tooltip.
#pragma once

#include <cstdint>
#include <string>

#include "registry/TrafficCounters.h"

namespace identsrv {

struct TConsoleModel;

struct TFrameMonitorHeader {
    std::string Text;  // empty: no object is monitored
    std::string ToolTip;
};

// "512 Б", "1,5 КБ", "12,0 МБ", "1,1 ГБ": an amount of bytes as an operator reads it.
std::string ByteAmountText(uint64_t bytes);

// The header of an object's counters; nowMs is the time now and nowDays the same as local days,
// which place the counters' times on the local clock.
TFrameMonitorHeader DescribeTraffic(const TObjectCountersSnapshot& counters, int64_t nowMs,
                                    double nowDays);

// Writes the header of the monitored object into the model (empty without one).
void RefreshFrameMonitorHeader(TConsoleModel& model);

}  // namespace identsrv

// The enabled, checked and caption states of the console's commands, computed on every pass of
// the monitor ring from the server's mode, the administrator level, the focus and selection of
// the console and the modem chosen in the modem list; and the modem signal lamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/model/ConsoleModel.h"
#include "platform/ThreadService.h"

namespace identsrv {

class TCSRProjectFile;

// What the console shows of the modem chosen in the modem list.
struct TModemSnapshot {
    bool Active = false;    // its port is open
    bool Captured = false;  // busy with a command
    bool CSDMode = false;
    bool HasOwner = false;
    std::string OwnerPhone0;
    std::string OwnerPhone1;
    uint32_t Status = 0;  // modem status lines
};

// The modem status bits of the lamps DCD, DSR, CTS and RING.
enum TModemStatusBit : uint32_t {
    msRLSDOn = 0x80,
    msDSROn = 0x20,
    msCTSOn = 0x10,
    msRingOn = 0x40,
};

inline constexpr const char* kNoModemCaption = "НЕТ ВЫДЕЛЕННОГО ОБЪЕКТА ИЛИ МОДЕМА";

void ComputeCommandStates(TConsoleModel& model, const TCSRProjectFile& project,
                          TThreadServiceMode serverMode,
                          const std::optional<TModemSnapshot>& modem);

// The signal lamps for the chosen modem while the modem panel shows: DTR and RTS green and the
// others by the status lines while the port is open, all grey while it is closed.
void UpdateSignalLamps(TConsoleModel& model, const TModemSnapshot& modem);

}  // namespace identsrv

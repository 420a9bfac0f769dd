// One command line of the modem's command mode, as the modem understands it.
#pragma once

#include <string>
#include <string_view>

namespace identsrv::modemsim {

enum class TAtKind {
    // Any other line starting with AT: answered OK and otherwise ignored.
    Ok,
    // A non-empty line not starting with AT, or a dial without a number.
    Error,
    EchoOff,
    EchoOn,
    HangUp,
    Online,
    DialVoice,
    DialData,
};

struct TAtCommand {
    TAtKind Kind = TAtKind::Ok;
    // For the dial commands: the number as given, without the voice call's ';'.
    std::string Number;
};

// Removes the blanks of a received line; the result is what the modem executes.
std::string CompactLine(std::string_view line);

// The command of a compacted, non-empty line; the AT prefix and the commands are
// case-insensitive, the number is kept as given.
TAtCommand ParseAtCommand(std::string_view compact);

}  // namespace identsrv::modemsim

// Modem answers: splitting what a modem sent into lines and recognising the final answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

enum TModemResponse : uint8_t {
    maOk = 0,
    maConnect = 1,
    maNoDial = 2,
    maNoCarrier = 3,
    maBusy = 4,
    maError = 5,
    maRing = 6,
    maNoResponse = 7
};

// Whether a command is one of the standard ones ("AT", "ATO", "AT&W", "ATE0", "ATV1", "ATH0",
// "AT+CHUP", "+++"): they are answered within 3 seconds, and their lines are logged while an
// object's data passes through the port.
bool IsStandardModemCommand(std::string_view command);

// The lines of a modem text: split at CR, LF removed, each trimmed, empty lines dropped.
std::vector<std::string> SplitModemLines(std::string_view text);

// The answer of the last line that holds one of "OK", "CONNECT", "NO DIALTONE", "NO CARRIER",
// "BUSY", "ERROR" (the first of them it contains), maNoResponse when none does; line ends as the
// last line.
TModemResponse DecodeModemResponse(std::string_view response, std::string& line);

}  // namespace identsrv

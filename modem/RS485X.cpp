/*
 * Turns the port's notifications into modem log entries. A stored failure is logged as its
 * message, while the query and the answer are split into lines and filtered one by one. When the
 * owner's ViewLog is off, just standard commands and recognised responses are logged, which keeps
 * an object's data out of the log.
 */
#include "modem/RS485X.h"

#include <stdexcept>

#include "protocol/Protokit.h"

namespace identsrv {

namespace {

std::string FailureText(uint8_t code) {
    try {
        // The message lookup takes signed codes, so 253 is passed as -3. If it throws, the
        // fallback text shows the unsigned number.
        return ProtocolMessage(static_cast<int8_t>(code));
    } catch (const std::logic_error&) {
        return "Код ошибки " + std::to_string(code);
    }
}

}  // namespace

TRS485X::TRS485X(TModemPortOwner* owner, TComPortResolver resolver)
    : TRS485(owner, std::move(resolver)), FModemOwner(owner) {}

std::string TRS485X::LinePrefix() const {
    return "(COM" + std::to_string(Info().ComIndex()) + ") ";
}

void TRS485X::DoEvent(int code, TRS485*) {
    if (!FModemOwner) return;
    switch (code) {
        case reFailure:
            AddToLogBox(FailureText(MessageCode()), lbModemInfo, FModemOwner->LogData());
            break;
        case reBeforeWrite: {
            // Read once, so that every line of one query is judged alike.
            const bool viewLog = FModemOwner->ViewLog();
            for (const std::string& line : SplitModemLines(Query())) {
                if (viewLog || IsStandardModemCommand(line))
                    AddToLogBox(LinePrefix() + line, lbModemSent, FModemOwner->LogData());
            }
            break;
        }
        case reAfterRead: {
            const bool viewLog = FModemOwner->ViewLog();
            for (const std::string& line : SplitModemLines(Answer())) {
                std::string decoded;
                // Decoding stands before the viewLog test because it must run for each line: it
                // fills the text that is logged.
                if (FModemOwner->DecodeModemResponse(line, decoded) != maNoResponse || viewLog)
                    AddToLogBox(LinePrefix() + decoded, lbModemReceived, FModemOwner->LogData());
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace identsrv

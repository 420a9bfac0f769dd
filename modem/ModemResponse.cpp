/*
 * Turns raw modem text into trimmed lines and finds the final answer among them by substring
 * search, and tells standard commands from others by exact comparison. DecodeModemResponse builds
 * on SplitModemLines, and no state is kept between calls.
 */
#include "modem/ModemResponse.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/TextForms.h"

namespace identsrv {

bool IsStandardModemCommand(std::string_view command) {
    static constexpr std::string_view kCommands[] = {"AT",   "ATO",  "AT&W",    "ATE0",
                                                     "ATV1", "ATH0", "AT+CHUP", "+++"};
    // The match is exact, so the caller passes upper case without blanks; "at" or "ATE0V1" is not
    // found.
    return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

std::vector<std::string> SplitModemLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A start equal to the size is still valid for substr and gives an empty piece. "\r\nOK\r\n"
    // yields "", "OK" and "", of which only "OK" is kept.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\r', start), text.size());
        std::string piece(text.substr(start, end - start));
        std::erase(piece, '\n');
        const std::string_view trimmed = TrimBlanks(piece);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
        start = end + 1;
    }
    return lines;
}

TModemResponse DecodeModemResponse(std::string_view response, std::string& line) {
    static constexpr std::pair<std::string_view, TModemResponse> kAnswers[] = {
        {"OK", maOk},
        {"CONNECT", maConnect},
        {"NO DIALTONE", maNoDial},
        {"NO CARRIER", maNoCarrier},
        {"BUSY", maBusy},
        {"ERROR", maError}};
    TModemResponse result = maNoResponse;
    for (std::string& each : SplitModemLines(response)) {
        for (const auto& [text, answer] : kAnswers) {
            // Substrings match, so "CONNECT 9600" gives maConnect. A later match replaces an
            // earlier one, but a line without any leaves it: "OK\rRING" returns maOk with line
            // "RING".
            if (each.find(text) != std::string::npos) {
                result = answer;
                break;
            }
        }
        line = std::move(each);
    }
    return result;
}

}  // namespace identsrv

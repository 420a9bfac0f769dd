/*
 * Turns a line of command mode into a command in two steps: CompactLine drops the spaces, then
 * ParseAtCommand matches what is left. The matching uses an upper-case copy, while a dial number
 * is cut from the text as received, so its letters keep their case.
 */
#include "tools/modemsim/AtCommand.h"

#include <algorithm>

#include "platform/TextForms.h"

namespace identsrv::modemsim {

std::string CompactLine(std::string_view line) {
    std::string compact;
    std::copy_if(line.begin(), line.end(), std::back_inserter(compact),
                 [](char c) { return c != ' '; });
    return compact;
}

TAtCommand ParseAtCommand(std::string_view compact) {
    const std::string upper = AsciiUpperCase(compact);
    if (upper.rfind("AT", 0) != 0) return {TAtKind::Error, {}};
    const std::string_view rest = std::string_view(upper).substr(2);
    if (rest == "E0") return {TAtKind::EchoOff, {}};
    if (rest == "E1") return {TAtKind::EchoOn, {}};
    if (rest == "H" || rest == "H0" || rest == "+CHUP") return {TAtKind::HangUp, {}};
    if (rest == "O" || rest == "O0") return {TAtKind::Online, {}};
    if (rest.empty() || rest.front() != 'D') return {TAtKind::Ok, {}};
    // Skips "ATD": "atd123;" leaves "123;", which becomes a voice call to "123".
    std::string number(compact.substr(3));
    const bool voice = !number.empty() && number.back() == ';';
    if (voice) number.pop_back();
    if (number.empty()) return {TAtKind::Error, {}};
    return {voice ? TAtKind::DialVoice : TAtKind::DialData, number};
}

}  // namespace identsrv::modemsim

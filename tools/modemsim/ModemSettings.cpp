/*
 * Turns NUMBER=VALUE rules into entries of TModemSettings, and dial results into modem text, event
 * names and back. The three Add functions split a rule through SplitRule, check the value, and
 * write to the settings only as their last step, so a refused rule changes nothing. They report
 * failure as a text; an empty one means success. A second rule for the same number in the same map
 * replaces the first.
 */
#include "tools/modemsim/ModemSettings.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <cctype>
#include <utility>

#include "platform/TextForms.h"
#include "tools/modemsim/AtCommand.h"

namespace identsrv::modemsim {

namespace {

// Read in both directions, by ResultText and ParseDialResult. The empty text of None means that
// nothing is sent.
constexpr std::pair<TDialResult, const char*> kResultTexts[] = {
    {TDialResult::Ok, "OK"},
    {TDialResult::Busy, "BUSY"},
    {TDialResult::NoCarrier, "NO CARRIER"},
    {TDialResult::NoDialtone, "NO DIALTONE"},
    {TDialResult::Error, "ERROR"},
    {TDialResult::None, ""},
};

// Splits "NUMBER=VALUE"; the number loses its blanks as a dialled one does.
bool SplitRule(const std::string& rule, std::string& number, std::string& value) {
    // The first '=' splits, so VALUE may hold more of them. VALUE keeps its blanks; only the
    // number is compacted.
    const auto equals = rule.find('=');
    if (equals == std::string::npos) return false;
    number = CompactLine(rule.substr(0, equals));
    value = rule.substr(equals + 1);
    return !number.empty();
}

std::string AddResult(const std::string& rule, std::map<std::string, TDialResult>& into,
                      bool okAllowed) {
    std::string number, value;
    if (!SplitRule(rule, number, value)) return "expected NUMBER=RESULT, got " + rule;
    const auto result = ParseDialResult(value);
    if (!result || (!okAllowed && *result == TDialResult::Ok))
        return "not a result for this call: " + value;
    into[number] = *result;
    return {};
}

}  // namespace

std::string ResultText(TDialResult result) {
    for (const auto& [known, text] : kResultTexts) {
        if (known == result) return text;
    }
    return {};
}

std::string ResultName(TDialResult result) {
    if (result == TDialResult::None) return "NONE";
    std::string name = ResultText(result);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Both spellings are brought to the form in the table: "no_carrier" becomes "NO CARRIER" and
// matches.
std::optional<TDialResult> ParseDialResult(std::string text) {
    text = AsciiUpperCase(text);
    std::replace(text.begin(), text.end(), '_', ' ');
    if (text == "NONE") return TDialResult::None;
    for (const auto& [result, known] : kResultTexts) {
        // Without the check for an empty text, a rule such as "123=" would parse as None; silence
        // has to be asked for as NONE.
        if (*known != '\0' && text == known) return result;
    }
    return std::nullopt;
}

std::string AddVoiceResult(const std::string& rule, TModemSettings& settings) {
    return AddResult(rule, settings.VoiceResults, true);
}

std::string AddDataResult(const std::string& rule, TModemSettings& settings) {
    return AddResult(rule, settings.DataResults, false);
}

std::string AddDataEndpoint(const std::string& rule, TModemSettings& settings) {
    std::string number, value;
    const bool split = SplitRule(rule, number, value);
    // The last colon splits, because an IPv6 address has its own: "[::1]:5000" gives port "5000"
    // and host "[::1]", which becomes "::1" below.
    const auto portAt = value.rfind(':');
    if (!split || portAt == std::string::npos || portAt == 0)
        return "expected NUMBER=HOST:PORT, got " + rule;
    std::string host = value.substr(0, portAt);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = value.substr(portAt + 1);
    // The order matters: std::stoul throws on text that is no number, so it runs only on one to
    // five digits, which also cannot overflow. "65536" is refused by the range, "00080" passes as
    // 80.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoul(port) == 0 || std::stoul(port) > 65535) {
        return "not a port number in " + value;
    }
    // The resolver needs a context, but this synchronous call completes without running it; it
    // blocks until the name is resolved.
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    std::error_code error;
    const auto results =
        resolver.resolve(host, port, asio::ip::resolver_base::numeric_service, error);
    if (error || results.empty()) return "cannot resolve " + host + ": " + error.message();
    TDataEndpoint endpoint{value, {}};
    for (const auto& entry : results) endpoint.Endpoints.push_back(entry.endpoint());
    settings.DataEndpoints[number] = std::move(endpoint);
    return {};
}

}  // namespace identsrv::modemsim

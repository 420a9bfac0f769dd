// What the modem answers and where its data calls go: the results of dialled numbers, the TCP
// endpoints of data calls, and its timings.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace identsrv::modemsim {

// A dial's result; None: the modem stays silent.
enum class TDialResult { Ok, Busy, NoCarrier, NoDialtone, Error, None };

// The text the modem sends for a result ("NO CARRIER"); empty for None.
std::string ResultText(TDialResult result);
// The result in an event line, without blanks ("NO_CARRIER", "NONE").
std::string ResultName(TDialResult result);
// A result named as the modem sends it or as in an event line, in any case.
std::optional<TDialResult> ParseDialResult(std::string text);

struct TDataEndpoint {
    // HOST:PORT as given.
    std::string Text;
    std::vector<asio::ip::tcp::endpoint> Endpoints;
};

struct TModemSettings {
    std::map<std::string, TDialResult> VoiceResults;
    std::map<std::string, TDataEndpoint> DataEndpoints;
    // Results of data calls that answer without connecting; they come before the endpoints.
    std::map<std::string, TDialResult> DataResults;
    std::chrono::milliseconds AnswerDelay{0};
    std::chrono::milliseconds GuardTime{1000};
    // A data call whose TCP connection is not made in this time gets NO CARRIER.
    std::chrono::milliseconds ConnectTimeout{30000};
};

// Each adds one "NUMBER=VALUE" rule and returns an error text, empty when the rule is good.
std::string AddVoiceResult(const std::string& rule, TModemSettings& settings);
std::string AddDataResult(const std::string& rule, TModemSettings& settings);
// VALUE is HOST:PORT (a name, an IPv4 address or a bracketed IPv6 address), resolved here.
std::string AddDataEndpoint(const std::string& rule, TModemSettings& settings);

}  // namespace identsrv::modemsim

// identsrv-commsim: connects simulated GSM communicators or Ethernet modems to a server, answers
// its requests, echoes or generates data, and reports what each site saw.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/StopSignals.h"
#include "protocol/PacketString.h"
#include "protocol/Protokit.h"
#include "tools/commsim/Simulator.h"

namespace {

using namespace identsrv::commsim;

// "HOST:PORT"; the host may be a name, an IPv4 address or a bracketed IPv6 address.
std::string ParseServer(const std::string& text, TSimulatorOptions& options) {
    // The last colon separates the port, so the colons of a bracketed IPv6 address stay with the
    // host: "[::1]:5000" splits into "[::1]" and "5000". A colon at index 0 would leave an empty
    // host and is refused too.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return "expected HOST:PORT, got " + text;
    std::string host = text.substr(0, colon);
    // The brackets only delimit the address and are not part of it; the length test leaves a bare
    // "[]" as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned long port = 0;
    try {
        size_t used = 0;
        port = std::stoul(text.substr(colon + 1), &used);
        // stoul stops at the first character that is no digit: "80x" gives 80 with used at 2, but
        // three characters were there. Such a rest sets the port to 0, which the range check below
        // refuses, just like text that made stoul throw.
        if (used != text.size() - colon - 1) port = 0;
    } catch (const std::exception&) {
        port = 0;
    }
    if (port == 0 || port > 65535) return "not a port number in " + text;
    // Written only after both parts have passed, so a refused text leaves the options unchanged.
    options.Host = host;
    options.Port = static_cast<uint16_t>(port);
    return {};
}

// "FAMILY:CODE", each a byte in decimal or with 0x in hexadecimal.
std::string ParseModel(const std::string& text, TSiteSettings& site) {
    const auto colon = text.find(':');
    const auto byte = [](const std::string& part, uint8_t& into) {
        try {
            size_t used = 0;
            // Base 0 takes the base from the prefix: "32" and "0x20" both give 32, while a leading
            // zero means octal, so "010" gives 8.
            const unsigned long value = std::stoul(part, &used, 0);
            if (used != part.size() || value > 255) return false;
            into = static_cast<uint8_t>(value);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (colon == std::string::npos || !byte(text.substr(0, colon), site.ModelFamily) ||
        !byte(text.substr(colon + 1), site.ModelCode)) {
        return "expected FAMILY:CODE with two bytes, got " + text;
    }
    return {};
}

}  // namespace

// Collects the options, checks what the option parser cannot check by itself, completes the
// settings of the first site and runs the simulator until Wait returns. The exit status is 0 after
// a run, 1 when starting fails and 2 for values refused by the checks here.
int main(int argc, char** argv) {
    CLI::App app{
        "identsrv-commsim: simulated communicators and Ethernet modems that connect to an "
        "identsrv server's external port"};
    TSimulatorOptions options;
    // A reference into options: whatever is set through site reaches the simulator with them.
    TSiteSettings& site = options.Site;
    std::string server;
    uint32_t firstId = 1;
    // Goes through ParseModel even when the option is not given, so the default must be in the
    // form that it accepts.
    std::string model = "0:0x20";
    std::string closedReply = "A";
    std::string password;
    std::vector<std::string> phones;
    double duration = 0;
    bool echo = false;
    bool report = false;

    app.add_option("--server", server, "HOST:PORT of the server's external port")->required();
    app.add_option("--id", firstId, "identifier of the first site")->capture_default_str();
    app.add_option("--count", options.Count, "number of sites, with identifiers id, id+1, ...")
        ->check(CLI::Range(size_t{1}, size_t{1000000}))
        ->capture_default_str();
    app.add_flag("--ethernet", site.Ethernet,
                 "Ethernet modems: send the identifier as text instead of answering requests");
    app.add_option("--id-length", site.EthernetIdLength,
                   "characters of an Ethernet modem's identifier text")
        ->check(CLI::IsMember({9, 10}))
        ->capture_default_str();
    app.add_option("--model", model, "communicator model FAMILY:CODE")->capture_default_str();
    app.add_option("--phones", phones, "first and second phone number (default: +7 and the id)")
        ->delimiter(',')
        ->expected(1, 2);
    auto* passwordOption =
        app.add_option("--password", password,
                       "keep the channel closed until an open-channel packet with this password");
    app.add_option("--closed-reply", closedReply, "reply of a closed channel: A or B")
        ->check(CLI::IsMember({"A", "B"}))
        ->capture_default_str();
    auto* echoFlag = app.add_flag("--echo", echo, "after identification, echo every byte");
    auto* rateOption =
        app.add_option("--rate", site.Rate,
                       "after identification, send a counter pattern at BYTES_PER_SEC")
            ->check(CLI::PositiveNumber);
    echoFlag->excludes(rateOption);
    app.add_option("--source-addresses", options.SourceAddresses,
                   "local addresses to connect from, used in turn")
        ->delimiter(',');
    app.add_option("--duration", duration,
                   "seconds to run; 0: until SIGINT or SIGTERM or until every site is done")
        ->check(CLI::Range(0.0, 1e7))
        ->capture_default_str();
    app.add_flag("--report", report,
                 "print one key=value line per site and a total line at the end");
    app.add_flag("--reconnect", options.Reconnect, "connect again after the connection ends");
    app.add_option("--threads", options.Threads, "I/O threads")
        ->check(CLI::Range(size_t{1}, size_t{64}))
        ->capture_default_str();
    // The macro returns from main itself after --help or a parse error, so the code below sees
    // only options that passed their own checks.
    CLI11_PARSE(app, argc, argv);

    std::string error = ParseServer(server, options);
    // Each check runs only while error is empty, so the first problem found is the one reported.
    if (error.empty()) error = ParseModel(model, site);
    // The last identifier is firstId + Count - 1. The 64-bit sum keeps it from wrapping:
    // 4294967295 with a count of 2 gives 4294967296 and is refused.
    if (error.empty() &&
        uint64_t{firstId} + options.Count - 1 > std::numeric_limits<uint32_t>::max()) {
        error = "identifiers beyond 4294967295";
    }
    if (error.empty() && site.Ethernet && site.EthernetIdLength == 9 &&
        uint64_t{firstId} + options.Count - 1 > 999999999) {
        error = "identifiers above 999999999 need 10 characters";
    }
    for (const std::string& phone : phones) {
        if (error.empty() && phone.size() > identsrv::TPacketString::kMaxElementSize - 3) {
            error = "phone number too long: " + phone;
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "identsrv-commsim: %s\n", error.c_str());
        return 2;
    }
    site.Identifier = firstId;
    // The count tells whether the option was given at all, which the string alone cannot; without
    // it Password stays unset and the channel is not closed.
    if (passwordOption->count() > 0) site.Password = password;
    site.ClosedReply = closedReply == "A" ? TClosedReply::A : TClosedReply::B;
    if (!phones.empty()) site.Phone1 = phones[0];
    if (phones.size() > 1) site.Phone2 = phones[1];
    // The command line excludes echo together with a rate, so the order of these tests decides
    // nothing.
    site.DataMode = echo ? TDataMode::Echo : site.Rate > 0 ? TDataMode::Rate : TDataMode::Silent;
    // 1.5 seconds become 1500 ms; fractions of a millisecond are cut off. The option's upper limit
    // of 1e7 seconds keeps the product far inside int64_t.
    options.Duration = std::chrono::milliseconds(static_cast<int64_t>(duration * 1000));

    try {
        identsrv::BindProtokit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "identsrv-commsim: %s\n", e.what());
        return 1;
    }
    // Each site holds a socket: thousands of sites need more than the usual soft limit.
    identsrv::RaiseOpenFileLimit();

    // Declared before signals, whose handler refers to it: locals are destroyed in reverse order,
    // so the handler's owner goes first.
    TSimulator simulator(options);
    identsrv::TStopSignals signals([&simulator] { simulator.Stop(); });
    try {
        simulator.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "identsrv-commsim: %s\n", e.what());
        return 1;
    }
    // The statistics for the report are taken only after this has returned.
    simulator.Wait();
    if (report) std::fputs(ReportText(simulator.Stats(), true).c_str(), stdout);
    return 0;
}

/*
 * Builds one connection object per simulated site, drives them all from a shared io_context and
 * sums up their counters as text. Start prepares the sites and the timer first and creates the I/O
 * threads last; the threads leave when no work remains. Each site reports its end through
 * SiteEnded, and the last one releases the duration timer. Wait joins the threads, after which
 * Stats can read the counters without a lock.
 */
#include "tools/commsim/Simulator.h"

#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace identsrv::commsim {

TSimulator::TSimulator(TSimulatorOptions options)
    : FOptions(std::move(options)), FDurationTimer(FIo) {}

TSimulator::~TSimulator() {
    // Sites must be told to end before the join, or Wait could block forever on a site that keeps
    // reconnecting.
    Stop();
    Wait();
    // Runs what was posted after the I/O threads ended, such as a late stop.
    FIo.restart();
    // An io_context that ran out of work stays stopped until restart; without it run would return
    // at once.
    FIo.run();
}

void TSimulator::Start() {
    asio::ip::tcp::resolver resolver(FIo);
    std::error_code error;
    const auto found = resolver.resolve(FOptions.Host, std::to_string(FOptions.Port), error);
    if (error || found.empty()) {
        throw std::runtime_error("cannot resolve the server " + FOptions.Host + ": " +
                                 error.message());
    }
    std::vector<asio::ip::address> sources;
    for (const std::string& text : FOptions.SourceAddresses) {
        sources.push_back(asio::ip::make_address(text, error));
        if (error) throw std::runtime_error("not a local address: " + text);
    }

    // Set before any site can end, since SiteEnded counts down from it.
    FActive = FOptions.Count;
    std::vector<std::shared_ptr<TSiteConnection>> sites;
    for (size_t i = 0; i < FOptions.Count; ++i) {
        TSiteSettings settings = FOptions.Site;
        settings.Identifier = static_cast<uint32_t>(FOptions.Site.Identifier + i);
        if (settings.Phone1.empty()) settings.Phone1 = "+7" + IdentifierText(settings.Identifier);
        TSiteTarget target;
        target.Server = found.begin()->endpoint();
        // Round robin: with two addresses, sites 0, 2 and 4 use the first, sites 1 and 3 the
        // second.
        if (!sources.empty()) target.Local = sources[i % sources.size()];
        target.Reconnect = FOptions.Reconnect;
        target.ReconnectDelay = FOptions.ReconnectDelay;
        sites.push_back(std::make_shared<TSiteConnection>(FIo, settings, std::move(target),
                                                          [this] { SiteEnded(); }));
    }
    if (FOptions.Duration.count() > 0) {
        FDurationTimer.expires_after(FOptions.Duration);
        // A cancelled wait arrives with an error and stops nothing.
        FDurationTimer.async_wait([this](const std::error_code& e) {
            if (!e) Stop();
        });
    }
    bool stopAsked = false;
    {
        // Publishing the sites and reading the flag under one lock leaves no gap: an earlier Stop
        // shows in stopAsked, a later one finds the sites in FSites.
        std::lock_guard lock(FSitesLock);
        FSites = sites;
        stopAsked = FStopAsked;
    }
    for (const auto& site : sites) {
        site->Start();
        if (stopAsked) site->Stop();
    }
    // Without sites SiteEnded never runs, so the timer would keep the threads waiting for the
    // whole Duration.
    if (FOptions.Count == 0) FDurationTimer.cancel();
    for (size_t i = 0; i < std::max<size_t>(1, FOptions.Threads); ++i) {
        FThreads.emplace_back([this] { FIo.run(); });
    }
}

void TSimulator::Stop() {
    std::vector<std::shared_ptr<TSiteConnection>> sites;
    {
        std::lock_guard lock(FSitesLock);
        FStopAsked = true;
        // The copy lets the lock go before the sites are called.
        sites = FSites;
    }
    for (const auto& site : sites) site->Stop();
}

void TSimulator::SiteEnded() {
    // The last site cancels the duration timer so that the I/O threads run out of work.
    if (--FActive == 0) asio::post(FIo, [this] { FDurationTimer.cancel(); });
}

void TSimulator::Wait() {
    for (auto& thread : FThreads) {
        // Threads already joined are skipped, so the destructor can call Wait again after the
        // owner did.
        if (thread.joinable()) thread.join();
    }
}

std::vector<TSiteStats> TSimulator::Stats() const {
    std::vector<TSiteStats> stats;
    stats.reserve(FSites.size());
    for (const auto& site : FSites) stats.push_back(site->Stats());
    return stats;
}

std::string ReportText(const std::vector<TSiteStats>& stats, bool perSite) {
    std::string text;
    TSiteStats total;
    size_t connected = 0, identified = 0;
    for (const TSiteStats& s : stats) {
        if (perSite) {
            text += "site id=" + IdentifierText(s.Identifier) +
                    " connects=" + std::to_string(s.Connects) +
                    " connect_failures=" + std::to_string(s.ConnectFailures) +
                    " identified=" + std::to_string(s.Identified ? 1 : 0) +
                    " requests=" + std::to_string(s.Requests) +
                    " bytes_in=" + std::to_string(s.BytesIn) +
                    " bytes_out=" + std::to_string(s.BytesOut) +
                    " closed_by_server=" + std::to_string(s.ClosedByServer) +
                    " hang_ups=" + std::to_string(s.HangUps) + "\n";
        }
        // Counts sites, not connections: a site with three connects adds one.
        connected += s.Connects > 0;
        identified += s.Identified;
        total.ConnectFailures += s.ConnectFailures;
        total.Requests += s.Requests;
        total.BytesIn += s.BytesIn;
        total.BytesOut += s.BytesOut;
        total.ClosedByServer += s.ClosedByServer;
        total.HangUps += s.HangUps;
    }
    text += "total sites=" + std::to_string(stats.size()) +
            " connected=" + std::to_string(connected) +
            " identified=" + std::to_string(identified) +
            " connect_failures=" + std::to_string(total.ConnectFailures) +
            " requests=" + std::to_string(total.Requests) +
            " bytes_in=" + std::to_string(total.BytesIn) +
            " bytes_out=" + std::to_string(total.BytesOut) +
            " closed_by_server=" + std::to_string(total.ClosedByServer) +
            " hang_ups=" + std::to_string(total.HangUps) + "\n";
    return text;
}

}  // namespace identsrv::commsim

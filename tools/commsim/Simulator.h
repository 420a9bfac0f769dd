// Runs many simulated sites against one server on a few I/O threads, for a time or until
// stopped, and reports what each of them saw.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/commsim/SiteConnection.h"
#include "tools/commsim/SiteSettings.h"

namespace identsrv::commsim {

struct TSimulatorOptions {
    std::string Host = "127.0.0.1";
    uint16_t Port = 0;
    // Sites get the identifiers Site.Identifier, Site.Identifier + 1, ...
    size_t Count = 1;
    TSiteSettings Site;
    // Local addresses the sites connect from, in turn; empty: the system chooses.
    std::vector<std::string> SourceAddresses;
    // 0: until stopped or until every site is done.
    std::chrono::milliseconds Duration{0};
    bool Reconnect = false;
    std::chrono::milliseconds ReconnectDelay{1000};
    size_t Threads = 2;
};

class TSimulator {
  public:
    explicit TSimulator(TSimulatorOptions options);
    ~TSimulator();
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    // Resolves the server and the source addresses and starts every site; throws
    // std::runtime_error naming what could not be resolved.
    void Start();
    // Asks every site to end; from any thread, any number of times.
    void Stop();
    // Waits until every site has ended: stopped, the duration passed, or (without reconnecting)
    // each connection closed.
    void Wait();
    // Once Wait returned.
    std::vector<TSiteStats> Stats() const;

  private:
    void SiteEnded();

    const TSimulatorOptions FOptions;
    asio::io_context FIo;
    asio::steady_timer FDurationTimer;
    // The sites are filled by Start while a stop signal may already call Stop.
    std::mutex FSitesLock;
    std::vector<std::shared_ptr<TSiteConnection>> FSites;
    bool FStopAsked = false;
    std::atomic<size_t> FActive{0};
    std::vector<std::thread> FThreads;
};

// The report: with perSite one "site ..." line per site, then one "total ..." line; key=value
// pairs separated by blanks.
std::string ReportText(const std::vector<TSiteStats>& stats, bool perSite);

}  // namespace identsrv::commsim

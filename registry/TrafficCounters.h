// What the relay and the identification have done since the program started, for monitoring:
// per object and for the whole server. Counted without locks from any thread; never written to
// the project file.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "registry/ConnectionStatus.h"

namespace identsrv {

// The side of an object a connection serves: the communicator's or the meter-reading program's.
enum class TTrafficSide : uint8_t { External = 0, Internal = 1 };
inline constexpr size_t kTrafficSideCount = 2;
// "external" or "internal".
const char* TrafficSideName(TTrafficSide side);
// ctInternal is the internal side; every other type the external one.
TTrafficSide TrafficSideOf(TConnectionType type);

// Why a connection was refused or ended by the server before or instead of carrying data.
enum class TRefusal : uint8_t {
    ReadTimeOut,     // no reply within the read time-out
    WrongPacket,     // a malformed identification reply
    WrongPassword,   // the communicator refused the open-channel request
    UnknownId,       // no object and no free port for an unknown one
    PortNotAllowed,  // an unknown-communicator port that belongs to no object
    InternPortBusy,  // the internal port has a client already
    ManagerAddress,  // a manager connection from an address that is not allowed
};
inline constexpr size_t kRefusalCount = 7;
// The label of a reason ("read_timeout", ...).
const char* RefusalName(TRefusal reason);
// The refusal a closing status stands for; none for the other statuses.
std::optional<TRefusal> RefusalOf(TStatusContext status);

// Milliseconds since the epoch of the system clock, as the counters store times.
int64_t SystemNowMs();

// Plain values of an object's counters at one moment.
struct TObjectCountersSnapshot {
    std::array<uint64_t, kTrafficSideCount> Received{};  // bytes from that side
    std::array<uint64_t, kTrafficSideCount> Sent{};      // bytes to that side
    std::array<uint64_t, kTrafficSideCount> Connections{};
    uint64_t Identifications = 0;
    std::array<uint64_t, kRefusalCount> Refusals{};
    int64_t LastByteMs = 0;            // last byte from the communicator; 0: none yet
    int64_t LastIdentificationMs = 0;  // 0: none yet
};

// The counters of one object.
class TObjectCounters {
  public:
    void AddReceived(TTrafficSide side, uint64_t bytes, int64_t nowMs);
    void AddSent(TTrafficSide side, uint64_t bytes);
    void CountConnection(TTrafficSide side);
    void CountIdentification(int64_t nowMs);
    void CountRefusal(TRefusal reason);
    TObjectCountersSnapshot Snapshot() const;

  private:
    std::array<std::atomic<uint64_t>, kTrafficSideCount> FReceived{};
    std::array<std::atomic<uint64_t>, kTrafficSideCount> FSent{};
    std::array<std::atomic<uint32_t>, kTrafficSideCount> FConnections{};
    std::atomic<uint32_t> FIdentifications{0};
    std::array<std::atomic<uint32_t>, kRefusalCount> FRefusals{};
    std::atomic<int64_t> FLastByteMs{0};
    std::atomic<int64_t> FLastIdentificationMs{0};
};

// An object's counters, made on first use: an object that never carries a connection keeps
// none.
class TObjectCountersSlot {
  public:
    TObjectCountersSlot() = default;
    ~TObjectCountersSlot();
    TObjectCountersSlot(const TObjectCountersSlot&) = delete;
    TObjectCountersSlot& operator=(const TObjectCountersSlot&) = delete;

    TObjectCounters& Get();
    // All zero while none were made.
    TObjectCountersSnapshot Snapshot() const;

  private:
    std::atomic<TObjectCounters*> FCounters{nullptr};
};

// The modem calls: voice wake-up or CSD data line, by the modem's final answer.
enum class TCallKind : uint8_t { Voice = 0, Data = 1 };
inline constexpr size_t kCallKindCount = 2;
// "voice" or "csd".
const char* CallKindName(TCallKind kind);
// The final answers a call can end with, in the order of the modem layer's answer codes: ok,
// connect, no dial tone, no carrier, busy, error, ring, no answer at all.
inline constexpr size_t kCallResultCount = 8;
// The label of an answer code ("ok", "connect", "no_dialtone", ...); "no_response" beyond them.
const char* CallResultName(size_t result);

// The whole server's counters. One set per process: ServerCounters().
class TServerCounters {
  public:
    // Connections accepted, by the type decided for them.
    void CountAccepted(TConnectionType type);
    void AddReceived(TTrafficSide side, uint64_t bytes);
    void AddSent(TTrafficSide side, uint64_t bytes);
    void CountIdentification();
    void CountRefusal(TRefusal reason);
    void CountCall(TCallKind kind, size_t result);

    uint64_t Accepted(TConnectionType type) const;
    uint64_t Received(TTrafficSide side) const;
    uint64_t Sent(TTrafficSide side) const;
    uint64_t Identifications() const;
    uint64_t Refusals(TRefusal reason) const;
    uint64_t Calls(TCallKind kind, size_t result) const;

  private:
    static constexpr size_t kConnectionTypeCount = 4;
    std::array<std::atomic<uint64_t>, kConnectionTypeCount> FAccepted{};
    std::array<std::atomic<uint64_t>, kTrafficSideCount> FReceived{};
    std::array<std::atomic<uint64_t>, kTrafficSideCount> FSent{};
    std::atomic<uint64_t> FIdentifications{0};
    std::array<std::atomic<uint64_t>, kRefusalCount> FRefusals{};
    std::array<std::array<std::atomic<uint64_t>, kCallResultCount>, kCallKindCount> FCalls{};
};

TServerCounters& ServerCounters();

}  // namespace identsrv

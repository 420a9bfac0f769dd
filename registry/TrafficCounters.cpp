/*
 * Adds up traffic, connections, identifications, refusals and calls in relaxed atomic counters and
 * hands them out as plain values. An object's set is allocated when Get() is first called on its
 * slot, while the server's set is one static object behind ServerCounters(). The two are not
 * linked here: an event that belongs to both has to be counted by the caller in each. Enum values
 * serve directly as array indexes, so the enums, the name tables and the size constants must
 * change together.
 */
#include "registry/TrafficCounters.h"

namespace identsrv {

namespace {

constexpr std::array<const char*, kRefusalCount> kRefusalNames = {
    "read_timeout",     "wrong_packet",       "wrong_password",  "unknown_id",
    "port_not_allowed", "internal_port_busy", "manager_address",
};

constexpr std::array<const char*, kCallResultCount> kCallResultNames = {
    "ok", "connect", "no_dialtone", "no_carrier", "busy", "error", "ring", "no_response",
};

// A counter publishes no other data, so atomicity is enough; no order between different counters
// is promised.
constexpr auto kRelaxed = std::memory_order_relaxed;

size_t Index(TTrafficSide side) {
    return static_cast<size_t>(side);
}

// An answer code beyond the known ones counts as no answer at all.
size_t CallResultIndex(size_t result) {
    // With eight known codes, 7 stays 7 and 12 becomes 7 too.
    return result < kCallResultCount ? result : kCallResultCount - 1;
}

// The amount is narrowed to the counter's type, so a 32-bit counter runs modulo 2^32: 4294967295
// plus 1 reads 0.
template <typename T>
void Add(std::atomic<T>& counter, uint64_t amount = 1) {
    counter.fetch_add(static_cast<T>(amount), kRelaxed);
}

}  // namespace

const char* TrafficSideName(TTrafficSide side) {
    return side == TTrafficSide::Internal ? "internal" : "external";
}

TTrafficSide TrafficSideOf(TConnectionType type) {
    return type == ctInternal ? TTrafficSide::Internal : TTrafficSide::External;
}

const char* RefusalName(TRefusal reason) {
    // The index is not checked: the reason must be one of the declared values.
    return kRefusalNames[static_cast<size_t>(reason)];
}

// No status maps to ManagerAddress, so that refusal has to be counted directly where the address
// is turned away.
std::optional<TRefusal> RefusalOf(TStatusContext status) {
    switch (status) {
        case scServerReadTimeOut:
            return TRefusal::ReadTimeOut;
        case scServerWrongPacket:
            return TRefusal::WrongPacket;
        case scWrongPassword:
            return TRefusal::WrongPassword;
        case scServerWrongId:
            return TRefusal::UnknownId;
        case scNotAllowedConnection:
            return TRefusal::PortNotAllowed;
        case scInternPortBusy:
            return TRefusal::InternPortBusy;
        default:
            return std::nullopt;
    }
}

int64_t SystemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TObjectCounters::AddReceived(TTrafficSide side, uint64_t bytes, int64_t nowMs) {
    Add(FReceived[Index(side)], bytes);
    // Bytes from the internal side leave this time alone, since it tells when the communicator was
    // last heard.
    if (side == TTrafficSide::External) FLastByteMs.store(nowMs, kRelaxed);
}

void TObjectCounters::AddSent(TTrafficSide side, uint64_t bytes) {
    Add(FSent[Index(side)], bytes);
}

void TObjectCounters::CountConnection(TTrafficSide side) {
    Add(FConnections[Index(side)]);
}

void TObjectCounters::CountIdentification(int64_t nowMs) {
    Add(FIdentifications);
    FLastIdentificationMs.store(nowMs, kRelaxed);
}

void TObjectCounters::CountRefusal(TRefusal reason) {
    Add(FRefusals[static_cast<size_t>(reason)]);
}

// The loads are separate, so a snapshot taken while other threads count may mix values of slightly
// different moments.
TObjectCountersSnapshot TObjectCounters::Snapshot() const {
    TObjectCountersSnapshot values;
    for (size_t side = 0; side < kTrafficSideCount; ++side) {
        values.Received[side] = FReceived[side].load(kRelaxed);
        values.Sent[side] = FSent[side].load(kRelaxed);
        values.Connections[side] = FConnections[side].load(kRelaxed);
    }
    values.Identifications = FIdentifications.load(kRelaxed);
    for (size_t reason = 0; reason < kRefusalCount; ++reason)
        values.Refusals[reason] = FRefusals[reason].load(kRelaxed);
    values.LastByteMs = FLastByteMs.load(kRelaxed);
    values.LastIdentificationMs = FLastIdentificationMs.load(kRelaxed);
    return values;
}

TObjectCountersSlot::~TObjectCountersSlot() {
    // The slot owns the set, so references obtained from Get() end with it.
    delete FCounters.load();
}

TObjectCounters& TObjectCountersSlot::Get() {
    TObjectCounters* counters = FCounters.load(std::memory_order_acquire);
    if (counters) return *counters;
    auto* made = new TObjectCounters;
    // On failure the exchange puts the winner's pointer into counters, and that set is returned
    // below. The release half makes the finished object visible to threads that load the pointer
    // with acquire.
    if (FCounters.compare_exchange_strong(counters, made, std::memory_order_acq_rel)) return *made;
    // Another thread made them first.
    delete made;
    return *counters;
}

TObjectCountersSnapshot TObjectCountersSlot::Snapshot() const {
    // Reading makes no set, so monitoring an idle object costs no allocation.
    const TObjectCounters* counters = FCounters.load(std::memory_order_acquire);
    return counters ? counters->Snapshot() : TObjectCountersSnapshot{};
}

const char* CallKindName(TCallKind kind) {
    return kind == TCallKind::Data ? "csd" : "voice";
}

const char* CallResultName(size_t result) {
    return kCallResultNames[CallResultIndex(result)];
}

void TServerCounters::CountAccepted(TConnectionType type) {
    // A type of 4 or more has no cell and is dropped; Accepted() reads 0 for it.
    if (type < kConnectionTypeCount) Add(FAccepted[type]);
}

void TServerCounters::AddReceived(TTrafficSide side, uint64_t bytes) {
    Add(FReceived[Index(side)], bytes);
}

void TServerCounters::AddSent(TTrafficSide side, uint64_t bytes) {
    Add(FSent[Index(side)], bytes);
}

void TServerCounters::CountIdentification() {
    Add(FIdentifications);
}

void TServerCounters::CountRefusal(TRefusal reason) {
    Add(FRefusals[static_cast<size_t>(reason)]);
}

void TServerCounters::CountCall(TCallKind kind, size_t result) {
    // Folds the answer code the same way as Calls(): a data call with code 12 lands in
    // FCalls[1][7].
    Add(FCalls[static_cast<size_t>(kind)][CallResultIndex(result)]);
}

uint64_t TServerCounters::Accepted(TConnectionType type) const {
    return type < kConnectionTypeCount ? FAccepted[type].load(kRelaxed) : 0;
}

uint64_t TServerCounters::Received(TTrafficSide side) const {
    return FReceived[Index(side)].load(kRelaxed);
}

uint64_t TServerCounters::Sent(TTrafficSide side) const {
    return FSent[Index(side)].load(kRelaxed);
}

uint64_t TServerCounters::Identifications() const {
    return FIdentifications.load(kRelaxed);
}

uint64_t TServerCounters::Refusals(TRefusal reason) const {
    return FRefusals[static_cast<size_t>(reason)].load(kRelaxed);
}

uint64_t TServerCounters::Calls(TCallKind kind, size_t result) const {
    return FCalls[static_cast<size_t>(kind)][CallResultIndex(result)].load(kRelaxed);
}

TServerCounters& ServerCounters() {
    // Initialised once on the first call, even when several threads make it together.
    static TServerCounters counters;
    return counters;
}

}  // namespace identsrv

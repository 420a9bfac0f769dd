/*
 * Gives blocking reads and writes on a serial port that another thread can interrupt. Read and
 * Write claim FBusy, so that a second user is refused instead of queued, then hold FIoLock while
 * they wait on the device in slices of at most 10 ms. ResetBuffers breaks into them through
 * PurgeFlag and FPurgeGeneration, and Close calls it before it waits for FIoLock. Where both locks
 * are needed, FIoLock comes before FHandleLock; FTextLock covers the query and answer texts. Each
 * port also holds a slot in the process-wide TDeviceList.
 */
#include "modem/RS485.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "platform/SafeFile.h"
#include "project/IniFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"

namespace identsrv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kBaudRateReplaced =
    "Порт COM%u: скорость %u бод не поддерживается, установлена %u бод";

// The longest single wait, so that a purge from another thread is seen soon.
constexpr milliseconds kWaitSlice{10};

milliseconds Remaining(Clock::time_point until) {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(until - Clock::now()));
}

}  // namespace

std::string ComPortDevicePath(const TIniFile& settings, uint32_t comIndex) {
    if (comIndex == 0) return {};
    const std::optional<std::string> path =
        settings.Value("ComPorts", "COM" + std::to_string(comIndex));
    // An empty entry counts as none. COM3 without an entry becomes /dev/ttyS2, as the device
    // numbers start at 0.
    if (path && !path->empty()) return *path;
    return "/dev/ttyS" + std::to_string(comIndex - 1);
}

std::string ComPortDevicePath(uint32_t comIndex) {
    TIniFile settings;
    try {
        settings = TIniFile(DecodeFileText(ReadWholeFile(SettingsFilePath())));
    } catch (const std::runtime_error&) {
        // No settings file: every COM number takes its standard device.
    }
    return ComPortDevicePath(settings, comIndex);
}

TRS485::TRS485(void* owner, TComPortResolver resolver)
    : FOwner(owner),
      FResolver(std::move(resolver)),
      FInfo(this),
      FIndex(TDeviceList::Instance().Add(this)) {}

TRS485::~TRS485() {
    FDeleting = true;
    Close();
    TDeviceList::Instance().Remove(FIndex);
}

std::string TRS485::Query() const {
    std::lock_guard lock(FTextLock);
    return FQuery;
}

std::string TRS485::Answer() const {
    std::lock_guard lock(FTextLock);
    return FAnswer;
}

void TRS485::SetActive(bool on) {
    // An open port is closed first even when it is to be on, so SetActive(true) reopens it with
    // the present settings.
    Close();
    if (!on) return;
    if (OpenHandle()) {
        ApplySettings();
        ResetBuffers();
    } else {
        SetMessageCode(kPortNotOpen);
    }
}

bool TRS485::OpenHandle() {
    const uint32_t comIndex = FInfo.ComIndex();
    // The path is found before the locks are taken, since the resolver is the caller's code and
    // the default one reads a file.
    const std::string path = FResolver ? FResolver(comIndex) : ComPortDevicePath(comIndex);
    std::lock_guard io(FIoLock);
    std::lock_guard handle(FHandleLock);
    FActive = FDevice.Open(path);
    return FActive;
}

void TRS485::Close() {
    if (!FActive) return;
    // Must come before FIoLock is taken: a running Read or Write holds that lock and gives it up
    // early only when purged.
    ResetBuffers();
    std::lock_guard io(FIoLock);
    std::lock_guard handle(FHandleLock);
    FDevice.Close();
    FActive = false;
}

bool TRS485::ApplySettings() {
    const TDCB& dcb = FInfo.DCB();
    TSerialLineSettings line;
    line.BaudRate = dcb.BaudRate;
    line.ByteSize = dcb.ByteSize;
    line.Parity = dcb.Parity;
    line.StopBits = dcb.StopBits;
    line.CheckParity = FInfo.Flag(fParity);
    line.RtsCtsFlow = FInfo.Flag(fOutxCtsFlow) || FInfo.RTSControl() == scHANDSHAKE;
    line.XonXoffOut = FInfo.Flag(fOutX);
    line.XonXoffIn = FInfo.Flag(fInX);
    line.XonChar = dcb.XonChar;
    line.XoffChar = dcb.XoffChar;
    line.RaiseDtr = FInfo.DtrControl() != scDISABLE;
    // Toggling RTS around each write is left to the driver's own mode; the line stays as it is.
    if (FInfo.RTSControl() != scTOGGLE) line.RaiseRts = FInfo.RTSControl() != scDISABLE;
    const uint32_t applied = TSerialDevice::SupportedBaudRate(line.BaudRate);
    if (FActive && applied != line.BaudRate)
        AddToLogBox(FormatText(kBaudRateReplaced, FInfo.ComIndex(), line.BaudRate, applied),
                    lbModemInfo);
    std::lock_guard handle(FHandleLock);
    return FActive && FDevice.Apply(line);
}

// Takes no FIoLock, because its purpose is to interrupt the call that holds it. Reads watch
// PurgeFlag, which the next Read clears; writes compare FPurgeGeneration with the value they
// started with, so nothing has to be reset for them.
bool TRS485::ResetBuffers() {
    PurgeFlag = true;
    ++FPurgeGeneration;
    bool flushed;
    {
        std::lock_guard handle(FHandleLock);
        flushed = FActive && FDevice.Flush();
    }
    std::lock_guard lock(FTextLock);
    FQuery.clear();
    FAnswer.clear();
    return flushed;
}

uint32_t TRS485::ModemStatus() const {
    // FHandleLock alone is enough here and in the next methods, so the status can be asked while a
    // Read waits with FIoLock held.
    std::lock_guard handle(FHandleLock);
    return FDevice.ModemStatus();
}

bool TRS485::RaiseModemLines() {
    std::lock_guard handle(FHandleLock);
    return FActive && FDevice.SetModemLines(true, true);
}

bool TRS485::QueueCounts(uint32_t& input, uint32_t& output) const {
    std::lock_guard handle(FHandleLock);
    return FDevice.QueueCounts(input, output);
}

void TRS485::SetMessageCode(uint8_t code) {
    // Stored before the event, so that a handler can already see the code. Code 0 raises no event.
    FMessageCode = code;
    if (code != 0) DoEvent(reFailure, this);
}

// Called with FIoLock held, and so are the handlers of the events raised here. They may purge, but
// must not open or close the port, which would need the same lock.
bool TRS485::WaitFirstChar(uint32_t milliseconds, char& c) {
    // The parameter hides the milliseconds alias, hence the full name of the type.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
    // One look at the line is always taken, so a time-out of 0 reads what is there already.
    for (bool first = true; (first || Clock::now() < until) && !PurgeFlag; first = false) {
        DoEvent(reWaitPass, this);
        // Checked again because the event above may have led to a purge.
        if (PurgeFlag) break;
        const TSerialWait wait = FDevice.WaitReadable(std::min(kWaitSlice, Remaining(until)));
        if (wait == TSerialWait::Failed) return false;
        if (wait == TSerialWait::Ready) {
            const ssize_t done = FDevice.ReadSome(&c, 1);
            if (done == 1) return true;
            if (done < 0) return false;
        }
    }
    return false;
}

void TRS485::AppendAnswer(std::string_view bytes) {
    for (char c : bytes) {
        {
            std::lock_guard lock(FTextLock);
            FAnswer += c;
        }
        // Raised for each character with FTextLock released, so a handler can call Answer().
        DoEvent(reCharAdded, this);
    }
}

// The caller must have claimed FBusy already; on failure the claim is given back here and an empty
// lock is returned. FActive is tested under FIoLock because another thread may close the port
// between the claim and the lock.
std::unique_lock<std::mutex> TRS485::TakeOpenPort() {
    std::unique_lock io(FIoLock);
    if (FActive) return io;
    io.unlock();
    SetMessageCode(kPortNotOpen);
    FBusy = false;
    return {};
}

bool TRS485::Read(int32_t count) {
    {
        std::lock_guard lock(FTextLock);
        FAnswer.clear();
    }
    PurgeFlag = false;
    if (!FActive && FAutoOpenPort) SetActive(true);
    // One atomic step both tests and claims the port, so of two simultaneous callers only one gets
    // on.
    if (FBusy.exchange(true)) {
        SetMessageCode(kPortBusy);
        return false;
    }
    std::unique_lock io = TakeOpenPort();
    if (!io) return false;
    if (count == 0) {
        FBusy = false;
        return false;
    }
    size_t collected = 0;
    char first;
    // Two time-outs apply: AnswerTimeOut up to the first byte, then SystemTimeOut for each gap,
    // started anew after every chunk.
    if (WaitFirstChar(FInfo.AnswerTimeOut(), first)) {
        AppendAnswer({&first, 1});
        collected = 1;
        const milliseconds quiet{FInfo.SystemTimeOut()};
        const size_t limit = 1 + FBufferSize;
        // With FBufferSize at 1024 at most 1025 bytes are collected, so Read(2000) stops there and
        // returns false.
        const size_t wanted = count < 0 ? limit : std::min(limit, static_cast<size_t>(count));
        char buffer[256];
        while (!PurgeFlag && collected < wanted) {
            // The answer ends when the line stays quiet for the interval time-out.
            const Clock::time_point until = Clock::now() + quiet;
            TSerialWait wait = TSerialWait::TimedOut;
            do {
                wait = FDevice.WaitReadable(std::min(kWaitSlice, Remaining(until)));
            } while (wait == TSerialWait::TimedOut && !PurgeFlag && Clock::now() < until);
            if (wait != TSerialWait::Ready || PurgeFlag) break;
            const ssize_t done =
                FDevice.ReadSome(buffer, std::min(sizeof buffer, wanted - collected));
            if (done <= 0) break;
            AppendAnswer({buffer, static_cast<size_t>(done)});
            collected += static_cast<size_t>(done);
        }
    }
    io.unlock();
    // A count of -1 takes whatever came, even nothing, as success, while a positive count must be
    // met exactly.
    const bool result = count == -1 || (count > 0 && collected == static_cast<size_t>(count));
    // FIoLock is free by now but FBusy is still set, so a Read or Write started by a handler is
    // refused with kPortBusy.
    DoEvent(reAfterRead, this);
    FBusy = false;
    return result;
}

bool TRS485::Write(std::string_view s) {
    if (s.empty()) {
        SetMessageCode(kPortEmptyWrite);
        return false;
    }
    if (FBusy.exchange(true)) {
        SetMessageCode(kPortBusy);
        return false;
    }
    if (!FActive && FAutoOpenPort) SetActive(true);
    std::unique_lock io = TakeOpenPort();
    if (!io) return false;
    FMessageCode = 0;
    {
        std::lock_guard lock(FTextLock);
        FQuery = s;
    }
    DoEvent(reBeforeWrite, this);
    // The write time-out grows with the length; none when the multiplier is 0. A purge or the
    // closing of the port gives the write up.
    const uint32_t generation = FPurgeGeneration;
    // Widened to 64 bits so that the product does not wrap. A multiplier of 2 gives 300 bytes 600
    // ms.
    const uint64_t limitMs = uint64_t{FInfo.RWMTimeOut()} * s.size();
    const Clock::time_point until = Clock::now() + milliseconds(limitMs);
    size_t written = 0;
    bool result = false;
    while (true) {
        const ssize_t done = FDevice.WriteSome(s.data() + written, s.size() - written);
        if (done < 0) break;
        written += static_cast<size_t>(done);
        if (written == s.size()) {
            result = true;
            break;
        }
        // Tested only after an incomplete attempt, so data that the driver takes at once succeeds
        // whatever the limit.
        if (FPurgeGeneration != generation || (limitMs != 0 && Clock::now() >= until)) break;
        if (FDevice.WaitWritable(kWaitSlice) == TSerialWait::Failed) break;
    }
    io.unlock();
    FBusy = false;
    return result;
}

bool TRS485::WriteAndRead(std::string_view s, int32_t bytes) {
    const bool written = Write(s);
    if (bytes == 0) return written;
    return written && Read(bytes);
}

TDeviceList& TDeviceList::Instance() {
    // Constructed on first use, which the language makes thread-safe, so ports created in other
    // static initialisers find it ready.
    static TDeviceList list;
    return list;
}

int TDeviceList::Add(TRS485* port) {
    std::lock_guard lock(FLock);
    FItems.push_back(port);
    return static_cast<int>(FItems.size() - 1);
}

void TDeviceList::Remove(int index) {
    std::lock_guard lock(FLock);
    // The slot is emptied, not erased, as the ports behind it keep their indexes. With three
    // ports, Remove(1) leaves Count() at 3, Item(1) null and Item(2) unchanged, and the next Add
    // returns 3.
    if (index >= 0 && static_cast<size_t>(index) < FItems.size()) FItems[index] = nullptr;
}

size_t TDeviceList::Count() const {
    std::lock_guard lock(FLock);
    return FItems.size();
}

TRS485* TDeviceList::Item(int index) const {
    std::lock_guard lock(FLock);
    if (index < 0 || static_cast<size_t>(index) >= FItems.size()) return nullptr;
    // The lock covers the lookup only; the caller must make sure that the port outlives its use of
    // the pointer.
    return FItems[index];
}

}  // namespace identsrv

// One COM port of the computer: opening it with its settings, writing strings and reading answers
// with a two-stage time-out (the first character, then until the line goes quiet), reported
// through a notification that descendants override. Every port registers in the device list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "modem/RS485Info.h"
#include "platform/SerialDevice.h"

namespace identsrv {

class TIniFile;

// Failure codes of a port.
constexpr uint8_t kPortBusy = 251;        // busy with another read or write
constexpr uint8_t kPortEmptyWrite = 252;  // an empty string to write
constexpr uint8_t kPortNotOpen = 253;     // not open and cannot be opened

// Notifications passed to DoEvent.
enum TRS485Event : int {
    reFailure = 21,      // a failure code was stored
    reBeforeWrite = 22,  // the query is about to be written
    reAfterRead = 23,    // a read has finished collecting its answer
    reWaitPass = 24,     // one pass of the wait for the first character
    reCharAdded = 25     // a character was added to the answer
};

// The device path of a COM number: the settings' [ComPorts] entry "COM<n>", else /dev/ttyS<n-1>;
// empty for COM0.
std::string ComPortDevicePath(const TIniFile& settings, uint32_t comIndex);
// The same, from the settings file in the user's data folder.
std::string ComPortDevicePath(uint32_t comIndex);

using TComPortResolver = std::function<std::string(uint32_t comIndex)>;

class TRS485 {
  public:
    // A closed port. resolver names the device of a COM number (the settings file by default).
    explicit TRS485(void* owner = nullptr, TComPortResolver resolver = {});
    TRS485(const TRS485&) = delete;
    TRS485& operator=(const TRS485&) = delete;
    virtual ~TRS485();

    void* Owner() const { return FOwner; }
    TRS485Info& Info() { return FInfo; }
    const TRS485Info& Info() const { return FInfo; }
    std::string Query() const;
    std::string Answer() const;
    uint8_t MessageCode() const { return FMessageCode; }
    uint32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(uint32_t size) { FBufferSize = size; }
    bool AutoOpenPort() const { return FAutoOpenPort; }
    void SetAutoOpenPort(bool on) { FAutoOpenPort = on; }
    bool Busy() const { return FBusy; }
    // The port's position in the device list.
    int hIndex() const { return FIndex; }

    bool Active() const { return FActive; }
    // Opens (closing first when open) or closes the port; a failed opening stores code 253.
    void SetActive(bool on);

    // Ends a running read or write in any thread, discards both queues and clears the query and
    // the answer; false when the port is closed.
    bool ResetBuffers();

    // Reads an answer of Count characters (-1: whatever comes): true when Count characters came
    // (always for -1).
    virtual bool Read(int32_t count);
    virtual bool Write(std::string_view s);
    bool Writeln(std::string_view s) { return Write(std::string(s) + "\r\n"); }
    virtual bool WriteAndRead(std::string_view s, int32_t bytes);

    // The CTS, DSR, RING and carrier bits (TSerialDevice::kCts...); 0 without modem lines.
    uint32_t ModemStatus() const;
    // Raises DTR and RTS; false when closed or the device has no such lines.
    bool RaiseModemLines();
    // Bytes waiting in the input and output queues; false when closed.
    bool QueueCounts(uint32_t& input, uint32_t& output) const;

    // Applies the settings to the open device; false when closed or refused.
    bool ApplySettings();

  protected:
    virtual bool OpenHandle();
    // Waits for the first character up to milliseconds; false on time-out or purge.
    virtual bool WaitFirstChar(uint32_t milliseconds, char& c);
    virtual void DoEvent(int code, TRS485* sender) = 0;

    void SetMessageCode(uint8_t code);
    // True once the port is being destroyed.
    bool Deleting() const { return FDeleting; }

    // Set by ResetBuffers; ends a running read.
    std::atomic<bool> PurgeFlag{false};

  private:
    // The port for a read or write that holds Busy; an empty lock, the failure stored and Busy
    // let go, when the port is not open.
    std::unique_lock<std::mutex> TakeOpenPort();

    void Close();
    // Appends to the answer and raises one notification per character.
    void AppendAnswer(std::string_view bytes);

    void* const FOwner;
    const TComPortResolver FResolver;
    TRS485Info FInfo;
    std::atomic<uint32_t> FBufferSize{2048};
    mutable std::mutex FTextLock;  // FQuery and FAnswer
    std::string FQuery;
    std::string FAnswer;
    std::atomic<uint8_t> FMessageCode{0};
    std::atomic<bool> FAutoOpenPort{false};
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FActive{false};
    std::atomic<bool> FDeleting{false};
    // Moved on by every ResetBuffers; a write that sees it move gives up.
    std::atomic<uint32_t> FPurgeGeneration{0};
    // Held by a read or write for its whole transfer, and by opening and closing.
    std::mutex FIoLock;
    // Held while the device is opened, closed, set up or flushed.
    mutable std::mutex FHandleLock;
    TSerialDevice FDevice;
    int FIndex;
};

// Every port of the program by its position; a destroyed port leaves an empty entry so that
// positions stay. The ports belong to their creators. Thread-safe.
class TDeviceList {
  public:
    static TDeviceList& Instance();

    int Add(TRS485* port);
    void Remove(int index);
    size_t Count() const;
    // The port at index; null for an empty entry. Valid while that port lives.
    TRS485* Item(int index) const;

  private:
    mutable std::mutex FLock;
    std::vector<TRS485*> FItems;
};

}  // namespace identsrv

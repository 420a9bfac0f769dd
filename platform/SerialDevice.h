// A serial device (a COM port, a USB adapter or a pseudo-terminal) over a file descriptor:
// opening it for this process alone, its line settings, waiting for and moving bytes without
// blocking, the modem lines, the queue counts and flushing.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace identsrv {

// The line settings a serial device takes.
struct TSerialLineSettings {
    uint32_t BaudRate = 9600;
    uint8_t ByteSize = 8;      // 5 to 8; anything else is 8
    uint8_t Parity = 0;        // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t StopBits = 0;      // 0 one, 1 one and a half (two here), 2 two
    bool CheckParity = false;  // incoming parity errors are detected
    bool RtsCtsFlow = false;   // hardware handshake on RTS and CTS
    bool XonXoffOut = false;   // output stops on XOFF and resumes on XON
    bool XonXoffIn = false;    // XOFF and XON are sent as the input queue fills and empties
    uint8_t XonChar = 17;
    uint8_t XoffChar = 19;
    std::optional<bool> RaiseDtr;  // set DTR on or off; nothing leaves it as it is
    std::optional<bool> RaiseRts;  // the same for RTS (ignored under RtsCtsFlow)
};

// What waiting for bytes ended with.
enum class TSerialWait { Ready, TimedOut, Failed };

class TSerialDevice {
  public:
    // The modem status bits of ModemStatus.
    static constexpr uint32_t kCts = 0x10;
    static constexpr uint32_t kDsr = 0x20;
    static constexpr uint32_t kRing = 0x40;
    static constexpr uint32_t kCarrier = 0x80;

    TSerialDevice() = default;
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;
    ~TSerialDevice();

    // Opens an existing terminal device for reading and writing, non-blocking, and locks it for
    // this open file alone; false when it is missing, no terminal or used by another opener.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return FFd >= 0; }

    // The rate a line is set to for the one asked for: the nearest the terminal driver knows
    // (the higher of two as near); a known rate stays as it is.
    static uint32_t SupportedBaudRate(uint32_t baudRate);
    // Makes the line raw with the settings, at the supported rate nearest to the one asked for.
    // False when the device is closed or refuses the settings.
    bool Apply(const TSerialLineSettings& settings);

    // Waits until bytes can be read or written, at most timeout.
    TSerialWait WaitReadable(std::chrono::milliseconds timeout) const;
    TSerialWait WaitWritable(std::chrono::milliseconds timeout) const;
    // Reads what is there, at most size bytes, without waiting: the count, 0 when nothing is
    // there, -1 on failure.
    ssize_t ReadSome(char* buffer, size_t size) const;
    // Writes what fits now without waiting: the count, 0 when nothing fits, -1 on failure.
    ssize_t WriteSome(const char* data, size_t size) const;

    // The CTS, DSR, RING and carrier bits; 0 for a device without modem lines (a pseudo-terminal)
    // or a closed one.
    uint32_t ModemStatus() const;
    // Sets DTR and RTS; false when closed or the device has no such lines.
    bool SetModemLines(bool dtr, bool rts) const;
    // Bytes waiting in the input and the output queue.
    bool QueueCounts(uint32_t& input, uint32_t& output) const;
    // Discards both queues; false when closed.
    bool Flush() const;

  private:
    int FFd = -1;
};

}  // namespace identsrv

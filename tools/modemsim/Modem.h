// The GSM modem on the master side of a pseudo-terminal: AT commands in command mode, voice calls
// with configured results, data calls bridged byte for byte to a TCP endpoint, the guarded "+++"
// escape, and one event line for each thing that happens.
//
// Bytes received while a dial is in progress are dropped, the LF after the dial's CR among them:
// they would otherwise reach the call as data. For the same reason an LF that comes first after
// going online (the end of "ATO\r\n") is dropped. TCP data that arrives while a call is in command
// mode is held and delivered after ATO; it is dropped when the call ends first. While more than
// kHighWater is held, the TCP side is not read, so its close shows only after ATO. Reading each
// side stops while the other side's write queue is over kHighWater, so a flooding peer holds back
// instead of filling memory.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tools/modemsim/AtCommand.h"
#include "tools/modemsim/EscapeGuard.h"
#include "tools/modemsim/ModemSettings.h"

namespace identsrv::modemsim {

class TModem {
  public:
    // Receives each event line, without its line end.
    using TReport = std::function<void(const std::string& event)>;

    static constexpr size_t kMaxCommandLine = 256;
    static constexpr size_t kHighWater = 64 * 1024;

    // Takes the pseudo-terminal's master descriptor over.
    TModem(asio::io_context& io, int master, TModemSettings settings, TReport report);
    TModem(const TModem&) = delete;
    TModem& operator=(const TModem&) = delete;

    void Start();
    // An unsolicited RING.
    void Ring();
    // Ends the call as a remote hang-up would: NO CARRIER.
    void RemoteHangUp();

  private:
    enum class TMode { Command, Dialing, Data };
    struct TLink;

    void ReadTerminal();
    void ProcessInput();
    void CommandByte(char c);
    void Execute(const std::string& line);
    void Dial(const std::string& number, bool voice);
    void Answer(const std::string& number, bool voice, TDialResult result);
    void Connect(const std::string& number, const TDataEndpoint& endpoint);
    void GoOnline();
    void EndCall(bool remote);
    void WatchEscape();
    void Result(std::string_view text);
    void SendTerminal(std::string_view bytes);
    void WriteTerminal();
    void ReadLink(const std::shared_ptr<TLink>& link);
    void SendLink(std::string_view bytes);
    void WriteLink(const std::shared_ptr<TLink>& link);
    bool CanReadTerminal() const;
    bool CanReadLink() const;

    asio::io_context& FIo;
    const TModemSettings FSettings;
    const TReport FReport;
    asio::posix::stream_descriptor FTerminal;
    std::array<char, 16384> FTerminalBuffer{};
    bool FTerminalReading = false;
    // Received from the terminal and not yet taken.
    std::string FInput;
    std::string FTerminalQueue;
    std::string FTerminalWriting;
    asio::steady_timer FRetryTimer;

    TMode FMode = TMode::Command;
    bool FEcho = true;
    std::string FLine;
    bool FOverlong = false;
    bool FVoiceCall = false;
    // The next byte, when it is an LF, ends the command that went online.
    bool FSkipLineFeed = false;
    asio::steady_timer FDialTimer;
    std::shared_ptr<TLink> FConnecting;
    std::shared_ptr<TLink> FLink;
    TEscapeGuard FEscape;
    asio::steady_timer FEscapeTimer;
};

}  // namespace identsrv::modemsim

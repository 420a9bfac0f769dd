/*
 * Runs a simulated modem between a terminal descriptor and the TCP connection of a data call.
 * FMode decides what happens to terminal input: command bytes build lines for Execute, input while
 * dialing is discarded, and in data mode it passes through the escape guard to the link. Link
 * bytes go to the terminal in data mode and are held in command mode. Reading on one side pauses
 * while the queue it feeds is at kHighWater, and completed writes try the paused reads again.
 */
#include "tools/modemsim/Modem.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <utility>

namespace identsrv::modemsim {

namespace {

using TClock = TEscapeGuard::TClock;

constexpr std::string_view kConnect = "CONNECT 9600";
constexpr std::chrono::milliseconds kReadRetry{100};

// Text from the serial line as an event value: printable characters as they are, the others
// (and the backslash) as \xNN, so that an event stays one line of words.
std::string Printable(std::string_view text) {
    std::string printable;
    for (const unsigned char c : text) {
        // A blank is escaped as well, as \x20, because blanks separate the words of an event;
        // escaping the backslash keeps a received "\x20" distinct from a blank.
        if (c > ' ' && c < 0x7f && c != '\\') {
            printable.push_back(static_cast<char>(c));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            printable += escaped;
        }
    }
    return printable;
}

}  // namespace

// The TCP connection of a data call, with what is queued for it and what it sent while the call
// was in command mode.
struct TModem::TLink {
    explicit TLink(asio::io_context& io) : Socket(io) {}

    // Includes the block being written, so the limit covers everything the socket has not finished
    // taking.
    size_t Queued() const { return Queue.size() + Writing.size(); }

    asio::ip::tcp::socket Socket;
    std::array<char, 16384> Buffer{};
    bool Reading = false;
    std::string Queue;
    std::string Writing;
    std::string Held;
};

TModem::TModem(asio::io_context& io, int master, TModemSettings settings, TReport report)
    : FIo(io),
      FSettings(std::move(settings)),
      FReport(std::move(report)),
      FTerminal(io, master),
      FRetryTimer(io),
      FDialTimer(io),
      FEscape(FSettings.GuardTime),
      FEscapeTimer(io) {}

void TModem::Start() {
    ReadTerminal();
}

void TModem::Ring() {
    Result("RING");
    FReport("ring");
}

void TModem::RemoteHangUp() {
    EndCall(true);
}

bool TModem::CanReadTerminal() const {
    // In data mode only the call's queue grows from what is read; in command mode the echo and
    // the results go back to the terminal.
    if (FMode == TMode::Data) return FLink->Queued() < kHighWater;
    return FTerminalQueue.size() + FTerminalWriting.size() < kHighWater;
}

bool TModem::CanReadLink() const {
    // Once Held is full the socket is no longer read, so TCP flow control slows the peer until the
    // call is online again.
    return FLink && FTerminalQueue.size() + FTerminalWriting.size() < kHighWater &&
           (FMode == TMode::Data || FLink->Held.size() < kHighWater);
}

void TModem::ReadTerminal() {
    // Makes extra calls harmless: with a read outstanding or a full queue nothing happens, and a
    // later completed write calls again.
    if (FTerminalReading || !CanReadTerminal()) return;
    FTerminalReading = true;
    FTerminal.async_read_some(asio::buffer(FTerminalBuffer),
                              [this](std::error_code error, size_t count) {
                                  FTerminalReading = false;
                                  if (error == asio::error::operation_aborted) return;
                                  if (error) {
                                      // The modem's own slave descriptor keeps the terminal up;
                                      // should reading fail anyway, it is tried again a little
                                      // later rather than in a tight loop.
                                      FRetryTimer.expires_after(kReadRetry);
                                      FRetryTimer.async_wait([this](std::error_code failed) {
                                          if (!failed) ReadTerminal();
                                      });
                                      return;
                                  }
                                  FInput.append(FTerminalBuffer.data(), count);
                                  ProcessInput();
                              });
}

// Consumes all of FInput and looks at the mode again on each round, because a command can change
// it midway: when "ATO" with its CR and some data arrive in one read, the data already goes to the
// link.
void TModem::ProcessInput() {
    size_t taken = 0;
    while (taken < FInput.size()) {
        if (FMode == TMode::Dialing) {
            taken = FInput.size();
        } else if (FMode == TMode::Data) {
            // The mode changes at the CR of the command line, so the line feed of a CR LF pair
            // would otherwise reach the peer as data. The flag is cleared by the first byte
            // whatever it is, so at most one line feed is dropped.
            if (std::exchange(FSkipLineFeed, false) && FInput[taken] == '\n') {
                ++taken;
                continue;
            }
            SendLink(FEscape.Feed(std::string_view(FInput).substr(taken), TClock::now()));
            taken = FInput.size();
            WatchEscape();
        } else {
            CommandByte(FInput[taken++]);
        }
    }
    FInput.erase(0, taken);
    ReadTerminal();
}

void TModem::CommandByte(char c) {
    // Echoed before the byte takes effect, so the CR that completes ATE0 is still echoed and comes
    // ahead of the result.
    if (FEcho) SendTerminal(std::string_view(&c, 1));
    // Only CR ends a line; a line feed after it does not become part of the next command.
    if (c == '\n') return;
    if (c == '\r') {
        const bool overlong = std::exchange(FOverlong, false);
        const std::string line = std::exchange(FLine, {});
        // An overlong line was answered with ERROR when it overflowed, so its CR only resets the
        // state.
        if (!overlong) Execute(line);
        return;
    }
    if (FOverlong) return;
    // A line of exactly kMaxCommandLine characters is still accepted; one more makes it overlong.
    if (FLine.size() == kMaxCommandLine) {
        // The rest of the line, up to its CR, is dropped.
        FLine.clear();
        FOverlong = true;
        FReport("overlong");
        Result("ERROR");
        return;
    }
    FLine.push_back(c);
}

void TModem::Execute(const std::string& line) {
    const std::string compact = CompactLine(line);
    if (compact.empty()) return;
    FReport("command=" + Printable(compact));
    const TAtCommand command = ParseAtCommand(compact);
    switch (command.Kind) {
        case TAtKind::Ok:
            Result("OK");
            break;
        case TAtKind::Error:
            Result("ERROR");
            break;
        case TAtKind::EchoOff:
        case TAtKind::EchoOn:
            FEcho = command.Kind == TAtKind::EchoOn;
            Result("OK");
            break;
        case TAtKind::HangUp:
            // Does nothing without a call, so hanging up then is simply answered OK.
            EndCall(false);
            Result("OK");
            break;
        case TAtKind::Online:
            if (!FLink) {
                Result("NO CARRIER");
                break;
            }
            // Queued before GoOnline, which sends the held link bytes: the terminal must see
            // CONNECT ahead of any data.
            Result(kConnect);
            FReport("online");
            GoOnline();
            break;
        case TAtKind::DialVoice:
        case TAtKind::DialData:
            // One data call at a time: it ends with ATH first.
            if (FLink) {
                Result("ERROR");
                break;
            }
            Dial(command.Number, command.Kind == TAtKind::DialVoice);
            break;
    }
}

// Starts a call attempt whose outcome is looked up after the answer delay. For a data call a
// configured result wins over an endpoint with the same number, and a number found in neither
// table gets NoCarrier.
void TModem::Dial(const std::string& number, bool voice) {
    FMode = TMode::Dialing;
    FVoiceCall = false;
    FDialTimer.expires_after(FSettings.AnswerDelay);
    // The number is captured by value, since the command it came from is gone when the timer
    // fires.
    FDialTimer.async_wait([this, number, voice](std::error_code error) {
        if (error) return;
        if (voice) {
            const auto result = FSettings.VoiceResults.find(number);
            Answer(
                number, true,
                result != FSettings.VoiceResults.end() ? result->second : TDialResult::NoCarrier);
        } else if (const auto result = FSettings.DataResults.find(number);
                   result != FSettings.DataResults.end()) {
            Answer(number, false, result->second);
        } else if (const auto endpoint = FSettings.DataEndpoints.find(number);
                   endpoint != FSettings.DataEndpoints.end()) {
            Connect(number, endpoint->second);
        } else {
            Answer(number, false, TDialResult::NoCarrier);
        }
    });
}

void TModem::Answer(const std::string& number, bool voice, TDialResult result) {
    FReport("dial number=" + Printable(number) + " mode=" + (voice ? "voice" : "data") +
            " result=" + ResultName(result));
    if (result != TDialResult::None) Result(ResultText(result));
    // A voice call counts as established also when no result text is sent (None), so that a later
    // hang-up from either side has a call to end.
    FVoiceCall = voice && (result == TDialResult::Ok || result == TDialResult::None);
    FMode = TMode::Command;
}

void TModem::Connect(const std::string& number, const TDataEndpoint& endpoint) {
    auto link = std::make_shared<TLink>(FIo);
    // Marks the attempt in progress. The timeout closes the socket only while this is still the
    // same link.
    FConnecting = link;
    asio::async_connect(
        link->Socket, endpoint.Endpoints,
        [this, link, number, text = endpoint.Text](std::error_code error,
                                                   const asio::ip::tcp::endpoint&) {
            // Also disarms a timeout handler that was already queued when the cancel below comes
            // too late to stop it.
            FConnecting.reset();
            FDialTimer.cancel();
            if (error) {
                Answer(number, false, TDialResult::NoCarrier);
                return;
            }
            std::error_code ignored;
            link->Socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            FReport("dial number=" + Printable(number) + " mode=data result=CONNECT");
            FReport("connect number=" + Printable(number) + " endpoint=" + text);
            FLink = link;
            Result(kConnect);
            GoOnline();
        });
    FDialTimer.expires_after(FSettings.ConnectTimeout);
    FDialTimer.async_wait([this, link](std::error_code error) {
        std::error_code ignored;
        // Closing makes the pending connect complete with an error, so a timeout takes the same
        // NoCarrier path as a refused connection.
        if (!error && FConnecting == link) link->Socket.close(ignored);
    });
}

// Enters data mode for a new call or after an escape; FLink must be set. The held bytes are queued
// before reading resumes, which keeps the peer's data in order.
void TModem::GoOnline() {
    FMode = TMode::Data;
    FLine.clear();
    FOverlong = false;
    FEscape.Start(TClock::now());
    FSkipLineFeed = true;
    SendTerminal(FLink->Held);
    FLink->Held.clear();
    // Reading may have stopped because Held was full, and no other event is sure to restart it.
    ReadLink(FLink);
}

// Ends a data or voice call for either side. Without a call it returns at once, so a repeated
// remote hang-up sends no second NO CARRIER.
void TModem::EndCall(bool remote) {
    if (!FLink && !FVoiceCall) return;
    if (FLink) {
        std::error_code ignored;
        FLink->Socket.close(ignored);
        // Handlers still pending hold their own reference to the link; they find that it is no
        // longer FLink and stop.
        FLink.reset();
    }
    FVoiceCall = false;
    FMode = TMode::Command;
    FEscapeTimer.cancel();
    if (remote) Result("NO CARRIER");
    FReport(std::string("hangup reason=") + (remote ? "remote" : "command"));
    // Reading may have paused on the full queue of the link just dropped, whose write handler no
    // longer resumes it.
    ReadTerminal();
}

void TModem::WatchEscape() {
    const auto deadline = FEscape.Deadline();
    if (!deadline) return;
    // Setting the expiry cancels an earlier wait, so newer input replaces the watch instead of
    // adding a second one.
    FEscapeTimer.expires_at(*deadline);
    FEscapeTimer.async_wait([this](std::error_code error) {
        if (error || FMode != TMode::Data) return;
        const auto due = FEscape.Deadline();
        if (!due) return;
        // A handler that is already queued cannot be cancelled. If newer bytes moved the deadline
        // meanwhile, it waits for the new one.
        if (TClock::now() < *due) {
            WatchEscape();
            return;
        }
        std::string data;
        if (!FEscape.Decide(data)) {
            // A run that stayed too short, such as "++", goes to the peer once the guard time has
            // passed.
            SendLink(data);
            return;
        }
        // The link stays open, so ATO can return to the call.
        FMode = TMode::Command;
        FReport("escape");
        Result("OK");
    });
}

void TModem::Result(std::string_view text) {
    std::string framed = "\r\n";
    framed += text;
    framed += "\r\n";
    SendTerminal(framed);
}

void TModem::SendTerminal(std::string_view bytes) {
    FTerminalQueue.append(bytes);
    WriteTerminal();
}

void TModem::WriteTerminal() {
    if (!FTerminalWriting.empty() || FTerminalQueue.empty()) return;
    // The buffer of a running async_write must not change, so new output collects in the queue and
    // goes out as the next block. A non-empty FTerminalWriting marks a write as running.
    std::swap(FTerminalWriting, FTerminalQueue);
    asio::async_write(FTerminal, asio::buffer(FTerminalWriting),
                      [this](std::error_code error, size_t) {
                          if (error == asio::error::operation_aborted) return;
                          FTerminalWriting.clear();
                          WriteTerminal();
                          // The terminal queue has shrunk, which may let both readers continue:
                          // link data and command echo share it.
                          if (FLink) ReadLink(FLink);
                          ReadTerminal();
                      });
}

void TModem::ReadLink(const std::shared_ptr<TLink>& link) {
    if (link != FLink || link->Reading || !CanReadLink()) return;
    link->Reading = true;
    link->Socket.async_read_some(asio::buffer(link->Buffer),
                                 [this, link](std::error_code error, size_t count) {
                                     link->Reading = false;
                                     // The call may have ended during the read, and a new one may
                                     // have begun; late bytes must not end up in it.
                                     if (link != FLink) return;
                                     if (error) {
                                         // The peer closing its connection arrives here as an
                                         // error too (end of file) and counts as a remote hang-up.
                                         EndCall(true);
                                         return;
                                     }
                                     const std::string_view bytes(link->Buffer.data(), count);
                                     if (FMode == TMode::Data) {
                                         SendTerminal(bytes);
                                     } else {
                                         link->Held.append(bytes);
                                     }
                                     ReadLink(link);
                                 });
}

void TModem::SendLink(std::string_view bytes) {
    if (!FLink || bytes.empty()) return;
    FLink->Queue.append(bytes);
    WriteLink(FLink);
}

void TModem::WriteLink(const std::shared_ptr<TLink>& link) {
    if (!link->Writing.empty() || link->Queue.empty()) return;
    std::swap(link->Writing, link->Queue);
    // The captured link owns the buffer and keeps it alive until the write completes, even when
    // the call ends first.
    asio::async_write(link->Socket, asio::buffer(link->Writing),
                      [this, link](std::error_code error, size_t) {
                          link->Writing.clear();
                          if (link != FLink) return;
                          if (error) {
                              EndCall(true);
                              return;
                          }
                          WriteLink(link);
                          ReadTerminal();
                      });
}

}  // namespace identsrv::modemsim

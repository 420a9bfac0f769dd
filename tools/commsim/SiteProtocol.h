// The bytes one simulated site exchanges with the server: request frames picked out of what
// arrives (also when split or mixed with garbage) and answered, and, once the site is identified,
// the data that it echoes or generates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/commsim/CommunicatorAnswers.h"
#include "tools/commsim/SiteSettings.h"

namespace identsrv::commsim {

class TSiteProtocol {
  public:
    explicit TSiteProtocol(const TSiteSettings& settings);
    TSiteProtocol(const TSiteProtocol&) = delete;
    TSiteProtocol& operator=(const TSiteProtocol&) = delete;

    struct TOutput {
        std::string Bytes;    // to send, in order
        bool HangUp = false;  // end the connection; nothing after the order is answered
    };

    // What the site sends as soon as it is connected: an Ethernet modem's identifier text.
    std::string Greeting();
    // Takes the bytes that arrived from the server.
    TOutput Receive(std::string_view bytes);
    // Whether bytes are held as the start of a request frame whose end has not arrived yet.
    bool HoldsBytes() const { return !FInput.empty(); }
    // Gives the held bytes up as data: once identified, a frame start that stays alone is data.
    TOutput FlushHeld();
    // The next n bytes of generated data: a counter that runs through all byte values.
    std::string Generate(size_t n);

    // Identified: answered an identification request (an Ethernet modem: sent its identifier).
    bool Identified() const { return FIdentified; }
    uint64_t Requests() const { return FRequests; }

  private:
    // Bytes that are no request frame: echoed, or answered when they are a meter clock packet.
    void Data(std::string_view bytes, TOutput& out);
    // Answers one decoded request frame; false when it was not one.
    bool AnswerFrame(std::string_view frame, TOutput& out);

    const TSiteSettings FSettings;
    TCommunicatorAnswers FAnswers;
    std::string FInput;
    bool FIdentified = false;
    uint64_t FRequests = 0;
    uint8_t FCounter = 0;
};

}  // namespace identsrv::commsim

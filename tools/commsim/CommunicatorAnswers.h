// A simulated communicator and the meter behind it: the answer to each item of a request, and
// the state of the communicator's channel.
#pragma once

#include <string>
#include <string_view>

#include "tools/commsim/SiteSettings.h"

namespace identsrv::commsim {

class TCommunicatorAnswers {
  public:
    explicit TCommunicatorAnswers(const TSiteSettings& settings);

    struct TAnswer {
        std::string Reply;        // the data of the reply element
        bool HangUp = false;      // the item orders the communicator to end the connection
        bool Identified = false;  // the reply carries the identifier
    };
    // The answer to one request item. Unknown items are answered with their own bytes.
    TAnswer Answer(std::string_view item);

    // The answer to a meter clock packet arriving outside a request frame, or empty when the
    // bytes do not start with one; consumed tells how many bytes it took.
    std::string AnswerClockPacket(std::string_view bytes, size_t& consumed) const;

    bool ChannelOpen() const { return FChannelOpen; }

  private:
    std::string ClosedReply() const;
    std::string IdentificationReply() const;
    // An open-channel packet with a correct checksum; opens the channel when its password fits.
    TAnswer OpenChannel(std::string_view item);

    const TSiteSettings& FSettings;
    bool FChannelOpen;
};

}  // namespace identsrv::commsim

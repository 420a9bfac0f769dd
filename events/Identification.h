// Identification of the communicators and Ethernet modems that call the external ports: the
// reply to the identification request, the open-channel request for closed channels, the
// Ethernet modem's identifier, and the outcome of each (linked, unknown or refused). Runs on the
// main thread for every finished identification request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/UserDataMessenger.h"

namespace identsrv {

class TCSRProjectFile;
class TContextInfo;
class TServerController;
class TTreeNodeData;
class TUnknownCommunicators;
class TUserDataUnit;

// What the server does with a caller after an identification reply.
struct TIdentificationOutcome {
    enum TKind : uint8_t {
        Identified,   // look the identifier up; an unknown one makes an unknown object
        Unknown,      // an unknown object with the identifier
        OpenChannel,  // the channel is closed: send the open-channel request
        Refused,      // close the connection with the status
    };
    TKind Kind = Refused;
    std::string Identifier;
    uint8_t Status = 0;

    bool operator==(const TIdentificationOutcome&) const = default;
};

class TIdentification {
  public:
    TIdentification(TServerController& controller, TUnknownCommunicators& unknown);

    // A finished request of kind 0, 1 or 2 on a live connection.
    void Finished(const TUserDataUnit& unit, const std::shared_ptr<TContextInfo>& context);

    // The outcome of the reply to a request of kind id; identifyMode: the first request is
    // still running (a closed channel may be opened).
    static TIdentificationOutcome Classify(TUserDataId id, std::string_view received,
                                           bool identifyMode);
    // The outcome of a single reply item.
    static TIdentificationOutcome ClassifyItem(std::string_view item, bool identifyMode);

    // One open-channel packet per distinct object password (the user password with no object),
    // then the identification request.
    static std::vector<std::string> OpenChannelItems();

  private:
    // Links to the object of the identifier bound to the connection's port, else to the one
    // bound to no port, else to an unknown object.
    void LinkByIdentifier(const std::shared_ptr<TContextInfo>& context,
                          const std::string& identifier);
    void OpenChannel(const std::shared_ptr<TContextInfo>& context);
    void Carry(const TIdentificationOutcome& outcome, const std::shared_ptr<TContextInfo>& context);

    TServerController& FController;
    TUnknownCommunicators& FUnknown;
};

// Links a connection to its object: the object's external stream takes it, the connection
// belongs to the object and is identified.
void LinkConnection(const std::shared_ptr<TContextInfo>& context,
                    const std::shared_ptr<TTreeNodeData>& object);
// Refuses a connection: the status tells why, and the connection is closed.
void RefuseConnection(const std::shared_ptr<TContextInfo>& context, uint8_t status);

}  // namespace identsrv

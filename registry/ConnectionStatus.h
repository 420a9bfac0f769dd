// The kinds and statuses of connections: what serves an object's stream, which port a
// connection came in on, and its life story as the server, the event log and the manager
// protocol tell it. The registry holds them because the streams close with a status.
#pragma once

#include <cstdint>

namespace identsrv {

// What serves a stream.
enum TTypeIOStream : uint8_t {
    tioNoObject = 0,    // nothing attached
    tioTIdContext = 1,  // a network connection of the server
    tioModemCtrl = 2,   // a modem controller
};

enum TConnectionType : uint8_t { ctUndefine = 0, ctInternal = 1, ctExternal = 2, ctManager = 3 };

// The life story of a connection from the server's point of view.
enum TStatusContext : uint8_t {
    scUndefine = 0,                    // new connection
    scIdentifyMode = 1,                // external connection waiting for the identification reply
    scOpenChannelMode = 2,             // the communicator is asked to open its channel
    scNormal = 3,                      // linked to its object, carries data
    scClientInit = 4,                  // closed by the other side
    scServerInit = 5,                  // closed by the server
    scServerReadTimeOut = 6,           // closed: no reply within the time-out
    scServerWrongPacket = 7,           // closed: the identification reply was malformed
    scServerOperatorInitServer = 8,    // closed by the operator, by the server
    scServerWrongId = 9,               // closing: the reported identifier is in no object
    scWrongPassword = 10,              // closed: the communicator refused the open-channel request
    scServerOperatorInitClient = 11,   // closing by the operator, through the communicator
    scNotAllowedConnection = 12,       // closed: an unknown-communicator port of no object
    scManagerInit = 13,                // closed by a manager command
    scManagerOperatorInitClient = 14,  // closing by a manager command, through the communicator
    scInternPortBusy = 15,             // closed: the internal port already has a client
};
inline constexpr int kStatusContextCount = 16;

// The value's name ("scNormal"); empty for a value outside the enumeration.
const char* StatusContextName(TStatusContext status);

}  // namespace identsrv

// The project's server settings as the running server uses them: taken from the project on the
// main thread when the server starts, read by the connection threads without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace identsrv {

class TCSRProjectFile;

struct TServerSettings {
    // The address every binding uses; empty: every interface.
    std::string IpInterface;
    // External ports in list order.
    std::vector<uint16_t> ExternalListGSM;
    std::vector<uint16_t> ExternalListEth;
    bool ManagerEnabled = false;
    int32_t ManagerPort = 0;
    // Ports the program must not use.
    std::unordered_set<uint16_t> ExceptionPorts;
    // Peer addresses whose communicators are linked without an identification request, lower
    // case.
    std::vector<std::string> ExceptionIpList;
    uint16_t BeginWithUnknown = 0;
    int32_t BeginWithUnknownCount = 0;
    uint32_t ServerReadTimeOut = 20000;
    // Peer addresses a manager connection may come from (the settings file's list); empty: any.
    std::vector<std::string> ManagerAllowedAddresses;
    // The pool of ports for unknown communicators, filled by the start.
    std::vector<uint16_t> UnknownPorts;

    // Reads the settings of a project; a port list that does not parse raises its range error.
    static TServerSettings FromProject(const TCSRProjectFile& project);

    bool IsGsmPort(uint16_t port) const;
    bool IsEthernetPort(uint16_t port) const;
    bool IsUnknownPort(uint16_t port) const;
    bool IsManagerPort(uint16_t port) const;
    bool IsExceptedAddress(const std::string& address) const;
    // Whether a manager connection from this peer address is served.
    bool IsManagerAddressAllowed(const std::string& address) const;
};

}  // namespace identsrv

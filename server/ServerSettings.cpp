#include "server/ServerSettings.h"

#include <algorithm>
#include <asio/ip/address.hpp>

#include "platform/CommaText.h"
#include "platform/TextForms.h"
#include "project/ProjectFile.h"
#include "project/ServerRecord.h"

namespace identsrv {

namespace {

std::vector<uint16_t> Ports(const TIntList& list) {
    std::vector<uint16_t> ports;
    for (const int32_t value : list.Values()) {
        if (value > 0 && value <= 0xFFFF) ports.push_back(static_cast<uint16_t>(value));
    }
    return ports;
}

// An address in one written form (an IPv4 address mapped into IPv6 as IPv4); a text that is no
// address in lower case.
std::string NormalAddress(const std::string& text) {
    std::error_code error;
    asio::ip::address address = asio::ip::make_address(text, error);
    if (error) return AsciiLowerCase(text);
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

bool Has(const std::vector<uint16_t>& ports, uint16_t port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

// FromProject takes ten of the settings of the project's Server record (project/ServerRecord.h),
// converted to the forms the running server uses; the others are the console's, the autocall's
// and the project file's own. A setting added to the record fails this assertion until it is
// decided here whether the server takes it too.
static_assert(kServerSettingCount == 34);

TServerSettings TServerSettings::FromProject(const TCSRProjectFile& project) {
    TServerSettings settings;
    settings.IpInterface = project.IpInterface;
    settings.ExternalListGSM = Ports(project.ExternalListGSM);
    settings.ExternalListEth = Ports(project.ExternalListEth);
    settings.ManagerEnabled = project.ManagerEnabled;
    settings.ManagerPort = project.ManagerPort;
    if (!project.ExceptionPortList.empty()) {
        for (const uint16_t port : Ports(TIntList(project.ExceptionPortList)))
            settings.ExceptionPorts.insert(port);
    }
    for (const auto& address : ReadCommaText(project.ExceptionIpList))
        settings.ExceptionIpList.push_back(AsciiLowerCase(address));
    settings.BeginWithUnknown = project.BeginWithUnknown;
    settings.BeginWithUnknownCount = project.BeginWithUnknownCount;
    settings.ServerReadTimeOut = project.ServerReadTimeOut;
    return settings;
}

bool TServerSettings::IsGsmPort(uint16_t port) const {
    return Has(ExternalListGSM, port);
}

bool TServerSettings::IsEthernetPort(uint16_t port) const {
    return Has(ExternalListEth, port);
}

bool TServerSettings::IsUnknownPort(uint16_t port) const {
    return Has(UnknownPorts, port);
}

bool TServerSettings::IsManagerPort(uint16_t port) const {
    // A disabled manager port is free for an object's clients.
    return ManagerEnabled && port != 0 && ManagerPort == port;
}

bool TServerSettings::IsExceptedAddress(const std::string& address) const {
    const std::string lower = AsciiLowerCase(address);
    return std::find(ExceptionIpList.begin(), ExceptionIpList.end(), lower) !=
           ExceptionIpList.end();
}

bool TServerSettings::IsManagerAddressAllowed(const std::string& address) const {
    if (ManagerAllowedAddresses.empty()) return true;
    const std::string peer = NormalAddress(address);
    return std::any_of(
        ManagerAllowedAddresses.begin(), ManagerAllowedAddresses.end(),
        [&peer](const std::string& allowed) { return NormalAddress(allowed) == peer; });
}

}  // namespace identsrv

/*
 * Renders an object as the text lines a manager receives. ManagerItemBlock writes the fixed
 * fields, passing free text through ManagerBase64, and appends the result of ManagerStateLines,
 * which derives the external and internal port lines from the object's connection image. The
 * functions only read the object and return new strings.
 */
#include "manager/ManagerItem.h"

#include <sodium.h>

#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

// The arguments are the side, a port prefix, the port number and a closing word: E, COM, 3 and
// CALLING give "State_EPort=COM3 ONLINE CALLING". An empty closing word leaves a blank at the end
// of the line.
constexpr const char* kOnline = "State_%sPort=%s%d ONLINE %s";
constexpr const char* kOffline = "State_%sPort=%s%d OFFLINE %s";

// "CALL_FAILED", "CALLING" or empty.
const char* CallText(const TTreeNodeData& object) {
    // Tested first, so a failed call is reported even if the object is also marked for calling.
    if (object.PhoneBook().CallFailed()) return "CALL_FAILED";
    if (object.PhoneBook().MarkPhoneBook()) return "CALLING";
    return "";
}

}  // namespace

std::string ManagerBase64(std::string_view text) {
    const std::string bytes = Utf8ToCp1251(text);
    // The length includes the terminating zero that sodium_bin2base64 writes: three bytes need 5
    // characters here, and the resize below leaves 4.
    const size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string encoded(size, '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(size - 1);  // the terminating zero
    return encoded;
}

std::vector<std::string> ManagerStateLines(const TTreeNodeData& object) {
    const int image = object.ConnectionImageIndex();
    if (image == 0) return {};
    const char* call = CallText(object);
    const char* listen = object.InternPortListened() ? "LISTEN" : "DUMB";
    const int internalPort = object.Port();

    std::string external;
    // Image 4 is also in the internal test below, so it shows both sides online; 2 and 11 show
    // only the external side and 3 only the internal one.
    const bool externalSide = image == 2 || image == 4 || image == 11;
    // Without an endpoint the external line reads OFFLINE with the port from the identifier data,
    // even if the image stands for a connected external side.
    const auto endpoint = externalSide ? object.Extern().IOStream() : nullptr;
    if (endpoint && endpoint->Kind() == tioModemCtrl)
        external = FormatText(kOnline, "E", "COM", endpoint->ComPortNumber(), call);
    else if (endpoint)
        external = FormatText(kOnline, "E", "", static_cast<int>(endpoint->LocalPort()), call);
    else
        external = FormatText(kOffline, "E", "", static_cast<int>(object.ID().StrictPort()), call);

    const bool internalOnline = image == 3 || image == 4;
    return {std::move(external),
            FormatText(internalOnline ? kOnline : kOffline, "I", "", internalPort, listen)};
}

std::vector<std::string> ManagerItemBlock(const TTreeNodeData& object, int position) {
    const TPhoneBook& phones = object.PhoneBook();
    // Path, name and comment go out in Base64, so a line break inside them cannot split a field
    // over two lines.
    std::vector<std::string> lines{
        "ITEM[" + std::to_string(position) + "]",
        "Path=" + ManagerBase64(object.Path()),
        "Name=" + ManagerBase64(object.Name()),
        "IPort=" + std::to_string(object.Port()),
        "ID=" + object.ID().ID(),
        "Phone0=" + phones.Phone0(),
        "Phone1=" + phones.Phone1(),
        "Comment=" + ManagerBase64(object.InlineCommaText()),
    };
    for (auto& line : ManagerStateLines(object)) lines.push_back(std::move(line));
    return lines;
}

}  // namespace identsrv

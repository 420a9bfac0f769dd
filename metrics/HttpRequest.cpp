#include "metrics/HttpRequest.h"

#include <algorithm>
#include <optional>

#include "platform/TextForms.h"

namespace identsrv {

namespace {

constexpr std::string_view kBlanks = " \t";

// The next line of bytes from pos, without its line break (a bare LF ends a line as CRLF does);
// nullopt when the line has not ended yet.
std::optional<std::string_view> NextLine(std::string_view bytes, std::size_t& pos) {
    const std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = bytes.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos = end + 1;
    return line;
}

bool HasToken(std::string_view list, std::string_view token) {
    for (std::string_view rest = list; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        if (SameTextIgnoringCase(TrimBlanks(rest.substr(0, comma), kBlanks), token)) return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

// The request line: method, target and version, each separated by one space.
bool ReadRequestLine(std::string_view line, THttpRequest& request, std::string_view& target) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || first == 0 || second == first + 1) return false;
    const std::string_view version = line.substr(second + 1);
    if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' ||
        version[7] > '9')
        return false;
    request.Method = std::string(line.substr(0, first));
    target = line.substr(first + 1, second - first - 1);
    request.Path = std::string(target.substr(0, target.find('?')));
    request.Http10 = version == "HTTP/1.0";
    request.KeepAlive = !request.Http10;
    return request.Method.find_first_of(kBlanks) == std::string::npos &&
           target.find_first_of(kBlanks) == std::string_view::npos;
}

// One header line; false when it is no "name: value".
bool ReadHeader(std::string_view line, THttpRequest& request) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(kBlanks) != std::string_view::npos) return false;
    const std::string_view value = TrimBlanks(line.substr(colon + 1), kBlanks);
    if (SameTextIgnoringCase(name, "Connection")) {
        if (HasToken(value, "close")) request.KeepAlive = false;
        if (HasToken(value, "keep-alive")) request.KeepAlive = true;
    } else if (SameTextIgnoringCase(name, "Content-Length")) {
        request.HasBody = request.HasBody || value.find_first_not_of('0') != std::string::npos;
    } else if (SameTextIgnoringCase(name, "Transfer-Encoding")) {
        request.HasBody = true;
    } else if (SameTextIgnoringCase(name, "Accept-Encoding")) {
        if (!request.AcceptEncoding.empty()) request.AcceptEncoding += ", ";
        request.AcceptEncoding += value;
    }
    return true;
}

}  // namespace

THttpHead ReadHttpHead(std::string_view bytes, std::size_t headCap, std::size_t targetCap) {
    THttpHead head;
    std::size_t pos = std::min(bytes.find_first_not_of("\r\n"), bytes.size());
    const auto tooLarge = [&](bool targetTooLong) {
        head.Refusal = targetTooLong ? 414 : 431;
        return head;
    };
    const auto requestLine = NextLine(bytes, pos);
    // A request line that does not end within the cap is taken for a path too long.
    if (!requestLine) return bytes.size() > headCap ? tooLarge(pos < bytes.size()) : head;
    std::string_view target;
    const bool wellFormed = ReadRequestLine(*requestLine, head.Request, target);
    if (target.size() > targetCap || pos > headCap) return tooLarge(true);
    bool headersWellFormed = true;
    for (;;) {
        const auto line = NextLine(bytes, pos);
        if (pos > headCap || (!line && bytes.size() > headCap)) return tooLarge(false);
        if (!line) return head;
        if (line->empty()) break;
        headersWellFormed = ReadHeader(*line, head.Request) && headersWellFormed;
    }
    head.Size = pos;
    if (!wellFormed || !headersWellFormed)
        head.Refusal = 400;
    else if (head.Request.Method != "GET")
        head.Refusal = 405;
    else if (head.Request.HasBody)
        head.Refusal = 413;
    return head;
}

std::string HttpStatusText(int status) {
    switch (status) {
        case 200:
            return "200 OK";
        case 400:
            return "400 Bad Request";
        case 404:
            return "404 Not Found";
        case 405:
            return "405 Method Not Allowed";
        case 408:
            return "408 Request Timeout";
        case 413:
            return "413 Content Too Large";
        case 414:
            return "414 URI Too Long";
        case 431:
            return "431 Request Header Fields Too Large";
        case 503:
            return "503 Service Unavailable";
        default:
            return std::to_string(status);
    }
}

}  // namespace identsrv

/*
 * Hands byte strings to the function table behind Protokit(), which does the checksum arithmetic,
 * and appends or reports what it returns.
 */
#include "protocol/CheckSum.h"

#include <climits>

#include "protocol/Protokit.h"

namespace identsrv {

namespace {

const uint8_t* Data(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Byte counts handed to the library are 32-bit; longer data has no checksum.
int32_t Length(std::string_view s) {
    // The limit keeps the cast from yielding a negative or truncated length.
    return s.size() > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int32_t>(s.size());
}

}  // namespace

std::string AppendCheckSum(std::string_view s, uint8_t checkSumType) {
    std::string result(s);
    if (s.empty()) return result;
    const TProtokitFunctions& pk = Protokit();
    const int32_t width = pk.BytesInCheckSum(checkSumType);
    const uint16_t sum = pk.CalcCheckSum(Data(s), Length(s), checkSumType);
    // The width decides how much is appended: with width 2 a sum of 0x1234 adds the bytes 34 12,
    // with width 1 just 34.
    if (width >= 1) result += static_cast<char>(sum & 0xFF);
    if (width >= 2) result += static_cast<char>(sum >> 8);
    return result;
}

bool VerifyCheckSum(std::string_view s, uint8_t checkSumType) {
    return Protokit().CalcAndCheckSum(Data(s), Length(s), checkSumType);
}

uint8_t FindCheckSumType(std::string_view s) {
    return Protokit().TypeCheckSumFind(Data(s), Length(s));
}

}  // namespace identsrv

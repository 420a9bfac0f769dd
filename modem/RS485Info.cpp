/*
 * Keeps the settings of a port in a line settings block and a set of time-outs, both reached
 * through one numbered getter and setter. A setter that changes a line setting or a time-out ends
 * in SetParams, which has the owner port apply them. The flag and control line setters compute a
 * new flag word and hand it to SetFlags, so they take the same path. The text form walks the same
 * numbers in order; reading it closes the owner port first and reopens it at the end if it was
 * open.
 */
#include "modem/RS485Info.h"

#include <stdexcept>
#include <vector>

#include "modem/RS485.h"
#include "platform/TextForms.h"

namespace identsrv {

namespace {

// First bit of a two-bit field: bits 4 and 5 here, bits 12 and 13 for RTS. The default flag word
// 17 (16 + 1) thus reads as DTR control 1, scENABLE, and RTS control 0, scDISABLE.
constexpr int kDtrControlBit = 4;
constexpr int kRtsControlBit = 12;

// The parts are views into text, which must outlive them. An empty text gives one empty part, so
// the result is never empty.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Without a further comma the count is far larger than the text, and substr cuts it to
        // what is left.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

}  // namespace

TRS485Info::TRS485Info(TRS485* owner) : FOwner(owner) {
    Clear();
}

// Writes the fields directly instead of through SetValue, so the owner is not called; the
// constructor relies on this, since the owner may itself still be under construction.
void TRS485Info::Clear() {
    FDCB = TDCB{};
    FTMS = TCommTimeouts{};
    FDCB.DCBlength = 28;
    FDCB.ByteSize = 8;
    FDCB.XonLim = 2048;
    FDCB.XoffLim = 512;
    FDCB.XonChar = 17;
    FDCB.XoffChar = 19;
    FDCB.ErrorChar = 63;
    FDCB.EofChar = 26;
    FTMS.ReadTotalTimeoutMultiplier = 1;
    FTMS.WriteTotalTimeoutConstant = 0;
    FComIndex = 1;
    FDCB.BaudRate = 9600;
    FDCB.Parity = 0;
    FDCB.Flags = 17;
    FDCB.StopBits = 0;
    FTMS.ReadTotalTimeoutConstant = 150;
    FTMS.ReadIntervalTimeout = 30;
    FTMS.WriteTotalTimeoutMultiplier = 0;
    FUseDefault = false;
}

uint32_t TRS485Info::Value(int index) const {
    switch (index) {
        case riComIndex:
            return FComIndex;
        case riBaudrate:
            return FDCB.BaudRate;
        case riParity:
            return FDCB.Parity;
        case riFlags:
            return FDCB.Flags;
        case riStopBits:
            return FDCB.StopBits;
        case riAnswerTimeOut:
            return FTMS.ReadTotalTimeoutConstant;
        case riSystemTimeOut:
            return FTMS.ReadIntervalTimeout;
        case riRWMTimeOut:
            return FTMS.WriteTotalTimeoutMultiplier;
        default:
            return 0;
    }
}

void TRS485Info::SetValue(int index, uint32_t value) {
    // An unchanged value ends here, which spares an open port a needless reapplication.
    if (Value(index) == value) return;
    switch (index) {
        case riComIndex:
            FComIndex = value;
            return;
        case riBaudrate:
            FDCB.BaudRate = value;
            break;
        case riParity:
            // Parity and stop bits are kept in one byte, so just the low eight bits of value
            // survive.
            FDCB.Parity = static_cast<uint8_t>(value);
            break;
        case riFlags:
            FDCB.Flags = value;
            break;
        case riStopBits:
            FDCB.StopBits = static_cast<uint8_t>(value);
            break;
        case riAnswerTimeOut:
            FTMS.ReadTotalTimeoutConstant = value;
            break;
        case riSystemTimeOut:
            FTMS.ReadIntervalTimeout = value;
            break;
        case riRWMTimeOut:
            FTMS.WriteTotalTimeoutMultiplier = value;
            break;
        default:
            return;
    }
    // The result is dropped: the new value stays stored even when the port is closed or refuses
    // it.
    SetParams();
}

bool TRS485Info::Flag(TDCBFlag flag) const {
    return (FDCB.Flags >> flag) & 1u;
}

void TRS485Info::SetFlag(TDCBFlag flag, bool on) {
    const uint32_t bit = 1u << flag;
    SetFlags(on ? FDCB.Flags | bit : FDCB.Flags & ~bit);
}

TSignalControl TRS485Info::DtrControl() const {
    return static_cast<TSignalControl>((FDCB.Flags >> kDtrControlBit) & 3u);
}

void TRS485Info::SetDtrControl(TSignalControl control) {
    SetTwoBitField(kDtrControlBit, control);
}

TSignalControl TRS485Info::RTSControl() const {
    return static_cast<TSignalControl>((FDCB.Flags >> kRtsControlBit) & 3u);
}

void TRS485Info::SetRTSControl(TSignalControl control) {
    SetTwoBitField(kRtsControlBit, control);
}

void TRS485Info::SetTwoBitField(int firstBit, TSignalControl control) {
    const uint32_t mask = 3u << firstBit;
    // Clears both bits of the field before setting the new ones, leaving the other flags alone.
    // With flags 17, scHANDSHAKE for RTS gives 17 | (2 << 12) = 8209.
    SetFlags((FDCB.Flags & ~mask) | ((static_cast<uint32_t>(control) & 3u) << firstBit));
}

bool TRS485Info::SetParams() {
    return FOwner && FOwner->ApplySettings();
}

std::string TRS485Info::AsString() const {
    std::string text;
    for (int index = riComIndex; index <= riRWMTimeOut; ++index) {
        text += std::to_string(Value(index));
        text += ',';
    }
    text += WriteBoolean(FUseDefault);
    text += ',';
    text += WriteBoolean(FCallModeEnabled);
    return text;
}

void TRS485Info::SetAsString(std::string_view text) {
    const bool wasOpen = FOwner && FOwner->Active();
    // Closed before any value is taken, so the SetParams calls made by SetValue below cannot apply
    // a half-read mix of old and new settings to the device.
    if (FOwner) FOwner->SetActive(false);
    if (text.empty()) {
        Clear();
    } else if (text != AsString()) {
        const std::vector<std::string_view> parts = SplitAtCommas(text);
        // The numbers are taken only when all eight are there; a text such as "3,9600" changes
        // nothing.
        if (parts.size() > 7) {
            for (int index = riComIndex; index <= riRWMTimeOut; ++index) {
                const std::optional<int32_t> value = ReadInt32(TrimBlanks(parts[index]));
                if (!value) {
                    throw std::invalid_argument("'" + std::string(parts[index]) +
                                                "' is not a valid integer value");
                }
                SetValue(index, static_cast<uint32_t>(*value));
            }
        }
        // Each mark is optional: a text that ends before it leaves the mark as it was.
        if (parts.size() > 8) FUseDefault = ReadBoolean(TrimBlanks(parts[8]), false);
        if (parts.size() > 9) FCallModeEnabled = ReadBoolean(TrimBlanks(parts[9]), false);
    }
    // Reopening is what brings a changed COM number into use.
    if (wasOpen && FOwner) FOwner->SetActive(true);
}

}  // namespace identsrv

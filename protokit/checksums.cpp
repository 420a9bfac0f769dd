// The five checksum types of the meter and communicator protocols and the search for the type
// that a piece of data carries.
#include "protokit/protokit.h"

namespace {

// Works from the low bit up: each byte enters at the low end and the register shifts right. The
// ASCII digits 123456789 give 0x4B37.
uint16_t Crc16Modbus(const uint8_t* data, int32_t len) {
    uint16_t c = 0xFFFF;
    for (int32_t i = 0; i < len; ++i) {
        c ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
        }
    }
    return c;
}

// Works from the high bit down, so each byte enters at the top. The final OR sets the top bit of
// both result bytes, so neither can equal the 0x02 or 0x03 that IsFrameShape expects at the ends.
// The ASCII digits 123456789 give 0x31C3 before the OR and 0xB1C3 after it.
uint16_t Crc16Frame(const uint8_t* data, int32_t len) {
    uint16_t c = 0;
    for (int32_t i = 0; i < len; ++i) {
        c ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021)
                             : static_cast<uint16_t>(c << 1);
        }
    }
    return c | 0x8080;
}

uint16_t Sum16(const uint8_t* data, int32_t len) {
    uint16_t c = 0;
    for (int32_t i = 0; i < len; ++i) c = static_cast<uint16_t>(c + data[i]);
    return c;
}

// The 8-bit accumulator keeps the upper byte of the result zero, as the comparison with a single
// stored byte requires. Bytes 01 02 give 0xFF, 0xFE, then 0xFC.
uint16_t Xor8(const uint8_t* data, int32_t len) {
    uint8_t c = 0xFF;
    for (int32_t i = 0; i < len; ++i) c ^= data[i];
    return c;
}

// The length test comes first, so that both index reads stay inside the data.
bool IsFrameShape(const uint8_t* data, int32_t len) {
    return len > 8 && data[0] == 0x02 && data[len - 1] == 0x03;
}

}  // namespace

extern "C" {

uint16_t CalcCheckSum(const uint8_t* Data, int32_t Len, uint8_t CheckSumType) {
    if (Len <= 0) return 0;
    switch (CheckSumType) {
        case PROTOKIT_CRC16_MODBUS:
            return Crc16Modbus(Data, Len);
        case PROTOKIT_CRC16_FRAME:
            return Crc16Frame(Data, Len);
        case PROTOKIT_SUM8:
            return Sum16(Data, Len) & 0xFF;
        case PROTOKIT_XOR8:
            return Xor8(Data, Len);
        case PROTOKIT_SUM16:
            return Sum16(Data, Len);
        default:
            return 0;
    }
}

int32_t BytesInCheckSum(uint8_t CheckSumType) {
    switch (CheckSumType) {
        case PROTOKIT_CRC16_MODBUS:
        case PROTOKIT_CRC16_FRAME:
        case PROTOKIT_SUM16:
            return 2;
        case PROTOKIT_SUM8:
        case PROTOKIT_XOR8:
            return 1;
        default:
            return 0;
    }
}

bool CalcAndCheckSum(const uint8_t* Data, int32_t Len, uint8_t CheckSumType) {
    const int32_t width = BytesInCheckSum(CheckSumType);
    const int32_t n = Len - width;
    // At least one data byte must precede the checksum; this also rejects zero and negative
    // lengths.
    if (n < 1) return false;
    // A type without a checksum accepts any data that is not empty.
    if (width == 0) return true;
    const uint16_t stored =
        width == 1 ? Data[n] : static_cast<uint16_t>(Data[n] | (Data[n + 1] << 8));
    return CalcCheckSum(Data, n, CheckSumType) == stored;
}

// A match is by value, so short data may satisfy several types by chance and the first one tested
// wins.
uint8_t TypeCheckSumFind(const uint8_t* Data, int32_t Len) {
    if (CalcAndCheckSum(Data, Len, PROTOKIT_CRC16_MODBUS)) return PROTOKIT_CRC16_MODBUS;
    // The checked range leaves out the first three bytes and the closing 0x03. With Len 9 it is
    // bytes 3 to 7: three of data and two of CRC.
    if (IsFrameShape(Data, Len) && CalcAndCheckSum(Data + 3, Len - 4, PROTOKIT_CRC16_FRAME)) {
        return PROTOKIT_CRC16_FRAME;
    }
    if (Len > 6 && Data[0] == 0xCA) {
        // The block starts at byte 3 and its length, taken from bytes 1 and 2, includes the sum
        // byte. CA 03 00 10 20 30 and one more byte give blockLen 3, and 0x10 + 0x20 matches 0x30.
        // The test against Len keeps the last byte read, at index blockLen + 2, inside the data.
        // Data starting with 0xCA is not tried as a plain 8-bit sum.
        const int32_t blockLen = ExtractInt16Value(Data, 1, false);
        if (Len > blockLen + 2 && CalcAndCheckSum(Data + 3, blockLen, PROTOKIT_SUM8)) {
            return PROTOKIT_SUM8;
        }
    } else if (CalcAndCheckSum(Data, Len, PROTOKIT_SUM8)) {
        return PROTOKIT_SUM8;
    }
    if (CalcAndCheckSum(Data, Len, PROTOKIT_XOR8)) return PROTOKIT_XOR8;
    if (CalcAndCheckSum(Data, Len, PROTOKIT_SUM16)) return PROTOKIT_SUM16;
    return 0;
}

// Nothing checks the range: the caller must have two bytes at Pos. Bytes 34 12 read low byte first
// give 0x1234, and the result is never negative.
int32_t ExtractInt16Value(const uint8_t* Data, int32_t Pos, bool BigEndian) {
    const uint8_t* p = Data + Pos;
    return BigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
}

int32_t ExtractInt32Value(const uint8_t* Data, int32_t Pos, bool BigEndian) {
    const uint8_t* p = Data + Pos;
    // The bytes are widened to unsigned first, because shifting a promoted int by 24 could run
    // into its sign bit. Four bytes of 0xFF give -1.
    const uint32_t v =
        BigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                  : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    return static_cast<int32_t>(v);
}

}  // extern "C"

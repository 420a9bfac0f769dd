/* protokit: checksums of the communicator and meter protocols, protocol result texts, meter
 * model names, the meter variant-word decoder and byte-buffer number readers.
 * A plain C interface, usable from C and C++. Texts are constant, zero-terminated UTF-16 strings
 * owned by the library: copy them, never free them. */
#ifndef PROTOKIT_PROTOKIT_H
#define PROTOKIT_PROTOKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(PROTOKIT_BUILD)
#define PROTOKIT_API __attribute__((visibility("default")))
#else
#define PROTOKIT_API
#endif

/* Checksum types. Any other number has no checksum (width 0). */
enum {
    PROTOKIT_CRC16_MODBUS = 1, /* CRC-16/MODBUS, stored low byte first */
    PROTOKIT_CRC16_FRAME = 2,  /* CRC-16/XMODEM ORed with 0x8080, stored low byte first */
    PROTOKIT_SUM8 = 3,         /* 8-bit sum */
    PROTOKIT_XOR8 = 4,         /* 0xFF XORed with every byte */
    PROTOKIT_SUM16 = 5         /* 16-bit sum, stored low byte first */
};

/* The meter features decoded from a variant word; exactly 14 bytes. */
typedef struct ProtokitVariantDeviceInfo {
    uint8_t bits[8];   /* bytes 0 to 7: bit fields of the word (byte 7 may be adjusted to 2) */
    uint8_t flags[4];  /* feature flags, 32-bit, low byte first */
    uint8_t type_code; /* device type code, 0 when the word fits no type */
    uint8_t variant;   /* variant index, 255 when unknown */
} ProtokitVariantDeviceInfo;

/* The checksum of Len bytes; 0 for Len <= 0 and for types without checksum. */
PROTOKIT_API uint16_t CalcCheckSum(const uint8_t* Data, int32_t Len, uint8_t CheckSumType);
/* Width of a checksum type in bytes: 2, 1 or 0. */
PROTOKIT_API int32_t BytesInCheckSum(uint8_t CheckSumType);
/* Whether the last bytes of the Len bytes hold the checksum of the bytes before them. */
PROTOKIT_API bool CalcAndCheckSum(const uint8_t* Data, int32_t Len, uint8_t CheckSumType);
/* The first checksum type, in the order 1 to 5, whose shape the data fits; 0 when none. */
PROTOKIT_API uint8_t TypeCheckSumFind(const uint8_t* Data, int32_t Len);

/* Text of a protocol result code -5 to 16; null for any other code. */
PROTOKIT_API const char16_t* GetProtocolMessage(int8_t Code);
/* Name of a meter model 0 to 18; null for any other index. */
PROTOKIT_API const char16_t* GetDeviceName(int8_t Index);
/* Fills Info (zeroed first) from a variant word and returns its variant index. */
PROTOKIT_API uint8_t GetVariantDeviceInfo(ProtokitVariantDeviceInfo* Info, uint32_t Variant);
/* The 16-bit unsigned number at Data[Pos]. */
PROTOKIT_API int32_t ExtractInt16Value(const uint8_t* Data, int32_t Pos, bool BigEndian);
/* The 32-bit number at Data[Pos]. */
PROTOKIT_API int32_t ExtractInt32Value(const uint8_t* Data, int32_t Pos, bool BigEndian);

#ifdef __cplusplus
}
#endif

#endif

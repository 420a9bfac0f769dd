// Decoder of a meter's variant word into its feature record and variant index.
#include <string.h>

#include "protokit/protokit.h"

namespace {

// What the two nibbles decide, before the variant index is worked out. Type 0 means that no type
// fits, and adjust permits byte 7 to be raised from 1 to 2.
struct Features {
    uint32_t flags = 0;
    uint8_t type = 0;
    bool adjust = false;
};

// Flags, type code and byte-7 adjustment by the high (H, bits 20-23) and low (L, bits 16-19)
// nibbles of the word's third byte.
Features DecodeFeatures(unsigned h, unsigned l, uint8_t b5) {
    Features f;
    switch (h) {
        case 0:
            if (l <= 1)
                f.flags = 0x2;
            else if (l <= 3)
                f.flags = 0x4;
            else if (l == 8 || l == 9)
                f.flags = 0x3;
            else if (l == 10 || l == 11)
                f.flags = 0x5;
            // A zero b5 gives type 1 whatever l is; otherwise an even l gives type 2 and an odd
            // one type 3.
            f.type = b5 == 0 ? 1 : (l % 2 == 0 ? 2 : 3);
            break;
        case 1:
        case 8: {
            static constexpr uint32_t kFlags[] = {0x18, 0x28, 0x10, 0x20};
            // From l = 4 up the flags stay 0, but the type is still set.
            if (l < 4) f.flags = kFlags[l];
            f.type = h == 1 ? 4 : (l % 2 == 0 ? 13 : 12);
            break;
        }
        case 2: {
            // Sixteen slots let any nibble index the table; the ones not listed are 0.
            static constexpr uint32_t kFlags[16] = {0xC0, 0xA0, 0x140, 0x120, 0,    0,
                                                    0,    0,    0x600, 0x200, 0x400};
            f.flags = kFlags[l];
            f.type = l < 8 ? 5 : 6;
            break;
        }
        case 3: {
            static constexpr uint32_t kFlags[8] = {0x8, 0x408, 0x808, 0, 0, 0x400, 0x800, 0};
            // The top bit of l does not change the flags, but it does decide the byte-7
            // adjustment. Both l = 1 and l = 9 give 0x408, and only 9 can turn byte 7 into 2.
            f.flags = kFlags[l % 8];
            f.type = 7;
            f.adjust = true;
            break;
        }
        case 5: {
            static constexpr uint32_t kFlags[4] = {0x808, 0x800, 0x408, 0x400};
            // Only l = 0, 4, 8 and 12 carry flags; l = 8 takes entry 2, 0x408.
            if (l % 4 == 0) f.flags = kFlags[l / 4];
            f.type = 9;
            f.adjust = true;
            break;
        }
        case 6:
        case 7: {
            static constexpr uint32_t kFlags[4] = {0x2008, 0x2000, 0x1008, 0x1000};
            if (l % 4 == 0) f.flags = kFlags[l / 4];
            f.type = h == 6 ? 10 : 11;
            f.adjust = true;
            break;
        }
        case 9:
            // The type stays 0 here, so the variant index comes out as 255 even when a flag is
            // set.
            if (l == 0) f.flags = 0x1000;
            break;
        case 10:
            if (l == 0 || l == 4)
                f.flags = 0x2000;
            else if (l == 8 || l == 12)
                f.flags = 0x1000;
            // Bit 2 of l picks the type: l = 8 is type 16 and l = 12 is type 15, both with flags
            // 0x1000.
            f.type = (l & 4) ? 15 : 16;
            f.adjust = true;
            break;
        case 11:
        case 12:
            f.type = h == 11 ? 17 : 18;
            f.adjust = true;
            break;
        default:
            break;
    }
    return f;
}

// {b = 0: x, b = 1: y}, 255 for any other b.
uint8_t Choose2(uint8_t b, uint8_t x, uint8_t y) {
    return b == 0 ? x : b == 1 ? y : 255;
}
// {b = 0: x, b = 1: y, b = 2: z}, 255 for any other b.
uint8_t Choose3(uint8_t b, uint8_t x, uint8_t y, uint8_t z) {
    return b == 2 ? z : Choose2(b, x, y);
}

// The common rule of the 05-family models: by byte 7 and bytes 0 and 1, from a base of 0 or 1.
uint8_t FamilyIndex(const uint8_t* b, uint8_t base) {
    // Results are spaced by two, which leaves room for the base or for the caller's extra 1. With
    // base 0, b[1] = 1, b[0] = 1 and b[7] = 2 the sum is 4 + 2 + 12 = 18. Byte 0 has no influence
    // when b[7] is 1.
    uint8_t v;
    if (b[7] == 1) {
        v = Choose2(b[1], 8 + base, 10 + base);
    } else if (b[7] == 0 || b[7] == 2) {
        v = Choose2(b[1], base, 4 + base);
        if (b[0] == 1) v += 2;
        if (b[7] == 2) v += 12;
    } else {
        v = 255;
    }
    return v;
}

// Most types build the index as a sum in which each feature has its own weight. The bytes must
// already carry the byte-7 adjustment, since several rules tell 1 from 2 there. Types without a
// case, such as 0 and 2, give 255.
uint8_t VariantIndex(const uint8_t* b, uint32_t f, uint8_t t) {
    const bool lacks8 = !(f & 0x8);
    const bool b3b2is1_2 = b[3] == 1 && b[2] == 2;
    uint8_t v = 255;
    switch (t) {
        case 1:
            // For example b[7] = 1, b[0] = 1, b[3] = 1 and b[2] = 1 with the other bytes 0 give 6
            // + 3 + 1 = 10.
            v = Choose2(b[1], 0, 24);
            if (b[7] == 1) v += 6;
            if (b[0] == 1) v += 3;
            if (b[3] == 1 && b[2] == 1) v += 1;
            if (b3b2is1_2) v += 2;
            if (b[6] == 1) v += 12;
            break;
        case 3:
            v = 6 + ((f & 0x4) ? 1 : 0);
            break;
        case 4:
            v = Choose2(b[1], 0, 8);
            if (b3b2is1_2) v += 1;
            if (f & 0x20) v += 2;
            if (lacks8) v += 4;
            break;
        case 5:
            // The flags set for l = 0 to 3 map back to 0 to 3: 0xA0 has only bit 0x20 of the two
            // and gives 1, 0x120 has both and gives 3.
            v = ((f & 0x100) ? 2 : 0) + ((f & 0x20) ? 1 : 0);
            break;
        case 6:
            // Here a missing flag adds: 0x600 gives 0, 0x200 gives 1, 0x400 gives 2 and no flags
            // give 3.
            v = ((f & 0x200) ? 0 : 2) + ((f & 0x400) ? 0 : 1);
            break;
        case 7:
        case 10:
            v = FamilyIndex(b, 0);
            if (lacks8) v += 1;
            break;
        case 9:
        case 11:
            v = Choose3(b[7], 0, 2, 4);
            if (lacks8) v += 1;
            break;
        case 12:
        case 13:
            v = Choose2(b[0], 0, 16);
            if (b[1] == 1) v += 8;
            if (b3b2is1_2) v += 1;
            if (t == 12) v += 2;
            if (lacks8) v += 4;
            break;
        case 14:
            v = (f & 0x1000) ? 2 : 3;
            break;
        case 15:
            v = Choose3(b[7], 1, 3, 5);
            break;
        case 16:
            // Any b[1] other than 1 counts as 0 here, unlike in Choose2.
            if (b[7] == 0)
                v = b[1] == 1 ? 5 : 1;
            else if (b[7] == 1)
                v = b[1] == 1 ? 11 : 9;
            else if (b[7] == 2)
                v = b[1] == 1 ? 17 : 13;
            break;
        case 17:
        case 18:
            // When b[4] is 5, only byte 7 matters and both types share the indexes 20, 22 and 24.
            // Otherwise base 1 keeps type 18 one above type 17.
            v = b[4] == 5 ? Choose3(b[7], 20, 22, 24) : FamilyIndex(b, t == 17 ? 0 : 1);
            break;
        default:
            break;
    }
    return v;
}

}  // namespace

// The word 0x00388000 has h = 3, l = 8 and bit 15 set. That gives type 7 with flags 0x8, byte 7 is
// raised to 2, and FamilyIndex returns 0 + 12, so the variant is 12.
extern "C" uint8_t GetVariantDeviceInfo(ProtokitVariantDeviceInfo* Info, uint32_t Variant) {
    memset(Info, 0, sizeof *Info);
    uint8_t* b = Info->bits;
    b[0] = Variant & 0x3;
    b[1] = (Variant >> 2) & 0x3;
    b[2] = (Variant >> 4) & 0x3;
    b[3] = (Variant >> 6) & 0x3;
    b[4] = (Variant >> 8) & 0xF;
    b[5] = (Variant >> 12) & 0x3;
    b[6] = (Variant >> 14) & 0x1;
    b[7] = (Variant >> 15) & 0x1;
    const unsigned l = (Variant >> 16) & 0xF;
    const unsigned h = (Variant >> 20) & 0xF;
    const Features f = DecodeFeatures(h, l, b[5]);
    // Byte 7 comes from a single bit, so 2 arises only here. This has to precede VariantIndex,
    // which reads the adjusted byte.
    if (f.adjust && b[7] == 1 && l >= 8) b[7] = 2;
    for (int i = 0; i < 4; ++i) Info->flags[i] = static_cast<uint8_t>(f.flags >> (8 * i));
    Info->type_code = f.type;
    Info->variant = VariantIndex(b, f.flags, f.type);
    return Info->variant;
}

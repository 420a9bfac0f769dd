/* A protocol library that has CalcCheckSum and nothing else. Built as C, it also shows that the
 * library's header compiles in C. */
#include "protokit/protokit.h"

uint16_t CalcCheckSum(const uint8_t* Data, int32_t Len, uint8_t CheckSumType) {
    (void)Data;
    (void)Len;
    (void)CheckSumType;
    return 0;
}

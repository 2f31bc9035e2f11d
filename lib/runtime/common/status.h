#pragma once
// Result codes, wait times and flag values shared by every runtime primitive.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result of runtime primitives: expected failures are returned, misuse is fatal.
typedef enum {
    MavoStatusOk = 0,
    MavoStatusError = -1,
    MavoStatusErrorTimeout = -2,
    MavoStatusErrorResource = -3,
    MavoStatusErrorParameter = -4,
    MavoStatusErrorNoMemory = -5,
    MavoStatusErrorISR = -6,
    MavoStatusReserved = 0x7FFFFFFF,
} MavoStatus;

// Timeouts are kernel ticks of 1 ms; 0 means do not wait.
typedef uint32_t MavoWait;
#define MavoWaitForever ((uint32_t)0xFFFFFFFFu)

// Options of thread and event flag waits, and their error results (bit 31 set, so masks use bits 0-30).
typedef enum {
    MavoFlagWaitAny = 0x00000000u,
    MavoFlagWaitAll = 0x00000001u,
    MavoFlagNoClear = 0x00000002u,
    MavoFlagError = 0x80000000u,
    MavoFlagErrorUnknown = 0xFFFFFFFFu,
    MavoFlagErrorTimeout = 0xFFFFFFFEu,
    MavoFlagErrorResource = 0xFFFFFFFDu,
    MavoFlagErrorParameter = 0xFFFFFFFCu,
    MavoFlagErrorISR = 0xFFFFFFFAu,
} MavoFlag;

#ifdef __cplusplus
}
#endif

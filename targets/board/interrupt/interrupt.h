#pragma once
// Device interrupts of the sources this system uses: one handler with a context per source, installed with a
// priority; the fault exceptions with their decoded reports.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoHalInterruptIdSdmmc1 = 0,
    MavoHalInterruptIdGpdma1Channel0 = 1,  // channel n is 1 + n, up to channel 15
    MavoHalInterruptIdLpdma1Channel0 = 17, // channel n is 17 + n, up to channel 3
    MavoHalInterruptIdDma2d = 21,
    MavoHalInterruptIdLpuart1 = 22,
    MavoHalInterruptIdUsart1 = 23,
    MavoHalInterruptIdUsart2 = 24,
    MavoHalInterruptIdUsart3 = 25,
    MavoHalInterruptIdUart4 = 26,
    MavoHalInterruptIdUart5 = 27,
    MavoHalInterruptIdUsart6 = 28,
    MavoHalInterruptIdTamp = 29,
    MavoHalInterruptIdUcpd1 = 30,
    MavoHalInterruptIdRcc = 31,
    MavoHalInterruptIdLptim1 = 32,
    MavoHalInterruptIdLptim2 = 33,
    MavoHalInterruptIdLptim3 = 34,
    MavoHalInterruptIdLptim4 = 35,
    MavoHalInterruptIdUsbOtg = 36,
    MavoHalInterruptIdTim5 = 37,
    MavoHalInterruptIdMax = 38,
} MavoHalInterruptId;

typedef enum {
    MavoHalInterruptPriorityLowest = -3,
    MavoHalInterruptPriorityLower = -2,
    MavoHalInterruptPriorityLow = -1,
    MavoHalInterruptPriorityNormal = 0,
    MavoHalInterruptPriorityHigh = 1,
    MavoHalInterruptPriorityHigher = 2,
    MavoHalInterruptPriorityHighest = 3,
    MavoHalInterruptPriorityKamiSama = 6,
} MavoHalInterruptPriority;

typedef void (*MavoHalInterruptIsr)(void* context);

// Installs (isr non-null: none may be set yet) or removes (isr null) the handler of a source.
void mavo_hal_interrupt_set_isr_ex(MavoHalInterruptId id, MavoHalInterruptPriority priority,
                                   MavoHalInterruptIsr isr, void* context);
// KamiSama before the kernel runs, Normal afterwards.
void mavo_hal_interrupt_set_isr(MavoHalInterruptId id, MavoHalInterruptIsr isr, void* context);
// The device interrupt line of a source.
uint32_t mavo_hal_interrupt_get_irq(MavoHalInterruptId id);

// Fault handlers and the clock-security handlers.
void mavo_hal_interrupt_init(void);

#ifdef __cplusplus
}
#endif

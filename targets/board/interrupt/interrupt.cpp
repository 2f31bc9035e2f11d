/*
 * Routes device interrupts to handlers registered at run time. Registering stores a handler and
 * its context under the source's id and points the line's vector at one shared dispatcher, which
 * turns the running exception back into an id and calls the stored handler. Table and interrupt
 * controller are changed together inside a critical section.
 */
#include "targets/board/interrupt/interrupt.h"

#include <stddef.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/nvic.h"
#include "targets/board/interrupt/faults.h"
#include "targets/board/startup/vectors.h"

namespace {

constexpr const char* kTag = "MavoHalInterrupt";

// Device interrupt line of each source, in id order.
constexpr uint8_t kIrqOfId[MavoHalInterruptIdMax] = {
    78,                                  // SDMMC1
    29,  30,  31,  32,  33, 34, 35,  36, // GPDMA1 channels 0..7
    80,  81,  82,  83,  84, 85, 86,  87, // GPDMA1 channels 8..15
    114, 115, 116, 117,                  // LPDMA1 channels 0..3
    118,                                 // DMA2D
    66,  61,  62,  63,  64, 65, 126,     // LPUART1, USART1..3, UART4, UART5, USART6
    4,   106, 9,                         // TAMP, UCPD1, RCC
    67,  68,  98,  110,                  // LPTIM1..4
    73,                                  // OTG
    48,                                  // TIM5
};

struct Handler {
    MavoHalInterruptIsr isr;
    void* context;
};
// Starts zeroed; a NULL isr marks a free slot.
Handler handlers[MavoHalInterruptIdMax];

void dispatch(void) {
    uint32_t irq = cortex_get_ipsr() - CortexExceptionIrq0;
    for (uint32_t id = 0; id < MavoHalInterruptIdMax; id++) {
        if (kIrqOfId[id] == irq) {
            // A line that fires without a handler was enabled behind the board layer's back.
            mavo_check(handlers[id].isr != NULL);
            handlers[id].isr(handlers[id].context);
            return;
        }
    }
    // Reached only if a vector leads here for a line that is not in the table.
    mavo_check(false);
}

} // namespace

uint32_t mavo_hal_interrupt_get_irq(MavoHalInterruptId id) {
    mavo_check(id < MavoHalInterruptIdMax);
    return kIrqOfId[id];
}

// Binds a handler, or removes it when isr is NULL. Replacing one takes a removal first. The
// handler runs in interrupt context and gets context back unchanged.
void mavo_hal_interrupt_set_isr_ex(MavoHalInterruptId id, MavoHalInterruptPriority priority,
                                   MavoHalInterruptIsr isr, void* context) {
    mavo_check(id < MavoHalInterruptIdMax);
    mavo_check(priority >= MavoHalInterruptPriorityLowest &&
               (priority <= MavoHalInterruptPriorityHighest || priority == MavoHalInterruptPriorityKamiSama));
    uint32_t irq = kIrqOfId[id];
    __MavoCriticalInfo critical = __mavo_critical_enter();
    if (isr) {
        mavo_check(handlers[id].isr == NULL); // remove the old handler first
        handlers[id].isr = isr;
        handlers[id].context = context;
        mavo_hal_vector_set(CortexExceptionIrq0 + irq, dispatch);
        // Drops an event left pending from before, which would otherwise fire as soon as the line
        // is enabled.
        bus_write32(regs::nvic::word(regs::nvic::kIcpr, irq), regs::nvic::bit(irq));
        // The hardware treats lower levels as more urgent, so the scale is turned round: priority
        // 2 becomes level 8.
        bus_write8(regs::nvic::kIpr + irq,
                   static_cast<uint8_t>((10 - priority) << regs::nvic::kPriorityShift));
        // Enabled last, when handler, vector and priority are set.
        bus_write32(regs::nvic::word(regs::nvic::kIser, irq), regs::nvic::bit(irq));
    } else {
        // The line is disabled and its pending event dropped before the slot is emptied, as
        // dispatch treats an empty slot as fatal. The vector keeps pointing at dispatch.
        bus_write32(regs::nvic::word(regs::nvic::kIcer, irq), regs::nvic::bit(irq));
        bus_write32(regs::nvic::word(regs::nvic::kIcpr, irq), regs::nvic::bit(irq));
        handlers[id].isr = NULL;
        handlers[id].context = NULL;
    }
    __mavo_critical_exit(critical);
}

// The default priority depends on when the call is made: before the kernel runs, a handler gets a
// different one than later.
void mavo_hal_interrupt_set_isr(MavoHalInterruptId id, MavoHalInterruptIsr isr, void* context) {
    MavoHalInterruptPriority priority =
        mavo_kernel_is_running() ? MavoHalInterruptPriorityNormal : MavoHalInterruptPriorityKamiSama;
    mavo_hal_interrupt_set_isr_ex(id, priority, isr, context);
}

void mavo_hal_interrupt_init(void) {
    mavo_hal_faults_init();
    mavo_log_print_format(MavoLogLevelInfo, kTag, "Init OK");
}

// The kernel's port to the core: what it asks of the processor beyond the intrinsics of cortex.h.
#include "platform/kernel/kernel_internal.h"

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/scb.h"

void kernel_request_switch(void) {
    bus_write32(regs::scb::kIcsr, regs::scb::kIcsrPendSvSet);
}

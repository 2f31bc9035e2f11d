/*
 * Hands the core to another program: finds the start address, silences this program's interrupt
 * sources, undoes the cache set-up, then points the vector table at the target and jumps.
 */
#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/icache.h"
#include "platform/stm32u5/regs/memory.h"
#include "platform/stm32u5/regs/nvic.h"
#include "platform/stm32u5/regs/pwr.h"
#include "platform/stm32u5/regs/scb.h"
#include "platform/stm32u5/regs/systick.h"
#include "targets/board/cortex/cortex.h"

namespace {

uint32_t jump_address(MavoHalCortexJump target) {
    switch (target) {
    case MavoHalCortexJumpDFU:
        return regs::memory::kSystemMemoryBase;
    case MavoHalCortexJumpFlash:
        return regs::memory::kFlashBase;
    case MavoHalCortexJumpSRAM:
        return regs::memory::kSramBase;
    }
    mavo_crash("Invalid argument");
}

} // namespace

void mavo_hal_cortex_jump(MavoHalCortexJump target) {
    // Resolved first, so a bad target crashes before anything has been shut down.
    uint32_t address = jump_address(target);
    cortex_disable_irq();
    // SysTick is a system exception outside the NVIC banks and needs its own stop.
    bus_write32(regs::systick::kCtrl, 0);
    for (uint32_t bank = 0; bank < regs::nvic::kBanks; bank++) {
        bus_write32(regs::nvic::kIcer + 4 * bank, 0xFFFFFFFF);
        // A request left pending would fire in the next program once it enables that interrupt.
        bus_write32(regs::nvic::kIcpr + 4 * bank, 0xFFFFFFFF);
    }
    // The next program expects the USB-C dead-battery pull-downs as after reset.
    regs::clear_bits(regs::pwr::kUcpdr, regs::pwr::kUcpdrDbdis);
    regs::set_bits(ICACHE_CR, ICACHE_CR_CACHEINV);
    regs::clear_bits(ICACHE_CR, ICACHE_CR_EN);
    bus_write32(regs::scb::kVtor, address);
    cortex_jump(address);
    mavo_crash("Jump failed");
}

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "targets/board/cortex/cortex.h"

namespace {

constexpr uint32_t kSysTickCtrl = 0xE000E010;
constexpr uint32_t kNvicIcer = 0xE000E180;
constexpr uint32_t kNvicIcpr = 0xE000E280;
constexpr uint32_t kNvicBanks = 5; // 141 lines
constexpr uint32_t kScbVtor = 0xE000ED08;
constexpr uint32_t kPwrUcpdr = 0x46020800 + 0x2C;
constexpr uint32_t kPwrUcpdrDeadBatteryDisable = 1u << 0;
constexpr uint32_t kIcacheCr = 0x40030400;
constexpr uint32_t kIcacheCrEnable = 1u << 0;
constexpr uint32_t kIcacheCrInvalidate = 1u << 1;

constexpr uint32_t kBootloaderBase = 0x0BF90000;
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kSramBase = 0x20000000;

uint32_t jump_address(MavoHalCortexJump target) {
    switch (target) {
    case MavoHalCortexJumpDFU:
        return kBootloaderBase;
    case MavoHalCortexJumpFlash:
        return kFlashBase;
    case MavoHalCortexJumpSRAM:
        return kSramBase;
    }
    mavo_crash("Invalid argument");
}

} // namespace

void mavo_hal_cortex_jump(MavoHalCortexJump target) {
    uint32_t address = jump_address(target);
    cortex_disable_irq();
    bus_write32(kSysTickCtrl, 0);
    for (uint32_t bank = 0; bank < kNvicBanks; bank++) {
        bus_write32(kNvicIcer + 4 * bank, 0xFFFFFFFF);
        bus_write32(kNvicIcpr + 4 * bank, 0xFFFFFFFF);
    }
    // The next program expects the USB-C dead-battery pull-downs as after reset.
    bus_write32(kPwrUcpdr, bus_read32(kPwrUcpdr) & ~kPwrUcpdrDeadBatteryDisable);
    bus_write32(kIcacheCr, bus_read32(kIcacheCr) | kIcacheCrInvalidate);
    bus_write32(kIcacheCr, bus_read32(kIcacheCr) & ~kIcacheCrEnable);
    bus_write32(kScbVtor, address);
    cortex_jump(address);
    mavo_crash("Jump failed");
}

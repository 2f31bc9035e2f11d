#include "targets/board/cortex/mpu.h"

#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/memory.h"
#include "platform/stm32u5/regs/mpu.h"
#include "targets/board/init/init.h"

namespace {

namespace m = regs::mpu;

// MAIR0 attribute 0: normal memory, non-cacheable; attribute 1: device nGnRE.
constexpr uint32_t kAttrNormal = 0;
constexpr uint32_t kAttrDevice = 1;
constexpr uint32_t kMair0 = m::kMairNormalNonCacheable | (m::kMairDeviceNgnre << 8);

constexpr uint32_t kRegionNullGuard = 0;
constexpr uint32_t kRegionStackGuard = 1;
constexpr uint32_t kRegionBackup = 2;

void region_set(uint32_t number, uint32_t base, uint32_t size, uint32_t access, uint32_t attribute) {
    mavo_check(base % m::kAlign == 0 && size != 0 && size % m::kAlign == 0);
    uint32_t last = base + size - m::kAlign; // the limit field names the region's last 32-byte block
    bus_write32(m::kRnr, number);
    bus_write32(m::kRbar, base | access);
    bus_write32(m::kRlar, last | (attribute << m::kRlarAttrIndxShift) | m::kRlarEnable);
}

} // namespace

void mavo_hal_mpu_init_early(void) {
    bus_write32(m::kCtrl, 0);
    bus_write32(m::kMair0, kMair0);
    // The architecture has no permission that forbids privileged reads: the guard refuses writes and
    // instruction fetches below 1 MiB.
    region_set(kRegionNullGuard, 0, MAVO_HAL_MPU_NULL_GUARD_SIZE, m::kRbarApReadOnlyPrivileged | m::kRbarXn,
               kAttrNormal);
    region_set(kRegionBackup, regs::memory::kBackupSramBase, regs::memory::kBackupSramSize,
               m::kRbarApReadWriteAny | m::kRbarXn, kAttrDevice);
    bus_write32(m::kCtrl, m::kCtrlEnable | m::kCtrlPrivDefEna);
    mavo_log_print_format(MavoLogLevelInfo, "MPU", "Initialization successful");
}

// A write into the lowest 32 bytes of the running thread's stack faults before it reaches what lies below.
void mavo_hal_mpu_set_stack_protection(uint32_t* stack) {
    mavo_check(stack != NULL);
    uint32_t bottom =
        (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack)) + m::kAlign - 1) & ~(m::kAlign - 1);
    region_set(kRegionStackGuard, bottom, m::kAlign, m::kRbarApReadOnlyPrivileged | m::kRbarXn, kAttrNormal);
}

#include "targets/board/cortex/mpu.h"

#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "targets/board/init/init.h"

namespace {

constexpr uint32_t kMpuCtrl = 0xE000ED94;
constexpr uint32_t kMpuRnr = 0xE000ED98;
constexpr uint32_t kMpuRbar = 0xE000ED9C;
constexpr uint32_t kMpuRlar = 0xE000EDA0;
constexpr uint32_t kMpuMair0 = 0xE000EDC0;
constexpr uint32_t kCtrlEnable = 1u << 0;
constexpr uint32_t kCtrlPrivDefEna = 1u << 2;
constexpr uint32_t kRlarEnable = 1u << 0;
constexpr uint32_t kRbarXn = 1u << 0;
constexpr uint32_t kRbarApReadWriteAny = 1u << 1;
constexpr uint32_t kRbarApReadOnlyPrivileged = 2u << 1;
constexpr uint32_t kAlign = 32;

// MAIR0 attribute 0: normal memory, non-cacheable; attribute 1: device nGnRE.
constexpr uint32_t kAttrNormal = 0;
constexpr uint32_t kAttrDevice = 1;
constexpr uint32_t kMair0 = 0x44u | (0x04u << 8);

constexpr uint32_t kRegionNullGuard = 0;
constexpr uint32_t kRegionStackGuard = 1;
constexpr uint32_t kRegionBackup = 2;

constexpr uint32_t kNullGuardSize = 0x100000;
constexpr uint32_t kBackupRegistersBase = 0x40036400;
constexpr uint32_t kBackupRegistersSize = 2048;

void region_set(uint32_t number, uint32_t base, uint32_t size, uint32_t access, uint32_t attribute) {
    mavo_check(base % kAlign == 0 && size != 0 && size % kAlign == 0);
    uint32_t last = base + size - kAlign; // the limit field names the region's last 32-byte block
    bus_write32(kMpuRnr, number);
    bus_write32(kMpuRbar, base | access);
    bus_write32(kMpuRlar, last | (attribute << 1) | kRlarEnable);
}

} // namespace

void mavo_hal_mpu_init_early(void) {
    bus_write32(kMpuCtrl, 0);
    bus_write32(kMpuMair0, kMair0);
    // The architecture has no permission that forbids privileged reads: the guard refuses writes and
    // instruction fetches below 1 MiB.
    region_set(kRegionNullGuard, 0, kNullGuardSize, kRbarApReadOnlyPrivileged | kRbarXn, kAttrNormal);
    region_set(kRegionBackup, kBackupRegistersBase, kBackupRegistersSize, kRbarApReadWriteAny | kRbarXn,
               kAttrDevice);
    bus_write32(kMpuCtrl, kCtrlEnable | kCtrlPrivDefEna);
    mavo_log_print_format(MavoLogLevelInfo, "MPU", "Initialization successful");
}

// A write into the lowest 32 bytes of the running thread's stack faults before it reaches what lies below.
void mavo_hal_mpu_set_stack_protection(uint32_t* stack) {
    mavo_check(stack != NULL);
    uint32_t bottom =
        (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack)) + kAlign - 1) & ~(kAlign - 1);
    region_set(kRegionStackGuard, bottom, kAlign, kRbarApReadOnlyPrivileged | kRbarXn, kAttrNormal);
}

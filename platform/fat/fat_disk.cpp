// The registered disk driver and the clock it brings.
#include "platform/fat/fat_disk.h"

namespace {
// Forwards disk calls to one registered table of functions, handing each the context given at
// registration. Without a table, drives report not initialised or not ready.
const FatDiskOps* g_ops;
void* g_ctx;
// The year counts from 1980, so 44 is 2024; month and day are 1 and the time bits stay 0.
constexpr uint32_t DEFAULT_TIME = (44u << 25) | (1u << 21) | (1u << 16); // 2024-01-01 00:00:00
} // namespace

void fat_disk_register(const FatDiskOps* ops, void* ctx) {
    g_ops = ops;
    g_ctx = ctx;
}

uint8_t fat_disk_initialize(uint8_t drive) {
    return g_ops ? g_ops->initialize(g_ctx, drive) : STA_NOINIT;
}

uint8_t fat_disk_status(uint8_t drive) {
    return g_ops ? g_ops->status(g_ctx, drive) : STA_NOINIT;
}

DRESULT fat_disk_read(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count) {
    return g_ops ? g_ops->read(g_ctx, drive, buffer, sector, count) : RES_NOTRDY;
}

DRESULT fat_disk_write(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    return g_ops ? g_ops->write(g_ctx, drive, buffer, sector, count) : RES_NOTRDY;
}

DRESULT fat_disk_ioctl(uint8_t drive, uint8_t command, void* buffer) {
    return g_ops ? g_ops->ioctl(g_ctx, drive, command, buffer) : RES_NOTRDY;
}

uint32_t fat_disk_now() {
    // The clock may be missing even when a driver is registered.
    return (g_ops && g_ops->now) ? g_ops->now(g_ctx) : DEFAULT_TIME;
}

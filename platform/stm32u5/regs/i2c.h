/*
 * Offsets and bit masks for driving I2C1 transfers; an offset is added to kI2c1Base to get a
 * register's address.
 */
#pragma once
// I2C controller registers (I2C1).

#include <stdint.h>

namespace regs::i2c {

constexpr uint32_t kI2c1Base = 0x40005400;
constexpr uint32_t kCr1 = 0x00;
constexpr uint32_t kCr2 = 0x04;
constexpr uint32_t kTimingr = 0x10;
constexpr uint32_t kIsr = 0x18;
constexpr uint32_t kIcr = 0x1C;
constexpr uint32_t kRxdr = 0x24;
constexpr uint32_t kTxdr = 0x28;

constexpr uint32_t kCr1Pe = 1u << 0;
constexpr uint32_t kCr2RdWrn = 1u << 10;
constexpr uint32_t kCr2Start = 1u << 13;
constexpr uint32_t kCr2Stop = 1u << 14;
constexpr uint32_t kCr2NbytesShift = 16;
// NBYTES is eight bits wide, so a transfer above 255 bytes goes in pieces with this bit set on
// every piece but the last.
constexpr uint32_t kCr2Reload = 1u << 24;
constexpr uint32_t kCr2Autoend = 1u << 25;
constexpr uint32_t kIsrTxis = 1u << 1;
constexpr uint32_t kIsrRxne = 1u << 2;
constexpr uint32_t kIsrNackf = 1u << 4;
constexpr uint32_t kIsrStopf = 1u << 5;
constexpr uint32_t kIsrTc = 1u << 6;
constexpr uint32_t kIsrTcr = 1u << 7;
constexpr uint32_t kIsrBerr = 1u << 8;
constexpr uint32_t kIsrArlo = 1u << 9;
constexpr uint32_t kIsrBusy = 1u << 15;
// Covers bits 3..5 and 8..13, so NACKF, STOPF, BERR and ARLO are included.
constexpr uint32_t kIcrAll = 0x3F38u;

} // namespace regs::i2c

/*
 * Register offsets, added to kSpi1Base or kSpi2Base, and the bits for a master that transmits, by
 * DMA if wanted.
 */
#pragma once
// SPI controller registers.

#include <stdint.h>

namespace regs::spi {

constexpr uint32_t kSpi1Base = 0x40013000;
constexpr uint32_t kSpi2Base = 0x40003800;
constexpr uint32_t kCr1 = 0x00;
constexpr uint32_t kCr2 = 0x04;
constexpr uint32_t kCfg1 = 0x08;
constexpr uint32_t kCfg2 = 0x0C;
constexpr uint32_t kSr = 0x14;
constexpr uint32_t kIfcr = 0x18;
constexpr uint32_t kTxdr = 0x20;

constexpr uint32_t kCr1Spe = 1u << 0;
constexpr uint32_t kCr1Cstart = 1u << 9;
// With SSM set this bit stands in for the select pin; a master needs it high to avoid a mode
// fault.
constexpr uint32_t kCr1Ssi = 1u << 12;
constexpr uint32_t kCr2TsizeMax = 0xFFFFu;
constexpr uint32_t kCfg1Dsize8 = 7u;
constexpr uint32_t kCfg1Txdmaen = 1u << 15;
constexpr uint32_t kCfg1MbrShift = 28;
constexpr uint32_t kCfg2CommTransmit = 1u << 17;
constexpr uint32_t kCfg2Master = 1u << 22;
constexpr uint32_t kCfg2Cpha = 1u << 24;
constexpr uint32_t kCfg2Cpol = 1u << 25;
constexpr uint32_t kCfg2Ssm = 1u << 26;
constexpr uint32_t kSrTxp = 1u << 1;
constexpr uint32_t kSrEot = 1u << 3;
constexpr uint32_t kSrTxc = 1u << 12;
// Bits 3..9 and 11, which include EOT but neither TXP nor TXC.
constexpr uint32_t kIfcrAll = 0xBF8u;

} // namespace regs::spi

#pragma once
// Instruction cache in front of the flash.

#include <stdint.h>

constexpr uint32_t ICACHE_REGS_BASE = 0x40030400;
constexpr uint32_t ICACHE_CR = ICACHE_REGS_BASE + 0x00;
constexpr uint32_t ICACHE_SR = ICACHE_REGS_BASE + 0x04;

constexpr uint32_t ICACHE_CR_EN = 1u << 0;
constexpr uint32_t ICACHE_CR_CACHEINV = 1u << 1;
constexpr uint32_t ICACHE_SR_BUSYF = 1u << 0;

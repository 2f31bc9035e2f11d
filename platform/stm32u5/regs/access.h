#pragma once
// Read-modify-write of a memory-mapped register. Not atomic: a caller that shares the register with an
// interrupt handler holds a critical section around it.

#include <stdint.h>

#include "platform/stm32u5/core/bus.h"

namespace regs {

inline void modify(uint32_t address, uint32_t clear, uint32_t set) {
    bus_write32(address, (bus_read32(address) & ~clear) | set);
}

inline void set_bits(uint32_t address, uint32_t bits) {
    modify(address, 0, bits);
}

inline void clear_bits(uint32_t address, uint32_t bits) {
    modify(address, bits, 0);
}

// A field of `width` bits at `shift` takes `value`; bits of `value` beyond the field are dropped.
inline void write_field(uint32_t address, uint32_t shift, uint32_t width, uint32_t value) {
    uint32_t mask = ((1u << width) - 1) << shift;
    modify(address, mask, (value << shift) & mask);
}

} // namespace regs

#pragma once
// A memory-mapped register block on the bus. Offsets are relative to the block's base address.

#include <cstdint>
#include <string>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

class Peripheral {
  public:
    virtual ~Peripheral() = default;
    virtual const char* name() const = 0;
    // size is 1, 2 or 4 bytes; offset is aligned to it.
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
    // Until when the answer a read of offset just gave stays the same while only time passes (no bus access,
    // no event); 0 when the block promises nothing (an answer that follows the clock, or one not looked
    // at), ~0 when only accesses and events change it.
    virtual Picoseconds steady_until(uint32_t offset) const {
        (void)offset;
        return 0;
    }
    // A system reset; state that survives reset (backup domain) stays.
    virtual void reset() {}
};

} // namespace vstm32

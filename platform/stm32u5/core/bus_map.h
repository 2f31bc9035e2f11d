#pragma once
// Address decoding of the virtual microcontroller's system bus.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/stm32u5/core/peripheral.h"

namespace vstm32 {

class BusMap {
  public:
    void attach(Peripheral& peripheral, uint32_t base, uint32_t size);
    void detach(Peripheral& peripheral);
    // The block holding address, with the address made relative; nullptr when nothing is mapped there.
    Peripheral* find(uint32_t address, uint32_t& offset) const;
    void reset_all();

  private:
    struct Range {
        uint32_t size;
        Peripheral* peripheral;
    };
    std::map<uint32_t, Range> ranges_;
};

} // namespace vstm32

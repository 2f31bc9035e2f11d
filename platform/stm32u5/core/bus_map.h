#pragma once
// Address decoding of the virtual microcontroller's system bus.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/stm32u5/core/peripheral.h"

namespace vstm32 {

class BusMap {
  public:
    void attach(Peripheral& peripheral, uint32_t base, uint32_t size);
    void detach(Peripheral& peripheral);
    // The block holding address, with the address made relative; nullptr when nothing is mapped there.
    Peripheral* find(uint32_t address, uint32_t& offset) const {
        for (const Hit& hit : hits_) {
            if (address - hit.base < hit.size) {
                offset = address - hit.base;
                return hit.peripheral;
            }
        }
        return find_in_tree(address, offset);
    }
    void reset_all();

  private:
    struct Range {
        uint32_t size;
        Peripheral* peripheral;
    };
    struct Hit {
        uint32_t base = 0;
        uint32_t size = 0; // 0: empty
        Peripheral* peripheral = nullptr;
    };
    void forget_hits() { hits_ = {}; }
    Peripheral* find_in_tree(uint32_t address, uint32_t& offset) const;

    std::map<uint32_t, Range> ranges_;
    // The blocks found last: a polling loop alternates between a status register and the cycle counter,
    // and a driver works one block at a time, so nearly every access is found here without the tree.
    mutable std::array<Hit, 4> hits_{};
    mutable unsigned next_hit_ = 0;
};

} // namespace vstm32

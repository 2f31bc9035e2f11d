/*
 * Finds the peripheral block behind a bus address, using a tree ordered by base address with a
 * small ring of recent hits in front of it. Attach and detach both clear the ring, since a
 * remembered hit could otherwise hide a change in the tree.
 */
#include "platform/stm32u5/core/bus_map.h"

#include <stdexcept>

namespace vstm32 {

void BusMap::attach(Peripheral& peripheral, uint32_t base, uint32_t size) {
    uint32_t offset = 0;
    if (find(base, offset) || find(base + size - 1, offset))
        throw std::logic_error(std::string("bus: overlapping block ") + peripheral.name());
    ranges_[base] = Range{size, &peripheral};
    forget_hits();
}

void BusMap::detach(Peripheral& peripheral) {
    for (auto it = ranges_.begin(); it != ranges_.end();) {
        if (it->second.peripheral == &peripheral)
            it = ranges_.erase(it);
        else
            ++it;
    }
    forget_hits();
}

Peripheral* BusMap::find_in_tree(uint32_t address, uint32_t& offset) const {
    // The candidate is the last block starting at or below address. With base 0x1000 and size
    // 0x400, address 0x13FF matches with offset 0x3FF, while 0x1400 is outside.
    auto it = ranges_.upper_bound(address);
    if (it == ranges_.begin())
        return nullptr;
    --it;
    if (address - it->first >= it->second.size)
        return nullptr;
    // Overwrites the ring's slots in turn; failed lookups are not remembered.
    hits_[next_hit_] = Hit{it->first, it->second.size, it->second.peripheral};
    next_hit_ = (next_hit_ + 1) % hits_.size();
    offset = address - it->first;
    return it->second.peripheral;
}

void BusMap::reset_all() {
    for (auto& [base, range] : ranges_)
        range.peripheral->reset();
}

} // namespace vstm32

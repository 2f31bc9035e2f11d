/*
 * Serves bus accesses of 1, 2 or 4 bytes from slots of 32-bit registers. An undeclared word ends
 * the run in strict mode; otherwise it reads as 0 and drops writes. For declared words, on_read
 * runs before the value is fetched, so refreshed bits are in the answer, and on_write runs after
 * the merged value is stored.
 */
#include "platform/stm32u5/core/register_block.h"

#include <cstdio>

namespace vstm32 {

void RegisterBlock::reset() {
    for (Slot& s : slots_)
        if (s.declared)
            s.value = s.reset;
}

uint32_t RegisterBlock::read(uint32_t offset, unsigned size) {
    uint32_t word = offset & ~3u;
    if (!declared(word)) {
        if (machine_.strict)
            machine_.end_run(RunCause::Strict, "strict: unmodelled register read in " + name_);
        // Reads and writes share this set, so a word is reported once, whichever access came
        // first.
        if (reported_.insert(word).second && machine_.report) {
            char text[96];
            std::snprintf(text, sizeof text, "unmodelled register read %s+0x%03x", name_.c_str(), word);
            machine_.report(text);
        }
        return 0;
    }
    on_read(word);
    uint32_t value = reg(word) >> (8 * (offset & 3u));
    return size == 4 ? value : value & ((1u << (8 * size)) - 1);
}

void RegisterBlock::write(uint32_t offset, uint32_t value, unsigned size) {
    uint32_t word = offset & ~3u;
    if (!declared(word)) {
        if (machine_.strict)
            machine_.end_run(RunCause::Strict, "strict: unmodelled register write in " + name_);
        if (reported_.insert(word).second && machine_.report) {
            char text[96];
            std::snprintf(text, sizeof text, "unmodelled register write %s+0x%03x", name_.c_str(), word);
            machine_.report(text);
        }
        return;
    }
    uint32_t old_value = reg(word);
    uint32_t new_value = value;
    if (size < 4) {
        // Writing the byte 0xAB at offset 5 gives word 4, shift 8 and mask 0xFF00, so the other
        // three bytes keep their old value.
        unsigned shift = 8 * (offset & 3u);
        uint32_t mask = ((1u << (8 * size)) - 1) << shift;
        new_value = (old_value & ~mask) | ((value << shift) & mask);
    }
    set_reg(word, new_value);
    on_write(word, old_value, new_value);
}

} // namespace vstm32

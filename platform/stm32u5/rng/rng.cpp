/*
 * Models the random number generator as a loop of timed events. Enabling it through Cr schedules a
 * word, whose arrival fills Dr and raises DRDY; reading Dr consumes the word and schedules the
 * next. Errors are injected from outside, and the interrupt line is recomputed after each of these
 * steps.
 */
#include "platform/stm32u5/rng/rng.h"

namespace vstm32 {

// The seed's halves are folded with XOR, so 0x0000000100000002 seeds the generator with 3.
Rng::Rng(Machine& machine, uint64_t seed)
    : RegisterBlock(machine, "RNG"), generator_(static_cast<uint32_t>(seed ^ (seed >> 32))) {
    declare(Cr, 0x00800D00);
    declare(Sr);
    declare(Dr);
    declare(Nscr);
    declare(Htcr, 0x000072AC);
}

// The generator is not reseeded, so its sequence continues across a reset.
void Rng::reset() {
    RegisterBlock::reset();
    seed_error_ = false;
}

void Rng::inject_seed_error() {
    seed_error_ = true;
    set_reg(Sr, (reg(Sr) | (1u << SrSecs) | (1u << SrSeis)) & ~(1u << SrDrdy));
    update_irq();
}

void Rng::inject_clock_error() {
    set_reg(Sr, reg(Sr) | (1u << SrCecs) | (1u << SrCeis));
    update_irq();
}

void Rng::produce() {
    machine().clock().schedule_in(kWordTime, [this] {
        // Tested when the word is due, so disabling the block or a seed error in the meantime
        // suppresses it.
        if ((reg(Cr) & (1u << CrRngEn)) && !seed_error_) {
            set_reg(Dr, generator_());
            set_reg(Sr, reg(Sr) | (1u << SrDrdy));
            update_irq();
        }
    });
}

void Rng::update_irq() {
    bool pending = (reg(Sr) & ((1u << SrDrdy) | (1u << SrCeis) | (1u << SrSeis))) != 0;
    machine().set_irq_line(kIrq, (reg(Cr) & (1u << CrIe)) && pending);
}

void Rng::on_read(uint32_t offset) {
    if (offset != Dr)
        return;
    // A read with no word ready returns zero and neither counts nor schedules anything.
    if (!(reg(Sr) & (1u << SrDrdy))) {
        set_reg(Dr, 0);
        return;
    }
    ++words_read;
    set_reg(Sr, reg(Sr) & ~(1u << SrDrdy));
    // The value just read stays in Dr for this access; the next word follows.
    produce();
    update_irq();
}

void Rng::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset == Sr) {
        // Error interrupt flags clear by writing zero; the status bits are read-only.
        uint32_t cleared = (old_value & ((1u << SrCeis) | (1u << SrSeis))) & ~new_value;
        // With 0x61 stored, writing 0x20 clears only bit 6 and leaves 0x21.
        set_reg(Sr, old_value & ~cleared);
    } else if (offset == Cr) {
        // The error clears on the falling edge of CONDRST, before the test below restarts
        // production.
        if ((old_value & (1u << CrCondRst)) && !(new_value & (1u << CrCondRst)) && seed_error_) {
            seed_error_ = false; // reconditioning clears the seed error
            set_reg(Sr, reg(Sr) & ~(1u << SrSecs));
        }
        if ((new_value & (1u << CrRngEn)) && !(reg(Sr) & (1u << SrDrdy)))
            produce();
    }
    update_irq();
}

} // namespace vstm32

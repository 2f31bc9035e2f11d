/*
 * Pin level changes come in from PinNets through the callback hooked up in the constructor, and
 * register writes come in through on_write. Both end in pending bits kept separately for rising
 * and falling edges, and a line's interrupt is the OR of the two, masked by IMR1. A pin change
 * refreshes one interrupt line, a register write all sixteen, so unmasking a line that is already
 * pending raises it at once.
 */
#include "platform/stm32u5/gpio/exti.h"

namespace vstm32 {

Exti::Exti(Machine& machine, PinNets& nets) : RegisterBlock(machine, "EXTI") {
    for (uint32_t offset = 0x00; offset <= 0x3C; offset += 4)
        declare(offset);
    for (uint32_t offset = Exticr1; offset <= 0x70; offset += 4)
        declare(offset);
    declare(Imr1);
    declare(Emr1);
    declare(0x90);
    declare(0x94);
    nets.on_any_change = [this](PinId pin, bool level) { pin_changed(pin, level); };
}

unsigned Exti::selected_port(unsigned line) const {
    uint32_t exticr = reg(Exticr1 + 4 * (line / 4));
    return (exticr >> (8 * (line % 4))) & 0xFFu;
}

void Exti::pin_changed(PinId pin, bool level) {
    unsigned line = pin.pin;
    if (selected_port(line) != pin.port)
        return;
    uint32_t bit = 1u << line;
    if (level && (reg(Rtsr1) & bit))
        set_reg(Rpr1, reg(Rpr1) | bit);
    if (!level && (reg(Ftsr1) & bit))
        set_reg(Fpr1, reg(Fpr1) | bit);
    // An edge moves its own line only; scanning all sixteen on every edge of a busy pin costs.
    machine().set_irq_line(kFirstIrq + line, (reg(Rpr1) | reg(Fpr1)) & reg(Imr1) & bit);
}

void Exti::update_irqs() {
    uint32_t pending = (reg(Rpr1) | reg(Fpr1)) & reg(Imr1);
    for (unsigned line = 0; line < 16; ++line)
        machine().set_irq_line(kFirstIrq + line, pending & (1u << line));
}

void Exti::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset == Rpr1 || offset == Fpr1) {
        set_reg(offset, old_value & ~new_value); // write one to clear
    } else if (offset == Swier1) {
        // A software request is recorded as a rising edge, whatever the edge selection registers
        // hold.
        set_reg(Rpr1, reg(Rpr1) | (new_value & 0xFFFFu));
        set_reg(Swier1, 0);
    }
    update_irqs();
}

} // namespace vstm32

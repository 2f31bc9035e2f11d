/*
 * Keeps the ready flags of Vosr in step with the enables and the voltage scale a program writes. A
 * write drops the flags that no longer hold, and a clock event kSettleTime later raises them,
 * unless boost_fails or usb_boost_fails holds a booster back.
 */
#include "platform/stm32u5/pwr/pwr.h"

namespace vstm32 {

Pwr::Pwr(Machine& machine) : RegisterBlock(machine, "PWR") {
    for (uint32_t offset = 0x00; offset <= 0x4C; offset += 4)
        declare(offset);
    for (uint32_t offset = 0x50; offset <= 0x9C; offset += 4)
        declare(offset); // pull-up and pull-down control
    set_reg(Vosr, 1u << VosrVosReady);
    declare(Vosr, 1u << VosrVosReady);
    declare(Svmsr, 1u << 15); // ACTVOSRDY
}

void Pwr::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset != Vosr)
        return;
    constexpr uint32_t ready_bits = (1u << VosrUsbBoostReady) | (1u << VosrBoostReady) | (1u << VosrVosReady);
    // Ready bits come from the old value, so a program cannot set or clear them directly.
    uint32_t value = (new_value & ~ready_bits) | (old_value & ready_bits);
    if (!(new_value & (1u << VosrBoostEnable)))
        value &= ~(1u << VosrBoostReady);
    if (!(new_value & (1u << VosrUsbBoostEnable)))
        value &= ~(1u << VosrUsbBoostReady);
    if ((new_value ^ old_value) & (3u << 16)) // a new voltage scale settles first
        value &= ~(1u << VosrVosReady);
    set_reg(Vosr, value);
    set_reg(Svmsr, (reg(Svmsr) & ~(3u << 16)) | (new_value & (3u << 16)));
    machine().clock().schedule_in(kSettleTime, [this] {
        // Vosr is read afresh here, so a booster disabled during the wait does not become ready.
        uint32_t v = reg(Vosr);
        v |= 1u << VosrVosReady;
        if ((v & (1u << VosrBoostEnable)) && !boost_fails)
            v |= 1u << VosrBoostReady;
        if ((v & (1u << VosrUsbBoostEnable)) && !usb_boost_fails)
            v |= 1u << VosrUsbBoostReady;
        set_reg(Vosr, v);
    });
}

} // namespace vstm32

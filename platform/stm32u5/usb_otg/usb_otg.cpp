/*
 * Keeps the USB OTG core's registers as storage and acts on a write to just one of them, Grstctl.
 * Raising the core soft-reset bit drops the AHB-idle flag and schedules an event on the virtual
 * clock, which restores the reset values and raises the flag again. event_ holds that pending
 * completion so that a block reset can cancel it.
 */
#include "platform/stm32u5/usb_otg/usb_otg.h"

namespace vstm32 {

UsbOtg::UsbOtg(Machine& machine) : RegisterBlock(machine, "USB_OTG") {
    for (uint32_t offset = 0x000; offset <= 0x05C; offset += 4)
        declare(offset);
    declare(0x00C, 0x00001440); // GUSBCFG
    declare(Grstctl, 1u << GrstctlAhbidl);
    declare(0x014, 0x04000020); // GINTSTS
    declare(0x03C, 0x00005000); // CID
    for (uint32_t offset = 0x100; offset <= 0x13C; offset += 4)
        declare(offset);
    for (uint32_t offset = 0x400; offset <= 0xBFC; offset += 4)
        declare(offset);
    declare(Dctl, 1u << 1); // soft disconnect out of reset
    declare(0xE00);         // PCGCCTL
}

void UsbOtg::reset() {
    machine().clock().cancel(event_);
    event_ = 0;
    RegisterBlock::reset();
    if (stuck)
        set_reg(Grstctl, 0);
}

void UsbOtg::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset != Grstctl)
        return;
    // Software cannot change the idle flag: its bit comes from the old value.
    uint32_t value = (new_value & ~(1u << GrstctlAhbidl)) | (old_value & (1u << GrstctlAhbidl));
    if (stuck)
        value &= ~(1u << GrstctlAhbidl);
    set_reg(Grstctl, value);
    if ((new_value & (1u << GrstctlCsrst)) && !(old_value & (1u << GrstctlCsrst))) {
        ++core_resets;
        set_reg(Grstctl, value & ~(1u << GrstctlAhbidl));
        if (stuck)
            return;
        event_ = machine().clock().schedule_in(kResetTime, [this] {
            event_ = 0;
            uint32_t grstctl = reg(Grstctl);
            RegisterBlock::reset(); // the core's registers return to their reset values
            // Writing 1 over 0x80000000 reads back as 0x00000001 until this event leaves
            // 0x80000000.
            set_reg(Grstctl, (grstctl & ~(1u << GrstctlCsrst)) | (1u << GrstctlAhbidl));
        });
    }
}

} // namespace vstm32

/*
 * Turns register writes into the delayed behaviour of the clock hardware. on_write() first
 * restores the read-only bits, then follow_ready() schedules the ready flags of newly enabled
 * oscillators, and follow_switch() moves the system clock once its source is ready. Changes to the
 * tree end in rates_changed(), which sets the core clock before it calls the listeners, so they
 * can read rates that already agree with it. The failure methods raise their flags only while the
 * matching security system is armed.
 */
#include "platform/stm32u5/rcc/rcc.h"

#include <iterator>

#include "platform/stm32u5/core/cortex.h"

namespace vstm32 {
namespace {

// (enable bit, ready bit) pairs of CR: MSIS, MSIK, HSI, HSI48, SHSI, HSE, PLL1..3.
constexpr uint8_t kCrReady[][2] = {{0, 2},   {4, 5},   {8, 10},  {12, 13}, {14, 15},
                                   {16, 17}, {24, 25}, {26, 27}, {28, 29}};
// BDCR: LSE, LSESYS, LSI.
constexpr uint8_t kBdcrReady[][2] = {{0, 1}, {7, 11}, {26, 27}};

} // namespace

Rcc::Rcc(Machine& machine) : RegisterBlock(machine, "RCC") {
    declare(Cr, 0x00000035); // MSIS and MSIK on and ready
    for (uint32_t offset = 0x008; offset <= 0x014; offset += 4)
        declare(offset); // ICSCR1..3, CRRCR
    declare(Cfgr1);
    declare(Cfgr2);
    declare(Cfgr3);
    for (uint32_t offset = 0x028; offset <= 0x048; offset += 4)
        declare(offset, offset == 0x034 || offset == 0x03C || offset == 0x044 ? 0x01010280 : 0); // PLLs
    for (uint32_t offset = 0x050; offset <= 0x058; offset += 4)
        declare(offset); // CIER, CIFR, CICR
    for (uint32_t offset = Ahb1Rstr; offset <= Apb3Rstr; offset += 4)
        declare(offset);
    for (uint32_t offset = Ahb1Enr; offset <= Apb3Enr; offset += 4)
        declare(offset, offset == Ahb1Enr ? 0xD0000100 : 0);
    for (uint32_t offset = 0x0B0; offset <= 0x0D8; offset += 4)
        declare(offset, 0xFFFFFFFF); // sleep-mode enables
    declare(Ccipr1);
    declare(Ccipr2);
    declare(Ccipr3);
    declare(Bdcr);
    declare(Csr, 0x0C004400);
    declare(0x110);
    declare(0x114);
    // This comes after the declarations because rate() reads Cr, Csr, Cfgr1 and Cfgr2. Their
    // initial values select MSIS at 4 MHz.
    machine.set_core_hz(rate(Clock::Hclk));
}

void Rcc::fail_hse() {
    constexpr uint32_t kHseon = 1u << 16, kCsson = 1u << 19, kHsecssf = 1u << 10;
    if ((reg(Cr) & (kHseon | kCsson)) != (kHseon | kCsson))
        return;
    // The flag stays until a program writes its bit to Cicr.
    set_reg(Cifr, reg(Cifr) | kHsecssf);
    machine().pend_exception(CortexExceptionNmi);
}

void Rcc::fail_lse() {
    constexpr uint32_t kLsecsson = 1u << 5, kLsecssd = 1u << 6;
    if (!(reg(Bdcr) & kLsecsson))
        return;
    set_reg(Bdcr, reg(Bdcr) | kLsecssd);
    // on_write() lowers the line again when a program sets BDRST.
    machine().set_irq_line(kLsecssIrq, true);
}

void Rcc::reset() {
    // Saved first, because the base class reset would put back the declared value.
    uint32_t bdcr = reg(Bdcr);
    RegisterBlock::reset();
    set_reg(Bdcr, bdcr); // backup domain
    rates_changed();
}

void Rcc::follow_switch() {
    constexpr unsigned kSourceReady[] = {2, 10, 17, 25}; // MSIS, HSI16, HSE, PLL1
    uint32_t cfgr1 = reg(Cfgr1);
    uint32_t sw = cfgr1 & 3u;
    // With PLL1 selected (SW = 3) but bit 25 of Cr still clear, SWS keeps the old source. The
    // event in follow_ready() calls this method again when a flag rises, and the switch happens
    // then.
    if (ready(kSourceReady[sw]))
        set_reg(Cfgr1, (cfgr1 & ~0xCu) | (sw << 2));
}

void Rcc::rates_changed() {
    machine().set_core_hz(rate(Clock::Hclk));
    for (auto& listener : on_rates_changed)
        listener();
}

// Each pair is an enable bit and its ready bit in the register at offset. Clearing the enable
// drops the flag at once; setting it raises the flag after kStartupTime. For HSI, bit 8 written to
// Cr brings up bit 10 after 50 microseconds. The register must already hold the new value, since
// the flags are changed in place.
void Rcc::follow_ready(uint32_t offset, uint32_t value, const uint8_t (*pairs)[2], size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned on = pairs[i][0], ready = pairs[i][1];
        if (!(value & (1u << on))) {
            set_reg(offset, reg(offset) & ~(1u << ready));
        } else if (!(reg(offset) & (1u << ready))) {
            machine().clock().schedule_in(kStartupTime, [this, offset, on, ready] {
                // The oscillator may have been switched off during the wait, and its flag must
                // then stay clear.
                if (!(reg(offset) & (1u << on)))
                    return;
                set_reg(offset, reg(offset) | (1u << ready));
                // The switch goes first, so that the rates announced next are those of the new
                // source.
                follow_switch();
                rates_changed();
            });
        }
    }
}

void Rcc::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset == Cr) {
        uint32_t ready_bits = 0;
        for (auto& pair : kCrReady)
            ready_bits |= 1u << pair[1];
        set_reg(Cr, (new_value & ~ready_bits) | (old_value & ready_bits)); // ready flags are read-only
        follow_ready(Cr, new_value, kCrReady, std::size(kCrReady));
    } else if (offset == Cfgr1) {
        set_reg(Cfgr1, (new_value & ~0xCu) | (old_value & 0xCu)); // SWS is read-only
        follow_switch();
    } else if (offset == Cifr) {
        set_reg(Cifr, old_value); // read-only
    } else if (offset == Cicr) {
        set_reg(Cifr, reg(Cifr) & ~new_value);
        set_reg(Cicr, 0);
    } else if (offset == Bdcr) {
        if (new_value & (1u << 16)) { // BDRST resets the backup domain's clock control
            set_reg(Bdcr, 1u << 16);
            machine().set_irq_line(kLsecssIrq, false);
            return;
        }
        uint32_t ready_bits = (1u << 1) | (1u << 6) | (1u << 11) | (1u << 27); // LSECSSD too
        set_reg(Bdcr, (new_value & ~ready_bits) | (old_value & ready_bits));
        follow_ready(Bdcr, new_value, kBdcrReady, std::size(kBdcrReady));
    } else if (offset >= Ahb1Rstr && offset <= Apb3Rstr) {
        // A reset pulse counts on its rising edge: going from 0x1 to 0x3 reports bit 1 alone, and
        // releasing a reset reports nothing.
        uint32_t rising = new_value & ~old_value;
        for (unsigned bit = 0; bit < 32; ++bit)
            if ((rising & (1u << bit)) && on_peripheral_reset)
                on_peripheral_reset(offset, bit);
        return;
    }
    // Peripheral clock enables do not enter rate(), so writing them does not call the listeners.
    if (offset < Ahb1Rstr || offset == Ccipr1 || offset == Ccipr2 || offset == Ccipr3 || offset == Bdcr ||
        offset == Csr)
        rates_changed();
}

} // namespace vstm32
